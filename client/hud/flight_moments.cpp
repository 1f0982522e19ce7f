/*
 * Computes and draws the jump flash, the destroyed card and the debug window. The flash and the
 * recovery countdown are derived anew from a stored instant and the caller's `now`, so there is no
 * timer to advance. Small functions work out values and texts, and the show functions put them on
 * screen. Those that use ImGui expect the caller to have made the right context current, while the
 * flash is painted through a HudCanvas. paint_jump_flash also writes to its caller's state: it
 * resets the start instant when the flash is over.
 */
#include "client/hud/flight_moments.h"

#include "client/hud/hud_text.h"
#include "client/hud/panel_styles.h"
#include "client/ui/panel_widgets.h"
#include "client/ui/ui_fonts.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <fmt/format.h>

namespace tervanix::client::hud {

std::optional<uint8_t> jump_flash_alpha(double t)
{
    // The negated comparison sends a NaN time down this path too.
    if (!(t < jump_flash_seconds))
        return std::nullopt;
    // At t = 0.15 this is (1 - 0.25) * 255 = 191.25, stored as 191. A negative t, from a start
    // later than `now`, is clamped to the full 255.
    double const a = std::clamp(1.0 - t / jump_flash_seconds, 0.0, 1.0) * 255.0;
    return static_cast<uint8_t>(std::clamp(a, 0.0, 255.0));
}

void paint_jump_flash(HudCanvas& canvas, HudRect screen, std::optional<play::PlayInstant>& flash_start,
    play::PlayInstant now)
{
    if (!flash_start)
        return;
    double const t = std::chrono::duration<double>(now - *flash_start).count();
    auto const a = jump_flash_alpha(t);
    if (!a) {
        // With the instant gone, later frames leave at the first check.
        flash_start.reset();
        return;
    }
    HudPainter p(canvas, { HudLayerOrder::Foreground, "jump_flash" });
    // Equal values in all four channels are white in premultiplied form, so 191 covers the world
    // with white at about 75 percent.
    p.fill_rect(screen, 0, { *a, *a, *a, *a });
}

std::optional<std::string> killer_name(const DeathState& death)
{
    if (!death.killer)
        return std::nullopt;
    if (auto const* player = std::get_if<net::actor_identity::Player>(&*death.killer))
        return player->name;
    // std::get throws on a different alternative, so this relies on a killer being either a player
    // or an NPC.
    return std::get<net::actor_identity::Npc>(*death.killer).value.callsign;
}

double remaining_recovery(uint32_t respawn_ticks, std::optional<play::PlayInstant> destroyed_at,
    play::PlayInstant now)
{
    double const elapsed = destroyed_at ? std::chrono::duration<double>(now - *destroyed_at).count() : 0.0;
    // Ticks run at 30 a second: 150 ticks are 5 s, and 2 s after the destruction 3 s remain.
    return std::max(0.0, respawn_ticks * (1.0 / 30.0) - elapsed);
}

std::optional<DestroyedCard> destroyed_card(const play::PlayState& play, play::PlayInstant now)
{
    if (!play.game.death)
        return std::nullopt;
    DestroyedCard card;
    card.message = fmt::format("Destroyed by {}. Recovery systems are responding.",
        killer_name(*play.game.death).value_or("the void"));
    card.remaining_s = remaining_recovery(play.game.respawn_ticks, play.destroyed_at, now);
    return card;
}

std::string respawn_line(double remaining_s)
{
    return "Respawning in " + fixed_text(remaining_s, 0) + " seconds";
}

void show_destroyed_card(const DestroyedCard& card)
{
    // The modal panel's backdrop covers the screen and takes every click and
    // drag, so nothing under the card reaches the world while it shows.
    constexpr float card_margin = 24;
    // The panel is wider than the text by a margin on each side: 400 + 2 * 24 = 448.
    if (begin_modal_panel(card.id, card.width + 2 * card_margin, 0, from_premultiplied(2, 3, 5, 140), nullptr)) {
        PanelStyleScope styled;
        // Wraps the text at the card's width from the cursor; the pop below has to match this
        // push.
        ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + card.width);
        show_panel_title_block(card.kicker, card.title, card.message);
        show_accent_frame(AccentKind::Orange, respawn_line(card.remaining_s));
        ImGui::PopTextWrapPos();
    }
    // Stands outside the condition, so it runs even when begin_modal_panel returned false.
    end_modal_panel();
}

