// The chat composer: its keys, its text field, the completion cycle, sending
// the line and handing on the transcript's history request.
#include "client/chat/ui/chat_ui.h"

#include "client/chat/composer_submit.h"
#include "client/ui/panel_frame.h"
#include "client/ui/panel_palette.h"
#include "client/ui/ui_fonts.h"
#include "net/chat_requests.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace tervanix::client::chat {

namespace {

namespace pp = panel_palette;


// The keys the composer takes for itself while it owns the keyboard.
struct ComposerKeys {
    bool enter = false;
    bool escape = false;
    bool tab = false;
    bool up = false;
    bool down = false;
};

// A press of `key` this frame, taken from every widget drawn after this call:
// the key stays held but no longer reads as pressed. Its repeats are taken
// the same way and count as presses when `repeats` is set.
bool consume_key(ImGuiKey key, bool repeats = true)
{
    int const index = ImGui::GetKeyIndex(key);
    if (index < 0 || !ImGui::IsKeyPressed(index, true))
        return false;
    bool const fresh = ImGui::IsKeyPressed(index, false);
    ImGui::GetIO().KeysDownDuration[index] = 1e-4f;
    return fresh || repeats;
}

ComposerKeys consume_composer_keys()
{
    ComposerKeys keys;
    // Only a fresh Enter sends: the Enter that opened the composer may still
    // be held, and repeat, once the field has the keyboard.
    keys.enter = consume_key(ImGuiKey_Enter, false);
    keys.enter = consume_key(ImGuiKey_KeyPadEnter, false) || keys.enter;
    keys.escape = consume_key(ImGuiKey_Escape);
    keys.tab = consume_key(ImGuiKey_Tab);
    keys.up = consume_key(ImGuiKey_UpArrow);
    keys.down = consume_key(ImGuiKey_DownArrow);
    return keys;
}

// Ctrl+V or Shift+Insert, as the toolkit's text fields read them.
bool paste_pressed()
{
    ImGuiIO const& io = ImGui::GetIO();
    bool const ctrl_only = io.KeyCtrl && !io.KeyShift && !io.KeyAlt && !io.KeySuper;
    bool const shift_only = io.KeyShift && !io.KeyCtrl && !io.KeyAlt && !io.KeySuper;
    return (ctrl_only && ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_V), false))
        || (shift_only && ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Insert), false));
}

// The clipboard as a single-line field takes it: without control characters.
std::string clipboard_line()
{
    char const* clipboard = ImGui::GetClipboardText();
    std::string line = clipboard ? clipboard : "";
    std::erase_if(line, [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; });
    return line;
}

void stop_composing(ChatState& chat)
{
    chat.mode = ChatWindowMode::Open;
    chat.recall_position.reset();
}

// Escape, Tab and the arrows of steps 2 to 4 of a composer frame.
void apply_composer_keys(ChatState& chat, const ComposerKeys& keys)
{
    bool list_shown = false;
    if (chat.completion_dismissed) {
        if (keys.escape)
            stop_composing(chat);
    } else {
        list_shown = !complete_chat_command(chat).empty();
        if (keys.escape) {
            if (list_shown)
                chat.completion_dismissed = true;
            else
                stop_composing(chat);
        }
    }
    if (keys.tab) {
        chat.completion_dismissed = false;
        std::vector<std::string> const words = complete_chat_command(chat);
        if (!words.empty()) {
            size_t const i = chat.completion_index % words.size();
            current_draft_mut(chat) = "/" + words[i] + " ";
            chat.completion_index = i + 1 < words.size() ? i + 1 : 0;
        }
    } else if (keys.up && !list_shown) {
        recall_sent_line(chat, true);
    } else if (keys.down && !list_shown) {
        recall_sent_line(chat, false);
    }
}

// What the field held when it was last drawn: a draft that differs from it
// while the field has the keyboard was changed by the program (completion,
// recall) and is written into the field.
struct FieldEcho {
    std::string text;
    bool active = false;
};
FieldEcho& field_echo()
{
    static FieldEcho echo;
    return echo;
}

struct FieldEdit {
    std::string* draft = nullptr;
    bool replace = false;    // write the draft into the field
    bool cursor_end = false; // just took the keyboard: the caret at the end, nothing selected
};

