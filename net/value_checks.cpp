/*
 * Decides whether chat lines, voice payloads, typed pairing codes and catalogues are acceptable.
 * Chat and pairing text is cleaned before it is measured, while catalogues are judged as they
 * stand and never altered. In a catalogue, each entry is tested on its own first; rules across
 * entries, such as unique ids, a listed default or paired gates, then rest on sets and maps built
 * during the loops. Checking stops at the first broken rule, so the order of the tests decides
 * which refusal a caller sees.
 */
#include "net/value_checks.h"

#include "common/path_text.h"
#include "common/unicode_tables.h"
#include "common/utf8.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <unordered_set>

namespace tervanix::net {

// ---- chat lines ----

namespace {

// Embeddings and overrides (U+202A to U+202E) and isolates (U+2066 to
// U+2069) would let a line reorder the text shown after it.
bool is_bidi_control(char32_t c)
{
    return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

} // namespace

std::expected<std::string, ChatTextError> validate_chat_text(std::string_view text)
{
    // Must come first: the decoding loop below gives decode_utf8 no end pointer, so a sequence cut
    // short could carry it past the text.
    if (!is_valid_utf8(text))
        return std::unexpected(ChatTextError::ControlCharacters);
    std::string_view const line = trim_unicode_whitespace(text);
    if (line.empty())
        return std::unexpected(ChatTextError::Empty);
    // Padding does not count, as the line is already trimmed. The cheap byte test runs before the
    // characters are counted; 600 three-byte characters are only 1800 bytes and fail on the
    // character limit alone.
    if (line.size() > CHAT_TEXT_MAX_BYTES || count_utf8_characters(line) > CHAT_TEXT_MAX_CHARACTERS)
        return std::unexpected(ChatTextError::TooLong);
    for (const char* p = line.data(); p < line.data() + line.size();) {
        char32_t const c = decode_utf8(p);
        if (is_control_character(c) || is_bidi_control(c))
            return std::unexpected(ChatTextError::ControlCharacters);
    }
    return std::string(line);
}

std::string_view chat_text_error_message(ChatTextError error)
{
    switch (error) {
    case ChatTextError::Empty: return "message is empty";
    case ChatTextError::TooLong: return "message is too long";
    // Leaves the switch for the shared return, which also serves a value outside the enum.
    case ChatTextError::ControlCharacters: break;
    }
    return "message contains unsupported control characters";
}

// ---- voice ----

std::expected<OutgoingVoicePacket, VoicePayloadTooLarge> make_voice_packet(
    uint32_t talk_spurt, uint32_t sequence, std::span<const uint8_t> opus)
{
    // Tested before the copy, so the loop pushes at most VOICE_PAYLOAD_MAX_BYTES bytes.
    if (opus.size() > VOICE_PAYLOAD_MAX_BYTES)
        return std::unexpected(VoicePayloadTooLarge { opus.size() });
    OutgoingVoicePacket packet;
    packet.talk_spurt = talk_spurt;
    packet.sequence = sequence;
    for (uint8_t byte : opus)
        packet.payload.push_back(byte);
    return packet;
}

std::string fmt_voice_packet_error(const VoicePayloadTooLarge& error)
{
    return fmt::format("voice Opus payload is {} bytes; maximum is {}", error.length, VOICE_PAYLOAD_MAX_BYTES);
}

// ---- GM pairing codes ----

namespace {

bool is_dropped_from_pairing_code(char c)
{
    return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ' || c == '-';
}

// Accepts upper case only, so text must be normalized first. Ten digits and 22 letters make an
// alphabet of 32.
bool is_pairing_code_character(char c)
{
    if (c >= '0' && c <= '9')
        return true;
    return c >= 'A' && c <= 'Z' && c != 'I' && c != 'L' && c != 'O' && c != 'U';
}

} // namespace

// Byte by byte: the dropped characters and the ASCII letters are single bytes
// that never occur inside a longer UTF-8 sequence, so every other character
// passes through whole.
SecretString normalize_pairing_code_chars(std::string_view text)
{
    std::string kept;
    // The result is never longer than the input, so the string does not regrow and leave part of
    // the code behind in a freed buffer.
    kept.reserve(text.size());
    for (char c : text) {
        if (is_dropped_from_pairing_code(c))
            continue;
        kept.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c);
    }
    return SecretString::take(kept);
}

std::optional<SecretString> parse_gm_pairing_code(std::string_view text)
{
    SecretString const code = normalize_pairing_code_chars(text);
    std::string_view const characters = code.reveal();
    // The size is in bytes, and any byte of a non-ASCII character fails the alphabet test. The
    // exact length also bounds the writes into canonical below.
    if (characters.size() != GM_PAIRING_CODE_CHARACTERS || !std::ranges::all_of(characters, is_pairing_code_character))
        return std::nullopt;
    char canonical[GM_PAIRING_CODE_CANONICAL_BYTES];
    size_t at = 0;
    for (size_t i = 0; i < characters.size(); ++i) {
        // Puts a dash before characters 5, 10 and 15, counted from 0: 20 characters and 3 dashes
        // fill the 23 bytes exactly. No terminator fits, so the length is passed explicitly.
        if (i > 0 && i % 5 == 0)
            canonical[at++] = '-';
        canonical[at++] = characters[i];
    }
    SecretString result(std::string_view(canonical, sizeof canonical));
    // Clears the plain code from the stack, and has to follow the construction of result, which
    // reads it.
    wipe_bytes(canonical, sizeof canonical);
    return result;
}

// ---- station music ----

namespace {

// The refusal text in validate_station_music_catalog spells this number out; change both together.
constexpr size_t MAX_STATION_TRACKS = 64;
constexpr std::string_view STATION_TRACK_PREFIX = "music/station/";
constexpr std::string_view SPACE_TRACK_PREFIX = "music/space/";
constexpr size_t MAX_TRACK_ID_BYTES = 128;
constexpr size_t MAX_TRACK_TITLE_BYTES = 128;
constexpr uint64_t MAX_TRACK_DURATION_MS = 3'600'000;

bool is_track_id_byte(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '/'
        || c == '_';
}

bool is_valid_music_track(const StationMusicTrack& track, std::string_view prefix)
{
    std::string_view const id = track.id;
    // The prefix includes its final slash, so "music/stationary" does not match.
    if (id.size() > MAX_TRACK_ID_BYTES || !id.starts_with(prefix))
        return false;
    if (!has_only_named_segments(id) || !std::ranges::all_of(id, is_track_id_byte))
        return false;
    // The title is only judged, not trimmed: surrounding white space counts towards its byte
    // limit.
    if (!is_valid_utf8(track.title) || trim_unicode_whitespace(track.title).empty()
        || track.title.size() > MAX_TRACK_TITLE_BYTES || contains_control_character(track.title))
        return false;
    return track.duration_ms >= 1 && track.duration_ms <= MAX_TRACK_DURATION_MS;
}

} // namespace

bool is_valid_station_music_track(const StationMusicTrack& track)
{
    return is_valid_music_track(track, STATION_TRACK_PREFIX);
}

bool is_valid_space_music_track(const StationMusicTrack& track)
{
    return is_valid_music_track(track, SPACE_TRACK_PREFIX);
}

std::expected<void, CatalogRefusal> validate_station_music_catalog(const StationMusicCatalog& catalog)
{
    if (catalog.tracks.empty() || catalog.tracks.size() > MAX_STATION_TRACKS)
        return std::unexpected("station music requires between 1 and 64 tracks");
    // The views point into the catalogue's own id strings, which outlive this set.
    std::unordered_set<std::string_view> ids;
    for (const StationMusicTrack& track : catalog.tracks) {
        // insert reports false in second when the id is already there, which catches duplicates in
        // the same pass.
        if (!is_valid_station_music_track(track) || !ids.insert(track.id).second)
            return std::unexpected("invalid or duplicate station music track");
    }
    // Waits until the loop is done, because the default may be any track in the list.
    if (!ids.contains(catalog.default_track))
        return std::unexpected("default station music track is missing");
    return {};
}

const StationMusicTrack* find_music_track(const StationMusicCatalog& catalog, std::string_view id)
{
    // The pointer refers to an element of catalog.tracks, so it lasts only as long as that vector
    // is unchanged; null means no match.
    auto const found = std::ranges::find(catalog.tracks, id, &StationMusicTrack::id);
    return found == catalog.tracks.end() ? nullptr : &*found;
}

// ---- universe catalogue ----

namespace {

constexpr size_t MAX_UNIVERSE_SYSTEMS = 8192;
constexpr size_t MAX_UNIVERSE_GATES = 65536;
constexpr size_t MAX_SYSTEM_TEXT_BYTES = 96;
constexpr double MAX_MAP_COORDINATE = 1'000'000'000;

bool is_valid_system_text(std::string_view text)
{
    return !text.empty() && text.size() <= MAX_SYSTEM_TEXT_BYTES && !contains_control_character(text);
}

bool is_valid_map_coordinate(double value)
{
    // Floating-point values are read from the wire as raw bits and can be NaN or infinite. Both
    // are refused; the limit itself is allowed on either side of zero.
    return std::isfinite(value) && std::fabs(value) <= MAX_MAP_COORDINATE;
}

bool is_valid_system_metadata(const UniverseSystemInfo& system)
{
    return is_valid_system_text(system.name) && is_valid_system_text(system.region)
        && is_valid_map_coordinate(system.map_pos.x) && is_valid_map_coordinate(system.map_pos.y);
}

} // namespace

std::expected<void, CatalogRefusal> validate_universe_catalog(const UniverseCatalogInfo& catalog)
{
    // A catalogue needs at least one system but may have no gates. Both counts are checked before
    // they size the containers below.
    if (catalog.systems.empty() || catalog.systems.size() > MAX_UNIVERSE_SYSTEMS)
        return std::unexpected("invalid universe system count");
    if (catalog.gates.size() > MAX_UNIVERSE_GATES)
        return std::unexpected("invalid universe gate count");

    std::unordered_set<uint32_t> systems;
    systems.reserve(catalog.systems.size());
    // All system ids are collected before any gate is looked at, since gates refer to them.
    for (const UniverseSystemInfo& system : catalog.systems) {
        if (!systems.insert(system.id.value).second)
            return std::unexpected("duplicate universe system");
        if (!is_valid_system_metadata(system))
            return std::unexpected("invalid universe system metadata");
    }

    // Each gate by its departure gate id.
    std::unordered_map<uint64_t, const UniverseGateConnectionInfo*> by_departure;
    by_departure.reserve(catalog.gates.size());
    // First pass: index every gate, as a reverse entry may come later in the list. emplace fails
    // on a repeated departure id, so these ids must be unique across the whole catalogue, not just
    // within a zone.
    for (const UniverseGateConnectionInfo& gate : catalog.gates) {
        bool const endpoints_known = systems.contains(gate.from_zone.value) && systems.contains(gate.to_zone.value);
        if (gate.from_zone == gate.to_zone || !endpoints_known
            || !by_departure.emplace(gate.departure_gate.value, &gate).second)
            return std::unexpected("invalid universe gate endpoint");
    }
    // Second pass: gate 7 from zone 1 to gate 9 in zone 2 needs an entry departing by gate 9 from
    // zone 2 to gate 7 in zone 1. A gate naming itself as its arrival finds its own entry and
    // fails, because its two zones differ.
    for (const UniverseGateConnectionInfo& gate : catalog.gates) {
        auto const reverse = by_departure.find(gate.arrival_gate.value);
        if (reverse == by_departure.end() || reverse->second->from_zone != gate.to_zone
            || reverse->second->to_zone != gate.from_zone || reverse->second->arrival_gate != gate.departure_gate)
            return std::unexpected("unpaired universe gate");
    }
    return {};
}

} // namespace tervanix::net
