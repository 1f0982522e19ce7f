// The structure layer: the document, attributes, records, lists, maps, fixed
// arrays, optional values, enums and the skipping of unknown values.

#include "platform/ron/ron_reader.h"

#include "common/utf8.h"
#include "platform/ron/ron_error.h"
#include "platform/ron/ron_tokens.h"

#include <bitset>
#include <cstring>

namespace tervanix::ron {

namespace {

// Compares sizes before bytes, so `a` and `ab` differ without memcmp reading past the shorter
// name. The match is exact, with case counting.
bool same_name(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size()) == 0;
}

// The index of `name` among `names`, trying `hint` first (fields are
// usually written in declared order); `count` when it is none of them.
size_t find_name(const std::string_view* names, size_t count, std::string_view name, size_t hint)
{
    // The bound is needed because a hint may equal `count`: read_fields passes that after matching
    // the last field, and read_variant_name passes it to go straight to the scan.
    if (hint < count && same_name(names[hint], name))
        return hint;
    for (size_t i = 0; i < count; ++i) {
        if (same_name(names[i], name))
            return i;
    }
    return count;
}

// Copies the names into owned strings, so the error that lists them does not depend on the
// layout's views.
std::vector<std::string> name_list(const std::string_view* names, size_t count)
{
    return std::vector<std::string>(names, names + count);
}

struct ExtensionName {
    std::string_view name;
    Extension extension;
};

// The spellings accepted inside `#![enable(...)]`. The values are merged with `|=` into a uint8_t,
// so a new extension needs a bit of its own within those eight.
constexpr ExtensionName extension_names[] = {
    { "unwrap_newtypes", unwrap_newtypes },
    { "implicit_some", implicit_some },
    { "unwrap_variant_newtypes", unwrap_variant_newtypes },
    { "explicit_struct_names", explicit_struct_names },
};

// The field errors that need the name of the record around them. Other kinds pass through
// name_struct_error unchanged.
bool is_struct_error(ErrorKind kind)
{
    return kind == ErrorKind::missing_field || kind == ErrorKind::duplicate_field || kind == ErrorKind::no_such_field;
}

// Tells from one or two characters whether a number follows, without moving. `b` counts only
// before a single quote, so a byte string `b"..."` is no number. Letters do not count either:
// after `..` an `inf` is not taken as the range's end.
bool is_number_start(const char* p, const char* end)
{
    if (p >= end)
        return false;
    char const c = *p;
    if ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.')
        return true;
    return c == 'b' && p + 1 < end && p[1] == '\'';
}

} // namespace

// The reader keeps pointers into `text` rather than a copy, so the text must outlive it. The
// extensions start from the settings, and attributes in the document can add to them.
Reader::Reader(std::string_view text, const ReadSettings& settings)
    : m_begin(text.data())
    , m_end(text.data() + text.size())
    , m_pos(text.data())
    , m_prev(text.data())
    , m_settings(settings)
    , m_levels_left(settings.nesting_limit)
    , m_extensions(settings.extensions)
{
}

// ---------------------------------------------------------------------------
// Failures

bool Reader::fail_span(ReadError error, const char* start, const char* end)
{
    std::string_view const text(m_begin, static_cast<size_t>(m_end - m_begin));
    error.start = position_at(text, static_cast<size_t>(start - m_begin));
    error.end = position_at(text, static_cast<size_t>(end - m_begin));
    m_error = std::move(error);
    m_failed = true;
    return false;
}

bool Reader::fail_span(ErrorKind kind, const char* start, const char* end)
{
    ReadError error;
    error.kind = kind;
    return fail_span(std::move(error), start, end);
}

// Reports the span from m_prev to m_pos, so m_prev must stand at the start of the faulty part when
// this is called.
bool Reader::fail(ErrorKind kind) { return fail_span(kind, m_prev, m_pos); }

bool Reader::fail(ReadError error) { return fail_span(std::move(error), m_prev, m_pos); }

bool Reader::fail_named(ErrorKind kind, std::string_view name)
{
    ReadError error;
    error.kind = kind;
    error.name = name;
    return fail(std::move(error));
}

