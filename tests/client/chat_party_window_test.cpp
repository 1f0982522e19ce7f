// The chat window and the party HUD in the graphical client, in a real window
// on an Xvfb server of the test's own, against the test universe with a
// second pilot, a scripted bot: the bot writes on the system channel and
// directly; the pilot reads both in the chat window, opens the direct tab
// with a click, answers with Enter, typed text and Enter; the bot invites the
// pilot into its party, a click on ACCEPT joins it and the party HUD shows
// both members. The frames are kept as build/artifacts/chat/window-*.png.

#include "client/chat/chat_store.h"
#include "client/net_thread.h"
#include "client/ui/account_backdrop.h"
#include "client/play/play_events.h"
#include "client/ui/ui_item_log.h"
#include "tests/client/play_window_harness.h"
#include "tests/client/window_events.h"

#include <SDL2/SDL.h>
#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

namespace tervanix::client::test {
namespace {

using namespace std::chrono_literals;

constexpr char pilot_name[] = "Lyra_Chat";
constexpr char bot_name[] = "Orin_Bot";

// What the client's interface drew in the last frame, for finding controls.
UiItemLog& item_log()
{
    static UiItemLog log;
    return log;
}

// The centre of the control drawn last under a label that starts with `prefix`.
std::optional<ImVec2> control_centre(std::string_view prefix)
{
    const auto& items = item_log().items;
    for (auto item = items.rbegin(); item != items.rend(); ++item) {
        if (item->label.starts_with(prefix))
            return ImVec2 { (item->rect.x0 + item->rect.x1) / 2, (item->rect.y0 + item->rect.y1) / 2 };
    }
    return std::nullopt;
}

// True once `ready` holds. Until then the log of drawn controls starts
// again, so that a control it finds is one the latest frame drew; it is kept
// when `ready` holds, for the click that follows.
bool ready_or_clear_log(bool ready)
{
    if (!ready)
        item_log().clear();
    return ready;
}

bool has_body(const chat::ChatStore& store, std::string_view body)
{
    for (const auto& [channel, record] : store.channels)
        for (const net::ChatMessage& message : record.history)
            if (message.body == body)
                return true;
    return false;
}

void press_key(PlayRun& run, std::string name, SDL_Scancode code)
{
    run.act(name + " (down)", [code] { push_key(code, true); });
    run.pause(100ms);
    run.act(name + " (up)", [code] { push_key(code, false); });
}

void click(PlayRun& run, std::string name, std::string prefix)
{
    run.act(name + " (point)", [&run, name, prefix] {
        std::optional<ImVec2> const at = control_centre(prefix);
        if (!at) {
            run.failures.push_back(name + ": the control is drawn");
            run.steps.clear();
            return;
        }
        push_pointer(at->x, at->y);
    });
    run.pause(300ms);
    run.act(name + " (press)", [] { push_button(true); });
    run.pause(100ms);
    run.act(name + " (release)", [] { push_button(false); });
}

// The pointer moves onto ACCEPT and clicks at once: the frame that sees the
// press sees the pointer where it now is.
void click_accept_at_once(PlayRun& run)
{
    run.act("ACCEPT (point and click)", [&run] {
        std::optional<ImVec2> const at = control_centre("ACCEPT");
        if (!at) {
            run.failures.push_back("ACCEPT: the control is drawn");
            run.steps.clear();
            return;
        }
        push_pointer(at->x, at->y);
        push_button(true);
        push_button(false);
    });
}

void chat_and_join_a_party(PlayRun& run)
{
    run.sign_in_and_enter("Chat_Window", pilot_name);
    run.until("the chat lane is ready", [&run] {
        return run.play()->chat.store.status == chat::ChatLinkStatus::Ready && run.play()->chat.own_pilot;
    }, 30s);
    run.act("the interface logs its controls; the bot joins and writes", [&run] {
        ImGui::SetCurrentContext(run.ui);
        attach_ui_item_log(&item_log());
        if (!run.server->add_bot_pilot(bot_name) || !run.server->bot_say(bot_name, "Anyone mining near the belt?")
            || !run.server->bot_tell(bot_name, pilot_name, "Meet me at the exchange, Lyra."))
            run.failures.push_back("the bot joins the universe and writes");
    });
    run.until("the system channel shows the bot's line", [&run] {
        return ready_or_clear_log(has_body(run.play()->chat.store, "Anyone mining near the belt?")
            && has_body(run.play()->chat.store, "Meet me at the exchange, Lyra.")
            && control_centre("DIRECT").has_value());
    }, 30s);
    run.picture("chat-system");

    click(run, "the DIRECT tab", "DIRECT");
    run.until("the direct conversation shows", [&run] {
        chat::ChatState const& chat = run.play()->chat;
        return ready_or_clear_log(
            chat.tab.kind == chat::ChatTab::Kind::Direct && chat::direct_unread_total(chat.store) == 0);
    }, 20s);
    run.picture("chat-direct");

    press_key(run, "Enter opens the composer", SDL_SCANCODE_RETURN);
    run.until("the composer has the keyboard", [&run] {
        return run.play()->chat.mode == chat::ChatWindowMode::Composing && run.play()->frame.chat_has_keyboard;
    }, 20s);
    run.pause(300ms);
    run.act("type the answer", [] { push_text("On my way."); });
    run.until("the answer is in the draft",
        [&run] { return chat::current_draft(run.play()->chat) == "On my way."; }, 20s);
    run.picture("chat-composing");
    press_key(run, "Enter sends", SDL_SCANCODE_RETURN);
    run.until("the bot has the answer", [&run] {
        std::vector<std::string> const lines = run.server->bot_direct_lines(bot_name);
        return std::find(lines.begin(), lines.end(), "On my way.") != lines.end()
            && has_body(run.play()->chat.store, "On my way.");
    }, 20s);
    run.picture("chat-answered");

    run.act("the bot invites the pilot", [&run] {
        if (!run.server->bot_invite(bot_name, pilot_name))
            run.failures.push_back("the bot's invitation goes out");
    });
    run.until("the invitation shows", [&run] {
        return ready_or_clear_log(run.play()->party_invite.has_value() && control_centre("ACCEPT").has_value());
    }, 20s);
    run.picture("party-invite");
    click_accept_at_once(run);
    run.until("the party HUD shows both members", [&run] {
        play::PlayState const& play = *run.play();
        return play.party && play.party->members.size() == 2 && !play.party_invite && play.chat.party;
    }, 20s);
    run.pause(1000ms); // the portraits bake
    run.picture("party-hud");
    run.act("the interface stops logging", [&run] {
        ImGui::SetCurrentContext(run.ui);
        attach_ui_item_log(nullptr);
    });
}

std::optional<net::PartyActivity> own_party_activity(play::PlayState const& play)
{
    if (!play.party || !play.chat.own_pilot)
        return std::nullopt;
    for (net::PartyMember const& member : play.party->members)
        if (member.pilot == *play.chat.own_pilot && member.presence)
            return member.presence->activity;
    return std::nullopt;
}

// Docked, the party sees the pilot out of its ship; back in space, the pilot
// flies to the gate, reads its banner whole, jumps, and the system chat
// follows it into the far system.
void dock_then_jump_with_the_chat(PlayRun& run)
{
    run.act("dock", [&run] { send_dock(*run.shell().net); });
    run.until("the party sees the pilot docked", [&run] {
        return run.play()->game.docked && own_party_activity(*run.play()) == net::PartyActivity::Character;
    }, 30s);
    run.pause(500ms);
    run.picture("party-docked");
    run.act("undock", [&run] {
        send_client_message(*run.shell().net, net::client_reliable::Undock { run.play()->game.docked->ship.id });
    });
    run.until("the party sees the pilot in space", [&run] {
        return !run.play()->game.docked && run.play()->flight_control_active
            && own_party_activity(*run.play()) == net::PartyActivity::Space;
    }, 60s);

    run.act("the ship is put beside the gate", [&run] {
        auto const& zone = *run.play()->game.zone;
        if (zone.gates.empty() || !run.server->place_ship(pilot_name, { zone.gates[0].pos.x - 120, zone.gates[0].pos.y })) {
            run.failures.push_back("the ship goes to the gate");
            run.steps.clear();
        }
    });
    run.until("the ship is in the gate's jump range", [&run] {
        auto const& zone = *run.play()->game.zone;
        auto const at = play::own_position(*run.play());
        return at && std::hypot(at->x - zone.gates[0].pos.x, at->y - zone.gates[0].pos.y) < zone.gates[0].jump_radius;
    }, 30s);
    run.pause(1000ms);
    run.picture("gate-banner");
    press_key(run, "J jumps", SDL_SCANCODE_J);
    run.until("the chat follows into the far system", [&run] {
        play::PlayState const& play = *run.play();
        return play.game.zone && play.game.zone->name == "Vesta Reach" && play.flight_control_active
            && play.chat.store.membership && play.chat.store.membership->display == "Vesta Reach";
    }, 90s);
    run.act("the system tab", [&run] { chat::switch_tab(run.play()->chat, chat::ChatTab::system()); });
    press_key(run, "Enter opens the composer", SDL_SCANCODE_RETURN);
    run.until("the composer has the keyboard", [&run] { return run.play()->frame.chat_has_keyboard; }, 20s);
    run.pause(300ms);
    run.act("type a line", [] { push_text("Through the gate."); });
    run.until("the line is in the draft",
        [&run] { return chat::current_draft(run.play()->chat) == "Through the gate."; }, 20s);
    press_key(run, "Enter sends", SDL_SCANCODE_RETURN);
    run.until("the line is in the far system's channel", [&run] {
        chat::ChatStore const& store = run.play()->chat.store;
        auto const* record = chat::find_channel(store, net::chat_channel_ref::System { store.membership->zone });
        return record && !record->history.empty() && record->history.back().body == "Through the gate."
            && store.pending_sends.empty();
    }, 20s);
    press_key(run, "Enter opens the composer", SDL_SCANCODE_RETURN);
    run.until("the composer has the keyboard again", [&run] { return run.play()->frame.chat_has_keyboard; }, 20s);
    run.pause(300ms);
    run.act("type /help", [] { push_text("/help"); });
    run.until("/help is in the draft", [&run] { return chat::current_draft(run.play()->chat) == "/help"; }, 20s);
    press_key(run, "Enter asks for help", SDL_SCANCODE_RETURN);
    run.until("the help lists the server's words", [&run] {
        auto const& notices = run.play()->chat.notices;
        return !notices.empty() && notices.back().find("/tell") != std::string::npos
            && notices.back().find("/block") != std::string::npos;
    }, 20s);
    run.pause(500ms);
    run.picture("chat-after-jump");
}

void chat_join_a_party_then_dock_and_jump(PlayRun& run)
{
    chat_and_join_a_party(run);
    dock_then_jump_with_the_chat(run);
}

// ---- every letter of the line, drawn from a face that holds it ----

// Latin with marks, Cyrillic, Greek, Vietnamese, Chinese and Arabic: the
// interface's faces hold the first four, the system's fallback faces the rest.
constexpr char letters_line[] = "\u0141\u00f3d\u017a Dvo\u0159\u00e1k \u041f\u0440\u0438\u0432\u0435\u0442 "
                                "\u0395\u03bb\u03bb\u03ac\u03b4\u03b1 Vi\u1ec7t \u6771\u4eac "
                                "\u0645\u0631\u062d\u0628\u0627";
// A pilot name holds at most 24 characters: one letter of each script.
constexpr char letters_pilot[] = "Dvo\u0159\u00e1k \u0395\u03bb\u03bb\u03ac\u03b4\u03b1 \u6771\u4eac "
                                 "\u0645\u0631\u062d\u0628\u0627";

// Where one glyph of the atlas was drawn, with its coverage as the atlas
// holds it and the coverage of the same font's "?" glyph, both sampled onto
// the drawn rectangle's pixels.
struct DrawnGlyph {
    unsigned int code = 0;
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    std::vector<float> coverage, question_coverage; // row by row over the rectangle
};

struct LettersDrawn {
    std::vector<DrawnGlyph> glyphs;
    std::vector<std::string> faults;
};

LettersDrawn& letters_drawn()
{
    static LettersDrawn drawn;
    return drawn;
}

std::vector<float> sample_glyph(ImFontAtlas const& atlas, ImFontGlyph const& glyph, DrawnGlyph const& at)
{
    std::vector<float> coverage;
    for (int y = at.y0; y < at.y1; ++y)
        for (int x = at.x0; x < at.x1; ++x) {
            float const u = glyph.U0 + (x + 0.5f - at.x0) / float(at.x1 - at.x0) * (glyph.U1 - glyph.U0);
            float const v = glyph.V0 + (y + 0.5f - at.y0) / float(at.y1 - at.y0) * (glyph.V1 - glyph.V0);
            int const ax = std::clamp(int(u * atlas.TexWidth), 0, atlas.TexWidth - 1);
            int const ay = std::clamp(int(v * atlas.TexHeight), 0, atlas.TexHeight - 1);
            coverage.push_back(float(atlas.TexPixelsRGBA32[ay * atlas.TexWidth + ax] >> 24) / 255.0f);
        }
    return coverage;
}

// Every letter of `text` (spaces aside) as the last frame drew it: each
// must have a glyph of its own in some font of the atlas, drawn at least
// once; where no font has one, the toolkit drew its "?" in its place.
LettersDrawn find_drawn_letters(std::string_view text)
{
    LettersDrawn drawn;
    ImFontAtlas const& atlas = *ImGui::GetIO().Fonts;
    // A step runs in the frame before the client draws, so each window's
    // draw list still holds what the window drew in the last frame.
    std::vector<ImDrawList const*> lists;
    for (ImGuiWindow const* window : GImGui->Windows)
        if (window->WasActive && window->DrawList)
            lists.push_back(window->DrawList);
    if (lists.empty() || !atlas.TexPixelsRGBA32) {
        drawn.faults.push_back("no frame drawn");
        return drawn;
    }
    std::set<unsigned int> letters;
    for (const char* at = text.data(); at < text.data() + text.size();) {
        unsigned int code = 0;
        at += ImTextCharFromUtf8(&code, at, text.data() + text.size());
        if (code != ' ')
            letters.insert(code);
    }
    for (unsigned int code : letters) {
        size_t const before = drawn.glyphs.size();
        bool held = false;
        for (ImFont const* font : atlas.Fonts) {
            ImFontGlyph const* glyph = font->FindGlyphNoFallback(ImWchar(code));
            if (!glyph)
                continue;
            held = true;
            ImFontGlyph const* question = font->FindGlyphNoFallback(ImWchar('?'));
            for (ImDrawList const* list : lists) {
                auto const& vertices = list->VtxBuffer;
                for (int i = 0; i + 2 < vertices.Size; ++i) {
                    if (vertices[i].uv.x != glyph->U0 || vertices[i].uv.y != glyph->V0 || vertices[i + 2].uv.x != glyph->U1
                        || vertices[i + 2].uv.y != glyph->V1)
                        continue;
                    DrawnGlyph at { code, int(std::floor(vertices[i].pos.x)), int(std::floor(vertices[i].pos.y)),
                        int(std::ceil(vertices[i + 2].pos.x)), int(std::ceil(vertices[i + 2].pos.y)) };
                    if (at.x1 - at.x0 < 2 || at.y1 - at.y0 < 2)
                        continue;
                    at.coverage = sample_glyph(atlas, *glyph, at);
                    at.question_coverage = question ? sample_glyph(atlas, *question, at) : std::vector<float>(at.coverage.size());
                    drawn.glyphs.push_back(std::move(at));
                }
            }
        }
        if (!held)
            drawn.faults.push_back(fmt::format("U+{:04X} has no glyph of its own in any face", code));
        else if (drawn.glyphs.size() == before)
            drawn.faults.push_back(fmt::format("U+{:04X} is not drawn", code));
    }
    return drawn;
}

// Pearson's correlation of two samples of the same length.
double correlation(std::vector<float> const& a, std::vector<float> const& b)
{
    double const n = double(a.size());
    double sa = 0, sb = 0;
    for (size_t i = 0; i < a.size(); ++i)
        sa += a[i], sb += b[i];
    double cov = 0, va = 0, vb = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        double const da = a[i] - sa / n, db = b[i] - sb / n;
        cov += da * db, va += da * da, vb += db * db;
    }
    return va > 0 && vb > 0 ? cov / std::sqrt(va * vb) : 0.0;
}

// The picture shows each drawn letter: the brightness of its pixels follows
// the coverage of the letter's own glyph, and more closely than that of "?".
std::optional<std::string> letters_not_in_picture(RgbaImage const& image)
{
    if (auto fault = not_showing_the_world(image))
        return fault;
    if (play_run().picture_in_hand != "window-chat-letters")
        return std::nullopt;
    std::map<unsigned int, double> best;
    for (DrawnGlyph const& glyph : letters_drawn().glyphs) {
        if (glyph.x0 < 0 || glyph.y0 < 0 || uint32_t(glyph.x1) > image.width || uint32_t(glyph.y1) > image.height)
            continue;
        std::vector<float> brightness;
        for (int y = glyph.y0; y < glyph.y1; ++y)
            for (int x = glyph.x0; x < glyph.x1; ++x) {
                uint8_t const* pixel = &image.pixels[(size_t(y) * image.width + size_t(x)) * 4];
                brightness.push_back(float(pixel[0] + pixel[1] + pixel[2]) / 765.0f);
            }
        double const own = correlation(brightness, glyph.coverage);
        double const question = correlation(brightness, glyph.question_coverage);
        if (question < own - 0.1)
            best[glyph.code] = std::max(best[glyph.code], own);
    }
    std::vector<std::string> missing;
    for (DrawnGlyph const& glyph : letters_drawn().glyphs)
        if (best[glyph.code] < 0.5)
            missing.push_back(fmt::format("U+{:04X}", glyph.code));
    std::ranges::sort(missing);
    missing.erase(std::unique(missing.begin(), missing.end()), missing.end());
    if (missing.empty())
        return std::nullopt;
    return "the picture does not show these letters as their glyphs: " + fmt::format("{}", fmt::join(missing, " "));
}

// A pilot whose name holds letters of five scripts writes the line on the
// system channel and invites the player's pilot into its party: the chat
// window shows the line and the party HUD the pilot's card, every letter
// drawn from a face that holds it and none as "?".
void read_a_line_in_every_script(PlayRun& run)
{
    run.sign_in_and_enter("Chat_Letters", pilot_name);
    run.until("the chat lane is ready", [&run] {
        return run.play()->chat.store.status == chat::ChatLinkStatus::Ready && run.play()->chat.own_pilot;
    }, 30s);
    run.act("the interface logs its controls; the pilot joins, writes and invites", [&run] {
        ImGui::SetCurrentContext(run.ui);
        attach_ui_item_log(&item_log());
        if (!run.server->add_bot_pilot(letters_pilot) || !run.server->bot_say(letters_pilot, letters_line)
            || !run.server->bot_invite(letters_pilot, pilot_name).has_value())
            run.failures.push_back("the second pilot joins the universe, writes and invites");
    });
    run.until("the invitation shows", [&run] {
        return ready_or_clear_log(has_body(run.play()->chat.store, letters_line)
            && run.play()->party_invite.has_value() && control_centre("ACCEPT").has_value());
    }, 30s);
    click_accept_at_once(run);
    run.until("the party HUD shows the second pilot's card", [&run] {
        play::PlayState const& play = *run.play();
        return ready_or_clear_log(play.party && play.party->members.size() == 2 && item_log().has_text(letters_pilot));
    }, 20s);
    run.until("every letter of the line and the card is drawn from a face that holds it", [&run] {
        ImGui::SetCurrentContext(run.ui);
        letters_drawn() = find_drawn_letters(std::string(letters_line) + letters_pilot);
        return letters_drawn().faults.empty();
    }, 20s, [] { return fmt::format("{}", fmt::join(letters_drawn().faults, "; ")); });
    run.picture("chat-letters");
    run.act("the interface stops logging", [&run] {
        ImGui::SetCurrentContext(run.ui);
        attach_ui_item_log(nullptr);
    });
}

using ChatPartyWindow = PlayWindowTest;

TEST_F(ChatPartyWindow, ReadAnswerAndJoinASecondPilotsParty)
{
    EXPECT_EXIT(run_play_in_window({ .ok_line = "chat and party ok",
                    .script = chat_join_a_party_then_dock_and_jump,
                    .pictures = 9,
                    .artifact_folder = "chat" }),
        testing::ExitedWithCode(0), "chat and party ok");
}

TEST_F(ChatPartyWindow, DrawsALineAndAPilotCardInEveryScript)
{
    EXPECT_EXIT(run_play_in_window({ .ok_line = "letters ok",
                    .script = read_a_line_in_every_script,
                    .pictures = 1,
                    .artifact_folder = "chat",
                    .picture_fault = letters_not_in_picture }),
        testing::ExitedWithCode(0), "letters ok");
}

} // namespace
} // namespace tervanix::client::test
