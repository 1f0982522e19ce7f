// Parties in the test universe over QUIC on loopback, as pilots of the
// account gateway meet them: each pilot types its party commands into a chat
// state as the composer carries them out, and the party messages that come
// back are applied as the play session applies them, to the party HUD's view
// and to the chat. Every change (joining, going to pilot select and coming
// back, a kick, a new leader, leaving one party for another, invitations
// sent before the inviter has a party) shows on both sides as the party's
// new state and a chat line; a pilot on a landing site is on foot to its
// party.

#include "assetfmt/asset_root.h"
#include "client/chat/composer_submit.h"
#include "client/chat/party_state.h"
#include "client/hud/party/party_ui.h"
#include "tests/client/universe/universe_connection.h"
#include "tests/support/io_thread.h"
#include "tests/support/universe/universe_server.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace tervanix::client {
namespace {

using namespace std::chrono_literals;
namespace sr = net::server_reliable;
namespace cr = net::client_reliable;
namespace csr = net::character_server_reliable;
namespace ccr = net::character_client_reliable;

// One pilot's client as far as the party goes: its connection, and what its
// play session made of the party messages that came on it.
struct PartySide {
    LoopbackPilot& pilot;
    std::string name;
    size_t applied = 0; // of pilot.received
    std::optional<net::PartySnapshot> party;
    std::optional<net::PartyInvite> invite;
    chat::ChatState chat = chat::new_chat_state();

    void catch_up()
    {
        for (; applied < pilot.received.size(); ++applied) {
            if (auto const* message = std::get_if<sr::Party>(&pilot.received[applied])) {
                chat::apply_party_view(party, invite, message->value);
                chat::apply_party_message(chat, message->value, chat::ChatClock::now());
            }
        }
    }

    // A new play session, as entering the world again makes one: it knows
    // nothing of the party until the universe says so.
    void enter_again(size_t welcome_mark)
    {
        party.reset();
        invite.reset();
        chat = chat::new_chat_state();
        applied = welcome_mark;
    }

    // A line of the chat: in the party transcript or among the notices.
    bool shows(std::string_view line) const
    {
        return std::ranges::find(chat.notices, line) != chat.notices.end()
            || std::ranges::any_of(chat.party_lines, [&](const chat::PartyLine& l) { return l.body == line; });
    }

    // The line is typed into the composer and Enter pressed: the party
    // commands it queues go out.
    void type(std::string line)
    {
        catch_up();
        chat::current_draft_mut(chat) = std::move(line);
        std::vector<net::ChatRequest> requests;
        chat::submit_chat_line(chat, requests);
        for (net::PartyCommand& command : std::exchange(chat.party_commands, {}))
            pilot.send(cr::Party { std::move(command) });
    }

    const net::PartyMember* member(std::string_view member_name) const
    {
        if (!party)
            return nullptr;
        auto const found = std::ranges::find(party->members, member_name, &net::PartyMember::name);
        return found == party->members.end() ? nullptr : &*found;
    }

    // The party HUD's roster in short: "Lead* (IN SPACE), Wing (OFFLINE)",
    // the leader starred; "no party".
    std::string roster() const
    {
        if (!party)
            return "no party";
        std::string text;
        for (const net::PartyMember& m : party->members)
            text += fmt::format("{}{}{} ({})", text.empty() ? "" : ", ", m.name, m.pilot == party->leader ? "*" : "",
                hud::party_activity_text(m.presence));
        return text;
    }
};

// Three pilots of the gateway in space: Lead, Wing and Third.
class UniverseParty : public testing::Test {
public:
    void SetUp() override
    {
        server = start_universe([](test::UniverseSettings& settings) {
            settings.assets_dir = assetfmt::default_asset_root();
        });
        ASSERT_TRUE(server);
        for (const char* name : { "Lead", "Wing", "Third" }) {
            links.push_back(std::make_unique<LoopbackPilot>(io, *server));
            sides.push_back(PartySide { *links.back(), name });
            size_t const welcome = links.back()->enter_as_new_pilot(std::string(name) + "_account", name);
            ASSERT_TRUE(links.back()->wait_for<sr::Welcome>(welcome)) << name;
        }
    }