// Adds the enclosing name to a field error that has none yet. As failures travel outwards the
// innermost named record wins: if record A holds B and B lacks a field, B is filled in first and
// A's later call finds `outer` taken. The result is false in every case, so callers can chain it
// as `read(...) || name_struct_error(...)`.
bool Reader::name_struct_error(std::string_view outer)
{
    if (m_failed && is_struct_error(m_error.kind) && m_error.outer.empty() && !outer.empty())
        m_error.outer = outer;
    return false;
}

// Game data reports an unclosed `Some(` with a kind of its own; otherwise it is the general
// missing-parenthesis error.
ErrorKind Reader::option_end_kind() const
{
    return m_settings.family == Family::game_data ? ErrorKind::expected_option_end : ErrorKind::expected_closing;
}

bool Reader::fail_nesting()
{
    ReadError error;
    error.kind = ErrorKind::nesting_limit;
    error.number = m_settings.nesting_limit;
    return fail(std::move(error));
}

// Reads and clears the flag in one step, so it applies to a single value. If it stayed set, the
// first value inside that one would also be read as if its parentheses were already open.
bool Reader::take_unwrapped()
{
    bool const unwrapped = m_unwrapped;
    m_unwrapped = false;
    return unwrapped;
}

// ---------------------------------------------------------------------------
// Document

bool Reader::begin_document()
{
    std::string_view const text(m_begin, static_cast<size_t>(m_end - m_begin));
    Utf8Fault const fault = find_utf8_fault(text);
    if (fault.offset != text.size()) {
        ReadError error;
        // For this kind, `number` carries the byte offset of the fault and `count` the length of
        // the faulty sequence.
        error.kind = ErrorKind::invalid_utf8;
        error.number = fault.offset;
        error.count = fault.sequence_length;
        // The position counts only the valid text before the fault.
        const char* at = m_begin + fault.offset;
        return fail_span(std::move(error), at, at);
    }
    if (!skip_whitespace())
        return false;
    for (;;) {
        bool found = false;
        if (!read_attribute(found))
            return false;
        if (!found)
            return true;
        if (!skip_whitespace())
            return false;
    }
}

// Called after the value. White space may follow it, but anything else left in the text is an
// error.
bool Reader::end_document()
{
    if (!skip_whitespace())
        return false;
    mark();
    if (m_pos != m_end)
        return fail(ErrorKind::trailing_characters);
    return true;
}

// #![enable(name, ...)], and for game data also #![type = "..."] and
// #![schema = "..."], which have no effect.
bool Reader::read_attribute(bool& found)
{
    // A missing attribute is no failure: the method returns true with `found` false, which ends
    // the loop in begin_document.
    found = next_is('#');
    if (!found)
        return true;
    // White space may stand between the three characters, so `# ! [` opens an attribute as well as
    // `#![`.
    for (char c : { '#', '!', '[' }) {
        if (!consume(c))
            return fail(ErrorKind::expected_attribute);
        if (!skip_whitespace())
            return false;
    }
    if (consume_word("enable")) {
        if (!skip_whitespace())
            return false;
        if (!consume('('))
            return fail(ErrorKind::expected_attribute);
        if (!skip_whitespace())
            return false;
        // Gathered in a local and merged only once `)` and `]` have been read, so a broken
        // attribute switches nothing on. Several attributes add up, and none can switch an
        // extension off.
        uint8_t extensions = 0;
        if (!read_extension_list(extensions) || !skip_whitespace())
            return false;
        for (char c : { ')', ']' }) {
            if (!consume(c))
                return fail(ErrorKind::expected_attribute_end);
            if (!skip_whitespace())
                return false;
        }
        m_extensions |= extensions;
        return true;
    }
    // The family is tested first, so outside game data neither word is consumed and the attribute
    // fails below.
    if (m_settings.family == Family::game_data && (consume_word("type") || consume_word("schema"))) {
        if (!skip_whitespace())
            return false;
        if (!consume('='))
            return fail(ErrorKind::expected_attribute);
        // With no target the text is checked but not stored.
        if (!skip_whitespace() || !read_text_token(nullptr, TextMode::text) || !skip_whitespace())
            return false;
        if (!consume(']'))
            return fail(ErrorKind::expected_attribute_end);
        return true;
    }
    return fail(ErrorKind::expected_attribute);
}

