#pragma once
// The strict JSON reader.
//
// Reads one JSON document straight into records declared with
// common/record.h, in one pass over the text:
//
//     json::ReadResult<StationKit> kit = json::read_text<StationKit>(text);
//
// Strict, where the RON readers are lenient: a record refuses a field it does
// not declare and a field given twice, and nothing but white space (blank,
// tab, line feed, carriage return) may follow the document. A record is
// written either as an object of named fields or as an array of its field
// values in declared order; an array may leave off trailing defaulted
// fields. Each record picks its own form.
//
// Value kinds follow the C++ type: uint32_t (an integer from 0 to
// 4294967295), float (any number, rounded to 32 bits; too large becomes an
// infinity), std::string, std::vector (an array of any length), std::map
// keyed by std::string (an object; a key given twice keeps the later value),
// std::array (an array of exactly N values) and named records. Declared
// fields are required or defaulted; an optional field has no JSON form here.
//
// A failure carries its message, its line (from 1) and its column: the bytes
// between the start of that line and the point of the error.

#include "common/error.h"
#include "common/record.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace tervanix::json {

struct ReadError {
    std::string message;
    size_t line = 1;
    size_t column = 0;

    // "missing field `mesh` at line 3 column 1".
    std::string to_string() const;

    bool operator==(const ReadError&) const = default;
};

template<typename T>
using ReadResult = std::expected<T, ReadError>;

// The error as an Error chain line (Error::msg(error.to_string())).
Error to_error(const ReadError& error);

class Reader;

using FieldReadFn = bool (*)(Reader&, void* record);

struct RecordLayout {
    std::string_view name;
    const std::string_view* field_names = nullptr;
    const Presence* presence = nullptr;
    const FieldReadFn* read_field = nullptr;
    uint32_t field_count = 0;
};

// A cursor over one text with the value readers. Each returns false on
// failure; the reader then holds the error and reading must stop.
class Reader {
public:
    static constexpr uint32_t default_nesting_limit = 128;

    explicit Reader(std::string_view text, uint32_t nesting_limit = default_nesting_limit);

    // Refuses anything but white space after the top-level value.
    bool end_document();

    bool failed() const { return m_failed; }
    // The error with its line and column.
    ReadError take_error();

    bool read_u32(uint32_t& value);
    bool read_f32(float& value);
    bool read_string(std::string& value);
    bool read_record(const RecordLayout& layout, void* record);
    bool read_list(void* list, bool (*read_element)(Reader&, void* list));
    bool read_map(void* map, bool (*read_entry)(Reader&, void* map, std::string& key));
    bool read_array(size_t count, void* array, bool (*read_element)(Reader&, void* array, size_t index));

private:
    struct Number;
    enum class Close : uint8_t { list, object };

    bool fail_at(const char* at, std::string message);
    bool fail_here(std::string message) { return fail_at(m_pos, std::move(message)); }
    bool fail_peek(std::string message);
    bool fail_invalid_type(const std::string& found, std::string_view expected);

    bool peek_value(char& c);
    void skip_whitespace();
    bool enter_level();
    void leave_level() { ++m_levels_left; }

    bool next_item(Close close, bool& first, bool& more);
    bool next_element(bool& first, bool& more);
    bool next_key(bool& first, bool& more, std::string& key);
    bool object_colon();
    bool close_group(Close close, bool quiet = false);

    bool peek_invalid_type(std::string_view expected);
    bool parse_ident(std::string_view rest);
    bool read_number(std::string_view expected, Number& number);
    bool parse_number(bool positive, Number& number);
    bool parse_fraction_and_exponent(bool& zero, bool& fractional);
    bool number_to_double(const char* start, bool zero, Number& number);
    bool parse_string_body(std::string& out);
    bool parse_escape(std::string& out);
    bool parse_unicode_escape(std::string& out);
    bool decode_hex_escape(uint32_t& value);

    bool record_fields(const RecordLayout& layout, void* record);
    bool record_values(const RecordLayout& layout, void* record);
    template<typename F>
    bool enclosed(Close close, F&& visit);

    const char* m_begin;
    const char* m_end;
    const char* m_pos;
    uint32_t m_levels_left;
    bool m_failed = false;
    const char* m_error_at = nullptr;
    std::string m_error_message;
};

namespace detail {

template<typename T>
bool read_into(Reader& reader, T& value);

template<typename T, size_t I>
bool read_field(Reader& reader, void* record)
{
    static constexpr auto description = describe<T>();
    return read_into(reader, std::get<I>(description.fields).get(*static_cast<T*>(record)));
}

template<typename T>
struct RecordLayoutOf {
    using Fields = FieldTable<T>;
    static constexpr size_t count = Fields::count;
    static_assert(Fields::description.form == RecordForm::named, "JSON records have named fields");
    static_assert(count <= 256, "JSON records hold at most 256 fields");

    template<size_t... I>
    static constexpr std::array<FieldReadFn, count> readers_of(std::index_sequence<I...>)
    {
        static_assert(((Fields::presence[I] != Presence::optional) && ...),
            "JSON record fields are required or defaulted");
        return { &read_field<T, I>... };
    }

    static constexpr std::array<FieldReadFn, count> readers = readers_of(std::make_index_sequence<count> {});
    static constexpr RecordLayout layout { Fields::description.name, Fields::names.data(), Fields::presence.data(),
        readers.data(), static_cast<uint32_t>(count) };
};

template<typename L>
bool read_list_element(Reader& reader, void* list)
{
    return read_into(reader, static_cast<L*>(list)->emplace_back());
}

template<typename M>
bool read_map_entry(Reader& reader, void* map, std::string& key)
{
    typename M::mapped_type value {};
    if (!read_into(reader, value))
        return false;
    // A key given twice keeps the later value.
    static_cast<M*>(map)->insert_or_assign(std::move(key), std::move(value));
    return true;
}

template<typename A>
bool read_array_element(Reader& reader, void* array, size_t index)
{
    return read_into(reader, (*static_cast<A*>(array))[index]);
}

template<typename T>
bool read_into(Reader& reader, T& value)
{
    if constexpr (std::is_same_v<T, uint32_t>) {
        return reader.read_u32(value);
    } else if constexpr (std::is_same_v<T, float>) {
        return reader.read_f32(value);
    } else if constexpr (std::is_same_v<T, std::string>) {
        return reader.read_string(value);
    } else if constexpr (is_vector_v<T>) {
        value.clear();
        return reader.read_list(&value, &read_list_element<T>);
    } else if constexpr (is_string_map_v<T>) {
        value.clear();
        return reader.read_map(&value, &read_map_entry<T>);
    } else if constexpr (is_std_array_v<T>) {
        return reader.read_array(std::tuple_size_v<T>, &value, &read_array_element<T>);
    } else if constexpr (DeclaredRecord<T>) {
        return reader.read_record(RecordLayoutOf<T>::layout, &value);
    } else {
        static_assert(sizeof(T) == 0, "no JSON reader for this type");
        return false;
    }
}

} // namespace detail

// Reads one whole document whose top-level value is T. On failure nothing of
// the value survives.
template<typename T>
ReadResult<T> read_text(std::string_view text)
{
    Reader reader(text);
    T value {};
    if (detail::read_into(reader, value) && reader.end_document())
        return value;
    return std::unexpected(reader.take_error());
}

} // namespace tervanix::json
