#pragma once
// The RON reading core.
//
// Every RON document of the client (asset descriptions, game data files, the
// packaged client configuration, the settings file) is read here, in one pass
// over the text in place. Values are read straight into declared records
// (common/record.h):
//
//     ron::ReadResult<Manifest> manifest = ron::read_text<Manifest>(text);
//
// The reader keeps the place where it stands and the place where it stood
// before its last step; every token operation (a skip of white space and
// comments, a test that consumes nothing, a token read) first moves the
// previous place up to the current one and then advances. A failure spans
// from the previous place to the current one.
//
// The notation is the one of the Rust `ron` crate. Two families of documents
// share it and differ in a few rules (ReadSettings::family):
//   description: asset description documents;
//   game_data:   game data files (also accept the type and schema attributes,
//                count field names against the nesting budget, call fixed
//                arrays "a tuple of size N" in their length error, and unwrap
//                records under unwrap_variant_newtypes only inside Some(...)).
//
// Value kinds follow the C++ type: bool, the fixed-width integers, float,
// double, std::string, std::optional, std::vector (a list), std::map keyed by
// std::string (a map; a key written twice keeps the later value), std::array,
// std::pair and std::tuple (fixed groups in parentheses), and the records and
// enums declared with common/record.h. A record is read into a value-
// initialised object: a defaulted field left out keeps that value, and so does
// an optional one (none, unless the struct initialises it otherwise).
//
// A type with a rule no declaration expresses supplies
//     bool read_ron(ron::Reader&, T&);
// beside it (found by argument-dependent lookup); the readers then use it
// wherever a T stands.
//
// The nesting budget bounds the depth of the reader's recursion, so that no
// document can exhaust the stack at the default of 128 levels.

#include "common/error.h"
#include "common/record.h"

#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <expected>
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

// Line and column of a place in a text, both from 1; the column counts
// characters (Unicode scalar values) after the last line feed.
struct TextPosition {
    uint32_t line = 1;
    uint32_t column = 1;
    bool operator==(const TextPosition&) const = default;
};

enum class Family : uint8_t { description, game_data };

// Notation extensions; a document may switch them on with #![enable(...)].
enum Extension : uint8_t {
    unwrap_newtypes = 1,         // a one-value wrapper record may be written as its bare value
    implicit_some = 2,           // an optional value may be written as its bare value
    unwrap_variant_newtypes = 4, // inside Some(...) (and, for descriptions, a one-value variant)
                                 // a record is written without its own name and parentheses
    explicit_struct_names = 8,   // every record must carry its name
};

struct ReadSettings {
    Family family = Family::description;
    // Levels of nesting a document may use; also bounds the reader's recursion.
    uint32_t nesting_limit = 128;
    uint8_t extensions = 0;           // switched on from the start
    bool deny_unknown_fields = false; // an undeclared field is an error instead of being skipped

    static ReadSettings description() { return { Family::description }; }
    static ReadSettings game_data() { return { Family::game_data }; }
};

enum class ErrorKind : uint8_t {
    invalid_utf8,            // number: byte offset; count: bad sequence length (0: cut off)
    end_of_text,             // Unexpected end of RON
    unclosed_block_comment,
    unexpected_char,         // character
    trailing_characters,
    expected_attribute,
    expected_attribute_end,
    no_such_extension,       // name
    expected_identifier,
    suggest_raw_identifier,  // name
    struct_name_mismatch,    // expected: record name; found: written name
    expected_struct_name,    // name (explicit_struct_names)
    expected_struct_opening, // name: "Expected opening `(` for struct X"
    expected_opening,        // "Expected opening `(`"
    expected_closing,        // "Expected closing `)`"
    expected_option_end,     // "Expected closing `)`" after Some( value, game data family
    expected_comma,
    expected_colon,
    expected_list,           // "Expected opening `[`"
    expected_list_end,       // "Expected closing `]`"
    expected_map,            // "Expected opening `{`"
    expected_map_end,        // "Expected closing `}`"
    expected_option,
    expected_boolean,
    expected_unit,
    expected_integer,
    expected_float,
    expected_string,
    expected_string_end,
    expected_byte_string,
    expected_char,
    expected_byte_literal,
    invalid_escape,          // detail: the escape's own message
    integer_out_of_bounds,
    invalid_digit,           // character, number: base
    leading_underscore,
    float_underscore,
    invalid_value,           // expected: expected-value text; found: literal as written
    wrong_length,            // expected: expected-value text; count: elements found
    no_such_variant,         // found, outer: enum name, alternatives: variant names
    no_such_field,           // found, outer: record name, alternatives: field names
    missing_field,           // name, outer: record or variant name (may be empty)
    duplicate_field,         // name, outer
    nesting_limit,           // number: the limit
};

