#pragma once
// A player station's name: 3 to 32 characters, at most 64 bytes of UTF-8, no
// white space at either end, no control character. The one rule is shared by
// the charter form, the rename field and the wire reader, so a name that
// fails it never reaches the screens nor leaves the client.
//
// On the wire a name is a plain text; read_station_name refuses an overlong
// one with the codec's length error and a breaking one with the rule's text.

#include "net/bounded.h"
#include "net/codec.h"

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace tervanix::net {

inline constexpr size_t station_name_capacity = 64;

enum class StationNameError : uint8_t { Length, TooLarge, Whitespace, Control };

// A name that passed validate_station_name.
class StationName {
public:
    std::string_view view() const { return m_text.view(); }
    bool operator==(const StationName&) const = default;

private:
    friend std::expected<StationName, StationNameError> validate_station_name(std::string_view text);
    BoundedString<station_name_capacity> m_text;
};

// The checks run in this order and the first that fails is reported: white
// space at either end, 3 to 32 characters, control characters (U+0000 to
// U+001F, U+007F to U+009F), at most 64 bytes. `text` must be valid UTF-8.
std::expected<StationName, StationNameError> validate_station_name(std::string_view text);
// "station name must contain 3 to 32 characters" and the like.
std::string_view station_name_error_text(StationNameError error);

// A bounded text of at most 64 bytes, then the name rule.
WireStatus read_station_name(WireReader& reader, StationName& out);

WireStatus tervanix_wire_read(WireReader& reader, StationName& out);
void tervanix_wire_write(WireWriter& writer, const StationName& name);
// The quoted text, as any text prints.
void tervanix_wire_text(std::string& out, const StationName& name);

} // namespace tervanix::net
