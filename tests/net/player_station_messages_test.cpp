// The player-station and ground inventory families on the wire: round trips
// of every variant inside their envelopes, the fixed capacities with their
// exact refusals, the station-name rule as the reader applies it, and the
// pure rules the screens build on.

#include "net/client_messages.h"
#include "net/player_station_messages.h"
#include "net/server_messages.h"
#include "net/station_requests.h"
#include "tests/net/server_wire_bytes.h"
#include "tests/support/station_samples.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <set>

namespace tervanix::net {
namespace {

using test::Bytes;
using test::cat;
using test::decoded_text;
using test::overlong_list_error;
using test::text;
using test::unexpected_end_error;
using test::variant_index_error;
using namespace std::chrono_literals;

// Checks the station and ground inventory messages from the outside in: whole envelopes first,
// then single byte layouts, capacities, enum ranges and the station-name rule, and last the plain
// functions that turn messages into screen state. The wire tests build input by hand from small
// byte helpers and compare the decoder's text, which holds either the value or the exact error.
// Malformed input can therefore be described as precisely as valid input. The rule tests need no
// bytes and pass in their own times and counters, apart from the process-wide request ids.
Bytes count_bytes(uint64_t count)
{
    WireWriter writer;
    writer.write_len(count);
    return std::move(writer).take();
}

// A list declared with `count` entries, of which `present` follow.
Bytes list_of(uint64_t count, const Bytes& item, uint64_t present)
{
    // The declared count and the entries written are independent, so a caller can announce 65
    // entries and supply 63 to imitate a cut message.
    Bytes out = count_bytes(count);
    for (uint64_t i = 0; i < present; ++i)
        out.insert(out.end(), item.begin(), item.end());
    return out;
}

template<typename T>
Bytes bytes_of(const T& value)
{
    return encode_message(value);
}

// Folds any successful decode into one word, for tests that care whether input is accepted and not
// how it prints. It relies on failures starting with "error: ".
std::string ok_or_error(const std::string& decoded)
{
    return decoded.starts_with("error: ") ? decoded : "decoded";
}

// ---- round trips ----

TEST(PlayerStationWire, EveryVariantRoundTripsInItsEnvelope)
{
    std::vector<Bytes> frames;
    std::vector<std::string> texts;
    for (PlayerStationServerMessage& message : samples::player_station_messages()) {
        // The text must be taken before the message is moved into its envelope on the next
        // statement.
        texts.push_back(wire_text(message));
        frames.push_back(encode_message(ServerReliable {
            server_reliable::PlayerStation { std::make_unique<PlayerStationServerMessage>(std::move(message)) } }));
    }
    for (GroundInventoryMessage& message : samples::ground_inventory_messages()) {
        texts.push_back(wire_text(message));
        frames.push_back(encode_message(ServerReliable {
            server_reliable::GroundInventory { std::make_unique<GroundInventoryMessage>(std::move(message)) } }));
    }
    // The split at 16 drives the index arithmetic below, so a new sample in either family means
    // changing these numbers too.
    ASSERT_EQ(frames.size(), 16u + 5u);
    for (size_t i = 0; i < frames.size(); ++i) {
        SCOPED_TRACE(texts[i]);
        // Byte 0 is the envelope's tag: 26 carries station messages and 27 ground inventory.
        EXPECT_EQ(frames[i][0], i < 16 ? 26 : 27);
        EXPECT_EQ(frames[i][1], i < 16 ? i : i - 16) << "the family's own tag follows the envelope's";
        auto const decoded = decode_server_reliable(frames[i]);
        ASSERT_TRUE(decoded) << decoded.error().display();
        // Compares encodings instead of values, so a field lost in decoding shows up as differing
        // bytes.
        EXPECT_EQ(encode_message(*decoded), frames[i]);
        std::string const shown = wire_text(*decoded);
        EXPECT_NE(shown.find(texts[i]), std::string::npos) << shown;
        // Each proper prefix, the empty one included, must be refused: no message may decode from
        // part of its bytes.
        for (size_t length = 0; length < frames[i].size(); ++length)
            ASSERT_FALSE(decode_server_reliable(std::span(frames[i]).first(length))) << length;
    }
}

TEST(PlayerStationWire, EveryRequestRoundTripsInItsEnvelope)
{
    std::vector<ClientReliable> messages;
    for (StationRequest& request : samples::station_requests())
        messages.emplace_back(client_reliable::PlayerStation { Box<StationRequest>(std::move(request)) });
    for (GroundInventoryRequest& request : samples::ground_inventory_requests())
        messages.emplace_back(
            client_reliable::GroundInventory { Box<GroundInventoryRequest>(std::move(request)) });
    // The first 21 are station requests, so entry 21 is the ground family's tag 0.
    ASSERT_EQ(messages.size(), 21u + 7u);
    for (size_t i = 0; i < messages.size(); ++i) {
        Bytes frame = encode_message(messages[i]);
        EXPECT_EQ(frame[0], i < 21 ? 25 : 26);
        EXPECT_EQ(frame[1], i < 21 ? i : i - 21);
        // Copied before decoding, so the final comparison uses the bytes as sent, whatever the
        // decoder does to frame.
        Bytes const again = frame;
        auto const decoded = decode_client_message(frame);
        ASSERT_TRUE(decoded) << i << " " << decoded.error().display();
        EXPECT_EQ(*decoded, messages[i]) << i;
        EXPECT_EQ(encode_message(*decoded), again);
    }
    // The kind enum has to list its values in the order of the request variant, because refusals
    // name a request by this number.
    for (auto const& request : samples::station_requests())
        EXPECT_EQ(static_cast<size_t>(station_request_kind(request)), request.index());
}

TEST(PlayerStationWire, LayoutAndDocumentRoundTrip)
{
    StationLayout const layout = samples::station_layout();
    EXPECT_EQ(decode_message<StationLayout>(bytes_of(layout)).value(), layout);
    Document const document = samples::exterior_document();
    Bytes const encoded = bytes_of(document);
    EXPECT_EQ(decode_message<Document>(encoded).value(), document);
    // version, name, core, the rotation's sixteen bytes, then the additions.
    Bytes const empty = bytes_of(Document {});
    // The default rotation is 0, 0, 0, 1, so its last float is not zero bytes; the closing 0 is
    // the empty list of additions.
    EXPECT_EQ(empty, cat({ { 1 }, text("Untitled station"), { 1 }, test::f32(0), test::f32(0), test::f32(0),
                          test::f32(1), { 0 } }));
}

// ---- the wire forms fixed byte by byte ----

TEST(PlayerStationWire, RequestBytes)
{
    namespace r = station_request;
    struct Case {
        StationRequest request;
        Bytes bytes;
    };
    std::vector<Case> cases;
    cases.push_back({ r::RequestDirectory {}, { 1, 0, 0 } });
    // 250 is the largest number that still takes a single byte.
    cases.push_back({ r::PurchaseCharter { StationRequestId { 250 } }, { 0, 250 } });
    // 2 to the power of 64 needs marker 254 and sixteen little-endian bytes: eight zeros for the
    // low half, then 1 and seven zeros.
    cases.push_back({ r::PurchaseCharter { StationRequestId { u128 { 1 } << 64 } },
        cat({ { 0, 254 }, test::repeat(0, 8), { 1 }, test::repeat(0, 7) }) });
    // Tag 20, station 7, the number 14, then the action's own tag 4 and its flag. Commission on
    // the next line carries no data and ends at its tag 0.
    cases.push_back({ r::FactoryCommand { StationId { 7 }, 14, factory_action::SetEnabled { true } }, { 20, 7, 14, 4, 1 } });
    cases.push_back({ r::FactoryCommand { StationId { 7 }, 14, factory_action::Commission {} }, { 20, 7, 14, 0 } });
    cases.push_back({ r::CommitPlacement { StationPlacementRequestId { 1 }, StationRequestId { 2 },
                          StationPlacement { ZoneId { 3 }, { 0, 0 }, 0 }, samples::station_name("Abc"),
                          StationAccess::Public, {} },
        cat({ { 3, 1, 2, 3 }, test::f64(0), test::f64(0), test::f64(0), text("Abc"), { 2, 0 } }) });
    // Station 300 takes the three-byte form 251, 44, 1; the final 2 is the second field.
    cases.push_back({ r::DiscardDraft { StationId { 300 }, 2 }, { 15, 251, 44, 1, 2 } });
    for (const Case& c : cases) {
        SCOPED_TRACE(wire_text(c.request));
        EXPECT_EQ(bytes_of(c.request), c.bytes);
        EXPECT_EQ(decode_message<StationRequest>(c.bytes).value(), c.request);
    }
    namespace g = ground_inventory_request;
    EXPECT_EQ(bytes_of(GroundInventoryRequest { g::CollectSpaceLoot { 5, 6, GroundLootContainerId { 7 } } }),
        (Bytes { 5, 5, 6, 7 }));
}

TEST(PlayerStationWire, CharterRequestIdTakesTheSixteenByteForm)
{
    // All sixteen bytes differ, so a swapped half or a reversed byte order cannot go unnoticed. On
    // the wire the low half comes first, starting with 0x18.
    u128 const big = (u128 { 0x0102030405060708 } << 64) | 0x1112131415161718;
    Bytes const bytes = cat({ { 0, 1, 254 }, { 0x18, 0x17, 0x16, 0x15, 0x14, 0x13, 0x12, 0x11 },
        { 0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01 }, { 2, 0, 0 } });
    // The leading 0, 1 are the message tag and the mark of a present request id; the closing 2, 0,
    // 0 give the count of 2 and two zero numbers.
    auto const decoded = decode_message<PlayerStationServerMessage>(bytes);
    ASSERT_TRUE(decoded) << decoded.error().display();
    auto const& status = std::get<player_station_message::CharterStatus>(*decoded);
    ASSERT_TRUE(status.request);
    EXPECT_TRUE(status.request->value == big);
    EXPECT_EQ(status.count, 2u);
    EXPECT_EQ(bytes_of(*decoded), bytes);
}

// ---- capacities ----

// A bounded list inside its carrying value: the bytes before it, one entry,
// the bytes after it, and the reader of the whole.
struct Capacity {
    const char* what;
    // Ends just before the list's count, which list_of writes itself.
    Bytes head;
    Bytes item;
    Bytes tail;
    std::function<std::string(std::span<const uint8_t>)> decode;
    // The largest count that is still accepted.
    size_t bound;
    std::string over; // the refusal for bound + 1 entries

