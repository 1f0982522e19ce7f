// The client's reliable messages and datagrams: worked bytes, round trips of
// every variant, refusals, redacted text forms and the two hello forms.
#include "net/client_messages.h"
#include "net/wire_rules.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace tervanix::net {
namespace {

using Bytes = std::vector<uint8_t>;
namespace c = client_reliable;
namespace d = client_datagram;

constexpr std::string_view secret_marker = "LEAK";

Bytes bytes_of(const ClientReliable& message)
{
    SecretBytes const encoded = encode_client_message(message);
    return { encoded.bytes().begin(), encoded.bytes().end() };
}

Bytes concat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& part : parts)
        out.insert(out.end(), part.begin(), part.end());
    return out;
}

Bytes text_bytes(std::string_view text)
{
    return { text.begin(), text.end() };
}

template<typename T>
Bytes raw_bytes(T value)
{
    Bytes out(sizeof(T));
    std::memcpy(out.data(), &value, sizeof(T));
    return out;
}

ContentHash sample_hash()
{
    ContentHash hash;
    for (size_t i = 0; i < hash.bytes.size(); ++i)
        hash.bytes[i] = static_cast<uint8_t>(i * 7 + 1);
    return hash;
}

FlightInput sample_flight_input()
{
    return { 0.75f, -1.0f, true, 1234.5, -0.25, true, 255, NetId { 7 }, true, 90001, 128 };
}

// Index of every variant whose samples live with their family's own tests
// (player stations and ground inventory round-trip there).
constexpr std::array<size_t, 2> unbuilt_variants = { 25, 26 };

// One message of every variant that can be made, in variant order, secrets
// filled in.
std::vector<ClientReliable> every_client_message()
{
    std::vector<ClientReliable> all;
    all.emplace_back(c::WelcomeAck {});
    all.emplace_back(hello_for_graphical_client(SecretString(std::string(secret_marker) + "-refresh-token")));
    all.emplace_back(c::Goodbye {});
    all.emplace_back(c::Dock {});
    all.emplace_back(c::U16Request { 65535 });
    all.emplace_back(c::Warp { poi_target::Site { { ZoneId { 300 }, 2 } } });
    all.emplace_back(c::CancelWarp {});
    all.emplace_back(c::Jump {});
    all.emplace_back(c::Undock { ShipId { 1ull << 40 } });
    all.emplace_back(c::Unload { "ore" });
    all.emplace_back(c::Load { "ice", 2.5 });
    all.emplace_back(c::Sell { std::nullopt });
    all.emplace_back(c::Buy { "fuel", 1e6 });
    all.emplace_back(c::BuyShip { "corvette", "ochre", "Kestrel \"II\"" });
    all.emplace_back(c::Repair {});
    all.emplace_back(c::DroneCommand { drone_order::Engage { NetId { 1000 } } });
    all.emplace_back(c::RebuildDrone { 255 });
    all.emplace_back(c::Character { character_client_reliable::ActivateRelay { { { character_world_key::Hangar {
        HangarInstanceId { 5 } }, 6 } } } });
    all.emplace_back(c::Land { PlanetId { 11 }, SurfaceRegionId { 12 } });
    all.emplace_back(c::SpaceReady { { ZoneId { 70000 }, 1ull << 33 }, sample_hash() });
    all.emplace_back(c::SpaceFailed { { ZoneId { 4 }, 5 }, "destination asset-set hash mismatch" });
    all.emplace_back(c::Auth { auth_request::SignIn { "pilot_1", SecretString(std::string(secret_marker) + "-pw"), true } });
    all.emplace_back(c::Party { party_command::Promote { "Mara Quell" } });
    all.emplace_back(c::Quest { quest_request::Track { QuestInstanceId { u128(1) << 70 }, 9 } });
    all.emplace_back(c::RequestEconomyDiagnostics { 300 });
    return all;
}

