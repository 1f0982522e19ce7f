#pragma once
// The on-foot HUD: while the pilot walks in a station, a hangar or at a
// landing site, the LOCATION card with the interaction prompt, the station
// objective panel, a label over every service point on screen and the ERROR
// card. The model is pure (texts, offsets, labels); the cards are drawn
// through callees that the HUD layer binds to its utility cards, so that
// their styles stay in one place (unbound, a card is left out).
//
//     show_foot_hud(play, { ui, width_px, height_px }, callees);

#include "client/play/play_state.h"
#include "net/character_world.h"

#include <glm/vec2.hpp>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct ImGuiContext;

namespace tervanix::client::play {

// What the character play tells the HUD about the world the pilot is in.
struct FootHudFacts {
    std::optional<std::string> world_name;
    bool on_surface = false; // a planetary landing site
    bool own_character_exists = false;
    std::optional<net::WorldVisit> visit;
    std::optional<size_t> party_members; // none without a party
    bool party_invite_pending = false;
    bool window_blocks_interaction = false; // an on-foot window holds the pointer
    std::optional<std::string> character_error;
};

// The facts of the world the pilot walks in, the party and the invite.
FootHudFacts character_world_facts(const PlayState& play);

struct LocationTexts {
    std::string title;
    std::optional<std::string> subtitle;
    std::optional<std::string> prompt;
    bool operator==(const LocationTexts&) const = default;
};
LocationTexts location_texts(const FootHudFacts& facts, std::optional<std::string> prompt);

// The LOCATION card's top edge, points.
inline constexpr float location_card_top = 12;

// The LOCATION card's left edge, points: it moves right of the party HUD.
float location_card_offset(const FootHudFacts& facts);

// The LOCATION card's height, points: a surface line and a prompt each add
// a row.
float location_card_height(bool surface_line, bool prompt);

// The objective panel's top-left corner once the LOCATION card drawn with
// `texts` is in place: in the card's column the panel keeps below the card,
// which grows while a service's prompt shows.
glm::vec2 objective_panel_below_location(glm::vec2 position, const FootHudFacts& facts, const LocationTexts& texts);

// Where the objective panel's top-left corner sits, points. `party_hud_bottom`
// is the bottom edge the party HUD last drew at, when known.
glm::vec2 objective_panel_position(const FootHudFacts& facts, float screen_width, std::optional<float> party_hud_bottom);

// "CARGO", "SHIP PAD" and the other labels over service points.
std::string_view service_label(net::CharacterService service);
// One card per service point: "character_service_label" and the point's id.
std::string service_label_id(uint64_t point_id);

// A service point on screen.
struct ServicePoint {
    uint64_t id = 0;
    glm::vec2 position { 0, 0 }; // pixels
    net::CharacterService service = net::CharacterService::Cargo;
    bool in_range = false;
};

// The pilot's figure on screen, pixels: from above its head to its feet.
struct PilotFigure {
    glm::vec2 min { 0, 0 };
    glm::vec2 max { 0, 0 };
};
// Whether a service label anchored at `anchor` (points, the card's bottom
// centre) lies over the pilot's figure (points).
bool service_label_covers_pilot(glm::vec2 anchor, const PilotFigure& pilot);
// How opaque a service label over the pilot is drawn, so the pilot shows
// through it.
inline constexpr float covering_label_alpha = 0.3f;

struct FootHudCallees {
    std::function<FootHudFacts(const PlayState&)> facts;
    std::function<std::optional<std::string>(const PlayState&)> interaction_prompt_text;
    std::function<std::vector<ServicePoint>(const PlayState&, uint32_t width_px, uint32_t height_px)>
        collect_world_interactables;
    // The cards, from the HUD layer; `offset` is the card's left edge, points.
    std::function<void(ImGuiContext*, float offset, const LocationTexts&)> show_character_location;
    // The bottom edge the party HUD last drew at, points, when it did.
    std::function<std::optional<float>(ImGuiContext*)> party_hud_bottom;
    // Returns whether the panel was clicked.
    std::function<bool(PlayState&, ImGuiContext*, glm::vec2 position, bool interactive)> show_ground_station_objective;
    std::function<void(PlayState&)> try_start_interaction;
    // `opacity` in [0, 1]: a label over the pilot is drawn see-through.
    std::function<void(ImGuiContext*, const std::string& id, std::string_view label, glm::vec2 position, bool in_range,
        float opacity)>
        show_range_card;
    std::function<void(ImGuiContext*, const std::string& text)> show_character_error;
    // The own character's figure, pixels; none while it has no state or
    // does not project.
    std::function<std::optional<PilotFigure>(const PlayState&, uint32_t width_px, uint32_t height_px)> pilot_figure;
};
FootHudCallees default_foot_hud_callees();

struct FootHudFrame {
    ImGuiContext* ui = nullptr;
    uint32_t width_px = 0;
    uint32_t height_px = 0;
};

void show_foot_hud(PlayState& play, const FootHudFrame& frame, const FootHudCallees& callees);

} // namespace tervanix::client::play