    // Passing false for whole drops the tail, so the input stops right after the last entry that
    // is present.
    std::string with(uint64_t count, uint64_t present, bool whole = true) const
    {
        Bytes const bytes = cat({ head, list_of(count, item, present), whole ? tail : Bytes {} });
        return decode(bytes);
    }
};

// One row per bounded list. An empty StationLayout is five zero bytes, so the floors, edges and
// props rows move their list along by placing zero counts in the head and leaving the rest in the
// tail. A list added to the layout changes the tails of all three rows.
std::vector<Capacity> capacities()
{
    Bytes const info = bytes_of(samples::player_station_info(7));
    Bytes const revision = cat({ { 4, 5 }, test::repeat(1, 32), bytes_of(StationLayout {}) });
    Bytes const placement = cat({ { 3 }, test::f64(0), test::f64(0), test::f64(0) });
    Bytes const attachment = cat({ { 0 }, text("out"), { 2 }, text("in"), { 0 } });
    // Version, name, core and sixteen bytes of rotation, which leaves the attachment count as the
    // next thing read.
    Bytes const document_head = cat({ { 1 }, text("Spire"), { 1 }, test::repeat(0, 16) });
    auto const message = decoded_text<PlayerStationServerMessage>;
    auto const layout = decoded_text<StationLayout>;
    return {
        { "directory stations", { 1, 77, 0 }, info, { 0 }, message, 64, overlong_list_error(64) },
        { "preview issues", cat({ { 2, 3 }, placement }), { 1 }, {}, message, 32, overlong_list_error(32) },
        { "allowlist", cat({ { 8 }, info }), { 12 }, cat({ test::repeat(0, 16), { 0 } }), message, 64,
            overlong_list_error(64) },
        { "draft issues", cat({ { 9, 7, 6, 5 }, bytes_of(StationLayout {}), { 0 } }), { 13 }, {}, message, 32,
            overlong_list_error(32) },
        { "history revisions", { 11, 7, 5 }, revision, {}, message, 10, overlong_list_error(10) },
        { "floors", {}, { 7, 1 }, { 0, 0, 0, 0 }, layout, 192, overlong_list_error(192) },
        { "edges", { 0 }, { 7, 1, 0, 0 }, { 0, 0, 0 }, layout, 412, overlong_list_error(412) },
        { "props", { 0, 0 }, { 7, 1, 2, 0 }, { 0, 0 }, layout, 64, overlong_list_error(64) },
        { "attachments", document_head, attachment, {}, decoded_text<Document>, 63,
            "error: decode failed: OtherString(\"too many station attachments\")" },
    };
}

TEST(PlayerStationWire, CapacitiesRefuseOneEntryMore)
{
    for (const Capacity& c : capacities()) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ok_or_error(c.with(0, 0)), "decoded");
        // The same entry is repeated up to the limit and still decodes, even in the allowlist: at
        // this level the count is limited, but repeats are not refused.
        EXPECT_EQ(ok_or_error(c.with(c.bound, c.bound)), "decoded");
        // The entries are all present, so the refusal comes from the limit and not from missing
        // data.
        EXPECT_EQ(c.with(c.bound + 1, c.bound + 1), c.over);
    }
}