int field_callback(ImGuiInputTextCallbackData* data)
{
    auto* edit = static_cast<FieldEdit*>(data->UserData);
    if (data->EventFlag == ImGuiInputTextFlags_CallbackResize) {
        edit->draft->resize(size_t(data->BufTextLen));
        data->Buf = edit->draft->data();
        return 0;
    }
    if (edit->replace) {
        std::string const wanted = *edit->draft;
        data->DeleteChars(0, data->BufTextLen);
        data->InsertChars(0, wanted.data(), wanted.data() + wanted.size());
        edit->replace = false;
        edit->cursor_end = true;
    }
    if (edit->cursor_end) {
        data->CursorPos = data->BufTextLen;
        data->SelectionStart = data->SelectionEnd = data->CursorPos;
        edit->cursor_end = false;
    }
    return 0;
}

struct FieldResult {
    bool changed = false;  // the player edited the text
    bool pressed = false;  // clicked, held or dragged with the primary button
    bool focused = false;  // has the keyboard
    ImRect rect;
};

// The composer's single-line field bound to the draft, in its own look.
FieldResult show_composer_field(std::string& draft, const std::string& hint, bool enabled, bool want_focus)
{
    ImGuiContext& g = *GImGui;
    ImGuiID const id = chat_composer_field_id();
    bool const active_before = g.ActiveId == id;
    bool const hovered_before = g.HoveredIdPreviousFrame == id;
    ImU32 const border = active_before || hovered_before ? pp::accent : pp::line;
    ImGui::PushStyleColor(ImGuiCol_FrameBg, pp::surface);
    ImGui::PushStyleColor(ImGuiCol_FrameBgHovered, pp::surface);
    ImGui::PushStyleColor(ImGuiCol_FrameBgActive, pp::surface);
    ImGui::PushStyleColor(ImGuiCol_Border, border);
    ImGui::PushStyleColor(ImGuiCol_Text, active_before || hovered_before ? pp::text_bright : pp::text_body);
    ImGui::PushStyleColor(ImGuiCol_TextSelectedBg, pp::accent_tint);
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, { 10, 6 });
    ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 1.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, 3.0f);
    ImGui::PushFont(ui_font(body_family, 11.5f));
    bake_letters_of(draft); // a pasted or recalled draft, not only what was typed

    FieldEcho& echo = field_echo();
    FieldEdit edit { &draft, active_before && draft != echo.text, !echo.active };
    if (want_focus && enabled && !active_before)
        ImGui::SetKeyboardFocusHere();
    if (!enabled)
        ImGui::BeginDisabled();
    ImGui::SetNextItemWidth(std::max(1.0f, available_width()));
    ImGui::PushOverrideID(ImHashStr("chat_composer"));
    bool const replaced = edit.replace;
    bool const edited = ImGui::InputTextWithHint("##field", hint.c_str(), draft.data(), draft.capacity() + 1,
        ImGuiInputTextFlags_CallbackResize | ImGuiInputTextFlags_CallbackAlways, field_callback, &edit);
    ImGui::PopID();
    FieldResult result;
    result.changed = edited && !replaced;
    result.pressed = ImGui::IsItemClicked(ImGuiMouseButton_Left) || (ImGui::IsItemActive() && ImGui::IsMouseDown(0));
    result.rect = { ImGui::GetItemRectMin(), ImGui::GetItemRectMax() };
    if (!enabled)
        ImGui::EndDisabled();
    ImGui::PopFont();
    ImGui::PopStyleVar(3);
    ImGui::PopStyleColor(6);
    result.focused = g.ActiveId == id;
    if (result.focused) {
        // Tab and the arrows are the composer's, not the toolkit's focus moves.
        g.ActiveIdUsingKeyInputMask |= 1u << ImGuiKey_Tab;
        g.ActiveIdUsingNavDirMask |= (1u << ImGuiDir_Up) | (1u << ImGuiDir_Down);
    }
    echo.text = draft;
    echo.active = result.focused;
    return result;
}

void decorate_field(const FieldResult& field)
{
    ImDrawList* draw = ImGui::GetWindowDrawList();
    if (field.focused) {
        draw->AddRect({ field.rect.Min.x - 1, field.rect.Min.y - 1 }, { field.rect.Max.x + 1, field.rect.Max.y + 1 },
            pp::accent, 3, 0, 2);
    } else {
        draw->AddLine({ field.rect.Min.x + 1, field.rect.Min.y + 5 }, { field.rect.Min.x + 1, field.rect.Max.y - 5 },
            pp::line_faint, 2);
    }
}

} // namespace

