#include "client/play/chat_open_keys.h"

#include "client/chat/ui/chat_ui.h"
#include "engine/ui.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <string>

namespace tervanix::client::play {

using chat::ChatState;
using chat::ChatWindowMode;

namespace {

void open_composer(ChatState& chat, engine::InputState& input)
{
    chat.mode = ChatWindowMode::Composing;
    chat.focus_composer = true;
    chat.completion_dismissed = false;
    chat.slash_text_due = false;
    input.capture_wish = false;
}

// A press of `key` in the order the toolkit gets the keys. The UI feed spreads
// them over frames, a frame or more behind the game's key queries when they
// queue up: at a few frames a second the game sees a "/" typed straight after
// the Enter that sends a line while the composer is still open, and an Enter
// that opens the composer could reach the field as a send. Without a UI the
// game's key queries decide.
bool opening_key_pressed(engine::InputState const& input, ImGuiContext* ui, engine::KeyId key)
{
    if (!ui)
        return engine::key_pressed(input, key);
    return !input.ui_wants_keyboard && engine::ui_key_pressed(ui, key);
}

} // namespace

bool handle_chat_open_keys(
    ChatState& chat, engine::InputState& input, ImGuiContext* ui, bool blocked, bool flight_keys)
{
    chat.focus_composer = false;
    bool const locked = !chat.chat_shown || blocked;
    chat.composer_locked = locked;
    if (locked) {
        if (chat.mode == ChatWindowMode::Composing)
            chat.mode = ChatWindowMode::Open;
        chat::release_chat_composer_focus(ui);
        return false;
    }
    if (chat.mode == ChatWindowMode::Composing) {
        input.capture_wish = false;
        return true;
    }
    if (flight_keys && ui && ui->ActiveId == 0) {
        // No field is to take the keyboard from the flight keys by a focus
        // move asked for earlier.
        ImGui::SetCurrentContext(ui);
        ImGui::NavMoveRequestCancel();
    }
    // The key queries report nothing while the toolkit wants the keyboard.
    if (opening_key_pressed(input, ui, engine::scan::enter) || opening_key_pressed(input, ui, engine::scan::keypad_enter)) {
        open_composer(chat, input);
        chat::current_draft_mut(chat) += chat::take_typed_text(ui);
        return true;
    }
    if (opening_key_pressed(input, ui, engine::scan::slash)) {
        open_composer(chat, input);
        std::string& draft = chat::current_draft_mut(chat);
        if (draft.empty())
            draft.push_back('/');
        // The slash's own character is the one the draft starts with.
        std::string typed = chat::take_typed_text(ui);
        if (typed.starts_with('/'))
            typed.erase(0, 1);
        else
            chat.slash_text_due = typed.empty();
        draft += typed;
        return true;
    }
    return false;
}

} // namespace tervanix::client::play
