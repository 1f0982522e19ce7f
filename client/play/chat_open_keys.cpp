#include "client/play/chat_open_keys.h"

#include "client/chat/ui/chat_ui.h"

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
    input.capture_wish = false;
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
    if (engine::key_pressed(input, engine::scan::enter) || engine::key_pressed(input, engine::scan::keypad_enter)) {
        open_composer(chat, input);
        chat::current_draft_mut(chat) += chat::take_typed_text(ui);
        return true;
    }
    if (engine::key_pressed(input, engine::scan::slash)) {
        open_composer(chat, input);
        std::string& draft = chat::current_draft_mut(chat);
        if (draft.empty())
            draft.push_back('/');
        // The slash's own character is the one the draft starts with.
        std::string typed = chat::take_typed_text(ui);
        if (typed.starts_with('/'))
            typed.erase(0, 1);
        draft += typed;
        return true;
    }
    return false;
}

} // namespace tervanix::client::play