// Reads names until one is not followed by both a comma and another name. In `a, b,` the loop ends
// after `b`, because a comma was read but no name follows. A name is required on every round, so
// the list cannot be empty. Repeating a name only sets the same bit again.
bool Reader::read_extension_list(uint8_t& extensions)
{
    for (;;) {
        std::string_view name;
        if (!read_identifier(name))
            return false;
        bool known = false;
        for (auto const& entry : extension_names) {
            if (same_name(entry.name, name)) {
                extensions |= entry.extension;
                known = true;
            }
        }
        if (!known)
            return fail_named(ErrorKind::no_such_extension, name);
        bool comma = false;
        if (!read_comma(comma))
            return false;
        bool const another = ident_char_next();
        if (!comma && another)
            return fail(ErrorKind::expected_comma);
        // A comma may trail the last name.
        if (!comma || !another)
            return true;
    }
}

// ---------------------------------------------------------------------------
// Records

// The optional name before a record's "(": it must be the record's own.
bool Reader::consume_struct_name(std::string_view name, bool& present)
{
    present = ident_char_next();
    if (!present) {
        // With explicit_struct_names the name is mandatory; without it the caller learns through
        // `present` that none was written and goes on to the parenthesis.
        if (has_extension(explicit_struct_names))
            return fail_named(ErrorKind::expected_struct_name, name);
        return true;
    }
    std::string_view found;
    if (!read_identifier(found)) {
        // A name that cannot be read is no name of this record, unless its
        // raw form would be.
        if (m_error.kind == ErrorKind::suggest_raw_identifier && m_error.name == name)
            return false;
        // Only the kind and name are replaced; the span recorded by read_identifier stays, so the
        // message still points at the unreadable name.
        m_error.kind = ErrorKind::expected_struct_opening;
        m_error.name = name;
        return false;
    }
    if (!same_name(found, name)) {
        ReadError error;
        error.kind = ErrorKind::struct_name_mismatch;
        error.expected = name;
        error.found = found;
        return fail(std::move(error));
    }
    return true;
}

// Entry point for every record form. The unwrapped flag is taken before the dispatch, so the
// chosen reader gets it as an argument and the fields inside start with it cleared. When it is
// set, a Some or a newtype variant has already opened the parentheses and will close them, and the
// record's own name and parentheses are not expected.
bool Reader::read_record(const RecordLayout& layout, void* record)
{
    bool const unwrapped = take_unwrapped();
    switch (layout.form) {
    case RecordForm::named: return read_named_record(layout, record, unwrapped);
    case RecordForm::tuple: return read_tuple_record(layout, record, unwrapped);
    case RecordForm::newtype: return read_newtype_record(layout, record, unwrapped);
    case RecordForm::unit: return read_unit_record(layout, unwrapped);
    }
    return false;
}

// Shared shapes of the structure readers.

// One nested part, one level deeper.
template<typename F>
bool Reader::nested(F&& read)
{
    // A failure returns without giving the level back. That holds because callers pass the failure
    // straight up rather than trying another reading.
    if (!enter_level() || !read())
        return false;
    leave_level();
    return true;
}

// An opening character, the body one level deeper, the closing character.
// Unwrapped, the enclosing reader owns the parentheses: only the body is read.
// A missing opening fails with `missing_open` (naming `name` if given).
template<typename F>
bool Reader::enclosed(char open, ErrorKind missing_open, std::string_view name, bool unwrapped, F&& read_body)
{
    if (!unwrapped && !consume(open))
        return name.empty() ? fail(missing_open) : fail_named(missing_open, name);
    // The body runs with one level taken, and each element usually takes another through its own
    // nested call. When unwrapped, the closing character is left in place for the enclosing reader
    // to consume.
    if (!nested(read_body) || !skip_whitespace())
        return false;
    char const close = open == '[' ? ']' : open == '{' ? '}' : ')';
    if (unwrapped || consume(close))
        return true;
    return fail(close == ']' ? ErrorKind::expected_list_end
            : close == '}'   ? ErrorKind::expected_map_end
                             : ErrorKind::expected_closing);
}

