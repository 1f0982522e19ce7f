/*
 * Builds RON text by appending to one string, while the templates in the header choose which call
 * each C++ value needs. A container is written as begin(), then item() before each element, then
 * end(); the Container handed back by begin() remembers its closing bracket, its layout and
 * whether anything has been written yet. Line breaks take their indentation from a depth shared by
 * the whole writer, so every begin() needs its matching end(). Writes return nothing: a failure is
 * stored through fail() and surfaces in finish().
 */
#include "platform/ron/ron_writer.h"

#include "common/number_text.h"

#include "common/unicode_categories.h"
#include "common/utf8.h"

#include <charconv>
#include <cmath>
#include <system_error>

namespace tervanix::ron {

namespace {

bool is_identifier_start(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

bool is_identifier_char(char c)
{
    return is_identifier_start(c) || (c >= '0' && c <= '9');
}

bool is_raw_identifier_char(char c)
{
    return is_identifier_char(c) || c == '.' || c == '+' || c == '-';
}

// Printable ASCII that a text holds as itself.
bool is_plain_text_byte(unsigned char c)
{
    // Bytes from 0x80 up are refused too, so that write_string() decodes them as whole characters.
    return c >= 0x20 && c < 0x7f && c != '"' && c != '\'' && c != '\\';
}

void append_unicode_escape(std::string& out, char32_t code_point)
{
    char digits[8];
    auto const result = std::to_chars(digits, digits + sizeof digits, static_cast<uint32_t>(code_point), 16);
    out += "\\u{";
    out.append(digits, result.ptr);
    out += '}';
}

template<typename Float>
void append_float(std::string& out, Float value)
{
    if (std::isnan(value))
        out += "NaN";
    else if (std::isinf(value))
        out += value < 0 ? "-inf" : "inf";
    else
        // Shortest round-trip digits, never an exponent: 1e30 is written out in full.
        out += positional_text(shortest_digits(value), ".0");
}

} // namespace

TextWriter::TextWriter(const WriteSettings& settings)
    : m_settings(settings)
{
}

void TextWriter::write_bool(bool value)
{
    m_out += value ? "true" : "false";
}

void TextWriter::write_signed(int64_t value)
{
    // The longest value, -9223372036854775808, takes 20 characters, so the result needs no error
    // check.
    char buffer[24];
    auto const result = std::to_chars(buffer, buffer + sizeof buffer, value);
    m_out.append(buffer, result.ptr);
}

void TextWriter::write_unsigned(uint64_t value)
{
    char buffer[24];
    auto const result = std::to_chars(buffer, buffer + sizeof buffer, value);
    m_out.append(buffer, result.ptr);
}

// Kept apart from write_f64() because the shortest digits depend on the type: 0.1f gives 0.1, but
// widened to double it would give 0.10000000149011612.
void TextWriter::write_f32(float value)
{
    append_float(m_out, value);
}

void TextWriter::write_f64(double value)
{
    append_float(m_out, value);
}

void TextWriter::write_string(std::string_view text)
{
    // An offset equal to the text's size means no fault was found. Checking before the opening
    // quote lets the loop below decode without handling malformed bytes.
    Utf8Fault const fault = find_utf8_fault(text);
    if (fault.offset != text.size()) {
        fail("text is not valid UTF-8 (byte " + std::to_string(fault.offset) + ")");
        return;
    }
    m_out += '"';
    const char* p = text.data();
    const char* const end = p + text.size();
    while (p < end) {
        const char* run = p;
        while (run < end && is_plain_text_byte(static_cast<unsigned char>(*run)))
            ++run;
        m_out.append(p, run);
        p = run;
        if (p == end)
            break;

        const char* const character = p;
        // Decoding moves p past the character, which keeps the loop advancing; the bytes from
        // character to p are then copied unchanged if no escape is needed.
        char32_t const code_point = decode_utf8(p);
        switch (code_point) {
        case U'\0': m_out += "\\0"; break;
        case U'\t': m_out += "\\t"; break;
        case U'\n': m_out += "\\n"; break;
        case U'\r': m_out += "\\r"; break;
        case U'"': m_out += "\\\""; break;
        case U'\'': m_out += "\\'"; break;
        case U'\\': m_out += "\\\\"; break;
        default:
            if (is_shown_escaped(code_point))
                append_unicode_escape(m_out, code_point);
            else
                m_out.append(character, p);
        }
    }
    m_out += '"';
}

void TextWriter::write_identifier(std::string_view name)
{
    bool plain = !name.empty() && is_identifier_start(name.front());
    // Raw form has no rule for the first character, so 2x becomes r#2x, while an empty name fits
    // neither form.
    bool raw = !name.empty();
    for (char c : name) {
        plain = plain && is_identifier_char(c);
        raw = raw && is_raw_identifier_char(c);
    }
    if (plain) {
        m_out += name;
    } else if (raw) {
        m_out += "r#";
        m_out += name;
    } else {
        fail("the name \"" + std::string(name) + "\" cannot be written as a RON identifier");
    }
}

void TextWriter::write_none()
{
    m_out += "None";
}

TextWriter::Container TextWriter::begin(char open, char close, bool one_line)
{
    m_out += open;
    // Compact output makes every container one-line, so the depth stays 0.
    Container container { close, one_line || !m_settings.pretty };
    if (!container.one_line)
        ++m_depth;
    return container;
}

void TextWriter::item(Container& container)
{
    if (container.one_line) {
        if (!container.empty)
            m_out += m_settings.pretty ? ", " : ",";
    } else {
        if (!container.empty)
            m_out += ',';
        line_break();
    }
    container.empty = false;
}

void TextWriter::end(const Container& container)
{
    if (!container.one_line) {
        // Lowered before the break so that the bracket lines up with its owner's line. An empty
        // container gets no break and stays as [].
        --m_depth;
        if (!container.empty) {
            m_out += ',';
            line_break();
        }
    }
    m_out += container.close;
}

void TextWriter::field_name(std::string_view name)
{
    write_identifier(name);
    key_separator();
}

void TextWriter::key_separator()
{
    m_out += m_settings.pretty ? ": " : ":";
}

void TextWriter::fail(std::string message)
{
    if (!m_error)
        m_error = Error::msg(std::move(message));
}

// Callable only on an expiring writer, since the text or error is moved out.
Result<std::string> TextWriter::finish() &&
{
    if (m_error)
        return std::unexpected(std::move(*m_error));
    return std::move(m_out);
}

void TextWriter::line_break()
{
    m_out += m_settings.new_line;
    for (size_t i = 0; i < m_depth; ++i)
        m_out += m_settings.indent;
}

} // namespace tervanix::ron
