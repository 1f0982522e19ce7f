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

} // namespace tervanix