// Comma-separated elements up to `terminator`, a comma allowed after the last.
template<typename F>
bool Reader::comma_separated(char terminator, F&& read_element)
{
    // Starts as true so that the first element needs no comma before it. From then on it tells
    // has_element whether a comma stood after the previous element. For `a, b]` it is true before
    // `a`, true before `b` and false at `]`, where the loop ends.
    bool had_comma = true;
    for (;;) {
        bool more = false;
        if (!has_element(terminator, had_comma, more))
            return false;
        if (!more)
            return true;
        if (!read_element() || !read_comma(had_comma))
            return false;
    }
}

// A field name; game data counts it against the nesting budget.
bool Reader::read_field_name(std::string_view& name)
{
    // Once the nesting budget is used up, game data therefore fails at the field's name, and
    // otherwise the failure comes at its value.
    if (m_settings.family != Family::game_data)
        return read_identifier(name);
    return nested([&] { return read_identifier(name); });
}

// ":" between a field name or map key and its value.
bool Reader::read_colon()
{
    // White space is skipped on both sides of the colon, so the value's reader starts directly at
    // the value.
    if (!skip_whitespace())
        return false;
    if (!consume(':'))
        return fail(ErrorKind::expected_colon);
    return skip_whitespace();
}

// A map's "key: value" entries; each key and each value one level deeper.
template<typename K, typename V>
bool Reader::map_entries(K&& read_key, V&& read_value)
{
    return enclosed('{', ErrorKind::expected_map, {}, false, [&] {
        return comma_separated('}', [&] { return nested(read_key) && read_colon() && nested(read_value); });
    });
}

bool Reader::read_named_record(const RecordLayout& layout, void* record, bool unwrapped)
{
    bool named = false;
    if (!unwrapped && !consume_struct_name(layout.name, named))
        return false;
    // White space is allowed between the name and the parenthesis here, unlike in
    // read_tuple_record.
    if (!skip_whitespace())
        return false;
    // Unwrapped, the record names nothing in its messages; the enclosing
    // record or variant does.
    std::string_view const outer = unwrapped ? std::string_view {} : layout.name;
    return enclosed('(', ErrorKind::expected_struct_opening, layout.name, unwrapped,
        [&] { return read_fields(layout, record) || name_struct_error(outer); });
}

// name: value pairs up to ")", in any order; then the missing-field check.
bool Reader::read_fields(const RecordLayout& layout, void* record)
{
    size_t const count = layout.field_count;
    // One bit per field index, 0 to 255, so a layout may have at most 256 fields.
    std::bitset<256> seen;
    // The index expected next. With fields a, b, c written as a, c, b: `a` sets it to 1, `c`
    // misses at 1, is found at 2 by the scan and sets it to 3, and `b` skips the hint and is found
    // at 1.
    size_t hint = 0;
    bool const read = comma_separated(')', [&] {
        std::string_view name;
        if (!read_field_name(name))
            return false;
        size_t const index = find_name(layout.field_names, count, name, hint);
        if (index == count) {
            // The value of an unknown field must still be well formed, since it is read in full to
            // find its end. Unknown names are not remembered, so the same one may appear twice.
            if (!m_settings.deny_unknown_fields)
                return read_colon() && nested([&] { return skip_value(); });
            ReadError error;
            error.kind = ErrorKind::no_such_field;
            error.found = name;
            error.alternatives = name_list(layout.field_names, count);
            return fail(std::move(error));
        }
        // Refused at the second name, before its value is read.
        if (seen[index])
            return fail_named(ErrorKind::duplicate_field, layout.field_names[index]);
        // The field's callback writes straight into the record, so a later failure leaves the
        // fields read so far in place.
        if (!read_colon() || !nested([&] { return layout.read_field[index](*this, record); }))
            return false;
        seen.set(index);
        hint = index + 1;
        return true;
    });
    if (!read)
        return false;
    // Reports the first missing required field in declared order. For a field that is absent and
    // not required nothing is written, so the record keeps the value it came with.
    for (size_t i = 0; i < count; ++i) {
        if (!seen[i] && layout.presence[i] == Presence::required)
            return fail_named(ErrorKind::missing_field, layout.field_names[i]);
    }
    return true;
}