struct ReadError {
    ErrorKind kind = ErrorKind::end_of_text;
    std::string name;
    std::string found;
    std::string expected;
    std::string outer;
    std::string detail;
    std::vector<std::string> alternatives;
    char32_t character = 0;
    uint64_t number = 0;
    uint64_t count = 0;
    TextPosition start;
    TextPosition end;

    // The message alone: "Expected comma".
    std::string message() const;
    // The span and the message: "3:5: Expected comma" or "2:7-2:14: ...".
    std::string to_string() const;

    bool operator==(const ReadError&) const = default;
};

template<typename T>
using ReadResult = std::expected<T, ReadError>;

// The error as an Error chain line (Error::msg(error.to_string())).
Error to_error(const ReadError& error);

class Reader;

// What the record and enum readers know of a declared type. Built at compile
// time from the declarations of common/record.h (see detail::layout_of).
using FieldReadFn = bool (*)(Reader&, void* record);

struct RecordLayout {
    std::string_view name;
    RecordForm form = RecordForm::named;
    const std::string_view* field_names = nullptr;
    const Presence* presence = nullptr;
    const FieldReadFn* read_field = nullptr;
    uint32_t field_count = 0;
};

struct EnumLayout {
    std::string_view name;
    const std::string_view* variant_names = nullptr;
    uint32_t variant_count = 0;
};

struct VariantLayout {
    std::string_view name;
    const std::string_view* variant_names = nullptr;
    const RecordLayout* const* alternatives = nullptr;
    // Makes alternative `index` current, value-initialised, and returns it.
    void* (*emplace)(void* variant, size_t index) = nullptr;
    uint32_t variant_count = 0;
};

// How a fixed-length group names itself in the wrong-length error.
enum class TupleKind : uint8_t {
    array,         // std::array: "an array of length N" (game data: "a tuple of size N")
    tuple,         // std::pair, std::tuple: "a tuple of size N"
    tuple_record,  // a declared tuple record: "tuple struct Name with N elements"
    tuple_variant, // "tuple variant Enum::Variant with N elements"
};

enum class IntKind : uint8_t;
enum class TextMode : uint8_t;
struct EscapeScan;

// A cursor over one text with the token operations and value readers.
// Operations return false on failure; the reader then holds the error and
// no further operation may be called. Hand-written readers use it for the
// rare rule a declaration cannot express.
class Reader {
public:
    explicit Reader(std::string_view text, const ReadSettings& settings = {});

    // Checks that the text is UTF-8, skips leading white space and comments
    // and reads the attributes at the start.
    bool begin_document();
    // Refuses anything but white space and comments after the top-level value.
    bool end_document();

    bool failed() const { return m_failed; }
    const ReadError& error() const { return m_error; }
    ReadError take_error() { return std::move(m_error); }

    const ReadSettings& settings() const { return m_settings; }
    uint8_t extensions() const { return m_extensions; }
    bool has_extension(Extension extension) const { return (m_extensions & extension) != 0; }
    size_t offset() const { return static_cast<size_t>(m_pos - m_begin); }
    bool at_end() const { return m_pos == m_end; }

    // Token operations.
    bool skip_whitespace();
    bool next_is(char c);                         // tests without consuming
    bool next_is_word(std::string_view word);     // ... and no identifier character follows it
    bool consume(char c);
    bool consume_text(std::string_view text);
    bool consume_word(std::string_view word);     // when no identifier character follows it
    bool read_identifier(std::string_view& name); // the raw form r#name gives name
    // Skips white space, an optional comma and white space.
    bool read_comma(bool& had_comma);
    // At each element of a comma-separated group: skips white space and tells
    // whether another element stands before `terminator`.
    bool has_element(char terminator, bool had_comma, bool& more);

