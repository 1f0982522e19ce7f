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
#include "client/ui/chat_hud_frame.h"
#include "client/ui/party_hud_panels.h"
#include "client/ui/ui_item_log.h"
#include "tests/client/drawn_letters.h"
#include "tests/client/play_window_harness.h"
#include "tests/client/window_events.h"

#include <SDL2/SDL.h>
#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <memory>
#include <cmath>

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

// ---- typing and pasting at a few frames a second ----

// The keys of `line` on a US keyboard as a quick typist's window system sends
// them, all between two frames: each key down, its text, the key up, and
// Shift around a capital.
void type_at_once(std::string_view line)
{
    for (char c : line) {
        SDL_Scancode const code = c == ' ' ? SDL_SCANCODE_SPACE
            : c == '.'                     ? SDL_SCANCODE_PERIOD
            : c == ','                     ? SDL_SCANCODE_COMMA
                                           : SDL_Scancode(SDL_SCANCODE_A + (std::tolower(c) - 'a'));
        bool const capital = std::isupper(static_cast<unsigned char>(c));
        if (capital)
            push_key(SDL_SCANCODE_LSHIFT, true);
        push_key(code, true);
        push_text(std::string(1, c));
        push_key(code, false);
        if (capital)
            push_key(SDL_SCANCODE_LSHIFT, false);
    }
}