bool Reader::read_tuple_record(const RecordLayout& layout, void* record, bool unwrapped)
{
    // As in the established reader, "(" must follow the name directly.
    bool named = false;
    if (!unwrapped && !consume_struct_name(layout.name, named))
        return false;
    return enclosed('(', ErrorKind::expected_struct_opening, layout.name, unwrapped, [&] {
        return read_elements(TupleKind::tuple_record, layout.name, {}, layout.field_count,
            [&](size_t index) { return layout.read_field[index](*this, record); });
    });
}

// A record around a single value. With unwrap_newtypes, or when the parentheses belong to the
// enclosing reader, the inner value stands alone: `3` instead of `Name(3)`. That path takes one
// nesting level, as the body of the parenthesised form does, so both cost the same.
bool Reader::read_newtype_record(const RecordLayout& layout, void* record, bool unwrapped)
{
    auto const read_inner = [&] { return layout.read_field[0](*this, record); };
    if (unwrapped || has_extension(unwrap_newtypes))
        return nested(read_inner);
    bool named = false;
    if (!consume_struct_name(layout.name, named) || !skip_whitespace())
        return false;
    return enclosed('(', ErrorKind::expected_struct_opening, layout.name, false, [&] {
        // The comma is optional and its presence is not examined: `Name(3)` and `Name(3,)` read
        // alike.
        bool comma = false;
        return skip_whitespace() && read_inner() && read_comma(comma);
    });
}

// Accepts the name or `()`, not both: after a name nothing more is consumed. Under
// explicit_struct_names `()` alone is refused by consume_struct_name. Unwrapped, there is nothing
// to read, so a newtype variant `V` of a unit record is written `V()`.
bool Reader::read_unit_record(const RecordLayout& layout, bool unwrapped)
{
    if (unwrapped)
        return true;
    bool named = false;
    if (!consume_struct_name(layout.name, named))
        return false;
    if (named || consume_text("()"))
        return true;
    return fail(ErrorKind::expected_unit);
}

// The elements of a fixed-length group: exactly `count`, a comma allowed
// after the last; the caller checks what closes the group.
template<typename ReadElement>
bool Reader::read_elements(TupleKind kind, std::string_view name, std::string_view outer, size_t count,
    ReadElement&& read_element)
{
    // Too few elements are caught here, too many by the caller. With three wanted, `(1, 2)` meets
    // `)` at i = 2 and reports wrong_length with a count of 2. In `(1, 2, 3, 4)` the loop ends
    // after 3, and enclosed then fails because `4` stands where `)` should.
    bool had_comma = true;
    for (size_t i = 0; i < count; ++i) {
        bool more = false;
        if (!has_element(')', had_comma, more))
            return false;
        if (!more) {
            ReadError error;
            error.kind = ErrorKind::wrong_length;
            error.count = i;
            std::string const size = std::to_string(count);
            std::string const elements = count == 1 ? " with 1 element" : " with " + size + " elements";
            switch (kind) {
            case TupleKind::array:
                // The same shortfall of a fixed array is worded as a tuple for game data and as an
                // array otherwise.
                error.expected = m_settings.family == Family::game_data ? "a tuple of size " + size
                                                                         : "an array of length " + size;
                break;
            case TupleKind::tuple: error.expected = "a tuple of size " + size; break;
            case TupleKind::tuple_record: error.expected = "tuple struct " + std::string(name) + elements; break;
            case TupleKind::tuple_variant:
                error.expected = "tuple variant " + std::string(outer) + "::" + std::string(name) + elements;
                break;
            }
            return fail(std::move(error));
        }
        if (!nested([&] { return read_element(i); }) || !read_comma(had_comma))
            return false;
    }
    return true;
}

bool Reader::read_tuple(TupleKind kind, std::string_view name, size_t count, void* tuple,
    bool (*read_element)(Reader&, void* tuple, size_t index))
{
    // The flag is taken while the arguments are evaluated, before the body runs, so the elements
    // do not inherit it.
    return enclosed('(', ErrorKind::expected_opening, {}, take_unwrapped(), [&] {
        return read_elements(kind, name, {}, count, [&](size_t index) { return read_element(*this, tuple, index); });
    });
}

// ---------------------------------------------------------------------------
// Enums