TEST(ClientMessages, WorkedBytes)
{
    struct Case {
        const char* what;
        ClientReliable message;
        Bytes expected;
    };
    ContentHash const hash = sample_hash();
    std::vector<Case> cases;
    cases.push_back({ "Goodbye", c::Goodbye {}, { 2 } });
    cases.push_back({ "Dock", c::Dock {}, { 3 } });
    cases.push_back({ "Repair", c::Repair {}, { 14 } });
    cases.push_back({ "bot hello", hello_for_bot("pilot_1"), concat({ { 1, 7 }, text_bytes("pilot_1"), { 0, 39 } }) });
    cases.push_back({ "graphical hello with a token", hello_for_graphical_client(SecretString("tok")),
        concat({ { 1, 0, 1, 3 }, text_bytes("tok"), { 39 } }) });
    cases.push_back({ "graphical hello without a token", hello_for_graphical_client(std::nullopt), { 1, 0, 0, 39 } });
    cases.push_back({ "Warp to station 5", c::Warp { poi_target::Station { StationId { 5 } } }, { 5, 0, 5 } });
    cases.push_back({ "Warp to site 2 of zone 300", c::Warp { poi_target::Site { { ZoneId { 300 }, 2 } } },
        { 5, 2, 251, 44, 1, 2 } });
    cases.push_back({ "engage NetId 1000", c::DroneCommand { drone_order::Engage { NetId { 1000 } } },
        { 15, 1, 251, 232, 3 } });
    cases.push_back({ "deploy", c::DroneCommand { drone_order::Deploy {} }, { 15, 0 } });
    cases.push_back({ "SpaceReady", c::SpaceReady { { ZoneId { 300 }, 70000 }, hash },
        concat({ { 19, 251, 44, 1, 252, 0x70, 0x11, 1, 0 }, Bytes(hash.bytes.begin(), hash.bytes.end()) }) });
    cases.push_back({ "sell everything", c::Sell { std::nullopt }, { 11, 0 } });
    cases.push_back({ "sell ore", c::Sell { "ore" }, { 11, 1, 3, 'o', 'r', 'e' } });
    cases.push_back({ "load 2.5 ice", c::Load { "ice", 2.5 }, concat({ { 10, 3 }, text_bytes("ice"), raw_bytes(2.5) }) });
    cases.push_back({ "rebuild slot 255", c::RebuildDrone { 255 }, { 16, 255 } });
    cases.push_back({ "undock ship 300", c::Undock { ShipId { 300 } }, { 8, 251, 44, 1 } });
    cases.push_back({ "land", c::Land { PlanetId { 1 }, SurfaceRegionId { 2 } }, { 18, 1, 2 } });
    cases.push_back({ "sign out", c::Auth { auth_request::SignOut {} }, { 21, 11 } });
    cases.push_back({ "economy diagnostics", c::RequestEconomyDiagnostics { 0 }, { 24, 0 } });
    for (const Case& c : cases) {
        EXPECT_EQ(bytes_of(c.message), c.expected) << c.what;
        EXPECT_EQ(encode_message(c.message), c.expected) << c.what;
    }
}

TEST(ClientMessages, EveryVariantThatCanBeMadeRoundTrips)
{
    auto const all = every_client_message();
    ASSERT_EQ(all.size() + unbuilt_variants.size(), std::variant_size_v<ClientReliable>);
    size_t next_unbuilt = 0;
    size_t expected_index = 0;
    for (const ClientReliable& message : all) {
        while (next_unbuilt < unbuilt_variants.size() && unbuilt_variants[next_unbuilt] == expected_index) {
            ++next_unbuilt;
            ++expected_index;
        }
        SCOPED_TRACE(wire_text(message));
        EXPECT_EQ(message.index(), expected_index++);
        Bytes frame = bytes_of(message);
        EXPECT_EQ(frame[0], message.index());
        auto const decoded = decode_client_message(frame);
        ASSERT_TRUE(decoded) << decoded.error().display();
        EXPECT_EQ(*decoded, message);
        EXPECT_EQ(frame, Bytes(frame.size(), 0)) << "the frame is wiped once read";
        Bytes const again = encode_message(message);
        for (size_t length = 0; length < again.size(); ++length)
            EXPECT_FALSE(decode_message<ClientReliable>(std::span(again).first(length))) << length;
    }
}

// The variants of families not in this build cannot be made, so no such
// message is ever sent; one that arrives is refused by name.
// (A variant holding one has no value to start from either.)