TEST(PlayerStationWire, DeclaredAboveCapacityButEndingFirstIsUnexpectedEnd)
{
    for (const Capacity& c : capacities()) {
        // Attachments differ from the other rows: their reader refuses the count before it reads
        // an entry, so a cut list would never get as far as running out.
        if (std::string_view(c.what) == "attachments")
            continue; // refused by its count alone, below
        SCOPED_TRACE(c.what);
        // With a limit of 64 this declares 65 and supplies 63. The data ends before the entry that
        // would break the limit, so the error must be the missing data; the other lists are judged
        // while being read, not by their count.
        std::string const cut = c.with(c.bound + 1, c.bound - 1, false);
        EXPECT_TRUE(cut.starts_with("error: decode failed: UnexpectedEnd")) << cut;
    }
    // The attachment count is judged before anything follows it.
    Bytes const head = cat({ { 1 }, text("Spire"), { 1 }, test::repeat(0, 16) });
    EXPECT_EQ(decoded_text<Document>(cat({ head, { 64 } })),
        "error: decode failed: OtherString(\"too many station attachments\")");
    // 63 is an allowed count, so reading goes on to the first attachment and finds no byte there.
    EXPECT_EQ(decoded_text<Document>(cat({ head, { 63 } })), unexpected_end_error(1));
}

