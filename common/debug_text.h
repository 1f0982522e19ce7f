#pragma once
// The multi-line ("pretty") debug text form of declared records.
//
// Derived from the TERVANIX_RECORD / TERVANIX_TUPLE / TERVANIX_ENUM /
// TERVANIX_VARIANT declarations, so a record needs no printing code of its own:
//
//     BotReport {
//         snapshots: 12,
//         kicked: Some(
//             "server full",
//         ),
//         final_pos: Some(
//             DVec2(
//                 1.5,
//                 -2.0,
//             ),
//         ),
//         closed: None,
//     }
//
// Integers print in decimal; floats in their shortest exact form, keeping ".0"
// when whole; texts quoted with escapes; std::optional as None or Some(...);
// sequences as [...]. Every nested value is indented four more spaces.
//
// Instantiate debug_pretty<T> in a .cpp file, not in a widely included header.

#include "common/record.h"

#include <concepts>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

namespace tervanix {

// Floats: the shortest digits that read back to the same value, always with a
// fraction ("1.0"), in exponent form below 1e-4 and from 1e16 on ("1e16",
// "2.5e-7"); "NaN", "inf", "-inf".
void append_debug_float(std::string& out, double value);
void append_debug_float(std::string& out, float value);
std::string debug_float(double value);

// Texts in double quotes with \\, \", \n, \r, \t, \0 escaped and every
// character that would not show as itself (controls, format characters such
// as bidirectional overrides, unassigned code points) written as \u{hex}.
// Bytes of text that is not UTF-8 show as \xHH.
void append_debug_quoted(std::string& out, std::string_view text);
std::string debug_quoted(std::string_view text);
// The same escapes without the quotes around them.
void append_debug_escaped(std::string& out, std::string_view text);

// Outside text (a value the user typed, a host name, a path) as a message
// echoes it: escaped as above, so that control sequences and broken UTF-8
// never reach a terminal, and, when longer than `longest` bytes, cut back to
// the start of a character and ended with "...", so that a huge value cannot
// flood the screen. Messages cut what the user typed at shown_text_bytes.
inline constexpr size_t shown_text_bytes = 64;
std::string shown_text(std::string_view text, size_t longest = shown_text_bytes);

namespace debug_text_detail {

inline void newline(std::string& out, size_t indent)
{
    out += '\n';
    out.append(indent, ' ');
}

template<typename T>
void write_pretty(std::string& out, const T& value, size_t indent);

// "Name(\n    value,\n)" around each value given.
template<typename... Values>
void write_pretty_tuple(std::string& out, std::string_view name, size_t indent, const Values&... values)
{
    out += name;
    out += '(';
    ((newline(out, indent + 4), write_pretty(out, values, indent + 4), out += ','), ...);
    newline(out, indent);
    out += ')';
}

template<typename T>
void write_pretty(std::string& out, const T& value, size_t indent)
{
    if constexpr (std::is_same_v<T, bool>) {
        out += value ? "true" : "false";
    } else if constexpr (std::is_same_v<T, float>) {
        append_debug_float(out, value);
    } else if constexpr (std::is_floating_point_v<T>) {
        append_debug_float(out, static_cast<double>(value));
    } else if constexpr (std::is_integral_v<T>) {
        out += std::to_string(value);
    } else if constexpr (std::is_convertible_v<const T&, std::string_view>) {
        append_debug_quoted(out, value);
    } else if constexpr (is_optional_v<T>) {
        if (!value)
            out += "None";
        else
            write_pretty_tuple(out, "Some", indent, *value);
    } else if constexpr (DeclaredEnum<T>) {
        out += enum_variant_name(value);
    } else if constexpr (DeclaredVariant<T>) {
        std::visit([&](const auto& alternative) { write_pretty(out, alternative, indent); }, value);
    } else if constexpr (DeclaredRecord<T>) {
        constexpr auto description = describe<T>();
        out += description.name;
        if constexpr (description.field_count == 0 || description.form == RecordForm::unit) {
            return;
        } else if constexpr (description.form == RecordForm::named) {
            out += " {";
            for_each_field(description, [&](const auto& field) {
                newline(out, indent + 4);
                out += field.name;
                out += ": ";
                write_pretty(out, field.get(value), indent + 4);
                out += ',';
            });
            newline(out, indent);
            out += '}';
        } else {
            std::apply([&](const auto&... fields) { write_pretty_tuple(out, {}, indent, fields.get(value)...); },
                description.fields);
        }
    } else if constexpr (requires { value.begin(); value.end(); }) {
        out += '[';
        bool any = false;
        for (const auto& element : value) {
            newline(out, indent + 4);
            write_pretty(out, element, indent + 4);
            out += ',';
            any = true;
        }
        if (any)
            newline(out, indent);
        out += ']';
    } else {
        static_assert(sizeof(T) == 0, "debug_pretty: type has no declaration");
    }
}

} // namespace debug_text_detail

template<typename T>
std::string debug_pretty(const T& value)
{
    std::string out;
    debug_text_detail::write_pretty(out, value, 0);
    return out;
}

} // namespace tervanix