bool Reader::read_variant_name(std::string_view enum_name, const std::string_view* names, size_t count,
    size_t& index)
{
    if (!skip_whitespace())
        return false;
    std::string_view name;
    if (!read_identifier(name))
        return false;
    // Variants come in no expected order, so `count` is passed as the hint to switch that shortcut
    // off. An unknown name leaves `index` equal to `count`, so callers must check the result
    // before using it.
    index = find_name(names, count, name, count);
    if (index < count)
        return true;
    ReadError error;
    error.kind = ErrorKind::no_such_variant;
    error.found = name;
    error.outer = enum_name;
    error.alternatives = name_list(names, count);
    return fail(std::move(error));
}

// Reads just the variant name and leaves anything after it in the text. An enum has no parentheses
// to give up, so a pending unwrapped flag is dropped rather than passed on.
bool Reader::read_enum(const EnumLayout& layout, size_t& index)
{
    m_unwrapped = false;
    return nested([&] { return read_variant_name(layout.name, layout.variant_names, layout.variant_count, index); });
}

bool Reader::read_variant(const VariantLayout& layout, void* variant)
{
    m_unwrapped = false;
    return nested([&] {
        size_t index = 0;
        if (!read_variant_name(layout.name, layout.variant_names, layout.variant_count, index))
            return false;
        RecordLayout const& alternative = *layout.alternatives[index];
        // The alternative is put in place before its content is read, because the field callbacks
        // write to this pointer. If the content then fails, the target may be left partly filled.
        void* target = layout.emplace(variant, index);
        // A unit alternative ends with its name; no parentheses are looked for, so in `V()` the
        // `()` stays unread.
        return alternative.form == RecordForm::unit || read_variant_content(layout, alternative, target);
    });
}

// The parenthesised content of a variant: one value, several values, or
// named fields; the variant name serves as the record name in messages.
bool Reader::read_variant_content(const VariantLayout& layout, const RecordLayout& alternative, void* target)
{
    if (!skip_whitespace())
        return false;
    return enclosed('(', ErrorKind::expected_opening, {}, false, [&] {
        switch (alternative.form) {
        case RecordForm::newtype: {
            if (!skip_whitespace())
                return false;
            // Lets the next value use the variant's parentheses as its own. With the extension on,
            // a variant `V` holding a record with field x is written `V(x: 1)` instead of `V((x:
            // 1))`. Only the description family does this for variants, while option_content
            // applies the extension to Some in both families.
            m_unwrapped = has_extension(unwrap_variant_newtypes) && m_settings.family == Family::description;
            bool const ok = alternative.read_field[0](*this, target);
            // Cleared again because not every reader takes the flag; left set, it would reach the
            // next value that does.
            m_unwrapped = false;
            bool comma = false;
            // An unwrapped record leaves its field errors without an outer name, so the variant's
            // name is filled in here. An error that already names an inner record keeps that name.
            return (ok || name_struct_error(alternative.name)) && read_comma(comma);
        }
        case RecordForm::tuple:
            return read_elements(TupleKind::tuple_variant, alternative.name, layout.name, alternative.field_count,
                [&](size_t i) { return alternative.read_field[i](*this, target); });
        case RecordForm::named: return read_fields(alternative, target) || name_struct_error(alternative.name);
        case RecordForm::unit: return true;
        }
        return false;
    });
}

// ---------------------------------------------------------------------------
// Optional values, lists and maps

bool Reader::read_option(void* option, bool (*read_some)(Reader&, void* option), void (*reset)(void* option))
{
    m_unwrapped = false;
    if (consume_word("None")) {
        // The option is emptied explicitly, so a value it held before does not survive a written
        // `None`.
        reset(option);
        return true;
    }
    return option_content(consume_word("Some"), [&] { return read_some(*this, option); });
}

// What follows "Some" (when `some`): "(" value ")"; with implicit_some also
// the bare value, after "Some" or in its place.
template<typename F>
bool Reader::option_content(bool some, F&& read_inner)
{
    // A Some without a parenthesis is not refused here but falls through to the implicit_some
    // check below.
    if (some) {
        if (!skip_whitespace())
            return false;
        if (consume('(')) {
            if (!skip_whitespace())
                return false;
            m_unwrapped = has_extension(unwrap_variant_newtypes);
            bool const ok = nested(read_inner);
            m_unwrapped = false;
            bool comma = false;
            if (!ok || !read_comma(comma))
                return false;
            if (!consume(')'))
                return fail(option_end_kind());
            return true;
        }
    }
    // With the extension `5` reads the same as `Some(5)`. `None` was tested before this point, so
    // it still means an empty option.
    if (has_extension(implicit_some))
        return nested(read_inner);
    return fail(ErrorKind::expected_option);
}