TEST(PlayerStationWire, BoundedTexts)
{
    Bytes info = bytes_of(samples::player_station_info(7));
    // owner_name follows the two ids: its length byte is at 2.
    ASSERT_EQ(info[2], 10);
    // Replaces the owner name in place: keeps the two ids, writes a new length and that many
    // letters, then resumes at byte 13, just past the old name. The one-byte length holds up to
    // 250.
    auto const with_owner = [&](size_t length) {
        Bytes out(info.begin(), info.begin() + 2);
        out.push_back(static_cast<uint8_t>(length));
        out.insert(out.end(), length, 'a');
        out.insert(out.end(), info.begin() + 3 + 10, info.end());
        return decoded_text<PlayerStationInfo>(out);
    };
    EXPECT_EQ(ok_or_error(with_owner(0)), "decoded");
    EXPECT_EQ(ok_or_error(with_owner(64)), "decoded");
    EXPECT_EQ(with_owner(65),
        "error: decode failed: OtherString(\"invalid length 65, expected a string no more than 64 bytes long\")");

    auto const refusal = [](size_t length) {
        return decoded_text<PlayerStationServerMessage>(cat({ { 15, 7 }, text(std::string(length, 'x')) }));
    };
    EXPECT_EQ(ok_or_error(refusal(0)), "decoded");
    EXPECT_EQ(ok_or_error(refusal(128)), "decoded");
    EXPECT_EQ(refusal(129),
        "error: decode failed: OtherString(\"invalid length 129, expected a string no more than 128 bytes long\")");
    // 0xc3 opens a two-byte UTF-8 sequence, but 0x28 is no continuation byte, so a text of valid
    // length is still refused.
    EXPECT_TRUE(decoded_text<PlayerStationServerMessage>(Bytes { 15, 7, 2, 0xc3, 0x28 }).starts_with("error: decode failed: Utf8"));
}

