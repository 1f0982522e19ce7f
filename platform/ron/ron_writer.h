#pragma once
// RON text writer, derived from the record declarations of common/record.h.
//
//     auto text = TRY(ron::write_text(settings_file, { .new_line = "\r\n" }));
//
// Value forms, by C++ type:
//   bool                      true / false
//   integers                  decimal, no type suffix
//   float, double             shortest digits that read back to the same value, always
//                             positional (never an exponent), ".0" when whole; inf, -inf, NaN
//   std::string               quoted, with escapes; must hold valid UTF-8
//   std::optional<T>          None / Some(value)
//   std::vector<T>            [a, b]
//   std::map<std::string, V>  {"key": value}
//   std::array<T, N>          (a, b, c)
//   std::tuple, std::pair     (a, b)
//   declared records          (a: 1), Name(1, 2), (value), Name: by their declared form
//   declared enums            the variant name
//   declared std::variant     the alternative's record form under its variant name
//
// Pretty form puts each field, element and entry on its own line, indented one
// unit per level and ended by ","; a nested container opens on its owner's
// line. Tuples of numbers and bools, and newtype contents, stay on one line.
// The text ends with the root value's last byte, with no line end after it.
//
// A type with a text form of its own supplies, beside it (found by
// argument-dependent lookup, like the reader's read_ron),
//     void write_ron(ron::TextWriter&, const T&);
// and the writer uses it wherever a T stands.

