#include "client/play/placeholder_windows.h"

#include "client/chat/composer_submit.h"
#include "client/play/chat_open_keys.h"

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>

namespace tervanix::client::play {

namespace {

constexpr ImGuiWindowFlags panel_flags = ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings;
constexpr ImGuiWindowFlags hud_flags = panel_flags | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoFocusOnAppearing
    | ImGuiWindowFlags_AlwaysAutoResize;
constexpr size_t composer_bytes = 512;

bool enter_pressed_now()
{
    return ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Enter), false)
        || ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_KeyPadEnter), false);
}

void place_centred(float width)
{
    ImGuiIO const& io = ImGui::GetIO();
    ImGui::SetNextWindowPos({ io.DisplaySize.x / 2, io.DisplaySize.y / 3 }, ImGuiCond_Appearing, { 0.5f, 0.5f });
    ImGui::SetNextWindowSize({ width, 0 }, ImGuiCond_Appearing);
}

} // namespace

std::vector<std::string> party_panel_lines(const PlayState& play)
{
    std::vector<std::string> lines;
    if (play.party) {
        for (net::PartyMember const& member : play.party->members)
            lines.push_back(member.pilot == play.party->leader ? member.name + "  (leader)" : member.name);
    }
    if (play.chat.pending_invite)
        lines.push_back("Invitation waiting: /accept or /decline");
    return lines;
}

void show_party_hud_placeholder(const PlayState& play, ImGuiContext* ui)
{
    std::vector<std::string> const lines = party_panel_lines(play);
    if (!ui || lines.empty())
        return;
    ImGui::SetCurrentContext(ui);
    ImGuiIO const& io = ImGui::GetIO();
    ImGui::SetNextWindowPos({ 16, io.DisplaySize.y * 0.3f }, ImGuiCond_Always);
    if (ImGui::Begin(party_window_name, nullptr, hud_flags | ImGuiWindowFlags_NoMove)) {
        for (std::string const& line : lines)
            ImGui::TextUnformatted(line.c_str());
    }
    ImGui::End();
}

void show_chat_hud_placeholder(PlayState& play, ImGuiContext* ui)
{
    chat::ChatState& chat = play.chat;
    if (!ui || chat.mode != chat::ChatWindowMode::Composing)
        return;
    ImGui::SetCurrentContext(ui);
    ImGuiIO const& io = ImGui::GetIO();
    ImGui::SetNextWindowPos({ 16, io.DisplaySize.y - 16 }, ImGuiCond_Always, { 0, 1 });
    ImGui::SetNextWindowSize({ 420, 0 }, ImGuiCond_Always);
    if (ImGui::Begin(chat_window_name, nullptr, panel_flags | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove)) {
        std::string& draft = chat::current_draft_mut(chat);
        std::array<char, composer_bytes> field {};
        std::memcpy(field.data(), draft.data(), std::min(draft.size(), field.size() - 1));
        bool const opening = chat.focus_composer;
        if (opening)
            ImGui::SetKeyboardFocusHere();
        ImGui::SetNextItemWidth(-1);
        bool const returned = ImGui::InputText("##chat_composer", field.data(), field.size(),
            ImGuiInputTextFlags_EnterReturnsTrue);
        draft.assign(field.data());
        bool const deactivated = ImGui::IsItemDeactivated();
        // Only a fresh press sends: the Enter that opened the line may still
        // be held, and repeat, when the field takes the keyboard.
        bool const entered = returned && !opening && enter_pressed_now();
        if (returned && !entered) {
            ImGui::SetKeyboardFocusHere(-1); // the field lost the keyboard to a held Enter: back to it
        } else if (entered) {
            if (!draft.empty()) {
                std::vector<net::ChatRequest> requests;
                chat::submit_chat_line(chat, requests);
                for (net::ChatRequest& request : requests)
                    chat.outgoing.push_back(std::move(request));
            }
            chat.mode = chat::ChatWindowMode::Open;
        } else if (deactivated) {
            chat.mode = chat::ChatWindowMode::Open; // Escape, or a click elsewhere
        }
        ImGui::TextDisabled("Enter sends, Escape closes. The chat window shows here.");
    }
    ImGui::End();
}

void show_exterior_builder_placeholder(PlayState& play, ImGuiContext* ui)
{
    if (!ui || !play.frame.exterior_builder_open)
        return;
    ImGui::SetCurrentContext(ui);
    place_centred(360);
    if (ImGui::Begin(exterior_builder_window_name, nullptr, panel_flags)) {
        ImGui::TextUnformatted("The exterior editor opens here.");
        if (ImGui::Button("CLOSE", { -1, 32 }))
            play.frame.exterior_builder_open = false;
    }
    ImGui::End();
}

bool chat_or_party_panel_hovered(ImGuiContext* ui)
{
    if (!ui || !ui->HoveredWindow)
        return false;
    std::string_view const root = ui->HoveredWindow->RootWindow->Name;
    return root == party_window_name || root == chat_window_name;
}

} // namespace tervanix::client::play
