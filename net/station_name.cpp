/*
 * Checks a station name in one place and runs that check on names read from the wire. Reading
 * first takes a bounded text, then validates it; only a valid name reaches `out`, which keeps its
 * old value on a refusal.
 */
#include "net/station_name.h"

#include "common/utf8.h"
#include "net/wire_rules.h"

namespace tervanix::net {

std::expected<StationName, StationNameError> validate_station_name(std::string_view text)
{
    // Comes first, so a text of nothing but spaces is reported as Whitespace rather than Length.
    if (trim_unicode_whitespace(text).size() != text.size())
        return std::unexpected(StationNameError::Whitespace);
    size_t const characters = count_utf8_characters(text);
    if (characters < 3 || characters > 32)
        return std::unexpected(StationNameError::Length);
    if (contains_control_character(text))
        return std::unexpected(StationNameError::Control);
    // The character count does not bound the bytes: 17 characters of four bytes each pass it but
    // take 68 bytes, over the 64 allowed.
    auto bounded = BoundedString<station_name_capacity>::from(text);
    if (!bounded)
        return std::unexpected(StationNameError::TooLarge);
    StationName name;
    name.m_text = *bounded;
    return name;
}

std::string_view station_name_error_text(StationNameError error)
{
    switch (error) {
    case StationNameError::Length: return "station name must contain 3 to 32 characters";
    case StationNameError::TooLarge: return "station name is too large when encoded";
    case StationNameError::Whitespace: return "station name cannot start or end with whitespace";
    case StationNameError::Control: return "station name cannot contain control characters";
    }
    return {};
}

WireStatus read_station_name(WireReader& reader, StationName& out)
{
    BoundedString<station_name_capacity> text;
    auto status = read_wire_into(reader, text);
    if (!status)
        return status;
    // A text over 64 bytes has already failed above, so TooLarge cannot come up here.
    auto name = validate_station_name(text.view());
    if (!name)
        return refusal(station_name_error_text(name.error()).data()); // views of literals
    out = *name;
    return {};
}

WireStatus tervanix_wire_read(WireReader& reader, StationName& out)
{
    return read_station_name(reader, out);
}

void tervanix_wire_write(WireWriter& writer, const StationName& name)
{
    writer.write_str(name.view());
}

void tervanix_wire_text(std::string& out, const StationName& name)
{
    append_wire_text(out, name.view());
}

} // namespace tervanix::net
