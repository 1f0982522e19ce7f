#include "client/play/world_transition_overlay.h"

#include <imgui.h>

#include <algorithm>

namespace tervanix::client::play {

namespace {

constexpr float card_width = 440;
constexpr float card_padding = 24;
ImVec4 const title_color { 0.92f, 0.95f, 1.0f, 1.0f };
ImVec4 const status_color { 0.62f, 0.72f, 0.82f, 1.0f };
ImVec4 const card_color { 0.055f, 0.075f, 0.11f, 0.96f };
ImVec4 const card_border { 0.24f, 0.36f, 0.48f, 1.0f };

constexpr ImGuiWindowFlags area_flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove
    | ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoNav;

void draw_backdrop(float width, float height)
{
    ImGui::SetNextWindowPos({ 0, 0 });
    ImGui::SetNextWindowSize({ width, height });
    ImGui::PushStyleColor(ImGuiCol_WindowBg, ImVec4(transition_backdrop_rgba[0], transition_backdrop_rgba[1],
                                                 transition_backdrop_rgba[2], transition_backdrop_rgba[3]));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
    ImGui::Begin("world_transition_backdrop", nullptr, area_flags | ImGuiWindowFlags_NoBringToFrontOnFocus);
    ImGui::End();
    ImGui::PopStyleVar(2);
    ImGui::PopStyleColor();
}

void draw_card(float width, float height, const TransitionOverlayTexts& texts, std::optional<float> progress)
{
    float const card = std::min(card_width, std::max(width - 2 * card_padding, 120.0f));
    ImGui::SetNextWindowPos({ width * 0.5f, height * 0.5f }, ImGuiCond_Always, { 0.5f, 0.5f });
    ImGui::SetNextWindowSize({ card, 0 });
    ImGui::PushStyleColor(ImGuiCol_WindowBg, card_color);
    ImGui::PushStyleColor(ImGuiCol_Border, card_border);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, { card_padding, card_padding });
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 1.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 6.0f);
    ImGui::Begin("world_transition", nullptr, area_flags | ImGuiWindowFlags_AlwaysAutoResize);
    ImGui::SetWindowFontScale(1.4f);
    ImGui::PushStyleColor(ImGuiCol_Text, title_color);
    ImGui::TextWrapped("%s", texts.title.c_str());
    ImGui::PopStyleColor();
    ImGui::SetWindowFontScale(1.0f);
    ImGui::Spacing();
    ImGui::PushStyleColor(ImGuiCol_Text, status_color);
    ImGui::TextWrapped("%s", texts.status.c_str());
    ImGui::PopStyleColor();
    if (progress) {
        ImGui::Spacing();
        ImGui::ProgressBar(std::clamp(*progress, 0.0f, 1.0f), { -1, 6 }, "");
    }
    ImGui::End();
    ImGui::PopStyleVar(3);
    ImGui::PopStyleColor(2);
}

} // namespace

void draw_world_transition_overlay(ImGuiContext* ui, float width, float height, const TransitionOverlayTexts& texts,
    std::optional<float> progress)
{
    ImGui::SetCurrentContext(ui);
    draw_backdrop(width, height);
    draw_card(width, height, texts, progress);
}

TransitionOverlayFacts world_transition_facts(const PlayState& play)
{
    if (play.flight_view.transition_facts)
        return play.flight_view.transition_facts(play);
    return {};
}

void show_world_transition(PlayState& play, const engine::FrameContext& frame, engine::DrawList&, PlayInstant)
{
    frame.input.capture_wish = false;
    if (!frame.ui)
        return;
    TransitionOverlayFacts const facts = world_transition_facts(play);
    // The UI works in the window's logical size; the surface may be larger.
    ImGui::SetCurrentContext(frame.ui);
    ImVec2 const size = ImGui::GetIO().DisplaySize;
    draw_world_transition_overlay(frame.ui, size.x, size.y,
        world_transition_texts(play.world_transition, facts, play.game.zone), facts.loading_progress);
}

} // namespace tervanix::client::play