TEST(PlayerStationWire, EnumsRefuseTheirVariantCount)
{
    auto const message = [](Bytes bytes) { return decoded_text<PlayerStationServerMessage>(bytes); };
    Bytes const info = bytes_of(samples::player_station_info(7));
    // From the end: the exterior (tag, footprint, revision, published: 11
    // bytes), layout_revision, metadata_revision, capabilities, lifecycle, access.
    size_t const exterior_at = info.size() - 11;
    size_t const access_at = info.size() - 16;
    // Fails first if a changed sample moves the access byte, before the cases below patch the
    // wrong place.
    ASSERT_EQ(info[access_at], 1);
    auto with_byte = [&](size_t at, uint8_t value) {
        Bytes out = info;
        out[at] = value;
        return decoded_text<PlayerStationInfo>(out);
    };
    struct Case {
        std::string decoded;
        std::string expected;
    };
    // Most rows use the first index past an enum's end, so index and variant count are equal in
    // the error. The bytes ahead of it are valid, which makes the reader reach the field under
    // test. A flag of 2 and an optional mark of 2 have error forms of their own.
    std::vector<Case> const cases = {
        { message({ 16 }), variant_index_error(16, 16) },
        { message({ 13, 21, 0, 0 }), variant_index_error(21, 21) },
        { message({ 13, 20, 24, 0 }), variant_index_error(24, 24) },
        { message({ 12, 7, 1, 0 }), variant_index_error(1, 1) },
        { message(cat({ { 2, 3, 3 }, test::repeat(0, 24), { 1, 11 } })), variant_index_error(11, 11) },
        { message(cat({ { 14, 7, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 6 } })), variant_index_error(6, 6) },
        { message(cat({ { 14, 7, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 5, 2 } })),
            "error: decode failed: InvalidBooleanValue(2)" },
        { with_byte(access_at, 3), variant_index_error(3, 3) },
        { with_byte(access_at + 1, 2), variant_index_error(2, 2) },
        { with_byte(exterior_at, 2),
            "error: decode failed: UnexpectedVariant { type_name: \"Option<T>\", allowed: Range { min: 0, max: 1 }, "
            "found: 2 }" },
        { decoded_text<Document>(cat({ { 1 }, text("S"), { 10 } })), variant_index_error(10, 10) },
        { decoded_text<StationRequest>(Bytes { 20, 7, 1, 5 }), variant_index_error(5, 5) },
        { decoded_text<GroundInventoryRequest>(Bytes { 7 }), variant_index_error(7, 7) },
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.decoded, c.expected);
    // The highest valid kind, 20, and the highest valid reason, 23, still decode, so the refusals
    // of 21 and 24 above sit exactly at the edge.
    EXPECT_EQ(message({ 13, 20, 23, 0 }),
        "Refused { request: FactoryCommand, reason: OutOfBuildRange, station: None }");
    // The deadline is zigzag coded, so byte 1 means -1, and the reader accepts it.
    EXPECT_EQ(ok_or_error(message(cat({ { 12, 7, 0 }, { 1 } }))), "decoded") << "a negative deadline";
}

// ---- the station-name rule as the reader applies it ----

TEST(StationNameWire, TheRuleInItsOrder)
{
    struct Case {
        const char* what;
        std::string name;
        std::string expected; // "" when it reads
    };
    std::string const count_message = "station name must contain 3 to 32 characters";
    std::string const space_message = "station name cannot start or end with whitespace";
    std::string const control_message = "station name cannot contain control characters";
    // 32 characters of two bytes make 64 bytes, which meets the character limit and the byte limit
    // at once.
    std::string two_byte_32;
    for (int i = 0; i < 32; ++i)
        two_byte_32 += "\xc3\xa9"; // é
    // Only 22 characters but 66 bytes, so the byte limit refuses a name that the character rule
    // would allow.
    std::string three_byte_22;
    for (int i = 0; i < 22; ++i)
        three_byte_22 += "\xe2\x82\xac"; // €
    // U+0085 counts as both whitespace and control: at the end the whitespace rule answers first,
    // inside the name the control rule does. The literals are split before the c because a hex
    // escape would otherwise take that letter as one more digit.
    std::vector<Case> const cases = {
        { "3 characters", "Abc", "" },
        { "32 characters", std::string(32, 'a'), "" },
        { "2 characters", "Ab", count_message },
        { "33 characters", std::string(33, 'a'), count_message },
        { "32 two-byte characters", two_byte_32, "" },
        { "22 three-byte characters", three_byte_22,
            "invalid length 66, expected a string no more than 64 bytes long" },
        { "a leading space first", " Ab", space_message },
        { "ends in U+0085", "Abc\xc2\x85", space_message },
        { "U+0085 inside", "Ab\xc2\x85" "c", control_message },
        { "U+00A0 inside", "Ab\xc2\xa0" "c", "" },
        { "U+009F inside", "Ab\xc2\x9f" "c", control_message },
        { "U+007F inside", "Ab\x7f" "c", control_message },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The length on the wire counts bytes, not characters, hence size().
        Bytes bytes = count_bytes(c.name.size());
        bytes.insert(bytes.end(), c.name.begin(), c.name.end());
        WireReader reader { bytes };
        StationName name;
        // The reader is called directly instead of through a message, so the refusal is that of
        // the name alone.
        auto const status = read_station_name(reader, name);
        if (c.expected.empty()) {
            ASSERT_TRUE(status) << wire_error_text(status.error());
            EXPECT_EQ(name.view(), c.name);
        } else {
            ASSERT_FALSE(status);
            EXPECT_EQ(wire_error_text(status.error()), "OtherString(\"" + c.expected + "\")");
        }
    }
}

// ---- the rules the screens build on ----

