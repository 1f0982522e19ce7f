/*
 * Checks the Unicode general category lookup and the grapheme-extend test against fixed code
 * points. The inputs sit mostly on the edges of runs, where a table search that is off by one
 * would give the neighbour's answer. Values beyond the last code point are included too, and must
 * get an ordinary answer, Cn or false, instead of failing.
 */
#include "common/unicode_categories.h"

#include <gtest/gtest.h>

namespace tervanix {
namespace {

struct CategoryCase {
    char32_t code_point;
    GeneralCategory category;
};

TEST(UnicodeCategories, GeneralCategoryAtRunEdges)
{
    // First and last code points of the table, run boundaries, and one of each family.
    CategoryCase const cases[] = {
        { 0x0000, GeneralCategory::Cc },
        { 0x001f, GeneralCategory::Cc },
        { 0x0020, GeneralCategory::Zs },
        { 0x0021, GeneralCategory::Po },
        { 0x0041, GeneralCategory::Lu },
        { 0x005a, GeneralCategory::Lu },
        { 0x005b, GeneralCategory::Ps },
        { 0x0061, GeneralCategory::Ll },
        { 0x007f, GeneralCategory::Cc },
        { 0x009f, GeneralCategory::Cc },
        { 0x00a0, GeneralCategory::Zs },
        { 0x00ad, GeneralCategory::Cf },
        { 0x00ae, GeneralCategory::So },
        { 0x00e9, GeneralCategory::Ll },
        { 0x01c5, GeneralCategory::Lt },
        { 0x0301, GeneralCategory::Mn },
        { 0x0378, GeneralCategory::Cn },
        { 0x0488, GeneralCategory::Me },
        { 0x0903, GeneralCategory::Mc },
        { 0x0030, GeneralCategory::Nd },
        { 0x2028, GeneralCategory::Zl },
        { 0x2029, GeneralCategory::Zp },
        { 0x3000, GeneralCategory::Zs },
        { 0x4e00, GeneralCategory::Lo },
        { 0xd800, GeneralCategory::Cs },
        { 0xdfff, GeneralCategory::Cs },
        { 0xe000, GeneralCategory::Co },
        { 0xfffe, GeneralCategory::Cn },
        { 0xff9e, GeneralCategory::Lm },
        { 0x1f600, GeneralCategory::So },
        { 0x2fffe, GeneralCategory::Cn },
        { 0xf0000, GeneralCategory::Co },
        { 0x10fffd, GeneralCategory::Co },
        { 0x10ffff, GeneralCategory::Cn },
        { 0x110000, GeneralCategory::Cn },
        { 0xffffffff, GeneralCategory::Cn },
    };
    // The failing code point is printed in hex. The cast is needed because C++20 streams do not
    // accept a char32_t.
    for (auto const& c : cases)
        EXPECT_EQ(general_category(c.code_point), c.category) << std::hex << static_cast<uint32_t>(c.code_point);
}

TEST(UnicodeCategories, GraphemeExtendIsMarksPlusTheOtherList)
{
    // Mn and Me are in; Mc only where Other_Grapheme_Extend lists it.
    for (char32_t c : { 0x0300u, 0x0301u, 0x036fu, 0x0488u, 0x09beu, 0x200cu, 0xff9eu, 0xff9fu, 0x1d165u, 0xe0020u, 0xe007fu, 0xe01efu })
        EXPECT_TRUE(is_grapheme_extend(c)) << std::hex << static_cast<uint32_t>(c);
    // Several of these are direct neighbours of accepted values: 0x02ff and 0x0370 enclose the run
    // 0x0300 to 0x036f, 0x09bf follows 0x09be, and 0xff9d precedes 0xff9e.
    for (char32_t c : { 0x0000u, 0x0041u, 0x02ffu, 0x0370u, 0x0903u, 0x09bfu, 0xff9du, 0x1f3fbu, 0xe0080u, 0x10ffffu, 0x110000u })
        EXPECT_FALSE(is_grapheme_extend(c)) << std::hex << static_cast<uint32_t>(c);
}

} // namespace
} // namespace tervanix