// The callback receives the list itself and no index, since the length is not known before `]` is
// met.
bool Reader::read_list(void* list, bool (*read_element)(Reader&, void* list))
{
    m_unwrapped = false;
    return enclosed('[', ErrorKind::expected_list, {}, false, [&] {
        return comma_separated(']', [&] { return nested([&] { return read_element(*this, list); }); });
    });
}

bool Reader::read_map(void* map, bool (*read_entry)(Reader&, void* map, std::string& key))
{
    m_unwrapped = false;
    // One string serves all entries: the key step fills it and the value step hands it to
    // read_entry. Repeated keys are not checked here, so how they are treated is up to read_entry.
    std::string key;
    return map_entries([&] { return read_string(key); }, [&] { return read_entry(*this, map, key); });
}

// ---------------------------------------------------------------------------
// Skipping a value of unknown kind: read in full, built into nothing.

bool Reader::skip_value()
{
    // These words must be tried before skip_identifier, which would take them as names: `inf`
    // would lose its range tail and `Some` its option rules. `()` is tried early as well, because
    // going through skip_parenthesised would cost a nesting level.
    if (m_pos < m_end) {
        switch (*m_pos) {
        case 't':
            if (consume_word("true"))
                return true;
            break;
        case 'f':
            if (consume_word("false"))
                return true;
            break;
        case 'S':
            if (next_is_word("Some"))
                return skip_option();
            break;
        case 'N':
            if (consume_word("None"))
                return true;
            if (consume_word("NaN") || consume_word("NaNf32") || consume_word("NaNf64"))
                return skip_range_tail();
            break;
        case 'i':
            if (consume_word("inf") || consume_word("inff32") || consume_word("inff64"))
                return skip_range_tail();
            break;
        case '(':
            if (consume_text("()"))
                return true;
            break;
        default: break;
        }
    }
    // Covers records and variants alike, since without a type the two cannot be told apart.
    if (skip_identifier()) {
        if (!skip_whitespace())
            return false;
        // A name alone is a unit value, or its parenthesised content follows.
        if (!next_is('('))
            return true;
        return skip_parenthesised();
    }
    mark();
    if (m_pos == m_end)
        return fail(ErrorKind::end_of_text);
    char const c = *m_pos;
    switch (c) {
    case '(': return skip_parenthesised();
    case '[': return skip_list();
    case '{': return skip_map();
    case '"':
    // An `r` or `b` gets this far only as the opening of a text or byte literal; other names
    // starting with these letters were taken by skip_identifier above.
    case 'r': return read_text_token(nullptr, TextMode::text);
    case '\'': return skip_char_literal();
    case 'b':
        if (m_pos + 1 < m_end && m_pos[1] == '\'')
            return skip_number() && skip_range_tail();
        return read_text_token(nullptr, TextMode::bytes);
    case '.':
        // Must come before the `..` test, which would match its first two characters and leave the
        // `=` behind. Unlike `..`, it requires a number after it.
        if (consume_text("..=")) {
            return skip_number();
        }
        if (consume_text("..")) {
            // A range without a start; ".." alone is the full range. (A byte
            // literal does not count as a start here.)
            if (m_pos < m_end && *m_pos != 'b' && is_number_start(m_pos, m_end))
                return skip_number();
            return true;
        }
        return skip_number() && skip_range_tail();
    default: break;
    }
    if ((c >= '0' && c <= '9') || c == '+' || c == '-')
        return skip_number() && skip_range_tail();
    const char* p = m_pos;
    ReadError error;
    error.kind = ErrorKind::unexpected_char;
    // Decodes the whole character for the message, since `c` holds just its first byte when it is
    // not ASCII.
    error.character = decode_utf8(p);
    return fail(std::move(error));
}