    // Value readers.
    bool read_bool(bool& value);
    bool read_integer(uint8_t& value);
    bool read_integer(uint16_t& value);
    bool read_integer(uint32_t& value);
    bool read_integer(uint64_t& value);
    bool read_integer(int8_t& value);
    bool read_integer(int16_t& value);
    bool read_integer(int32_t& value);
    bool read_integer(int64_t& value);
    bool read_float(float& value);
    bool read_float(double& value);
    bool read_string(std::string& value);
    // Reads one value of any kind and throws it away.
    bool skip_value();

    // Structure readers used by the declaration-driven templates.
    bool read_record(const RecordLayout& layout, void* record);
    bool read_enum(const EnumLayout& layout, size_t& index);
    bool read_variant(const VariantLayout& layout, void* variant);
    bool read_option(void* option, bool (*read_some)(Reader&, void* option), void (*reset)(void* option));
    bool read_list(void* list, bool (*read_element)(Reader&, void* list));
    bool read_map(void* map, bool (*read_entry)(Reader&, void* map, std::string& key));
    bool read_tuple(TupleKind kind, std::string_view name, size_t count, void* tuple,
        bool (*read_element)(Reader&, void* tuple, size_t index));

    // The nesting budget: take one level before reading a nested part and
    // give it back after.
    bool enter_level()
    {
        if (m_levels_left == 0) [[unlikely]]
            return fail_nesting();
        --m_levels_left;
        return true;
    }
    [[gnu::noinline]] bool fail_nesting();
    void leave_level() { ++m_levels_left; }

    // Records a failure spanning the last step; returns false.
    bool fail(ErrorKind kind);
    bool fail(ReadError error);

private:
    void mark() { m_prev = m_pos; }
    [[gnu::noinline]] bool skip_whitespace_slow();
    bool fail_span(ReadError error, const char* start, const char* end);
    bool fail_span(ErrorKind kind, const char* start, const char* end);
    bool fail_named(ErrorKind kind, std::string_view name);
    bool fail_invalid_value(std::string expected, const char* start);
    bool fail_escape(const EscapeScan& escape, const char* token_start, const char* at);
    bool name_struct_error(std::string_view outer);
    ErrorKind option_end_kind() const;
    bool take_unwrapped();
    bool ident_char_next();

    bool read_attribute(bool& found);
    bool read_extension_list(uint8_t& extensions);
    bool consume_struct_name(std::string_view name, bool& present);

    template<typename F>
    bool nested(F&& read);
    template<typename F>
    bool enclosed(char open, ErrorKind missing_open, std::string_view name, bool unwrapped, F&& read_body);
    template<typename F>
    bool comma_separated(char terminator, F&& read_element);
    template<typename K, typename V>
    bool map_entries(K&& read_key, V&& read_value);
    template<typename F>
    bool option_content(bool some, F&& read_inner);
    bool read_field_name(std::string_view& name);
    bool read_colon();

    bool read_named_record(const RecordLayout& layout, void* record, bool unwrapped);
    bool read_fields(const RecordLayout& layout, void* record);
    bool read_tuple_record(const RecordLayout& layout, void* record, bool unwrapped);
    bool read_newtype_record(const RecordLayout& layout, void* record, bool unwrapped);
    bool read_unit_record(const RecordLayout& layout, bool unwrapped);
    template<typename ReadElement>
    bool read_elements(TupleKind kind, std::string_view name, std::string_view outer, size_t count,
        ReadElement&& read_element);
    bool read_variant_name(std::string_view enum_name, const std::string_view* names, size_t count, size_t& index);
    bool read_variant_content(const VariantLayout& layout, const RecordLayout& alternative, void* target);

