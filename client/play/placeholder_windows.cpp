/*
 * Draws a small centred panel with a close button while the builder flag in the play state's frame
 * data is set; the button clears that flag, so the next call draws nothing.
 */
#include "client/play/placeholder_windows.h"

#include <imgui.h>

namespace tervanix::client::play {

namespace {

constexpr ImGuiWindowFlags panel_flags = ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings;

void place_centred(float width)
{
    ImGuiIO const& io = ImGui::GetIO();
    ImGui::SetNextWindowPos({ io.DisplaySize.x / 2, io.DisplaySize.y / 3 }, ImGuiCond_Appearing, { 0.5f, 0.5f });
    ImGui::SetNextWindowSize({ width, 0 }, ImGuiCond_Appearing);
}

} // namespace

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
    // ImGui wants End after each Begin, also when Begin returned false for a clipped window, so it
    // stands outside the if.
    ImGui::End();
}

} // namespace tervanix::client::play