// A name that is no opening of a text; unlike read_identifier it never fails
// and takes only the plain run of identifier characters.
bool Reader::skip_identifier()
{
    // A false result records no error; skip_value then goes on by the first character.
    mark();
    const char* name_end = plain_identifier_end(m_pos, m_end);
    if (name_end == m_pos)
        return false;
    m_pos = name_end;
    return true;
}

// "(" ... ")": named fields when a name and ":" open it, else a list of values.
bool Reader::skip_parenthesised()
{
    // Look ahead without moving: "(", white space, a name, white space, ":".
    // A fault in that white space is met again, and reported, when read.
    bool named = false;
    // Relies on m_pos standing at `(`, which both calls in skip_value have checked. `(a: 1)` is
    // read as fields, while `(a, 1)` and `(a)` are read as values because no colon follows the
    // name.
    SpaceScan space = scan_space(m_pos + 1, m_end);
    if (space.ok && space.stop < m_end && *space.stop != ')') {
        const char* name_end = plain_identifier_end(space.stop, m_end);
        if (name_end != space.stop) {
            space = scan_space(name_end, m_end);
            named = space.ok && space.stop < m_end && *space.stop == ':';
        }
    }
    auto const skip_field = [&] {
        std::string_view name;
        return read_field_name(name) && read_colon() && skip_nested();
    };
    return enclosed('(', ErrorKind::expected_opening, {}, false, [&] {
        return named ? comma_separated(')', skip_field) : comma_separated(')', [&] { return skip_nested(); });
    });
}

// Skipped values draw on the same nesting budget as values that are read, so deep nesting in an
// unknown field also meets the limit.
bool Reader::skip_nested()
{
    return nested([&] { return skip_value(); });
}

bool Reader::skip_list()
{
    return enclosed('[', ErrorKind::expected_list, {}, false,
        [&] { return comma_separated(']', [&] { return skip_nested(); }); });
}

bool Reader::skip_map()
{
    // Unlike read_map, which wants text keys, a skipped map may have a value of any kind as its
    // key.
    auto const skip = [&] { return skip_value(); };
    return map_entries(skip, skip);
}

bool Reader::skip_option()
{
    // Shares option_content with read_option, so a skipped Some follows the same rules: a bare
    // value after it needs implicit_some, and a comma may trail the value.
    return option_content(consume_word("Some"), [&] { return skip_value(); });
}

// A number of any kind. A literal is read as a float when its float
// characters reach further; otherwise as an integer, and when that fails,
// as a float after all if that reads at least as far.
bool Reader::skip_number()
{
    mark();
    const char* start = m_pos;
    if (consume_word("inf") || consume_word("inff32") || consume_word("inff64") || consume_word("NaN")
        || consume_word("NaNf32") || consume_word("NaNf64")) {
        // Puts the start of the current span back at the beginning of the word.
        m_prev = start;
        return true;
    }
    if (looks_like_float(start, m_end)) {
        FloatLiteral const literal = scan_float(start, m_end, m_scratch);
        m_pos = literal.stop;
        if (!literal.ok)
            return fail_span(literal.error, start, m_pos);
        return true;
    }
    IntegerLiteral const integer = scan_integer(start, m_end, IntKind::any);
    if (integer.ok) {
        m_pos = integer.stop;
        return true;
    }
    FloatLiteral const literal = scan_float(start, m_end, m_scratch);
    // The float reading is accepted only if it gets at least as far as the integer attempt did.
    // Otherwise the integer's own failure is reported, with m_pos moved to where that attempt
    // stopped so that the span covers it.
    if (literal.ok && literal.stop >= integer.stop) {
        m_pos = literal.stop;
        return true;
    }
    m_pos = integer.stop;
    return fail_span(integer.failure(), start, m_pos);
}

// After a number: an optional ".." or "..=" and the end of a range.
bool Reader::skip_range_tail()
{
    // Tested before `..`, its own prefix. `1..=5` needs its end, whereas in `1..,` the comma
    // starts no number and the range stays open. A byte literal does count as an end here, so
    // `1..b'x'` is read whole.
    if (consume_text("..="))
        return skip_number();
    if (consume_text("..")) {
        if (is_number_start(m_pos, m_end))
            return skip_number();
        return true;
    }
    return true;
}

} // namespace tervanix::ron
