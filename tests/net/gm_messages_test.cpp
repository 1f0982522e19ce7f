// The GM duty console's messages: bytes, round trips, text forms, and how the
// console fills them.
#include "net/gm_messages.h"
#include "net/wire_rules.h"

#include <gtest/gtest.h>

namespace tervanix::net {
namespace {

using Bytes = std::vector<uint8_t>;
namespace g = gm_client;

// Pins the console's messages from three sides: exact bytes, decoding back to an equal value, and
// text that shows no payload. The sample list feeds both the round-trip test and the redaction
// test, so its order and its LEAK markers carry meaning. The remaining tests call the helpers that
// fill those messages, covering sequence numbers, control samples, request ids and zone choices,
// and need no connection.
Bytes bytes_of(const GmClientMessage& message)
{
    SecretBytes const encoded = encode_protocol_message(message);
    return { encoded.bytes().begin(), encoded.bytes().end() };
}

// Holds one message per variant, in variant order: the round-trip test compares position, variant
// index and first byte. A new variant needs an entry at its own index here.
std::vector<GmClientMessage> every_gm_client_message()
{
    GmNpcControl const control { 1000, -1000, 1, -5, 70000, 1 };
    std::vector<GmClientMessage> all;
    // Both secrets contain LEAK, which the text-form test searches for; a secret without it would
    // slip past that check.
    all.emplace_back(gm_pairing_bootstrap(SecretString("LEAK1-23456-789AB-CDEFG")));
    all.emplace_back(gm_token_bootstrap(SecretString("LEAK-duty-token")).value());
    all.emplace_back(g::Heartbeat { 1 });
    all.emplace_back(g::AttachObserver { ZoneId { 2 }, { -1, 1 } });
    all.emplace_back(g::MoveCamera { 300, { -2'000'000'000, 2'000'000'000 } });
    all.emplace_back(g::DetachObserver {});
    all.emplace_back(g::EndDuty {});
    all.emplace_back(g::PossessNpc { NpcId { 70000 } });
    all.emplace_back(g::NpcControl { ~uint64_t(0), control });
    all.emplace_back(g::ReleaseNpc {});
    all.emplace_back(g::PilotAction { "gm-ui-0-42-repair-1", PilotId { 42 }, GmSupportAction::Repair, "stuck" });
    return all;
}

TEST(GmClientMessages, EveryVariantRoundTrips)
{
    auto const all = every_gm_client_message();
    // Fails as soon as the variant grows without a matching sample.
    ASSERT_EQ(all.size(), std::variant_size_v<GmClientMessage>);
    for (size_t index = 0; index < all.size(); ++index) {
        SCOPED_TRACE(index);
        EXPECT_EQ(all[index].index(), index);
        Bytes frame = bytes_of(all[index]);
        // Must come before the decode, which zeroes the buffer it is given.
        EXPECT_EQ(frame, encode_message(all[index]));
        EXPECT_EQ(frame[0], index);
        auto const decoded = decode_gm_client_message(frame);
        ASSERT_TRUE(decoded) << decoded.error().display();
        EXPECT_EQ(*decoded, all[index]);
        // The decoder overwrites its input because a frame may hold a pairing code or token; the
        // size stays and the contents become zeros.
        EXPECT_EQ(frame, Bytes(frame.size(), 0)) << "the frame is wiped once read";
    }
    // Valid tags are 0 to 10, so 11 is the first one refused.
    EXPECT_EQ(decode_message<GmClientMessage>(Bytes { 11 }).error().display(),
        "decode failed: OtherString(\"invalid value: integer `11`, expected variant index 0 <= i < 11\")");
}

TEST(GmClientMessages, WorkedBytes)
{
    // Variant 0, the byte 3, then the text length 23: four groups of five characters and three
    // dashes. With the code appended that makes 3 + 23 = 26 bytes.
    Bytes pairing = { 0, 3, 23 };
    std::string const code = "ABCDE-FGHJK-MNPQR-STVWX";
    pairing.insert(pairing.end(), code.begin(), code.end());

    GmNpcControl turning;
    turning.turn = -1000;
    GmNpcControl driving;
    driving.throttle = 1000;

    struct Case {
        const char* what;
        GmClientMessage message;
        Bytes expected;
    };
    std::vector<Case> cases;
    cases.push_back({ "detach", g::DetachObserver {}, { 5 } });
    cases.push_back({ "end duty", g::EndDuty {}, { 6 } });
    cases.push_back({ "release", g::ReleaseNpc {}, { 9 } });
    cases.push_back({ "heartbeat 1", g::Heartbeat { 1 }, { 2, 1 } });
    // Values above 250 do not fit the one-byte form: 251 announces two little-endian bytes, here
    // 44 + 1 * 256 = 300.
    cases.push_back({ "heartbeat 300", g::Heartbeat { 300 }, { 2, 251, 44, 1 } });
    // Camera coordinates are zigzag coded, so -1 becomes 1 and 1 becomes 2.
    cases.push_back({ "attach zone 2 at (-1, 1)", g::AttachObserver { ZoneId { 2 }, { -1, 1 } }, { 3, 2, 1, 2 } });
    // Marker 252 announces four little-endian bytes: 112 + 17 * 256 + 1 * 65536 = 70000.
    cases.push_back({ "possess NPC 70000", g::PossessNpc { NpcId { 70000 } }, { 7, 252, 112, 17, 1, 0 } });
    // Turn is signed: zigzag maps -1000 to 1999, which is 207 + 7 * 256. The 0 before it is the
    // idle throttle.
    cases.push_back({ "turn -1000", g::NpcControl { 1, turning }, { 8, 1, 0, 251, 207, 7, 0, 0, 0, 0 } });
    // Throttle is not zigzag coded: 232 + 3 * 256 is 1000 itself, where a signed field would send
    // 2000.
    cases.push_back({ "throttle 1000", g::NpcControl { 1, driving }, { 8, 1, 251, 232, 3, 0, 0, 0, 0, 0 } });
    cases.push_back({ "pairing", gm_pairing_bootstrap(SecretString(code)), pairing });
    // After tag 10 come the id's length and text, pilot 42, action index 1 for Repair, then the
    // reason's length and text.
    cases.push_back({ "repair pilot 42", g::PilotAction { "r", PilotId { 42 }, GmSupportAction::Repair, "x" },
        { 10, 1, 'r', 42, 1, 1, 'x' } });
    for (const Case& c : cases)
        EXPECT_EQ(bytes_of(c.message), c.expected) << c.what;
    EXPECT_EQ(pairing.size(), 26u);
}

TEST(GmClientMessages, TextFormsShowNoPayload)
{
    for (const GmClientMessage& message : every_gm_client_message()) {
        std::string const text = wire_text(message);
        EXPECT_TRUE(text.starts_with("GmClientMessage::") && text.ends_with("([REDACTED])")) << text;
        EXPECT_EQ(text.find("LEAK"), std::string::npos) << text;
    }
    EXPECT_EQ(wire_text(GmClientMessage { g::TokenBootstrap { 3, SecretString("t") } }),
        "GmClientMessage::TokenBootstrap([REDACTED])");
    EXPECT_EQ(wire_text(GmCameraPosition { -1, 2 }), "GmCameraPosition { x_cm: -1, y_cm: 2 }");
    EXPECT_EQ(wire_text(GmSupportAction::Repair), "Repair");
}

TEST(GmClientMessages, TokenBootstrapTakesOneTo256Bytes)
{
    EXPECT_EQ(gm_token_bootstrap(SecretString()).error().one_line(), "malformed GM duty token");
    // One byte past the limit; 256 is accepted below, so the two calls fix the upper edge exactly.
    EXPECT_EQ(gm_token_bootstrap(SecretString(std::string(257, 't'))).error().one_line(), "malformed GM duty token");
    EXPECT_TRUE(gm_token_bootstrap(SecretString("t")));
    auto const longest = gm_token_bootstrap(SecretString(std::string(256, 't')));
    ASSERT_TRUE(longest);
    EXPECT_EQ(std::get<g::TokenBootstrap>(*longest).protocol_version, 3u);
}

TEST(GmConsole, SequencesStartAtOneAndSkipZero)
{
    GmSequence heartbeat;
    EXPECT_EQ(heartbeat.next(), 1u);
    EXPECT_EQ(heartbeat.next(), 2u);
    // Starts two steps before the wrap: the largest value is still handed out, then 0 is skipped
    // and 1 follows.
    GmSequence wrapping { ~uint64_t(0) - 1 };
    EXPECT_EQ(wrapping.next(), ~uint64_t(0));
    EXPECT_EQ(wrapping.next(), 1u);
}

TEST(GmConsole, ControlSamples)
{
    GmCameraPosition const view { -300, 400 };
    struct Case {
        const char* what;
        GmControlKeys keys;
        bool focus;
        GmNpcControl expected;
    };
    // Opposite keys cancel to 0 instead of one winning. A focused widget zeroes movement, boost
    // and trigger, yet the view position still goes out, so typing in the console does not move
    // the NPC.
    std::vector<Case> const cases = {
        { "nothing held", {}, false, { 0, 0, 0, -300, 400, 0 } },
        { "W", { .forward = true }, false, { 1000, 0, 0, -300, 400, 0 } },
        { "W and S", { .forward = true, .back = true }, false, { 0, 0, 0, -300, 400, 0 } },
        { "A", { .left = true }, false, { 0, -1000, 0, -300, 400, 0 } },
        { "D", { .right = true }, false, { 0, 1000, 0, -300, 400, 0 } },
        { "A and D", { .left = true, .right = true }, false, { 0, 0, 0, -300, 400, 0 } },
        { "Shift and Space", { .boost = true, .trigger = true }, false, { 0, 0, 1, -300, 400, 1 } },
        { "everything, with a widget focused",
            { .forward = true, .left = true, .boost = true, .trigger = true }, true, { 0, 0, 0, -300, 400, 0 } },
    };
    for (const Case& c : cases)
        EXPECT_EQ(gm_npc_control(c.keys, c.focus, view), c.expected) << c.what;
}

TEST(GmConsole, RequestIdsAndZones)
{
    EXPECT_EQ(gm_pilot_action_request_id(0, PilotId { 42 }, GmSupportAction::Rescue, 1), "gm-ui-0-42-rescue-1");
    EXPECT_EQ(gm_pilot_action_request_id(77, PilotId { 5 }, GmSupportAction::Repair, 300), "gm-ui-77-5-repair-300");
    ASSERT_EQ(GM_ZONE_CHOICES.size(), 3u);
    EXPECT_EQ(GM_ZONE_CHOICES[0].name, "Alpha");
    EXPECT_EQ(GM_ZONE_CHOICES[2].zone, ZoneId { 3 });
}

} // namespace
} // namespace tervanix::net