TEST(PlayerStationRules, RequestIds)
{
    StationPlacementRequestId const first = next_placement_request_id();
    StationPlacementRequestId const second = next_placement_request_id();
    // The counter is shared by the whole process, so this holds only while no earlier test in the
    // same run has drawn a placement id.
    EXPECT_EQ(first.value, 1u) << "the first preview of a process";
    EXPECT_EQ(second.value, 2u);
    std::set<std::pair<uint64_t, uint64_t>> seen;
    for (int i = 0; i < 64; ++i) {
        u128 const id = next_station_request_id().value;
        // Both 64-bit halves go into the set, so ids that differ in just one half still count as
        // distinct.
        seen.insert({ static_cast<uint64_t>(id >> 64), static_cast<uint64_t>(id) });
    }
    EXPECT_EQ(seen.size(), 64u);
}

TEST(PlayerStationRules, PlacementsMatch)
{
    double const pi = std::numbers::pi;
    StationPlacement const base { ZoneId { 3 }, { 10, 20 }, 0.5 };
    // Applies one change to a copy of base and compares the two, so each result below depends on a
    // single field.
    auto with = [&](auto change) {
        StationPlacement p = base;
        change(p);
        return placements_match(base, p);
    };
    EXPECT_TRUE(with([](StationPlacement&) {}));
    EXPECT_TRUE(with([&](StationPlacement& p) { p.heading += 2 * pi; }));
    // Headings 5e-10 apart match and 2e-9 apart do not, so the tolerance lies between them.
    EXPECT_TRUE(with([](StationPlacement& p) { p.heading += 5e-10; }));
    EXPECT_FALSE(with([](StationPlacement& p) { p.heading += 2e-9; }));
    EXPECT_FALSE(with([](StationPlacement& p) { p.zone = ZoneId { 4 }; }));
    // Positions get no tolerance: the next representable double after 10 is already a different
    // placement.
    EXPECT_FALSE(with([](StationPlacement& p) { p.pos.x = std::nextafter(10.0, 11.0); }));
    StationPlacement nan = base;
    nan.heading = std::numeric_limits<double>::quiet_NaN();
    // NaN compares unequal to everything, so a placement with such a heading does not even match
    // itself.
    EXPECT_FALSE(placements_match(nan, nan));
    StationPlacement const near_zero { ZoneId { 3 }, { 10, 20 }, 0 };
    StationPlacement const near_turn { ZoneId { 3 }, { 10, 20 }, 2 * pi - 1e-12 };
    // The headings lie almost a full turn apart as numbers but 1e-12 apart on the circle, so the
    // difference has to be taken around the wrap.
    EXPECT_TRUE(placements_match(near_zero, near_turn));
    EXPECT_DOUBLE_EQ(normalize_station_heading(-pi / 2), 1.5 * pi);
    // A step from 1.5 pi arrives at 0 and not at 2 pi, which keeps the result in the normalized
    // range.
    EXPECT_DOUBLE_EQ(turn_station_heading(1.5 * pi, 1), 0);
    EXPECT_EQ(normalize_station_heading(std::numeric_limits<double>::infinity()), 0);
}

TEST(PlayerStationRules, PreviewThrottle)
{
    auto const t0 = std::chrono::steady_clock::time_point {} + 10s;
    StationPlacement const a { ZoneId { 3 }, { 10, 20 }, 0.5 };
    StationPlacement b = a;
    b.pos.y = 21;
    PreviewThrottle throttle;
    EXPECT_TRUE(throttle.should_send(a, t0));
    // The wait starts when sent is called; asking should_send alone does not record a placement.
    throttle.sent(a, t0);
    EXPECT_FALSE(throttle.should_send(a, t0 + 1s)) << "the same placement";
    EXPECT_FALSE(throttle.should_send(b, t0 + 119ms)) << "too soon";
    // A changed placement may go out from exactly 120 ms on. The refused attempt at 119 ms did not
    // restart the wait.
    EXPECT_TRUE(throttle.should_send(b, t0 + 120ms));
}