unsigned int chat_composer_field_id()
{
    return ImHashStr("##field", 0, ImHashStr("chat_composer"));
}

void release_chat_composer_focus(ImGuiContext* ui)
{
    if (!ui)
        return;
    if (ui->ActiveId != 0 && ui->ActiveId == chat_composer_field_id()) {
        ImGuiContext* const previous = ImGui::GetCurrentContext();
        ImGui::SetCurrentContext(ui);
        ImGui::ClearActiveID();
        ImGui::SetCurrentContext(previous);
    }
}

std::string take_typed_text(ImGuiContext* ui)
{
    if (!ui)
        return {};
    ImGui::SetCurrentContext(ui);
    auto& queue = ImGui::GetIO().InputQueueCharacters;
    if (queue.empty())
        return {};
    std::string text(size_t(ImTextCountUtf8BytesFromStr(queue.begin(), queue.end())) + 1, '\0');
    text.resize(size_t(ImTextStrToUtf8(text.data(), int(text.size()), queue.begin(), queue.end())));
    queue.resize(0);
    return text;
}

namespace {

// The pending history load of each UI context: one typed slot, so nothing
// stored under the same id by other code is ever read back as a request.
std::optional<ChatHistoryRequest>& history_slot()
{
    static std::vector<std::pair<ImGuiContext*, std::optional<ChatHistoryRequest>>> slots;
    ImGuiContext* const context = ImGui::GetCurrentContext();
    for (auto& [owner, slot] : slots) {
        if (owner == context)
            return slot;
    }
    return slots.emplace_back(context, std::nullopt).second;
}

} // namespace

void store_chat_history_request(const ChatHistoryRequest& request)
{
    history_slot() = request;
}

std::optional<ChatHistoryRequest> take_chat_history_request()
{
    return std::exchange(history_slot(), std::nullopt);
}

void show_chat_composer(ChatState& chat, std::vector<net::ChatRequest>& requests)
{
    bool const takes_keys = chat.mode == ChatWindowMode::Composing && !chat.composer_locked;
    ComposerKeys const keys = takes_keys ? consume_composer_keys() : ComposerKeys {};
    apply_composer_keys(chat, keys);

    bool const enabled = composer_enabled(chat);
    std::string const hint = composer_hint(chat);
    bool const composing = chat.mode == ChatWindowMode::Composing;
    // Until the field has the keyboard, what is typed goes to the draft here;
    // the field starts from the draft when it takes the keyboard.
    bool const field_has_keys = GImGui->ActiveId == chat_composer_field_id();
    if (composing && enabled && (!field_has_keys || chat.slash_text_due)) {
        std::string typed = take_typed_text(ImGui::GetCurrentContext());
        if (chat.slash_text_due && !typed.empty()) {
            if (typed.starts_with('/'))
                typed.erase(0, 1);
            chat.slash_text_due = false;
        }
        if (field_has_keys)
            ImGui::GetIO().AddInputCharactersUTF8(typed.c_str());
        else
            current_draft_mut(chat) += typed;
    }
    // The field takes the keyboard a frame or two after the composer opens,
    // which at a few frames a second is long enough for a paste to come
    // first: it goes to the draft, as typed text does.
    if (composing && enabled && !field_has_keys && paste_pressed())
        current_draft_mut(chat) += clipboard_line();
    if (!composing)
        chat.slash_text_due = false;
    FieldResult const field = show_composer_field(current_draft_mut(chat), hint, enabled, composing && enabled);
    decorate_field(field);

    if (field.pressed && enabled && chat.mode != ChatWindowMode::Composing) {
        chat.mode = ChatWindowMode::Composing;
        chat.focus_composer = true;
        chat.completion_dismissed = false;
    }
    if (!(chat.mode == ChatWindowMode::Composing && enabled))
        release_chat_composer_focus(ImGui::GetCurrentContext());
    if (field.changed) {
        chat.completion_dismissed = false;
        chat.completion_index = 0;
    }
    if (keys.enter && enabled && chat.mode == ChatWindowMode::Composing && !chat.focus_composer) {
        submit_chat_line(chat, requests);
        if (chat.mode != ChatWindowMode::Composing)
            release_chat_composer_focus(ImGui::GetCurrentContext());
    }
    if (auto history = take_chat_history_request()) {
        requests.push_back(net::chat_load_history_request(std::move(history->channel), history->before));
    }
}

} // namespace tervanix::client::chat
