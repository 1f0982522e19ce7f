/*
 * Puts the transition screen together on each call of show_world_transition: facts about the
 * worlds being left or loaded are combined with the tracker into texts, then drawn as a backdrop
 * with a card over it. The facts come through a callback held by the flight view, and
 * character_world_transition_facts derives them from the character play state. Drawing relies on
 * ImGui's current context, which is set before the display size is read.
 */
#include "client/play/world_transition_overlay.h"

#include "client/ground/character_prediction.h"
#include "client/ui/panel_frame.h"
#include "client/ui/ui_fonts.h"
#include "client/ui/world_transition_card.h"

#include <imgui.h>

#include <string>
#include <variant>

namespace tervanix::client::play {

namespace {

// An empty window whose background is the whole picture. Border and rounding are zero so the fill
// reaches the screen's corners, and NoBringToFrontOnFocus keeps a click from raising it over the
// card.
void draw_backdrop(float width, float height)
{
    ImGui::SetNextWindowPos({ 0, 0 });
    ImGui::SetNextWindowSize({ width, height });
    ImGui::PushStyleColor(ImGuiCol_WindowBg, ImVec4(transition_backdrop_rgba[0], transition_backdrop_rgba[1],
                                                 transition_backdrop_rgba[2], transition_backdrop_rgba[3]));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
    constexpr ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove
        | ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoNav
        | ImGuiWindowFlags_NoBringToFrontOnFocus;
    ImGui::Begin(std::string(world_transition_backdrop_id).c_str(), nullptr, flags);
    ImGui::End();
    ImGui::PopStyleVar(2);
    ImGui::PopStyleColor();
}

} // namespace

void draw_world_transition_overlay(ImGuiContext* ui, float width, float height, const TransitionOverlayTexts& texts,
    std::optional<float> progress, std::optional<std::string_view> error_text)
{
    ImGui::SetCurrentContext(ui);
    draw_backdrop(width, height);
    // The card waits for the client's families; the backdrop alone covers the
    // frame that installs them.
    if (!ensure_ui_fonts())
        return;
    // end_ui_area runs whether or not the area opened. The font check returns before either call,
    // so the pair stays matched.
    if (begin_ui_area(world_transition_area_id, { 0.5f, 0.5f }, { 0, 0 }))
        show_world_transition_card({ texts.title, texts.status, error_text, progress });
    end_ui_area();
}

TransitionOverlayFacts character_world_transition_facts(const PlayState& play)
{
    CharacterPlayState const& ground = play.character_play;
    TransitionOverlayFacts facts;
    facts.world_exit_under_way = play.frame.leaving_character_world;
    if (CharacterPredictor const* active = active_predictor(ground)) {
        facts.current_world_name = active->info.display;
        facts.current_world_is_surface = std::holds_alternative<net::character_world_key::Surface>(active->visit.key);
    }
    // A pending slot without an entry leaves both the loading name and the progress empty.
    auto const* pending = std::get_if<character_world_slot::Pending>(&ground.world_slot);
    if (pending && pending->entry) {
        PendingWorldEntry const& entry = *pending->entry;
        facts.loading_world_name = entry.info.display;
        // Two halves: the collision world built, the render scene installed.
        bool const collision_ready = ground.loaded_collision && ground.loaded_collision->visit == entry.visit;
        bool const scene_ready
            = ground.services.scene_content_hash && ground.services.scene_content_hash(entry.scene).has_value();
        // Neither half ready gives 0, one gives 0.5, both give 1. An unbound scene_content_hash
        // counts as not ready.
        facts.loading_progress = 0.5f * float(collision_ready) + 0.5f * float(scene_ready);
    }
    return facts;
}

TransitionOverlayFacts world_transition_facts(const PlayState& play)
{
    if (play.flight_view.transition_facts)
        return play.flight_view.transition_facts(play);
    return {};
}

void show_world_transition(PlayState& play, const engine::FrameContext& frame, engine::DrawList&, PlayInstant)
{
    // Cleared before the UI check, so the wish is dropped even in a frame without a UI.
    frame.input.capture_wish = false;
    if (!frame.ui)
        return;
    TransitionOverlayFacts const facts = world_transition_facts(play);
    // The UI works in the window's logical size; the surface may be larger.
    ImGui::SetCurrentContext(frame.ui);
    ImVec2 const size = ImGui::GetIO().DisplaySize;
    std::optional<std::string_view> error;
    // The error is a view of the notice's text, so the notice must stay unchanged until the card
    // is drawn.
    if (play.character_play.notice)
        error = *play.character_play.notice;
    draw_world_transition_overlay(frame.ui, size.x, size.y,
        world_transition_texts(play.world_transition, facts, play.game.zone), facts.loading_progress, error);
}

} // namespace tervanix::client::play