TEST(PlayerStationRules, Texts)
{
    using R = PlayerStationRefusalReason;
    EXPECT_STREQ(refusal_reason_text(R::InvalidRequest), "Invalid station request");
    EXPECT_STREQ(refusal_reason_text(R::OutOfBuildRange), "Fly within 2 km of this station to build its exterior");
    // The same reason reads differently depending on the request that was refused, so the text
    // needs both values.
    EXPECT_STREQ(refusal_text(StationRequestKind::SaveExterior, R::StaleRevision),
        "Exterior changed; close and reopen the builder to reload");
    EXPECT_STREQ(refusal_text(StationRequestKind::Rename, R::StaleRevision), "Station changed; refresh and try again");
    EXPECT_EQ(refusal_audience(StationRequestKind::FactoryCommand), RefusalAudience::FactorySection);
    EXPECT_EQ(refusal_audience(StationRequestKind::CommitPlacement), RefusalAudience::StationScreens);

    std::vector<std::string> issues;
    // Takes sample 2 because the samples stand in variant order; std::get throws if another
    // message moves there.
    auto const preview = std::get<player_station_message::PlacementPreview>(samples::player_station_messages()[2]);
    for (const auto& issue : preview.issues)
        issues.push_back(placement_issue_text(issue));
    EXPECT_EQ(issues,
        (std::vector<std::string> { "Wrong star system", "Invalid position", "Keep within 2500 m of your ship",
            "Outside 20 km build boundary", "System station limit reached (8)", "Too close to another station",
            "Too close to a jump gate", "Too close to an authored site", "Too close to a resource field",
            "Too close to a gas cloud", "Blocks a landing approach" }));
    // The distance arrives in metres: 12500 prints as 12.5 km, while the sample's whole number of
    // kilometres above prints without decimals.
    EXPECT_EQ(placement_issue_text(placement_issue::OutsideBuildBoundary { 12500 }), "Outside 12.5 km build boundary");
    EXPECT_EQ(evacuation_text(StationId { 7 }), "Station 7 evacuation in progress");

    // The checks have an order: a factory that is not installed says so first, then an inactive
    // station, and the status counts only when both flags are set.
    StationFactoryView view;
    EXPECT_STREQ(factory_view_text(view), "Not installed");
    view.installed = true;
    EXPECT_STREQ(factory_view_text(view), "Station inactive");
    view.active = true;
    std::vector<std::string> statuses;
    for (uint8_t i = 0; i < 6; ++i) {
        // Casting 0 to 5 walks the statuses in wire order, so the list below fixes which number
        // means which text.
        view.state.status = static_cast<FactoryStatus>(i);
        statuses.emplace_back(factory_view_text(view));
    }
    EXPECT_EQ(statuses,
        (std::vector<std::string> { "Awaiting commissioning", "Waiting for inputs", "Waiting for fuel", "Output full",
            "Running", "Disabled" }));
    FactoryState state;
    state.progress_ms = 15000;
    EXPECT_EQ(factory_progress(state), 0) << "no cycle runs";
    state.work_in_progress = true;
    // 15000 ms being half done puts the full cycle at 30000 ms; the 45000 ms below would give 1.5
    // and is held at 1.
    EXPECT_EQ(factory_progress(state), 0.5);
    state.progress_ms = 45000;
    EXPECT_EQ(factory_progress(state), 1);
}

TEST(PlayerStationRules, Charter)
{
    // One credit short of the price, so the purchase is refused; equal credits are enough a few
    // lines down.
    player_station_message::CharterStatus status { std::nullopt, 0, 2500, 2499 };
    EXPECT_EQ(charter_price_text(status.price), "2500 cr");
    EXPECT_FALSE(can_purchase_charter(status));
    auto const shortfall = charter_shortfall_text(status);
    ASSERT_TRUE(shortfall);
    EXPECT_EQ(std::string_view(*shortfall), "Insufficient credits"); // the text, not where the literal lies
    status.credits = 2500;
    EXPECT_TRUE(can_purchase_charter(status));
    EXPECT_FALSE(charter_shortfall_text(status));
    status.price = 0;
    EXPECT_FALSE(can_purchase_charter(status)) << "no price, no purchase";
}

TEST(PlayerStationRules, Allowlist)
{
    // Empty pieces are dropped and a repeated id keeps its first place, so the second 12
    // disappears and the order stays 12, 40, 7.
    EXPECT_EQ(allowlist_text(parse_allowlist(" 12, 40,,12 ,7").value()), "12, 40, 7");
    // Commas, spaces and line breaks all separate ids, and a single leading plus is accepted.
    EXPECT_EQ(allowlist_text(parse_allowlist("1, 2,3\n+4").value()), "1, 2, 3, 4");
    EXPECT_EQ(allowlist_text(parse_allowlist("5 5 5").value()), "5");
    EXPECT_EQ(allowlist_text(parse_allowlist("\t7\u00a0,8").value()), "7, 8") << "Unicode blanks are trimmed";
    EXPECT_EQ(parse_allowlist("").value().size(), 0u);
    EXPECT_EQ(parse_allowlist("  \n ").value().size(), 0u);
    // The largest 64-bit number is still an id; the list below has the same number plus one, which
    // must be refused and not wrap to 0.
    EXPECT_EQ(parse_allowlist("18446744073709551615").value().begin()->value, UINT64_MAX);
    for (std::string_view const bad : { "12, pilot", "12a", "-3", "+", "-", "++4", "18446744073709551616",
             "\u22123", "1.5" }) {
        auto const parsed = parse_allowlist(bad);
        ASSERT_FALSE(parsed) << bad;
        EXPECT_STREQ(parsed.error().text, "invalid Pilot ID") << bad;
    }
    EXPECT_STREQ(parse_allowlist("x, 1, 2, y").error().text, "invalid Pilot ID") << "the first failing piece decides";
    std::string many;
    for (int i = 1; i <= 65; ++i)
        many += std::to_string(i) + ",";
    // 65 different ids are one more than the list holds.
    ASSERT_FALSE(parse_allowlist(many));
    EXPECT_STREQ(parse_allowlist(many).error().text, "allowlist is full");
    // Cuts the text at its last entry, which leaves 1 to 64 and a closing comma for the next id to
    // follow.
    many.resize(many.rfind("65,"));
    // The list is already full at 64, yet the repeated 7 adds nothing, so the limit applies to
    // distinct pilots and not to pieces of text.
    EXPECT_EQ(parse_allowlist(many + "7").value().size(), 64u) << "a repeat of a listed pilot still fits";
}