NpcCounts count_npc_ships(const GameState& game)
{
    NpcCounts counts;
    for (auto const& [id, record] : game.entities) {
        auto const* ship = std::get_if<net::entity_static::Ship>(&record.static_data);
        // Drones, scenery, wrecks and player ships end up with a null `npc` and are not counted.
        auto const* npc = ship ? std::get_if<net::actor_identity::Npc>(&ship->actor) : nullptr;
        if (!npc)
            continue;
        ++counts.npc;
        // Each NPC adds one to a faction counter and one to a role counter, so each group sums to
        // `npc`. Faction 1 with role 3 raises crown and police.
        switch (static_cast<uint8_t>(npc->value.faction)) {
        case 1:
            ++counts.crown;
            break;
        case 2:
            ++counts.vigil;
            break;
        default: // 0, and the value 3, count as civilian
            ++counts.civilian;
            break;
        }
        switch (static_cast<uint8_t>(npc->value.role)) {
        case 1:
            ++counts.hauler;
            break;
        case 2:
            ++counts.pirate;
            break;
        case 3:
            ++counts.police;
            break;
        default: // 0, and any value above 3, count as miners
            ++counts.miner;
            break;
        }
    }
    return counts;
}

void default_debug_body(const DebugValues& v)
{
    auto const line = [](const std::string& text) { ImGui::TextUnformatted(text.c_str()); };
    line(fmt::format("NPC {}  civilian {}  crown {}  vigil {}", v.counts.npc, v.counts.civilian, v.counts.crown,
        v.counts.vigil));
    line(fmt::format("miner {}  hauler {}  pirate {}  police {}", v.counts.miner, v.counts.hauler, v.counts.pirate,
        v.counts.police));
    line(fmt::format("input tick {}  server tick {}", v.input_tick, v.server_tick));
    if (v.own_position)
        line(fmt::format("own ship {} , {}  correction {} m", fixed_text(v.own_position->x, 1),
            fixed_text(v.own_position->y, 1), fixed_text(v.last_correction_m, 2)));
    line(fmt::format("extra steps {}  skipped {}", v.speedups, v.skips));
    line(fmt::format("exposure {}  bloom {}  flares {}  gas {}", fixed_text(v.tuning.exposure, 2),
        fixed_text(v.tuning.bloom_strength, 2), fixed_text(v.tuning.flare_intensity, 2),
        fixed_text(v.tuning.gas_cloud_brightness, 2)));
    line(fmt::format("camera {} , {} , {}", fixed_text(v.camera_eye.x, 1), fixed_text(v.camera_eye.y, 1),
        fixed_text(v.camera_eye.z, 1)));
    line(fmt::format("surface {} x {}", v.surface_width, v.surface_height));
    line(fmt::format("draws {}  instances {}  skinned {}  culled {}  shadows {}  planets {}", v.draw_calls,
        v.instances, v.skinned, v.culled, v.shadow_draws, v.planets));
}

void show_debug_window(const DebugValues& values, const DebugBody& body)
{
    ImGuiIO const& io = ImGui::GetIO();
    // The pivot (1, 0) pins the window's top-right corner: on a display 1920 wide it sits at
    // (1908, 12). ImGuiCond_Always sets it again each frame, so dragging has no lasting effect.
    ImGui::SetNextWindowPos({ io.DisplaySize.x - 12, 12 }, ImGuiCond_Always, { 1, 0 });
    // Begin returns false for a collapsed or fully clipped window, which skips the body; End has
    // to follow in both cases.
    if (ImGui::Begin("Debug"))
        (body ? body : DebugBody(default_debug_body))(values);
    ImGui::End();
}

} // namespace tervanix::client::hud
