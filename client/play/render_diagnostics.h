#pragma once
// The render diagnostics panel of the flight view (F3): four sliders over
// the render tuning values and the counters a developer reads while tuning
// the picture, the fixed-step sender and the own-ship prediction.
//
//   auto facts = render_diagnostics_facts(play, frame.render_stats, width, height);
//   show_render_diagnostics(ui, play.tuning, facts);   // inside the panel's window

#include "client/play/play_state.h"
#include "engine/frame.h"
#include "engine/render.h"

#include <array>
#include <string>
#include <vector>

struct ImGuiContext;

namespace tervanix::client::play {

// NPC ships in the game state, by faction and by role.
struct NpcCounts {
    uint32_t total = 0;
    std::array<uint32_t, 3> by_faction {}; // civilian, crown, vigil
    std::array<uint32_t, 4> by_role {};    // miner, hauler, pirate, police
};
NpcCounts count_npcs(const GameState& game);

struct RenderDiagnosticsFacts {
    engine::RenderStats stats;
    uint64_t input_tick = 0;
    uint64_t server_tick = 0;
    uint64_t speedups = 0;
    uint64_t skips = 0;
    struct Prediction {
        glm::dvec2 position { 0, 0 };
        double heading = 0;
        uint32_t hard_corrections = 0;
    };
    std::optional<Prediction> predictor;
    std::optional<LastDrawnShip> drawn;
    NpcCounts npcs;
    engine::OrbitCamera camera;
    double eye_z = 0;
    bool free_camera = false;
    uint32_t width = 0;
    uint32_t height = 0;
};
RenderDiagnosticsFacts render_diagnostics_facts(const PlayState& play, const engine::RenderStats& stats,
    uint32_t width, uint32_t height);

// The panel's text lines in order; the separator comes before the NPC lines
// (the last three).
std::vector<std::string> render_diagnostics_lines(const RenderDiagnosticsFacts& facts);

// The panel's content: the sliders edit `tuning` in place.
void show_render_diagnostics(ImGuiContext* ui, RenderTuning& tuning, const RenderDiagnosticsFacts& facts);

// The panel as a step of the in-world frame: a 460-wide window while the
// debug overlay is on.
void show_render_diagnostics_panel(PlayState& play, const engine::FrameContext& frame, engine::DrawList& draw,
    PlayInstant now);

} // namespace tervanix::client::play