TEST(PlayerStationRules, DirectoryPaging)
{
    // Builds a directory page: after is the id it continues from, absent on a first page, and next
    // is absent on the last one.
    auto page = [](uint64_t revision, std::optional<uint64_t> after, std::vector<uint64_t> ids,
                    std::optional<uint64_t> next) {
        OwnedStationDirectoryPage out;
        out.directory_revision = revision;
        if (after)
            out.after = StationId { *after };
        for (uint64_t id : ids)
            out.stations.push_back(samples::player_station_info(id));
        if (next)
            out.next = StationId { *next };
        return out;
    };
    StationDirectory directory;
    // take stores the page and returns the request for the following one, or nothing when no
    // further request is needed.
    auto ask = directory.take(page(5, std::nullopt, { 1, 2 }, 2));
    ASSERT_TRUE(ask);
    // The follow-up repeats the listing's revision, 5, along with the id to continue after, so
    // both pages belong to the same listing.
    EXPECT_EQ(*ask, (station_request::RequestDirectory { StationId { 2 }, 5 }));
    EXPECT_FALSE(directory.complete);
    EXPECT_FALSE(directory.take(page(5, 2, { 3 }, std::nullopt)));
    EXPECT_TRUE(directory.complete);
    EXPECT_EQ(directory.stations.size(), 3u);
    // A later page of another listing starts again from the first page.
    ask = directory.take(page(6, 3, { 4 }, std::nullopt));
    // Revision 6 does not match the stored 5, so the stations gathered so far are dropped and a
    // request without position or revision starts over; mixing pages could lose or repeat a
    // station.
    EXPECT_EQ(ask, std::optional(station_request::RequestDirectory {}));
    EXPECT_TRUE(directory.stations.empty());
    EXPECT_FALSE(directory.revision);
    // An empty first page ends the listing at once.
    EXPECT_FALSE(directory.take(page(7, std::nullopt, {}, std::nullopt)));
    EXPECT_TRUE(directory.complete);
}

TEST(GroundInventoryRules, RequestIds)
{
    struct Case {
        int64_t unix_ms;
        uint64_t first;
    };
    // Ids stay between 1 and this ceiling.
    uint64_t const ceiling = ground_request_id_ceiling;
    // A positive time in milliseconds is multiplied by 65536, leaving room for that many ids per
    // millisecond: 1 gives 65536. Zero and negative clocks start at 1. From 2 to the power of 46
    // on, the product is replaced by the ceiling.
    std::vector<Case> const cases = {
        { -5, 1 },
        { 0, 1 },
        { 1, 65536 },
        { 1765000000000, uint64_t { 1765000000000 } * 65536 },
        { (int64_t { 1 } << 46) - 1, ((uint64_t { 1 } << 46) - 1) * 65536 },
        { int64_t { 1 } << 46, ceiling },
        { int64_t { 1 } << 50, ceiling },
    };
    for (const Case& c : cases) {
        uint64_t counter = seed_ground_request_ids(c.unix_ms);
        // The first id taken is the seed itself, as the counter advances after the value is read.
        EXPECT_EQ(take_ground_request_id(counter), c.first) << c.unix_ms;
    }
    uint64_t counter = ceiling;
    EXPECT_EQ(take_ground_request_id(counter), ceiling);
    EXPECT_EQ(take_ground_request_id(counter), 1u) << "wraps to 1";
    counter = 0;
    // 0 is not handed out: a zero counter yields 1 and moves on to 2, as if it had been seeded
    // with 1.
    EXPECT_EQ(take_ground_request_id(counter), 1u);
    EXPECT_EQ(counter, 2u);
}

} // namespace
} // namespace tervanix::net
