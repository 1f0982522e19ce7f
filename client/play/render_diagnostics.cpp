/*
 * Collects the counters of the play state, the render stats and the NPC ships into one record of
 * facts, then turns that record into text lines. The panel step checks the overlay flag and opens
 * the window. The content function draws the sliders first and the lines below them. Facts are
 * copied by value, so formatting needs neither PlayState nor ImGui. Only the sliders write back,
 * straight into the tuning values they are given.
 */
#include "client/play/render_diagnostics.h"

#include <imgui.h>

#include <fmt/format.h>

namespace tervanix::client::play {

namespace {

constexpr float panel_width = 460;

} // namespace

NpcCounts count_npcs(const GameState& game)
{
    // Entities that are not ships, and ships whose actor is not an NPC, are passed over, so total
    // counts NPC ships alone.
    NpcCounts counts;
    for (auto const& [id, record] : game.entities) {
        auto const* ship = std::get_if<net::entity_static::Ship>(&record.static_data);
        if (!ship)
            continue;
        auto const* npc = std::get_if<net::actor_identity::Npc>(&ship->actor);
        if (!npc)
            continue;
        ++counts.total;
        // The index is clamped to the last slot, so an unlisted faction is counted there instead
        // of writing past the array: with three slots, value 5 gives min(5, 2) = 2. The slots
        // therefore still add up to total. Roles work the same way with four slots.
        ++counts.by_faction[std::min<size_t>(size_t(npc->value.faction), counts.by_faction.size() - 1)];
        ++counts.by_role[std::min<size_t>(size_t(npc->value.role), counts.by_role.size() - 1)];
    }
    return counts;
}

RenderDiagnosticsFacts render_diagnostics_facts(const PlayState& play, const engine::RenderStats& stats,
    uint32_t width, uint32_t height)
{
    RenderDiagnosticsFacts facts {
        .stats = stats,
        .input_tick = play.input_tick,
        .server_tick = play.game.server_tick,
        .speedups = play.speedups,
        .skips = play.skips,
        .drawn = play.last_drawn_ship,
        .npcs = count_npcs(play.game),
        .camera = play.orbit,
        .eye_z = engine::orbit_eye_position(play.orbit).z,
        .free_camera = play.free_camera,
        .width = width,
        .height = height,
    };
    // Without a predictor the optional stays empty and the position line is left out of the panel.
    if (play.predictor)
        facts.predictor = RenderDiagnosticsFacts::Prediction { play.predictor->pose.position,
            play.predictor->pose.heading, play.predictor->hard_corrections };
    return facts;
}

std::vector<std::string> render_diagnostics_lines(const RenderDiagnosticsFacts& f)
{
    std::vector<std::string> lines;
    lines.push_back(fmt::format("draws {}  instances {}  shields {}", f.stats.draw_calls, f.stats.instances,
        f.stats.shield_instances));
    lines.push_back(fmt::format("planets {}  bake faces {}  culled {}", f.stats.planets_drawn,
        f.stats.planet_faces_baked, f.stats.culled));
    lines.push_back(fmt::format("tick {}  server {}  speedups {}  skips {}", f.input_tick, f.server_tick, f.speedups,
        f.skips));
    if (f.predictor)
        lines.push_back(fmt::format("pos {:.1f} {:.1f}  heading {:.2f}  snaps {}", f.predictor->position.x,
            f.predictor->position.y, f.predictor->heading, f.predictor->hard_corrections));
    if (f.drawn)
        lines.push_back(fmt::format("drawn {:.1f} {:.1f} via {}", f.drawn->position.x, f.drawn->position.y,
            f.drawn->source));
    lines.push_back(fmt::format("NPC {} | faction civilian {}  crown {}  vigil {}", f.npcs.total,
        f.npcs.by_faction[0], f.npcs.by_faction[1], f.npcs.by_faction[2]));
    lines.push_back(fmt::format("role miner {}  hauler {}  pirate {}  police {}", f.npcs.by_role[0],
        f.npcs.by_role[1], f.npcs.by_role[2], f.npcs.by_role[3]));
    lines.push_back(fmt::format("camera target {:.1f} {:.1f}  distance {:.0f}  eye z {:.1f}  free {}  size {}x{}",
        f.camera.target_x, f.camera.target_y, f.camera.distance, f.eye_z, f.free_camera, f.width, f.height));
    return lines;
}

void show_render_diagnostics(ImGuiContext* ui, RenderTuning& tuning, const RenderDiagnosticsFacts& facts)
{
    ImGui::SetCurrentContext(ui);
    ImGui::SliderFloat("exposure", &tuning.exposure, 0.1f, 4.0f, "%.2f");
    ImGui::SliderFloat("bloom", &tuning.bloom_strength, 0.0f, 0.3f, "%.3f");
    ImGui::SliderFloat("flare", &tuning.flare_intensity, 0.0f, 4.0f, "%.2f");
    ImGui::SliderFloat("gas", &tuning.gas_cloud_brightness, 0.0f, 3.0f, "%.2f");
    auto const lines = render_diagnostics_lines(facts);
    // Counted from the end because the two optional lines change the total: with both there are
    // eight lines and the separator precedes index 5, with neither there are six and it precedes
    // index 3.
    size_t const npc_lines = 3;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i + npc_lines == lines.size())
            ImGui::Separator();
        ImGui::TextUnformatted(lines[i].c_str());
    }
}

void show_render_diagnostics_panel(PlayState& play, const engine::FrameContext& frame, engine::DrawList&, PlayInstant)
{
    if (!play.flight_view.debug_overlay || !frame.ui)
        return;
    ImGui::SetCurrentContext(frame.ui);
    // The width is set again each frame, and a height of 0 lets the window fit its lines.
    ImGui::SetNextWindowSize({ panel_width, 0 }, ImGuiCond_Always);
    ImGui::SetNextWindowPos({ 16, 16 }, ImGuiCond_FirstUseEver);
    if (ImGui::Begin("Render diagnostics", nullptr, ImGuiWindowFlags_NoCollapse))
        show_render_diagnostics(frame.ui, play.tuning,
            render_diagnostics_facts(play, frame.render_stats, frame.surface_size.width, frame.surface_size.height));
    // ImGui needs End after Begin even when Begin returns false for a collapsed or clipped window.
    ImGui::End();
}

} // namespace tervanix::client::play
