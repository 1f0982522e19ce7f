#pragma once
// Unicode character properties: the general category and Grapheme_Extend.
//
// The tables are generated from Unicode 14.0.0 by scripts/gen_unicode_categories.py
// into unicode_categories.cpp. Code points without a character (unassigned,
// noncharacters, values past U+10FFFF) have the category Cn.

#include <cstdint>

namespace tervanix {

// The enumerator order is the table encoding; keep it in step with the generator.
enum class GeneralCategory : uint8_t {
    Lu, Ll, Lt, Lm, Lo, // letters
    Mn, Mc, Me,         // marks
    Nd, Nl, No,         // numbers
    Pc, Pd, Ps, Pe, Pi, Pf, Po, // punctuation
    Sm, Sc, Sk, So,     // symbols
    Zs, Zl, Zp,         // separators
    Cc, Cf, Cs, Co, Cn, // control, format, surrogate, private use, unassigned
};

GeneralCategory general_category(char32_t code_point);

// Mn, Me and Other_Grapheme_Extend: characters that extend the grapheme before them.
bool is_grapheme_extend(char32_t code_point);

// Whether quoted text in diagnostics and written documents shows the character
// as a \u{...} escape rather than as itself: Grapheme_Extend characters, and the
// invisible or unassigned categories (controls, formats, surrogates, private
// use, unassigned, separators) except the space itself.
inline bool is_shown_escaped(char32_t code_point)
{
    if (code_point < 0x80)
        return code_point < 0x20 || code_point == 0x7f;
    if (is_grapheme_extend(code_point))
        return true;
    switch (general_category(code_point)) {
    case GeneralCategory::Cc:
    case GeneralCategory::Cf:
    case GeneralCategory::Cs:
    case GeneralCategory::Co:
    case GeneralCategory::Cn:
    case GeneralCategory::Zl:
    case GeneralCategory::Zp:
    case GeneralCategory::Zs:
        return true;
    default:
        return false;
    }
}

} // namespace tervanix