    bool read_integer_as(IntKind kind, uint64_t& magnitude, bool& negative);
    template<typename I>
    bool read_integer_of(I& value, IntKind kind);
    template<typename F>
    bool read_float_as(F& value);
    bool read_text_token(std::string* out, TextMode mode);
    bool skip_char_literal();

    bool skip_identifier();
    bool skip_parenthesised();
    bool skip_nested();
    bool skip_list();
    bool skip_map();
    bool skip_option();
    bool skip_number();
    bool skip_range_tail();

    const char* m_begin;
    const char* m_end;
    const char* m_pos;
    const char* m_prev;
    ReadSettings m_settings;
    uint32_t m_levels_left;
    uint8_t m_extensions;
    bool m_unwrapped = false; // the next record stands without its own name and parentheses
    bool m_failed = false;
    ReadError m_error;
    std::string m_scratch; // float digits without separators
};

namespace detail {

template<typename T>
bool read_into(Reader& reader, T& value);

template<typename T, size_t I>
bool read_field(Reader& reader, void* record)
{
    static constexpr auto description = describe<T>();
    auto& member = std::get<I>(description.fields).get(*static_cast<T*>(record));
    using Member = std::remove_reference_t<decltype(member)>;
    // A field is read into a fresh value: its defaulted sub-fields take the
    // defaults of their own records, not what the enclosing default held.
    member = Member {};
    return read_into(reader, member);
}

template<typename T>
struct RecordLayoutOf {
    using Fields = FieldTable<T>;
    static constexpr size_t count = Fields::count;
    static_assert(count <= 256, "records read from RON hold at most 256 fields");

    template<size_t... I>
    static constexpr std::array<FieldReadFn, count> readers_of(std::index_sequence<I...>)
    {
        return { &read_field<T, I>... };
    }

    static constexpr std::array<FieldReadFn, count> readers = readers_of(std::make_index_sequence<count> {});
    static constexpr RecordLayout layout { Fields::description.name, Fields::description.form, Fields::names.data(),
        Fields::presence.data(), readers.data(), static_cast<uint32_t>(count) };
};

template<typename E>
struct EnumLayoutOf {
    static constexpr auto description = describe<E>();
    static constexpr EnumLayout layout { description.name, description.variants.data(),
        static_cast<uint32_t>(description.variant_count) };
};

template<typename V>
struct VariantLayoutOf {
    static constexpr size_t count = std::variant_size_v<V>;

    struct Tables {
        std::array<std::string_view, count> names;
        std::array<const RecordLayout*, count> alternatives;
    };
    template<size_t... I>
    static constexpr Tables tables_of(std::index_sequence<I...>)
    {
        return { { describe<std::variant_alternative_t<I, V>>().name... },
            { &RecordLayoutOf<std::variant_alternative_t<I, V>>::layout... } };
    }
    template<size_t I>
    static void* emplace_one(void* variant)
    {
        return &static_cast<V*>(variant)->template emplace<I>();
    }
    template<size_t... I>
    static void* emplace_at(void* variant, size_t index, std::index_sequence<I...>)
    {
        using Fn = void* (*)(void*);
        static constexpr Fn table[] = { &emplace_one<I>... };
        return table[index](variant);
    }
    static void* emplace(void* variant, size_t index)
    {
        return emplace_at(variant, index, std::make_index_sequence<count> {});
    }