bool bot_has_line(PlayRun& run, std::string_view line)
{
    std::vector<std::string> const lines = run.server->bot_direct_lines(bot_name);
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// Enter sends the draft; the bot must hold `line` within 3 s of it.
void send_and_see_it_arrive(PlayRun& run, std::string line)
{
    auto entered = std::make_shared<PlayClock::time_point>();
    run.act("Enter sends (down)", [entered] {
        *entered = PlayClock::now();
        push_key(SDL_SCANCODE_RETURN, true);
    });
    run.pause(100ms);
    run.act("Enter sends (up)", [] { push_key(SDL_SCANCODE_RETURN, false); });
    run.until("the bot has the line", [&run, entered, line] {
        if (!bot_has_line(run, line))
            return false;
        double const seconds = std::chrono::duration<double>(PlayClock::now() - *entered).count();
        if (seconds > 3.0)
            run.failures.push_back(fmt::format("\"{}\" reached the bot {:.1f} s after Enter{}", line, seconds,
                run.step_pace()));
        return true;
    }, 60s, [&run] {
        return fmt::format("the draft \"{}\", the bot has \"{}\"", chat::current_draft(run.play()->chat),
            fmt::join(run.server->bot_direct_lines(bot_name), "\" \""));
    });
}

void open_the_composer(PlayRun& run)
{
    press_key(run, "Enter opens the composer", SDL_SCANCODE_RETURN);
    run.until("the composer has the keyboard", [&run] {
        return run.play()->chat.mode == chat::ChatWindowMode::Composing && run.play()->frame.chat_has_keyboard;
    }, 30s);
    run.pause(600ms);
}

// Ctrl+V tapped between two frames, after an Enter that opens the composer
// when `opening`: the draft holds the clipboard's line, once, and still once
// a few frames on.
void paste_once(PlayRun& run, std::string pasted, bool opening)
{
    run.act(opening ? "Enter opens the composer, Ctrl+V pastes" : "Ctrl+V pastes into the field", [opening] {
        if (opening) {
            push_key(SDL_SCANCODE_RETURN, true);
            push_key(SDL_SCANCODE_RETURN, false);
        }
        push_key(SDL_SCANCODE_LCTRL, true);
        push_key(SDL_SCANCODE_V, true);
        push_key(SDL_SCANCODE_V, false);
        push_key(SDL_SCANCODE_LCTRL, false);
    });
    auto const draft = [&run] { return fmt::format("the draft \"{}\"", chat::current_draft(run.play()->chat)); };
    run.until("the pasted line is in the draft",
        [&run, pasted] { return chat::current_draft(run.play()->chat) == pasted; }, 20s, draft);
    run.frames(4);
    run.until("the draft still holds it once",
        [&run, pasted] { return chat::current_draft(run.play()->chat) == pasted; }, 1s, draft);
}

// At two frames a second a 40-letter answer typed between two frames reaches
// the bot within 3 s of Enter; a line on the clipboard pasted with Ctrl+V
// into the composer goes the same way.
void type_and_paste_at_a_few_frames_a_second(PlayRun& run)
{
    std::string const typed = "Meet me at the exchange, Orin. Bring ore";
    std::string const pasted = "Pasted: twelve tonnes of ore at Vesta";
    run.sign_in_and_enter("Chat_Typing", pilot_name);
    run.until("the chat lane is ready", [&run] {
        return run.play()->chat.store.status == chat::ChatLinkStatus::Ready && run.play()->chat.own_pilot;
    }, 60s);
    run.act("the interface logs its controls; the bot writes", [&run] {
        ImGui::SetCurrentContext(run.ui);
        attach_ui_item_log(&item_log());
        if (!run.server->add_bot_pilot(bot_name) || !run.server->bot_tell(bot_name, pilot_name, "Where are you?"))
            run.failures.push_back("the bot joins the universe and writes");
    });
    run.until("the direct line shows", [&run] {
        return ready_or_clear_log(has_body(run.play()->chat.store, "Where are you?") && control_centre("DIRECT").has_value());
    }, 60s);
    click(run, "the DIRECT tab", "DIRECT");
    run.until("the direct conversation shows", [&run] {
        return ready_or_clear_log(run.play()->chat.tab.kind == chat::ChatTab::Kind::Direct);
    }, 30s);

    open_the_composer(run);
    run.act("type the answer between two frames", [typed] { type_at_once(typed); });
    run.until("the answer is in the draft", [&run, typed] { return chat::current_draft(run.play()->chat) == typed; },
        3s, [&run] { return fmt::format("the draft \"{}\"", chat::current_draft(run.play()->chat)); });
    run.picture("chat-typed");
    send_and_see_it_arrive(run, typed);

    // A quick player opens the composer and pastes at once, before the
    // field has taken the keyboard: the whole of it comes between two frames.
    run.act("a line on the clipboard", [&run, pasted] {
        if (SDL_SetClipboardText(pasted.c_str()) != 0)
            run.failures.push_back(std::string("the clipboard takes the line: ") + SDL_GetError());
    });
    paste_once(run, pasted, true);
    run.picture("chat-pasted");
    send_and_see_it_arrive(run, pasted);

    // With the field holding the keyboard, a tap of Ctrl+V pastes once.
    open_the_composer(run);
    paste_once(run, pasted, false);
    run.act("the interface stops logging", [&run] {
        ImGui::SetCurrentContext(run.ui);
        attach_ui_item_log(nullptr);
    });
}

// ---- every letter of the line, drawn from a face that holds it ----

// Latin with marks, Cyrillic, Greek, Vietnamese, Chinese, Arabic and Hebrew:
// the interface's faces hold the first four, the system's fallback faces the
// rest.
constexpr char letters_line[] = "\u0141\u00f3d\u017a Dvo\u0159\u00e1k \u041f\u0440\u0438\u0432\u0435\u0442 "
                                "\u0395\u03bb\u03bb\u03ac\u03b4\u03b1 Vi\u1ec7t \u6771\u4eac "
                                "\u0645\u0631\u062d\u0628\u0627 \u05e9\u05dc\u05d5\u05dd";
// The card shows a name in a slot of its own width, which this one fills:
// two letters of each script.
constexpr char letters_pilot[] = "\u0158\u00e1 \u0395\u03bb \u6771\u4eac \u0645\u0631";

// The chat line in the chat window and the name on the party HUD's card.
std::vector<LetterCheck> const& letter_checks()
{
    static std::vector<LetterCheck> const checks {
        { [] { return window_letter_surface(chat_hud_area_id); }, letters_line },
        { [] { return window_letter_surface(party_hud_area_id); }, letters_pilot },
    };
    return checks;
}

std::optional<std::string> letters_not_in_picture(RgbaImage const& image)
{
    if (auto fault = not_showing_the_world(image))
        return fault;
    if (play_run().picture_in_hand != "window-chat-letters")
        return std::nullopt;
    ImGui::SetCurrentContext(play_run().ui);
    return letters_not_shown(image, letter_checks());
}

// A pilot whose name holds letters of four scripts writes the line on the
// system channel and invites the player's pilot into its party: the chat
// window shows the line and the party HUD the pilot's card, each surface
// drawing every letter of its own text from a face that holds it and none as
// "?".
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
    until_letters_drawn(run, "every letter of the line and of the card is drawn there from a glyph of its own",
        letter_checks(), 20s);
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

TEST_F(ChatPartyWindow, TypesAndPastesALineAtTwoFramesASecond)
{
    // Each frame lasts half a second, as on a loaded software renderer.
    setenv("TERVANIX_WINDOW_FRAME_SECONDS", "0.5", 1);
    EXPECT_EXIT(run_play_in_window({ .ok_line = "typing ok",
                    .script = type_and_paste_at_a_few_frames_a_second,
                    .pictures = 2,
                    .artifact_folder = "chat" }),
        testing::ExitedWithCode(0), "typing ok");
    unsetenv("TERVANIX_WINDOW_FRAME_SECONDS");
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