    PartySide& side(std::string_view name)
    {
        return *std::ranges::find(sides, name, &PartySide::name);
    }

    // Waits on every pilot's connection until `done` holds.
    bool wait(const std::function<bool()>& done, std::chrono::milliseconds limit = 20s)
    {
        for (auto const until = std::chrono::steady_clock::now() + limit;;) {
            for (PartySide& s : sides) {
                s.pilot.wait([] { return true; }, 0ms);
                s.catch_up();
            }
            if (done())
                return true;
            if (std::chrono::steady_clock::now() > until)
                return false;
            std::this_thread::sleep_for(5ms);
        }
    }

    // `from` types "/invite" with the invitee's name and the invitee accepts.
    void invite_and_accept(std::string_view from, std::string_view to)
    {
        PartySide& invitee = side(to);
        side(from).type("/invite " + invitee.name);
        ASSERT_TRUE(wait([&] { return invitee.chat.pending_invite.has_value(); })) << invitee.name << " is invited";
        invitee.type("/accept");
    }

    test::IoThread io;
    std::unique_ptr<test::UniverseServer> server;
    std::vector<std::unique_ptr<LoopbackPilot>> links;
    std::deque<PartySide> sides;
};

// What one pilot's client shows after a change: the chat line, the party
// (its size, 0 for none, and its leader) and, when named, one member's status
// word on the party HUD.
struct PartySeen {
    const char* pilot;
    const char* line;
    size_t members = 0;
    const char* leader = "";
    const char* about = nullptr;
    const char* status = nullptr;
};

struct PartyChange {
    const char* name;
    std::function<void(UniverseParty&)> make;
    std::vector<PartySeen> seen;
};

bool shows_as_seen(const PartySide& side, const PartySeen& seen)
{
    if (!side.shows(seen.line))
        return false;
    if (seen.members == 0)
        return !side.party;
    const net::PartyMember* leader = side.member(seen.leader);
    if (!side.party || side.party->members.size() != seen.members || !leader || leader->pilot != side.party->leader)
        return false;
    if (!seen.about)
        return true;
    const net::PartyMember* about = side.member(seen.about);
    return about && hud::party_activity_text(about->presence) == seen.status;
}

TEST_F(UniverseParty, EveryChangeOfThePartyShowsOnBothSidesAsItsStateAndAChatLine)
{
    PartyChange const changes[] {
        { "Lead invites Wing", [](UniverseParty& t) { t.invite_and_accept("Lead", "Wing"); },
            { { "Lead", "Wing joined the party", 2, "Lead", "Wing", "IN SPACE" },
                { "Wing", "You joined Lead's party", 2, "Lead", "Lead", "IN SPACE" } } },
        { "Lead, in a party, invites Third", [](UniverseParty& t) { t.invite_and_accept("Lead", "Third"); },
            { { "Lead", "Third joined the party", 3, "Lead" }, { "Wing", "Third joined the party", 3, "Lead" },
                { "Third", "You joined Lead's party", 3, "Lead" } } },
        { "Wing goes to pilot select",
            [](UniverseParty& t) {
                t.side("Wing").pilot.send(cr::Auth { net::auth_request::ReturnToPilotSelect {} });
            },
            { { "Lead", "Wing went offline", 3, "Lead", "Wing", "OFFLINE" },
                { "Third", "Wing went offline", 3, "Lead", "Wing", "OFFLINE" } } },
        { "Wing enters again",
            [](UniverseParty& t) {
                PartySide& wing = t.side("Wing");
                wing.enter_again(wing.pilot.enter_again());
            },
            { { "Wing", "You rejoined your party", 3, "Lead", "Wing", "IN SPACE" },
                { "Lead", "Wing is back online", 3, "Lead", "Wing", "IN SPACE" },
                { "Third", "Wing is back online", 3, "Lead", "Wing", "IN SPACE" } } },
        { "Lead kicks Third", [](UniverseParty& t) { t.side("Lead").type("/partykick Third"); },
            { { "Third", "Lead removed you from the party", 0 },
                { "Lead", "Lead removed Third from the party", 2, "Lead" },
                { "Wing", "Lead removed Third from the party", 2, "Lead" } } },
        { "Lead hands the lead to Wing", [](UniverseParty& t) { t.side("Lead").type("/partypromote Wing"); },
            { { "Lead", "Wing now leads the party", 2, "Wing" }, { "Wing", "Wing now leads the party", 2, "Wing" } } },
        { "Lead leaves Wing's party for Third's", [](UniverseParty& t) { t.invite_and_accept("Third", "Lead"); },
            { { "Lead", "You joined Third's party", 2, "Third" }, { "Third", "Lead joined the party", 2, "Third" },
                { "Wing", "Your party was disbanded", 0 } } },
        { "Wing, with no party, invites Third and Lead; both accept",
            [](UniverseParty& t) {
                PartySide& third = t.side("Third");
                t.side("Wing").type("/invite Third");
                ASSERT_TRUE(t.wait([&] { return third.invite && third.invite->inviter_name == "Wing"; }));
                t.invite_and_accept("Wing", "Lead");
                ASSERT_TRUE(t.wait([&] { return t.side("Lead").shows("You joined Wing's party"); }));
                third.type("/accept");
            },
            { { "Wing", "Third joined the party", 3, "Wing" }, { "Lead", "Third joined the party", 3, "Wing" },
                { "Third", "You joined Wing's party", 3, "Wing" } } },
    };
    for (PartyChange const& change : changes) {
        SCOPED_TRACE(change.name);
        change.make(*this);
        for (PartySeen const& seen : change.seen) {
            PartySide& pilot = side(seen.pilot);
            EXPECT_TRUE(wait([&] { return shows_as_seen(pilot, seen); }))
                << seen.pilot << " shows \"" << seen.line << "\" with " << seen.members << " members led by "
                << seen.leader << "; it shows " << pilot.roster() << (pilot.shows(seen.line) ? "" : ", without the line");
        }
    }
}

// Harbour Flats on Vesta Prime, the landing site nearest the start.
net::PlanetId const landing_planet { 401 };
net::SurfaceRegionId const landing_region { 5001 };

TEST_F(UniverseParty, APilotOnALandingSiteIsOnFootToItsPartyAndToItself)
{
    invite_and_accept("Lead", "Wing");
    PartySide& wing = side("Wing");
    ASSERT_TRUE(wait([&] { return wing.party && side("Lead").party; }));

    auto const welcome = wing.pilot.since<sr::Welcome>(0).back();
    std::optional<glm::dvec2> approach;
    for (const net::PlanetInfo& planet : welcome->zone.planets)
        for (const net::LandingSiteInfo& site : planet.landing_sites)
            if (planet.id == landing_planet && site.region == landing_region)
                approach = glm::dvec2 { site.approach_pos.x, site.approach_pos.y };
    ASSERT_TRUE(approach);
    ASSERT_TRUE(server->place_ship("Wing", *approach));
    size_t const mark = wing.pilot.received.size();
    wing.pilot.send(cr::Land { landing_planet, landing_region });
    const csr::PrepareWorld* prepared = nullptr;
    ASSERT_TRUE(wing.pilot.wait([&] {
        for (auto const* character : wing.pilot.since<sr::Character>(mark))
            if (auto const* p = std::get_if<csr::PrepareWorld>(&character->value))
                prepared = p;
        return prepared != nullptr;
    })) << "the landing is granted";
    wing.pilot.send(cr::Character { ccr::WorldReady { { prepared->visit, prepared->info.content_hash } } });
    ASSERT_TRUE(wait([&] { return server->pilot("Wing") && server->pilot("Wing")->surface_region; }));

    for (const char* viewer : { "Lead", "Wing" }) {
        PartySide& s = side(viewer);
        EXPECT_TRUE(wait([&] {
            const net::PartyMember* landed = s.member("Wing");
            return landed && hud::party_activity_text(landed->presence) == "ON FOOT";
        })) << viewer << " shows " << s.roster();
    }
}

} // namespace
} // namespace tervanix::client
