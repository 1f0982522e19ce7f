// The chat composer's opening keys and who may take the keyboard.

#include "client/play/chat_open_keys.h"
#include "client/play/play_frame.h"
#include "tests/client/play_fixture.h"

#include <gtest/gtest.h>
#include <imgui.h>

namespace tervanix::client::play {
namespace {

using chat::ChatWindowMode;

// The same ids are put into `pressed_keys` and used as indexes into ImGui's `KeysDownDuration`, so
// they must be valid in both places.
constexpr engine::KeyId return_key { 40 }, slash_key { 56 };

// One frame's input and its outcome. The fields down to `draft` are put into the chat and the
// input before the call, and the rest are compared after it.
struct OpenKeysCase {
    const char* name;
    ChatWindowMode mode;
    bool chat_shown;
    bool blocked;
    // Empty when no key went down in the frame.
    std::optional<engine::KeyId> key;
    std::string draft;
    // Expected:
    bool composing;
    // Blocking turns Composing back into Open but leaves Minimised as it was, so the mode after
    // the call depends on the mode before it.
    ChatWindowMode mode_after;
    std::string draft_after;
    // Whether the `capture_wish` set before the call is still there afterwards. In the table it is
    // kept exactly where the composer is not open.
    bool capture_kept;
};

TEST(ChatOpenKeys, EnterAndSlashOpenTheComposerUnlessLocked)
{
    // The slash is written only into an empty draft: "" becomes "/", while "hi" stays "hi". These
    // rows pass no ImGui context, so there is no queued text and the "/" comes from the handler
    // itself.
    OpenKeysCase const cases[] = {
        { "Enter opens", ChatWindowMode::Open, true, false, return_key, "", true, ChatWindowMode::Composing, "", false },
        { "slash opens with a slash", ChatWindowMode::Open, true, false, slash_key, "", true, ChatWindowMode::Composing, "/", false },
        { "slash keeps a draft", ChatWindowMode::Open, true, false, slash_key, "hi", true, ChatWindowMode::Composing, "hi", false },
        { "Enter opens a minimised chat", ChatWindowMode::Minimised, true, false, return_key, "", true, ChatWindowMode::Composing, "", false },
        { "no key, no composer", ChatWindowMode::Open, true, false, std::nullopt, "", false, ChatWindowMode::Open, "", true },
        { "composing stays open", ChatWindowMode::Composing, true, false, std::nullopt, "", true, ChatWindowMode::Composing, "", false },
        { "blocked closes the composer", ChatWindowMode::Composing, true, true, return_key, "", false, ChatWindowMode::Open, "", true },
        { "blocked ignores Enter", ChatWindowMode::Open, true, true, return_key, "", false, ChatWindowMode::Open, "", true },
        { "a hidden chat never opens", ChatWindowMode::Open, false, false, slash_key, "", false, ChatWindowMode::Open, "", true },
        { "blocked leaves a minimised chat", ChatWindowMode::Minimised, true, true, return_key, "", false, ChatWindowMode::Minimised, "", true },
    };
    for (OpenKeysCase const& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row starts from a new state, since the call changes the mode, the draft and the
        // flags that the next row would otherwise inherit.
        chat::ChatState chat = chat::new_chat_state();
        chat.mode = c.mode;
        chat.chat_shown = c.chat_shown;
        chat::current_draft_mut(chat) = c.draft;
        engine::InputState input;
        input.focused = true;
        // Starts true so that a wish the handler cleared can be told from one it left alone.
        input.capture_wish = true;
        if (c.key)
            input.pressed_keys.insert(*c.key);
        bool const composing = handle_chat_open_keys(chat, input, nullptr, c.blocked, true);
        EXPECT_EQ(composing, c.composing);
        EXPECT_EQ(chat.mode, c.mode_after);
        EXPECT_EQ(chat::current_draft(chat), c.draft_after);
        EXPECT_EQ(input.capture_wish, c.capture_kept);
        // The lock follows from the chat being hidden or blocked, whatever key was pressed: the
        // row without a key on an open chat expects it off, and the hidden chat expects it on.
        EXPECT_EQ(chat.composer_locked, !c.chat_shown || c.blocked);
        // Focus is asked for only on the step into composing. The row that is composing already
        // and has no key must not ask again.
        EXPECT_EQ(chat.focus_composer, c.key && composing && c.mode != ChatWindowMode::Composing);
    }
}

// A slash alone would leave "/" in the empty draft, so a draft that is still empty after both keys
// shows that Enter was the one acted on.
TEST(ChatOpenKeys, EnterWinsOverSlashInOneFrame)
{
    chat::ChatState chat = chat::new_chat_state();
    engine::InputState input;
    input.focused = true;
    input.pressed_keys = { return_key, slash_key };
    EXPECT_TRUE(handle_chat_open_keys(chat, input, nullptr, false, true));
    EXPECT_EQ(chat::current_draft(chat), "");
}

// At a few frames a second "/help" typed quickly arrives in one frame with
// the slash that opens the composer: the letters after it are kept.
TEST(ChatOpenKeys, TextTypedWithTheOpeningKeyReachesTheDraft)
{
    // `draft` is what the tab held before the frame, and `draft_after` is that draft with the
    // frame's text joined to it.
    struct Case {
        const char* name;
        engine::KeyId key;
        std::string draft;
        const char* typed; // the frame's text, as the toolkit queued it
        std::string draft_after;
    };
    // The opening slash arrives both as a key and as text, and must count once: "/help" on an
    // empty draft gives "/help", not "//help". On the draft "hi" the text "/x" loses its slash and
    // gives "hix".
    Case const cases[] = {
        { "slash and letters", slash_key, "", "/help", "/help" },
        { "slash alone", slash_key, "", "/", "/" },
        { "slash onto a draft", slash_key, "hi", "/x", "hix" },
        { "Enter and letters", return_key, "", "ok", "ok" },
        { "Enter alone", return_key, "", "", "" },
    };
    // One context serves all rows, so whatever a row leaves in it has to be reset at the start of
    // the next.
    ImGuiContext* ui = ImGui::CreateContext();
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        // `ImGui::GetIO` works on the current context, so this comes before the queue and the key
        // durations are touched.
        ImGui::SetCurrentContext(ui);
        // `AddInputCharactersUTF8` appends, so text left over from a row that failed would run
        // into this one.
        ImGui::GetIO().InputQueueCharacters.resize(0);
        ImGui::GetIO().AddInputCharactersUTF8(c.typed);
        // The key as the toolkit has it in the frame it went down (by scan code).
        for (engine::KeyId const key : { return_key, slash_key })
            ImGui::GetIO().KeysDownDuration[int(key)] = key == c.key ? 0.0f : -1.0f;
        chat::ChatState chat = chat::new_chat_state();
        chat.mode = ChatWindowMode::Open;
        chat::current_draft_mut(chat) = c.draft;
        engine::InputState input;
        input.focused = true;
        input.pressed_keys.insert(c.key);
        // Here the handler gets the context, and with it the queued text that the null pointer in
        // the tests above withholds.
        EXPECT_TRUE(handle_chat_open_keys(chat, input, ui, false, false));
        EXPECT_EQ(chat::current_draft(chat), c.draft_after);
        EXPECT_TRUE(ImGui::GetIO().InputQueueCharacters.empty()) << "typed once, not again when the composer takes the keys";
    }
    ImGui::DestroyContext(ui);
}

// `commands` is declared before `play` because members are initialised in that order and `play` is
// built from it.
struct ChatKeysFixture : testing::Test {
    Receiver<NetCommand> commands;
    PlayState play = fixture::play_state(commands);
};

TEST_F(ChatKeysFixture, WhoMayTakeTheKeyboard)
{
    // The unchanged state must not block, or the rows below would pass without their change having
    // any effect.
    EXPECT_FALSE(chat_keys_blocked(play));
    struct Case {
        const char* name;
        // Makes the one change to a new state that should be enough on its own to block the chat
        // keys.
        std::function<void(PlayState&)> set;
    };
    Case const blocking[] = {
        { "session menu", [](PlayState& p) { p.menu.menu_open = true; } },
        { "inventory", [](PlayState& p) { p.frame.inventory_open = true; } },
        { "builder", [](PlayState& p) { p.frame.exterior_builder_open = true; } },
        { "session ended", [](PlayState& p) { p.session_ended = "gone"; } },
        { "world loading", [](PlayState& p) { p.frame.character_world_loading = true; } },
        { "asset set pending", [](PlayState& p) { p.frame.space_asset_set_pending = true; } },
        { "technology window", [](PlayState& p) {
             // An open panel is not enough to block: the loop further down sets the same two
             // fields with other services and expects the keys to stay free. The kind of service
             // decides.
             p.character_play.service_panel_open = true;
             p.character_play.active_service = ActiveService { {}, net::InteractableId { 4 }, net::CharacterService::Technology };
         } },
        { "contract log", [](PlayState& p) { p.menu.contract_log_open = true; } },
        { "landing requested", [](PlayState& p) { p.world_transition.state = WorldTransitionState::LandingRequested; } },
        { "surface visit assigned", [](PlayState& p) { p.world_transition.state = WorldTransitionState::VisitAssigned; } },
        { "surface preparing", [](PlayState& p) { p.world_transition.state = WorldTransitionState::Preparing; } },
    };
    for (Case const& c : blocking) {
        PlayState changed = fixture::play_state(commands);
        c.set(changed);
        EXPECT_TRUE(chat_keys_blocked(changed)) << c.name;
    }
    // A landing that is ready is over: on the surface the chat opens as in a station.
    PlayState landed = fixture::play_state(commands);
    // Differs from the three blocking transition rows only in the state's value, so a check for
    // any landing in progress must leave Ready out.
    landed.world_transition.state = WorldTransitionState::Ready;
    EXPECT_FALSE(chat_keys_blocked(landed)) << "on a landing site";
    // At every other service the chat opens with Enter or "/".
    for (auto const service : { net::CharacterService::Cargo, net::CharacterService::Market,
             net::CharacterService::PilotServices, net::CharacterService::Contracts, net::CharacterService::Jukebox,
             net::CharacterService::GroundWorkbench, net::CharacterService::DockControl }) {
        PlayState at_service = fixture::play_state(commands);
        at_service.character_play.service_panel_open = true;
        at_service.character_play.active_service = ActiveService { {}, net::InteractableId { 1 }, service };
        EXPECT_FALSE(chat_keys_blocked(at_service)) << int(service);
    }

    // From here the fixture's own state is changed step by step, so each expectation builds on the
    // lines before it.
    play.world_ready = true;
    EXPECT_TRUE(flight_owns_keys(play));
    play.chat.pending_invite = net::PartyInviteId { 4 };
    EXPECT_FALSE(flight_owns_keys(play)) << "an invitation waits for its answer";
    // Without this reset the invitation would still hold the keys back, and the next check would
    // say nothing about the economy window.
    play.chat.pending_invite.reset();
    play.economy_debug.open = true;
    EXPECT_FALSE(flight_owns_keys(play)) << "the economy window is open";
}

} // namespace
} // namespace tervanix::client::play