    static constexpr Tables tables = tables_of(std::make_index_sequence<count> {});
    static constexpr VariantLayout layout { describe<V>().name, tables.names.data(), tables.alternatives.data(),
        &emplace, static_cast<uint32_t>(count) };
};

template<typename T>
bool read_some(Reader& reader, void* option)
{
    return read_into(reader, static_cast<std::optional<T>*>(option)->emplace());
}

template<typename T>
void reset_option(void* option)
{
    static_cast<std::optional<T>*>(option)->reset();
}

template<typename L>
bool read_list_element(Reader& reader, void* list)
{
    auto& elements = *static_cast<L*>(list);
    return read_into(reader, elements.emplace_back());
}

template<typename M>
bool read_map_entry(Reader& reader, void* map, std::string& key)
{
    typename M::mapped_type value {};
    if (!read_into(reader, value))
        return false;
    // A key written twice keeps the later value.
    static_cast<M*>(map)->insert_or_assign(std::move(key), std::move(value));
    return true;
}

template<typename A>
bool read_array_element(Reader& reader, void* array, size_t index)
{
    return read_into(reader, (*static_cast<A*>(array))[index]);
}

template<typename Tup, size_t I>
bool read_tuple_element_at(Reader& reader, void* tuple)
{
    return read_into(reader, std::get<I>(*static_cast<Tup*>(tuple)));
}

template<typename Tup>
bool read_tuple_element(Reader& reader, void* tuple, size_t index)
{
    using Fn = bool (*)(Reader&, void*);
    static constexpr auto table = []<size_t... I>(std::index_sequence<I...>) {
        return std::array<Fn, sizeof...(I)> { &read_tuple_element_at<Tup, I>... };
    }(std::make_index_sequence<std::tuple_size_v<Tup>> {});
    return table[index](reader, tuple);
}

template<typename T>
concept HasOwnReader = requires(Reader& reader, T& value) {
    { read_ron(reader, value) } -> std::same_as<bool>;
};

template<typename T>
bool read_into(Reader& reader, T& value)
{
    if constexpr (HasOwnReader<T>) {
        return read_ron(reader, value);
    } else if constexpr (std::is_same_v<T, bool>) {
        return reader.read_bool(value);
    } else if constexpr (std::is_same_v<T, uint8_t> || std::is_same_v<T, uint16_t> || std::is_same_v<T, uint32_t>
        || std::is_same_v<T, uint64_t> || std::is_same_v<T, int8_t> || std::is_same_v<T, int16_t>
        || std::is_same_v<T, int32_t> || std::is_same_v<T, int64_t>) {
        return reader.read_integer(value);
    } else if constexpr (std::is_same_v<T, float> || std::is_same_v<T, double>) {
        return reader.read_float(value);
    } else if constexpr (std::is_same_v<T, std::string>) {
        return reader.read_string(value);
    } else if constexpr (is_optional_v<T>) {
        using Inner = typename T::value_type;
        return reader.read_option(&value, &read_some<Inner>, &reset_option<Inner>);
    } else if constexpr (is_vector_v<T>) {
        value.clear();
        return reader.read_list(&value, &read_list_element<T>);
    } else if constexpr (is_string_map_v<T>) {
        value.clear();
        return reader.read_map(&value, &read_map_entry<T>);
    } else if constexpr (is_std_array_v<T>) {
        static_assert(std::tuple_size_v<T> > 0, "a fixed array read from RON holds at least one element");
        return reader.read_tuple(TupleKind::array, {}, std::tuple_size_v<T>, &value, &read_array_element<T>);
    } else if constexpr (is_tuple_like_v<T>) {
        return reader.read_tuple(TupleKind::tuple, {}, std::tuple_size_v<T>, &value, &read_tuple_element<T>);
    } else if constexpr (DeclaredEnum<T>) {
        size_t index = 0;
        if (!reader.read_enum(EnumLayoutOf<T>::layout, index))
            return false;
        value = static_cast<T>(index);
        return true;
    } else if constexpr (DeclaredVariant<T>) {
        return reader.read_variant(VariantLayoutOf<T>::layout, &value);
    } else if constexpr (DeclaredRecord<T>) {
        return reader.read_record(RecordLayoutOf<T>::layout, &value);
    } else {
        static_assert(sizeof(T) == 0, "no RON reader for this type; declare it with common/record.h");
        return false;
    }
}

} // namespace detail

// Reads one value of T at the reader's place (for hand-written readers).
template<typename T>
bool read_value(Reader& reader, T& value)
{
    return detail::read_into(reader, value);
}

// Reads one whole document whose top-level value is T (a declared record, a
// std::vector of records, ...). On failure nothing of the value survives.
template<typename T>
ReadResult<T> read_text(std::string_view text, const ReadSettings& settings = {})
{
    Reader reader(text, settings);
    T value {};
    if (reader.begin_document() && detail::read_into(reader, value) && reader.end_document())
        return value;
    return std::unexpected(reader.take_error());
}

} // namespace tervanix::ron