#include "common/error.h"
#include "common/record.h"

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace tervanix::ron {

struct WriteSettings {
    bool pretty = true;                // false: the compact one-line form "(a:1,b:[1,2])"
    std::string_view new_line = "\n";  // the line end of the pretty form
    std::string_view indent = "    ";  // one indent unit of the pretty form
    bool struct_names = false;         // write a record's name before its "("
};

// Appends RON tokens and containers to one text. The first failure (a text that
// is not UTF-8, an enum value without a name, a name that is no identifier)
// is kept and returned by finish(); later writes are still accepted but the
// text is discarded.
class TextWriter {
public:
    explicit TextWriter(const WriteSettings& settings);

    bool struct_names() const { return m_settings.struct_names; }

    void write_bool(bool value);
    void write_signed(int64_t value);
    void write_unsigned(uint64_t value);
    void write_f32(float value);
    void write_f64(double value);
    void write_string(std::string_view text);
    // A record, variant or field name: bare when it is a plain identifier, in
    // raw form (r#name) when it also holds "." "+" or "-"; anything else fails.
    void write_identifier(std::string_view name);
    void write_none();

    // A container: begin() writes the opening bracket, item() comes before each
    // element, end() writes the closing bracket. A one-line container keeps its
    // elements on the current line in pretty form as well.
    struct Container {
        char close;
        bool one_line;
        bool empty = true;
    };
    Container begin(char open, char close, bool one_line);
    void item(Container& container);
    void end(const Container& container);

    // "name: " before a record field's value, ": " between a map key and its value.
    void field_name(std::string_view name);
    void key_separator();

    void fail(std::string message);
    bool failed() const { return m_error.has_value(); }

    Result<std::string> finish() &&;

private:
    void line_break();

    WriteSettings m_settings;
    std::string m_out;
    size_t m_depth = 0;
    std::optional<Error> m_error;
};

namespace detail {

template<typename T>
inline constexpr bool is_character_v = std::is_same_v<T, char> || std::is_same_v<T, wchar_t>
    || std::is_same_v<T, char8_t> || std::is_same_v<T, char16_t> || std::is_same_v<T, char32_t>;

// Numbers and bools: the values that a tuple keeps on one line.
template<typename T>
inline constexpr bool is_scalar_v = std::is_arithmetic_v<T> || std::is_enum_v<T>;

template<typename T>
void write_value(TextWriter& writer, const T& value);

template<typename T>
concept HasOwnWriter = requires(TextWriter& writer, const T& value) { write_ron(writer, value); };

template<typename Description>
constexpr bool all_fields_scalar(const Description& description)
{
    bool all = true;
    for_each_field(description, [&](const auto& field) {
        all = all && is_scalar_v<typename std::remove_cvref_t<decltype(field)>::MemberType>;
    });
    return all;
}

// Writes a declared record; `name` is written before "(" when not empty.
// A unit record is always its bare name.
template<DeclaredRecord T>
void write_record(TextWriter& writer, const T& value, std::string_view name)
{
    constexpr auto description = describe<T>();
    if constexpr (description.form == RecordForm::unit) {
        writer.write_identifier(description.name);
    } else {
        if (!name.empty())
            writer.write_identifier(name);
        constexpr bool named = description.form == RecordForm::named;
        constexpr bool one_line = description.form == RecordForm::newtype
            || (description.form == RecordForm::tuple && all_fields_scalar(description));
        auto container = writer.begin('(', ')', one_line);
        for_each_field(description, [&](const auto& field) {
            writer.item(container);
            if constexpr (named)
                writer.field_name(field.name);
            write_value(writer, field.get(value));
        });
        writer.end(container);
    }
}

template<typename T>
void write_value(TextWriter& writer, const T& value)
{
    if constexpr (HasOwnWriter<T>) {
        write_ron(writer, value);
    } else if constexpr (std::is_same_v<T, bool>) {
        writer.write_bool(value);
    } else if constexpr (std::is_integral_v<T>) {
        static_assert(!is_character_v<T>, "a character type has no RON form here; use std::string or an integer type");
        if constexpr (std::is_signed_v<T>)
            writer.write_signed(static_cast<int64_t>(value));
        else
            writer.write_unsigned(static_cast<uint64_t>(value));
    } else if constexpr (std::is_same_v<T, float>) {
        writer.write_f32(value);
    } else if constexpr (std::is_same_v<T, double>) {
        writer.write_f64(value);
    } else if constexpr (std::is_same_v<T, std::string>) {
        writer.write_string(value);
    } else if constexpr (is_optional_v<T>) {
        if (!value) {
            writer.write_none();
        } else {
            writer.write_identifier("Some");
            auto container = writer.begin('(', ')', true);
            writer.item(container);
            write_value(writer, *value);
            writer.end(container);
        }
    } else if constexpr (is_vector_v<T>) {
        auto container = writer.begin('[', ']', false);
        for (auto const& element : value) {
            writer.item(container);
            write_value<typename T::value_type>(writer, element);
        }
        writer.end(container);
    } else if constexpr (is_string_map_v<T>) {
        auto container = writer.begin('{', '}', false);
        for (auto const& [key, element] : value) {
            writer.item(container);
            writer.write_string(key);
            writer.key_separator();
            write_value(writer, element);
        }
        writer.end(container);
    } else if constexpr (is_std_array_v<T>) {
        auto container = writer.begin('(', ')', is_scalar_v<typename T::value_type>);
        for (auto const& element : value) {
            writer.item(container);
            write_value(writer, element);
        }
        writer.end(container);
    } else if constexpr (is_tuple_like_v<T>) {
        std::apply(
            [&](const auto&... elements) {
                auto container = writer.begin('(', ')', (is_scalar_v<std::remove_cvref_t<decltype(elements)>> && ...));
                ((writer.item(container), write_value(writer, elements)), ...);
                writer.end(container);
            },
            value);
    } else if constexpr (DeclaredEnum<T>) {
        std::string_view const name = enum_variant_name(value);
        if (name.empty())
            writer.fail("enum value " + std::to_string(static_cast<uint64_t>(value)) + " is not a variant of `"
                + std::string(describe<T>().name) + "`");
        else
            writer.write_identifier(name);
    } else if constexpr (DeclaredVariant<T>) {
        std::visit(
            [&]<typename Alternative>(const Alternative& alternative) {
                static_assert(DeclaredRecord<Alternative>, "every alternative of a declared variant must be a declared record");
                write_record(writer, alternative, describe<Alternative>().name);
            },
            value);
    } else if constexpr (DeclaredRecord<T>) {
        write_record(writer, value, writer.struct_names() ? describe<T>().name : std::string_view {});
    } else {
        static_assert(sizeof(T) == 0, "no RON text form for this type: declare it with common/record.h");
    }
}

} // namespace detail

// The RON text of `value`.
template<typename T>
Result<std::string> write_text(const T& value, const WriteSettings& settings = {})
{
    TextWriter writer(settings);
    detail::write_value(writer, value);
    return std::move(writer).finish();
}

} // namespace tervanix::ron
