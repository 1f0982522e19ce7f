#pragma once
// Whether a value may be sent or accepted: one set of rules for both ends of
// the connection, shared with the server. Each check is a pure function that
// returns the value (or its normalized form) or one refusal with a fixed text,
// and keeps no state. The client refuses to send what fails and drops what it
// receives that fails.

#include "common/secret.h"
#include "net/client_messages.h"
#include "net/station_music.h"
#include "net/universe_records.h"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tervanix::net {

// ---- chat lines ----

inline constexpr size_t CHAT_TEXT_MAX_BYTES = 2048;
inline constexpr size_t CHAT_TEXT_MAX_CHARACTERS = 512;

TERVANIX_ENUM(ChatTextError, uint8_t,
    Empty,              // nothing left after trimming
    TooLong,            // more than 2048 bytes or 512 characters after trimming
    ControlCharacters); // a control character or a bidirectional embedding, override or isolate

// The line without its leading and trailing Unicode white space, as a new
// string. Text that is not valid UTF-8 is refused as ControlCharacters.
std::expected<std::string, ChatTextError> validate_chat_text(std::string_view text);

// "message is empty", "message is too long", "message contains unsupported
// control characters".
std::string_view chat_text_error_message(ChatTextError error);

// ---- voice ----

// The refusal of make_voice_packet: the payload's length in bytes.
struct VoicePayloadTooLarge {
    size_t length = 0;
    bool operator==(const VoicePayloadTooLarge&) const = default;
};

// A packet holding a copy of the Opus payload (at most 400 bytes; empty is
// allowed). Never allocates.
std::expected<OutgoingVoicePacket, VoicePayloadTooLarge> make_voice_packet(
    uint32_t talk_spurt, uint32_t sequence, std::span<const uint8_t> opus);

// "voice Opus payload is 401 bytes; maximum is 400".
std::string fmt_voice_packet_error(const VoicePayloadTooLarge& error);

// ---- GM pairing codes ----

// 20 characters of 0-9 and A-Z without I, L, O and U, shown as four groups of
// five joined by "-". A typed code is a secret: both results are wiped when
// dropped.
inline constexpr size_t GM_PAIRING_CODE_CHARACTERS = 20;
inline constexpr size_t GM_PAIRING_CODE_CANONICAL_BYTES = 23;

// The typed text without tabs, line feeds, form feeds, carriage returns,
// spaces and "-", ASCII letters upper-cased; every other character kept.
SecretString normalize_pairing_code_chars(std::string_view text);

// The canonical code ("ABCDE-FGHJK-MNPQR-STVWX"), or nothing when the typed
// text does not hold exactly 20 characters of the alphabet. A letter easily
// typed for a digit (O for 0) is refused rather than corrected.
std::optional<SecretString> parse_gm_pairing_code(std::string_view text);

// ---- catalogues ----

// A refusal of a catalogue check: a fixed static text.
using CatalogRefusal = std::string_view;

// Nothing, or the first rule broken: "station music requires between 1 and
// 64 tracks", "invalid or duplicate station music track", "default station
// music track is missing".
std::expected<void, CatalogRefusal> validate_station_music_catalog(const StationMusicCatalog& catalog);

// The track rules on their own: an id of letters, digits, "-", "_" and "/"
// under "music/station/" (or "music/space/" for the space track) with only
// named pieces, at most 128 bytes; a title that is not blank, at most 128
// bytes, without control characters; a length of 1 ms to one hour.
bool is_valid_station_music_track(const StationMusicTrack& track);
bool is_valid_space_music_track(const StationMusicTrack& track);

// The first track whose id equals `id` byte for byte.
const StationMusicTrack* find_music_track(const StationMusicCatalog& catalog, std::string_view id);

// Nothing, or the first rule broken: "invalid universe system count",
// "invalid universe gate count", "duplicate universe system", "invalid
// universe system metadata", "invalid universe gate endpoint", "unpaired
// universe gate". Every gate must be listed once in each direction.
std::expected<void, CatalogRefusal> validate_universe_catalog(const UniverseCatalogInfo& catalog);

} // namespace tervanix::net
