// The economy diagnostics, contract, party and GM duty families byte for byte:
// worked forms, the first invalid index of every enum, every list and text
// bound, round trips of every variant, and the envelopes walked index by index.
#include "net/chat_messages.h"
#include "net/client_messages.h"
#include "net/economy_diagnostics.h"
#include "net/gm_messages.h"
#include "net/party_messages.h"
#include "net/quest_messages.h"
#include "net/server_datagrams.h"
#include "net/server_messages.h"
#include "net/wire_rules.h"
#include "tests/net/allocation_probe.h"
#include "tests/net/server_wire_bytes.h"
#include "tests/support/family_samples.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>

namespace tervanix::net {
namespace {

using test::Bytes;
using test::cat;
using test::decoded_text;
using test::overlong_list_error;
using test::repeat;
using test::text;
using test::unexpected_end_error;
using test::variant_index_error;

// 1,000,000 as a count in its 8-byte form.
Bytes const huge_count = { 253, 0x40, 0x42, 0x0F, 0, 0, 0, 0, 0 };

// Renders either the message or the error as one string, so a test can compare both outcomes the
// same way.
std::string client_decoded_text(Bytes bytes)
{
    auto const message = decode_client_message(bytes);
    if (!message)
        return "error: " + message.error().display();
    return wire_text(*message);
}

// Takes its bytes by value because decode_gm_message overwrites the buffer it reads from. The
// caller's copy stays intact.
std::string gm_decoded_text(Bytes bytes)
{
    auto const message = decode_gm_message(bytes);
    if (!message)
        return "error: " + message.error().display();
    return wire_text(*message);
}

// Pins the wire form itself, which a round trip cannot do: an encoder and decoder changed together
// would still agree with each other, but not with these bytes.
TEST(FamilyMessages, WorkedBytes)
{
    struct Case {
        const char* what;
        Bytes actual;
        Bytes expected;
    };
    // Encodes as 3, 0, 0: revision, no tracked contract, no active contracts. Those are the last
    // three bytes of the Refused row below.
    QuestLogView const empty_log { 3, std::nullopt, {} };
    // The three appearance bytes follow the name without a length, and the final 0 marks the
    // missing presence.
    PartyMember const absent_presence { PilotId { 43 }, "Ilo", { { 1, 2, 3 } }, std::nullopt };
    // Encodes as 1, 2, 1, 0, 3. The middle pair is a list of one capability with index 0, so a
    // reordered GmCapability would show up in the Accepted row.
    GmPresenceProjection const presence { GmPresenceSessionId { 1 }, 2, { GmCapability::AccountInspect }, 3 };
    FlightInput input { 0.5f, -1.0f, true, 1.0, 2.0, false, 7, std::nullopt, true, 90, 128 };
    FlightInput targeted = input;
    // Replaces the single absent byte 0 with 1, 251, 44, 1, so the targeted form is three bytes
    // longer than the plain one.
    targeted.target = NetId { 300 };
    // Unsigned values up to 250 take one byte. Larger ones follow a marker in little-endian order:
    // 251 for two bytes, 252 for four, 253 for eight and 254 for sixteen, so 300 is 251, 44, 1
    // because 1 * 256 + 44 = 300. Signed values are first folded so that small negatives stay
    // short: -1 becomes 1 and -5 becomes 2 * 5 - 1 = 9. A variant index precedes its payload, and
    // an envelope adds its own index in front, which is why Leave is 3 alone and 22, 3 in
    // ClientReliable.
    std::vector<Case> const cases = {
        { "party State without a party", encode_message(PartyServerMessage { party_server::State {} }), { 0, 0 } },
        { "the same in ServerReliable",
            encode_message(ServerReliable { server_reliable::Party { party_server::State {} } }), { 23, 0, 0 } },
        { "member without presence", encode_message(absent_presence), { 43, 3, 'I', 'l', 'o', 1, 2, 3, 0 } },
        { "Leave", encode_message(PartyCommand { party_command::Leave {} }), { 3 } },
        { "Accept invitation 300", encode_message(PartyCommand { party_command::Accept { PartyInviteId { 300 } } }),
            { 1, 251, 44, 1 } },
        { "Leave in ClientReliable", encode_message(ClientReliable { client_reliable::Party { party_command::Leave {} } }),
            { 22, 3 } },
        { "invitation expiring at -1 ms",
            encode_message(PartyServerMessage { party_server::Invite { { PartyInviteId { 1 }, PartyId { 2 },
                PilotId { 3 }, "A", -1 } } }),
            { 1, 1, 2, 3, 1, 'A', 1 } },
        { "Track stopping", encode_message(QuestClientRequest { quest_request::Track { std::nullopt, 42 } }),
            { 3, 0, 42 } },
        { "Track of contract 5",
            encode_message(QuestClientRequest { quest_request::Track { QuestInstanceId { 5 }, 42 } }), { 3, 1, 5, 42 } },
        { "Track in ClientReliable",
            encode_message(ClientReliable { client_reliable::Quest { quest_request::Track { std::nullopt, 42 } } }),
            { 23, 3, 0, 42 } },
        { "Refused with neither visit nor board",
            encode_message(QuestServerMessage { quest_server::Refused { QuestRequestKind::TurnIn,
                QuestRefusalReason::Internal, std::nullopt, std::nullopt, empty_log } }),
            { 2, 2, 16, 0, 0, 3, 0, 0 } },
        { "an offer id above 2^64", encode_message(QuestOfferId { u128(1) << 64 }),
            { 254, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0 } },
        { "credits of -5", encode_message(QuestRewardView { -5, 1 }), { 9, 1 } },
        { "Accepted without a new token", encode_message(GmServerMessage { gm_server::Accepted { presence, {} } }),
            { 0, 1, 2, 1, 0, 3, 0 } },
        { "ObserverDetached", encode_message(GmServerMessage { gm_server::ObserverDetached {} }), { 5 } },
        { "LoggedOut", encode_message(GmServerMessage { gm_server::LoggedOut {} }), { 9 } },
        { "camera x of -1",
            encode_message(GmServerMessage { gm_server::ObserverAttached { ZoneId { 2 }, { -1, 0 } } }), { 3, 2, 1, 0 } },
        { "a zone's Despawn",
            encode_message(GmServerMessage { gm_server::ZoneReliable { ZoneId { 2 },
                server_reliable::Despawn { NetId { 9 } } } }),
            { 6, 2, 3, 9 } },
        { "a support action's string id",
            encode_message(GmServerMessage { gm_server::PilotActionResult { "r1", PilotId { 4 },
                GmSupportAction::Repair, GmActionOutcome::Conflict } }),
            { 12, 2, 'r', '1', 4, 1, 3 } },
        { "a profit of -5", encode_message(samples::economy_snapshot().opportunities[0].projected_profit), { 9 } },
        { "a site location",
            encode_message(EconomyNodeLocation { economy_node_location::Site { ZoneId { 300 },
                samples::short_text<EconomyKeyText>("k") } }),
            { 1, 251, 44, 1, 1, 'k' } },
        { "ship input without a target", encode_message(input),
            cat({ test::f32(0.5f), test::f32(-1.0f), { 1 }, test::f64(1.0), test::f64(2.0), { 0, 7, 0, 1, 90, 128 } }) },
        { "ship input with target 300", encode_message(targeted),
            cat({ test::f32(0.5f), test::f32(-1.0f), { 1 }, test::f64(1.0), test::f64(2.0),
                { 0, 7, 1, 251, 44, 1, 1, 90, 128 } }) },
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.actual, c.expected) << c.what;
    // Two floats make 8 bytes, the flag 1, two doubles 16, and the last six fields one byte each:
    // 8 + 1 + 16 + 6 = 31. The size holds only while the integers stay below 251 and the target is
    // absent.
    EXPECT_EQ(encode_message(input).size(), 31u);
}

// Compares complete error texts, so a change in wording fails here too. Three rows are not
// refusals but record odd input that decodes as it stands: raw bytes above 250, an empty site key
// and a hop beyond its route.
TEST(FamilyMessages, WorkedRefusals)
{
    struct Case {
        const char* what;
        std::string actual;
        std::string expected;
    };
    // Integer refusals depend on the marker and not on the value behind it: 254 in front of
    // sixteen zero bytes is refused for a u64 although it spells 0. In the appearance row 251, 252
    // and 255 are plain colour bytes, so the marker rule must not be applied to them, and the same
    // goes for health 255 and shield 254. The fleet row keeps hop 255 on a route of three zones,
    // so code that reads current_hop has to check it against the route itself.
    std::vector<Case> const cases = {
        { "presence byte 2", decoded_text<PartyMember>(Bytes { 43, 0, 1, 2, 3, 2 }),
            "error: decode failed: UnexpectedVariant { type_name: \"Option<T>\", allowed: Range { min: 0, max: 1 }, "
            "found: 2 }" },
        { "raw appearance, health and shield", decoded_text<PartyMember>(Bytes { 1, 0, 251, 252, 255, 1, 2, 255, 254 }),
            "PartyMember { pilot: PilotId(1), name: \"\", appearance: CharacterAppearance { suit_rgb: [251, 252, 255] }, "
            "presence: Some(PartyPresence { activity: Transition, health: 255, shield: 254 }) }" },
        { "the 16-byte marker on a u64 cycle",
            decoded_text<QuestClientRequest>(cat({ { 0, 0, 7, 1, 5, 254 }, repeat(0, 16) })),
            "error: decode failed: InvalidIntegerType { expected: U64, found: U128 }" },
        { "Ineligible with reason 3", decoded_text<QuestEligibility>(Bytes { 1, 3 }), variant_index_error(3, 3) },
        { "a zone message with index 28", gm_decoded_text({ 6, 2, 28 }), variant_index_error(28, 28) },
        { "capability 33", gm_decoded_text({ 0, 1, 2, 2, 0, 33, 3, 0 }), variant_index_error(33, 33) },
        { "a duty token tag of 2", gm_decoded_text({ 0, 1, 2, 0, 3, 2 }),
            "error: decode failed: UnexpectedVariant { type_name: \"Option<T>\", allowed: Range { min: 0, max: 1 }, "
            "found: 2 }" },
        { "a rank above 65535", decoded_text<uint16_t>(Bytes { 252, 0, 0, 1, 0 }),
            "error: decode failed: InvalidIntegerType { expected: U16, found: U32 }" },
        { "a conservation complete byte of 2", decoded_text<EconomyConservationView>(Bytes { 0, 2 }),
            "error: decode failed: InvalidBooleanValue(2)" },
        { "an empty site key", decoded_text<EconomyNodeLocation>(Bytes { 1, 3, 0 }),
            "Site { zone: ZoneId(3), key: \"\" }" },
        { "a hop past the route", decoded_text<EconomyFleetView>(cat({ { 1, 2, 0, 0, 0, 0 }, test::f64(0), test::f64(0),
                                                                      { 3, 0, 0, 0, 3, 1, 2, 3, 255, 0 } })),
            "EconomyFleetView { id: FleetId(1), firm: FirmId(2), display: \"\", status: Idle, ships: 0, "
            "available_ships: 0, cargo_capacity_units: 0.0, cargo_units: 0.0, current_zone: ZoneId(3), "
            "current_node: None, assignment: None, shipment: None, route: EconomyList([ZoneId(1), ZoneId(2), "
            "ZoneId(3)]), current_hop: 255, eta_tick: None }" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.actual, c.expected) << c.what;
}

// The first index each enum refuses: its variant count.
TEST(FamilyMessages, EveryEnumRefusesItsVariantCount)
{
    struct Bound {
        const char* what;
        // Wraps the decoders in one signature, so enums of different types can share a table.
        std::function<std::string(Bytes)> decode;
        // Number of variants, written out by hand. Adding a variant to an enum means raising its
        // count here, otherwise the first check in the loop fails.
        size_t count;
    };
    // The type travels as an empty type_identity argument, which lets the compiler deduce T.
    // Calling the lambda with an explicit template argument would need the clumsier operator()
    // syntax.
    auto plain = []<typename T>(std::type_identity<T>) {
        return std::function<std::string(Bytes)>([](Bytes bytes) { return decoded_text<T>(bytes); });
    };
    // GmServerMessage goes through gm_decoded_text, the route by which its real frames are read,
    // while the others use the general decoder.
    std::vector<Bound> const bounds = {
        { "EconomyNodeKind", plain(std::type_identity<EconomyNodeKind> {}), 7 },
        { "EconomyNodeLocation", plain(std::type_identity<EconomyNodeLocation> {}), 2 },
        { "EconomyOrderSide", plain(std::type_identity<EconomyOrderSide> {}), 2 },
        { "EconomyEventKind", plain(std::type_identity<EconomyEventKind> {}), 13 },
        { "EconomyFacilityStatus", plain(std::type_identity<EconomyFacilityStatus> {}), 4 },
        { "EconomyFleetStatus", plain(std::type_identity<EconomyFleetStatus> {}), 7 },
        { "EconomyAssignmentStatus", plain(std::type_identity<EconomyAssignmentStatus> {}), 7 },
        { "EconomyShipmentStatus", plain(std::type_identity<EconomyShipmentStatus> {}), 7 },
        { "QuestServerMessage", plain(std::type_identity<QuestServerMessage> {}), 3 },
        { "QuestClientRequest", plain(std::type_identity<QuestClientRequest> {}), 4 },
        { "QuestEligibility", plain(std::type_identity<QuestEligibility> {}), 2 },
        { "QuestIneligibleReason", plain(std::type_identity<QuestIneligibleReason> {}), 3 },
        { "QuestTier", plain(std::type_identity<QuestTier> {}), 3 },
        { "QuestObjectiveView", plain(std::type_identity<QuestObjectiveView> {}), 4 },
        { "QuestProgressView", plain(std::type_identity<QuestProgressView> {}), 4 },
        { "QuestStatus", plain(std::type_identity<QuestStatus> {}), 2 },
        { "QuestRequestKind", plain(std::type_identity<QuestRequestKind> {}), 4 },
        { "QuestRefusalReason", plain(std::type_identity<QuestRefusalReason> {}), 17 },
        { "NpcFaction", plain(std::type_identity<NpcFaction> {}), 3 },
        { "NpcRole", plain(std::type_identity<NpcRole> {}), 4 },
        { "PartyServerMessage", plain(std::type_identity<PartyServerMessage> {}), 5 },
        { "PartyCommand", plain(std::type_identity<PartyCommand> {}), 7 },
        { "PartyActivity", plain(std::type_identity<PartyActivity> {}), 3 },
        { "GmServerMessage", gm_decoded_text, 13 },
        { "GmCapability", plain(std::type_identity<GmCapability> {}), 33 },
        { "GmRefusalCode", plain(std::type_identity<GmRefusalCode> {}), 11 },
        { "GmSupportAction", plain(std::type_identity<GmSupportAction> {}), 2 },
        { "GmActionOutcome", plain(std::type_identity<GmActionOutcome> {}), 5 },
        { "GmPossessionEndReason", plain(std::type_identity<GmPossessionEndReason> {}), 6 },
        { "ChatServerMessage", plain(std::type_identity<ChatServerMessage> {}), 16 },
    };
    for (const Bound& bound : bounds) {
        SCOPED_TRACE(bound.what);
        // The largest count is 33, well below 251, so the count cast to one byte is also its
        // complete wire form.
        EXPECT_EQ(bound.decode({ static_cast<uint8_t>(bound.count) }), variant_index_error(bound.count, bound.count));
        // The last valid index comes without its payload, so a variant with fields may still fail
        // at the end of input. The check is therefore only that the index itself was not the
        // complaint.
        EXPECT_EQ(bound.decode({ static_cast<uint8_t>(bound.count - 1) }).find("variant index"), std::string::npos);
    }
}

// ---- bounds ----

struct BoundCase {
    // Names the case in a failure, with the bound in parentheses.
    std::string what;
    // Left empty, together with `past_bound`, by lists that have no bound. The loop then skips
    // both checks.
    Bytes at_bound;   // N rows or bytes: accepted
    Bytes past_bound; // N + 1: refused with `past_error`
    std::string past_error;
    Bytes huge_short; // a huge count followed by little: unexpected end
    // In bytes, for one single allocation and not for their sum.
    size_t largest_allowed; // the largest allocation reading `huge_short` may make
    std::function<std::string(std::span<const uint8_t>)> decode;
};

// Writes a length and then the same row that many times. Working on the raw writer lets a test
// produce N + 1 rows, which a list type bounded at N is not meant to hold.
template<typename List, typename Row>
Bytes rows_bytes(size_t count, const Row& row)
{
    WireWriter writer;
    writer.write_len(count);
    for (size_t i = 0; i < count; ++i)
        write_wire(writer, row);
    // take() is called on an rvalue, so the writer gives up its buffer and must not be used
    // afterwards.
    return std::move(writer).take();
}

template<typename Row>
Bytes one_row(const Row& row)
{
    return encode_message(row);
}

// Builds the case for a list whose refusal names its own bound: N rows pass, N + 1 fail with N in
// the text. Reading may allocate room for up to N rows at once whatever count is announced, hence
// N * sizeof(Row). The floor of 256 leaves short lists of small rows enough for incidental
// allocations such as the error text.
template<typename Row, size_t N>
BoundCase economy_list_case(std::string what, const Row& row)
{
    using List = EconomyList<Row, N>;
    return { what + " (" + std::to_string(N) + ")", rows_bytes<List>(N, row), rows_bytes<List>(N + 1, row),
        "error: decode failed: OtherString(\"economy list exceeds " + std::to_string(N) + " rows\")",
        cat({ huge_count, one_row(row) }), std::max<size_t>(N * sizeof(Row), 256),
        [](std::span<const uint8_t> bytes) { return decoded_text<List>(bytes); } };
}

// The allowance here is a flat 256 bytes that does not grow with N or the row size, so reading one
// of these lists must not set aside heap space for its rows on the strength of the announced
// count.
template<typename Row, size_t N>
BoundCase fixed_list_case(std::string what, const Row& row)
{
    using List = FixedVec<Row, N>;
    return { what + " (" + std::to_string(N) + ")", rows_bytes<List>(N, row), rows_bytes<List>(N + 1, row),
        overlong_list_error(N), cat({ huge_count, one_row(row) }), 256,
        [](std::span<const uint8_t> bytes) { return decoded_text<List>(bytes); } };
}

// The bound comes from the text type itself, so a changed capacity is followed without an edit
// here. For a capacity of 48 the texts are 48 and 49 bytes long, and the refusal must name both
// numbers.
template<typename Text>
BoundCase text_case(std::string what)
{
    constexpr size_t n = Text::capacity;
    auto text_bytes = [](size_t length) {
        WireWriter writer;
        // One-byte characters keep the character count and the byte count equal. Multi-byte text
        // has its own test below.
        writer.write_str(std::string(length, 'x'));
        return std::move(writer).take();
    };
    return { what + " (" + std::to_string(n) + ")", text_bytes(n), text_bytes(n + 1),
        "error: decode failed: OtherString(\"invalid length " + std::to_string(n + 1)
            + ", expected a string no more than " + std::to_string(n) + " bytes long\")",
        cat({ huge_count, { 'x' } }), 256, [](std::span<const uint8_t> bytes) { return decoded_text<Text>(bytes); } };
}

// Lists without a bound of their own: a huge count reserves no more than the
// codec's 1 MiB.
template<typename Row>
BoundCase unbounded_list_case(std::string what, const Row& row)
{
    // With no bound to test, only the allocation check remains: a million rows are announced, one
    // is present, and no single allocation may exceed 1,048,576 bytes.
    return { what + " (unbounded)", {}, {}, "", cat({ huge_count, one_row(row) }), 1'048'576,
        [](std::span<const uint8_t> bytes) { return decoded_text<std::vector<Row>>(bytes); } };
}

// Runs up to three checks per case: the bound is accepted, one more is refused with the exact
// error, and a huge announced length neither succeeds nor causes a large allocation.
TEST(FamilyMessages, EveryListAndTextBound)
{
    EconomyDiagnosticsSnapshot const s = samples::economy_snapshot();
    EconomyNodeView const node = samples::economy_node();
    // The list bounds are spelled out again here and are not read from the message types, so a
    // bound changed in a message has to be changed in this table as well. Text bounds follow their
    // type.
    std::vector<BoundCase> const cases = {
        economy_list_case<EconomyCommodityView, 32>("commodities", s.commodities[0]),
        economy_list_case<EconomyZoneView, 64>("zones", s.zones[0]),
        economy_list_case<EconomyNodeView, 32>("nodes", node),
        economy_list_case<EconomyOrderView, 128>("orders", s.orders[0]),
        economy_list_case<EconomyFirmView, 32>("firms", s.firms[0]),
        economy_list_case<EconomyFleetView, 64>("fleets", s.fleets[0]),
        economy_list_case<EconomyOpportunityView, 96>("opportunities", s.opportunities[0]),
        economy_list_case<EconomyAssignmentView, 96>("assignments", s.assignments[0]),
        economy_list_case<EconomyShipmentView, 96>("shipments", s.shipments[0]),
        economy_list_case<EconomyConservationView, 32>("conservation", s.conservation[0]),
        economy_list_case<EconomyEventView, 64>("events", s.events[0]),
        economy_list_case<EconomyInventoryView, 16>("inventories", node.inventories[0]),
        economy_list_case<EconomyFacilityView, 8>("facilities", node.facilities[0]),
        economy_list_case<EconomyFacilityFlowView, 4>("flows", node.facilities[0].inputs[0]),
        economy_list_case<ZoneId, 17>("route", ZoneId { 70000 }),
        fixed_list_case<QuestOfferView, 6>("board offers", samples::quest_board().offers[0]),
        fixed_list_case<ActiveQuestView, 3>("active contracts", samples::quest_log().active[0]),
        text_case<EconomyKeyText>("economy key"),
        text_case<EconomyNameText>("economy display"),
        text_case<EconomyReasonText>("stall reason"),
        text_case<EconomyEventText>("event message"),
        text_case<QuestNameText>("contract title and displays"),
        text_case<QuestResourceText>("resource id"),
        text_case<QuestBriefingText>("briefing"),
        unbounded_list_case<PartyMember>("party members", samples::party_snapshot().members[0]),
        unbounded_list_case<GmCapability>("capabilities", GmCapability::NpcPossess),
    };
    for (const BoundCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Unbounded lists leave these bytes empty and go straight to the allocation check.
        if (!c.at_bound.empty()) {
            EXPECT_FALSE(c.decode(c.at_bound).starts_with("error:")) << c.decode(c.at_bound);
            EXPECT_EQ(c.decode(c.past_bound), c.past_error);
        }
        // Created only now, after the two bound checks, because decoding a full list may rightly
        // make larger allocations than the limit for the short input.
        test::AllocationProbe probe;
        std::string const cut = c.decode(c.huge_short);
        // The error is the end of input and not the bound, although a million exceeds every N
        // above. The announced count alone is not refused; reading goes on until the rows run out.
        EXPECT_TRUE(cut.starts_with("error: decode failed: UnexpectedEnd")) << cut;
        EXPECT_LE(probe.largest(), c.largest_allowed);
    }
}

// Covers two points the table cannot: text length is measured in bytes, and rows are read before a
// surplus is reported.
TEST(FamilyMessages, BoundsCountBytesAndSurplusRowsReportTheirOwnError)
{
    // 24 two-byte characters fit 48 bytes; 25 do not.
    std::string const two_byte = "\xC3\xA9";
    // Each character is two bytes, so `fits` is 48 bytes long and `over` is 50. The refusal
    // reports 50, not the 25 characters.
    std::string fits, over;
    for (int i = 0; i < 24; ++i)
        fits += two_byte;
    over = fits + two_byte;
    auto text_of = [](const std::string& value) {
        WireWriter writer;
        writer.write_str(value);
        return std::move(writer).take();
    };
    EXPECT_FALSE(decoded_text<EconomyKeyText>(text_of(fits)).starts_with("error:"));
    EXPECT_EQ(decoded_text<EconomyKeyText>(text_of(over)),
        "error: decode failed: OtherString(\"invalid length 50, expected a string no more than 48 bytes long\")");
    // A malformed 33rd commodity reports its own error, not the bound.
    Bytes rows = rows_bytes<void>(33, samples::economy_snapshot().commodities[0]);
    // Dropping the final byte damages only row 33, the first one past the bound. Its own error has
    // to win, which requires reading that row before refusing the list.
    rows.resize(rows.size() - 1);
    using Commodities = EconomyList<EconomyCommodityView, 32>;
    EXPECT_TRUE(decoded_text<Commodities>(rows).starts_with("error: decode failed: UnexpectedEnd"));
    // A board announcing 7 offers with 6 present ends early rather than at the bound.
    Bytes six_of_seven = rows_bytes<void>(6, samples::quest_board().offers[0]);
    // The length 6 takes one byte, so overwriting byte 0 changes the announced count to 7 and
    // leaves the six rows untouched.
    six_of_seven[0] = 7;
    using Offers = FixedVec<QuestOfferView, 6>;
    EXPECT_TRUE(decoded_text<Offers>(six_of_seven).starts_with("error: decode failed: UnexpectedEnd"));
}

// ---- round trips ----

template<typename T>
testing::AssertionResult round_trips(const T& value)
{
    Bytes const bytes = encode_message(value);
    auto const back = decode_message<T>(bytes);
    if (!back)
        return testing::AssertionFailure() << back.error().display();
    if (!(*back == value))
        return testing::AssertionFailure() << wire_text(*back) << "\n  !=\n" << wire_text(value);
    // Tries the empty input, the first half and everything but the last byte. The last length
    // would wrap around for an empty encoding, so T must encode to at least one byte. For a
    // one-byte message all three lengths are 0.
    for (size_t length : { size_t(0), bytes.size() / 2, bytes.size() - 1 })
        if (decode_message<T>(std::span(bytes).first(length)))
            return testing::AssertionFailure() << "a prefix of " << length << " bytes decoded";
    return testing::AssertionSuccess();
}

// Gathers the checks as closures first, so that samples of many types run through a single loop.
TEST(FamilyMessages, EveryVariantRoundTrips)
{
    struct Trip {
        std::string what;
        std::function<testing::AssertionResult()> check;
    };
    std::vector<Trip> trips;
    auto add_all = [&]<typename T>(const char* family, std::vector<T> values) {
        for (size_t i = 0; i < values.size(); ++i) {
            // Position i must hold variant i. Together with the total checked below, this proves
            // that each variant of these five families has a sample and that none appears twice.
            EXPECT_EQ(values[i].index(), i) << family << " samples are in variant order";
            // std::function needs a copyable callable, but some messages own their payload through
            // unique_ptr and can only be moved. Capturing a shared_ptr makes the closure copyable
            // without copying the message.
            auto shared = std::make_shared<T>(std::move(values[i]));
            trips.push_back({ std::string(family) + " " + std::to_string(i), [shared] { return round_trips(*shared); } });
        }
    };
    add_all("QuestServerMessage", samples::quest_server_messages());
    add_all("QuestClientRequest", samples::quest_client_requests());
    add_all("PartyServerMessage", samples::party_server_messages());
    add_all("PartyCommand", samples::party_commands());
    add_all("GmServerMessage", samples::gm_server_messages());
    // 32 in total. A new variant with a sample has to raise its family's term.
    EXPECT_EQ(trips.size(), 3u + 4 + 5 + 7 + 13);
    trips.push_back({ "ServerReliable Party", [] {
        return round_trips(ServerReliable { server_reliable::Party { samples::party_server_messages()[0] } });
    } });
    trips.push_back({ "ServerReliable Quest", [] {
        // Large payloads sit behind a unique_ptr in the envelope. The comparison in round_trips
        // has to look at the contents, since the decoded message holds a different pointer.
        return round_trips(ServerReliable { server_reliable::Quest {
            std::make_unique<QuestServerMessage>(std::move(samples::quest_server_messages()[2])) } });
    } });
    trips.push_back({ "ServerReliable EconomyDiagnostics", [] {
        return round_trips(ServerReliable { server_reliable::EconomyDiagnostics {
            std::make_unique<EconomyDiagnosticsSnapshot>(samples::economy_snapshot()) } });
    } });
    trips.push_back({ "ClientReliable Party", [] {
        return round_trips(ClientReliable { client_reliable::Party { samples::party_commands()[6] } });
    } });
    trips.push_back({ "ClientReliable Quest", [] {
        return round_trips(ClientReliable { client_reliable::Quest { samples::quest_client_requests()[0] } });
    } });
    // The same snapshot without its envelope, so a failure here and in the ServerReliable row
    // points at the snapshot codec and not at the wrapping.
    trips.push_back({ "the whole economy snapshot", [] { return round_trips(samples::economy_snapshot()); } });
    for (const Trip& trip : trips)
        EXPECT_TRUE(trip.check()) << trip.what;
}

// Every index of every envelope decodes for real, except the families that
// are still built elsewhere, listed here by index.
TEST(FamilyMessages, EveryEnvelopeIndexIsBuiltButTheListedPendingOnes)
{
    struct Envelope {
        const char* what;
        // Taken from the variant type, so a newly added index is walked without an edit here.
        size_t count;
        std::function<std::string(Bytes)> decode;
        // Indices whose decoder reports that they are not part of this build. All four sets are
        // empty at present, so none may say so.
        std::set<size_t> pending;
    };
    std::vector<Envelope> const envelopes = {
        { "ServerReliable", std::variant_size_v<ServerReliable>,
            [](Bytes bytes) { return decoded_text<ServerReliable>(bytes); },
            {} },
        { "ClientReliable", std::variant_size_v<ClientReliable>, client_decoded_text,
            {} },
        { "ServerDatagram", std::variant_size_v<ServerDatagram>,
            [](Bytes bytes) { return decoded_text<ServerDatagram>(bytes); }, {} },
        { "GmServerMessage", std::variant_size_v<GmServerMessage>, gm_decoded_text, {} },
    };
    for (const Envelope& envelope : envelopes) {
        for (size_t index = 0; index < envelope.count; ++index) {
            SCOPED_TRACE(std::string(envelope.what) + " " + std::to_string(index));
            // Sixty-four zero bytes give the payload something to read: zeros decode as number 0,
            // an empty text or list, an absent option or a first variant. Whether the message then
            // decodes completely does not matter.
            std::string const decoded = envelope.decode(cat({ { static_cast<uint8_t>(index) }, repeat(0, 64) }));
            bool const unbuilt = decoded.find("in this build") != std::string::npos;
            // The comparison works in both directions: an unbuilt family missing from the set
            // fails, and so does a listed one that has since been built.
            EXPECT_EQ(unbuilt, envelope.pending.contains(index)) << decoded;
        }
    }
}

} // namespace
} // namespace tervanix::net