TEST(ClientMessages, RefusesUnbuiltFamiliesAndUnknownIndices)
{
    struct Case {
        Bytes bytes;
        std::string error;
    };
    std::vector<Case> const cases = {
        { { 17, 13 }, "decode failed: OtherString(\"invalid value: integer `13`, expected variant index 0 <= i < 13\")" },
        { { 25 }, "decode failed: UnexpectedEnd { additional: 1 }" },
        { { 25, 21 }, "decode failed: OtherString(\"invalid value: integer `21`, expected variant index 0 <= i < 21\")" },
        { { 26, 7 }, "decode failed: OtherString(\"invalid value: integer `7`, expected variant index 0 <= i < 7\")" },
        { { 27 }, "decode failed: OtherString(\"invalid value: integer `27`, expected variant index 0 <= i < 27\")" },
        { { 2, 0 }, "decode failed: 1 trailing bytes" },
        { {}, "decode failed: UnexpectedEnd { additional: 1 }" },
        { { 1, 0, 2 }, "decode failed: UnexpectedVariant { type_name: \"Option<T>\", allowed: Range { min: 0, max: 1 }, found: 2 }" },
        { { 1, 0, 0, 253, 39, 0, 0, 0, 0, 0, 0, 0 }, "decode failed: InvalidIntegerType { expected: U32, found: U64 }" },
        { { 5, 7 }, "decode failed: OtherString(\"invalid value: integer `7`, expected variant index 0 <= i < 7\")" },
        { { 15, 3 }, "decode failed: OtherString(\"invalid value: integer `3`, expected variant index 0 <= i < 3\")" },
        { { 21, 16 }, "decode failed: OtherString(\"invalid value: integer `16`, expected variant index 0 <= i < 16\")" },
    };
    for (const Case& c : cases) {
        Bytes frame = c.bytes;
        auto const decoded = decode_client_message(frame);
        ASSERT_FALSE(decoded) << c.error;
        EXPECT_EQ(decoded.error().display(), c.error);
        EXPECT_EQ(frame, Bytes(frame.size(), 0));
    }
}

TEST(ClientMessages, HelloForms)
{
    // The graphical client's hello takes no name at all, only the token.
    static_assert(!std::is_invocable_v<decltype(&hello_for_graphical_client), std::string>);
    static_assert(!std::is_invocable_v<decltype(&hello_for_graphical_client), const char*>);
    static_assert(!std::is_invocable_v<decltype(&hello_for_bot), std::string, SecretString>);

    auto const graphical = std::get<c::Hello>(hello_for_graphical_client(SecretString("refresh")));
    EXPECT_EQ(graphical.name, "");
    ASSERT_TRUE(graphical.token);
    EXPECT_EQ(graphical.token->reveal(), "refresh");
    EXPECT_EQ(graphical.protocol_version, 39u);

    auto const bot = std::get<c::Hello>(hello_for_bot("pilot_7"));
    EXPECT_EQ(bot.name, "pilot_7");
    EXPECT_FALSE(bot.token);
    EXPECT_EQ(bot.protocol_version, 39u);
}

TEST(ClientMessages, TextFormsShowNoSecret)
{
    std::vector<std::string> texts;
    for (const ClientReliable& message : every_client_message())
        texts.push_back(wire_text(message));
    for (const std::string& text : texts) {
        EXPECT_TRUE(text.starts_with("ClientReliable::") && text.ends_with("([REDACTED])")) << text;
        EXPECT_EQ(text.find(secret_marker), std::string::npos) << text;
    }
    EXPECT_EQ(texts[1], "ClientReliable::Hello([REDACTED])");
    EXPECT_EQ(texts[21], "ClientReliable::Auth([REDACTED])");
    EXPECT_EQ(texts[4], "ClientReliable::U16Request([REDACTED])");
}

TEST(ClientMessages, EncodingReservesExactlyTheMessageSize)
{
    ClientReliable const message = c::Auth { auth_request::ChangePassword { SecretString(std::string(300, 'a')),
        SecretString(std::string(300, 'b')) } };
    SecretBytes const encoded = encode_client_message(message);
    EXPECT_EQ(encoded.size(), 1 + 1 + 2 * (3 + 300));
    EXPECT_EQ(encoded.capacity(), encoded.size());
}

TEST(ClientDatagrams, WorkedBytesAndRoundTrips)
{
    FlightInput no_target = sample_flight_input();
    no_target.target.reset();
    Bytes const input_bytes = concat({ raw_bytes(0.75f), raw_bytes(-1.0f), { 1 }, raw_bytes(1234.5), raw_bytes(-0.25),
        { 1, 255, 1, 7, 1, 252, 0x91, 0x5F, 1, 0, 128 } });
    Bytes const no_target_bytes = concat({ raw_bytes(0.75f), raw_bytes(-1.0f), { 1 }, raw_bytes(1234.5),
        raw_bytes(-0.25), { 1, 255, 0, 1, 252, 0x91, 0x5F, 1, 0, 128 } });

    d::Voice empty_voice { 3, 4, {} };
    d::Voice full_voice { 0xFFFF'FFFF, 251, {} };
    for (size_t i = 0; i < VOICE_PAYLOAD_MAX_BYTES; ++i)
        full_voice.payload.push_back(static_cast<uint8_t>(i));

    CharacterAction action;
    action.move_dir = { 0.5f, -1.0f };
    action.look_yaw = 3.0f;
    action.look_pitch = -0.5f;
    action.sprint = true;
    action.face_look = true;
    action.fire = true;
    action.jump_seq = 255;
    action.reload_seq = 9;
    action.view_tick = 300;
    action.view_frac = 7;
    WorldVisit const surface { character_world_key::Surface { PlanetId { 5 }, SurfaceRegionId { 6 } }, 8 };
    Bytes const action_bytes = concat({ raw_bytes(0.5f), raw_bytes(-1.0f), raw_bytes(3.0f), raw_bytes(-0.5f),
        { 1, 0, 1, 0, 1, 255, 0, 9, 251, 44, 1, 7 } });

    struct Case {
        const char* what;
        ClientDatagram datagram;
        Bytes expected;
    };
    std::vector<Case> const cases = {
        { "ship input", d::ShipInput { 42, sample_flight_input() }, concat({ { 0, 42 }, input_bytes }) },
        { "ship input without a target", d::ShipInput { 42, no_target }, concat({ { 0, 42 }, no_target_bytes }) },
        { "character input on a surface", d::CharacterInput { surface, 70000, action },
            concat({ { 1, 2, 5, 6, 8, 252, 0x70, 0x11, 1, 0 }, action_bytes }) },
        { "character input in a station", d::CharacterInput { { character_world_key::Station { StationId { 3 } }, 1 }, 2, {} },
            concat({ { 1, 0, 3, 1, 2 }, Bytes(16, 0), Bytes(8, 0), { 0, 0 } }) },
        { "empty voice", d::Voice { empty_voice }, { 2, 3, 4, 0 } },
        { "full voice", d::Voice { full_voice },
            concat({ { 2, 252, 255, 255, 255, 255, 251, 251, 0, 251, 144, 1 }, Bytes(full_voice.payload.begin(),
                full_voice.payload.end()) }) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes const bytes = encode_client_datagram(c.datagram);
        EXPECT_EQ(bytes, c.expected);
        auto const decoded = decode_client_datagram(bytes);
        ASSERT_TRUE(decoded) << decoded.error().display();
        EXPECT_EQ(*decoded, c.datagram);
    }
}

TEST(ClientDatagrams, Refusals)
{
    Bytes too_long_voice = { 2, 0, 0, 251, 145, 1 }; // 401 bytes announced and present
    too_long_voice.insert(too_long_voice.end(), 401, 0);
    Bytes bad_flag = encode_client_datagram(d::ShipInput {});
    bad_flag[2 + 8] = 2; // the boost byte
    Bytes bad_key = { 1, 3 }; // a world key of index 3

    EXPECT_EQ(decode_client_datagram(too_long_voice).error().display(),
        "decode failed: OtherString(\"invalid length 401, expected an array with no more than 400 items\")");
    EXPECT_EQ(decode_client_datagram(bad_flag).error().display(), "decode failed: InvalidBooleanValue(2)");
    EXPECT_EQ(decode_client_datagram(bad_key).error().display(),
        "decode failed: OtherString(\"invalid value: integer `3`, expected variant index 0 <= i < 3\")");
    EXPECT_EQ(decode_client_datagram(Bytes { 3 }).error().display(),
        "decode failed: OtherString(\"invalid value: integer `3`, expected variant index 0 <= i < 3\")");
}

TEST(ClientDatagrams, ViewFractionByte)
{
    double const nan = std::numeric_limits<double>::quiet_NaN();
    double const inf = std::numeric_limits<double>::infinity();
    struct Case {
        double fraction;
        uint8_t expected;
    };
    std::vector<Case> const cases = {
        { 0.0, 0 }, { 1.0, 255 }, { 0.5, 128 }, { 0.1, 26 }, { 0.999, 255 }, { -0.5, 0 }, { 7.0, 255 },
        { nan, 0 }, { inf, 255 }, { -inf, 0 },
    };
    for (const Case& c : cases)
        EXPECT_EQ(view_fraction_byte(c.fraction), c.expected) << c.fraction;
}

} // namespace
} // namespace tervanix::net
