#include "client/play/foot_hud.h"

#include "client/ground/ground_interactions.h"
#include "client/ground/ground_mission_hud.h"
#include "client/ui/ui_fonts.h"

#include <imgui.h>

#include <algorithm>

namespace tervanix::client::play {

namespace {

constexpr float margin = 12;               // points from the screen's edge
constexpr float location_beside_party = 272;
constexpr float objective_top = 92;
constexpr float wide_screen = 504;         // points: room for the party HUD and the panel side by side
constexpr float party_hud_base = 48;       // estimated party HUD height without members
constexpr float party_member_height = 48;
constexpr float party_invite_height = 100;

constexpr ImU32 card_fill = IM_COL32(10, 14, 22, 214);
constexpr ImU32 card_edge = IM_COL32(80, 110, 140, 160);
constexpr ImU32 caption_colour = IM_COL32(120, 170, 210, 255);
constexpr ImU32 title_colour = IM_COL32(236, 240, 246, 255);
constexpr ImU32 detail_colour = IM_COL32(176, 188, 204, 255);
constexpr ImU32 prompt_colour = IM_COL32(255, 196, 90, 255);
constexpr ImU32 in_range_colour = IM_COL32(90, 215, 135, 255);
constexpr ImU32 approach_colour = IM_COL32(150, 162, 178, 255);
constexpr ImU32 error_colour = IM_COL32(240, 100, 80, 255);

constexpr ImGuiWindowFlags card_flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_AlwaysAutoResize
    | ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoFocusOnAppearing
    | ImGuiWindowFlags_NoNav | ImGuiWindowFlags_NoInputs;

void coloured_text(std::string_view family, float size, ImU32 colour, std::string_view text)
{
    ImGui::PushFont(ui_font(family, size));
    ImGui::PushStyleColor(ImGuiCol_Text, colour);
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    ImGui::PopStyleColor();
    ImGui::PopFont();
}

// A small translucent card at `position`, `pivot` its anchor (0..1 each way).
bool begin_card(const std::string& id, glm::vec2 position, glm::vec2 pivot)
{
    ImGui::SetNextWindowPos({ position.x, position.y }, ImGuiCond_Always, { pivot.x, pivot.y });
    ImGui::PushStyleColor(ImGuiCol_WindowBg, card_fill);
    ImGui::PushStyleColor(ImGuiCol_Border, card_edge);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, { 12, 9 });
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 4);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 1);
    return ImGui::Begin(id.c_str(), nullptr, card_flags);
}

void end_card()
{
    ImGui::End();
    ImGui::PopStyleVar(3);
    ImGui::PopStyleColor(2);
}

void send_relay_request(const CharacterPlayState& ground, const net::WorldVisit& visit)
{
    if (ground.services.send)
        ground.services.send(net::character_client_reliable::ActivateRelay { { visit } });
}

FootHudFacts character_world_facts(const PlayState& play)
{
    CharacterPlayState const& ground = play.character_play;
    FootHudFacts facts;
    facts.on_surface = play.game.character_world
        && std::holds_alternative<net::character_world_key::Surface>(*play.game.character_world);
    if (CharacterPredictor const* predictor = active_predictor(ground)) {
        facts.world_name = predictor->info.display;
        facts.visit = predictor->visit;
        facts.own_character_exists = predictor->state.has_value();
    }
    facts.window_blocks_interaction = ground.service_panel_open;
    facts.character_error = ground.notice;
    return facts;
}

std::optional<std::string> prompt_text(const PlayState& play)
{
    auto prompt = interaction_prompt(play.character_play);
    return prompt ? std::optional(std::move(prompt->text)) : std::nullopt;
}

std::vector<ServicePoint> service_points(const PlayState& play, uint32_t width, uint32_t height)
{
    CharacterPlayState const& ground = play.character_play;
    std::vector<ServicePoint> points;
    engine::Camera const camera = engine::default_camera_looking_at(ground.camera.view);
    for (const ActorLabel& label : collect_world_interactables(ground, camera, width, height))
        points.push_back({ label.id, label.screen, static_cast<net::CharacterService>(label.tag), label.highlighted });
    return points;
}

bool station_objective(PlayState& play, ImGuiContext* ui, glm::vec2 position, bool interactive)
{
    CharacterPlayState const& ground = play.character_play;
    CharacterPredictor const* predictor = active_predictor(ground);
    if (!predictor || !predictor->state)
        return false;
    return show_ground_station_objective(ground.objective, ui, position.x, position.y, *predictor->state,
        predictor->controlled_net_id, interactive, GroundClock::now());
}

void start_relay_override(PlayState& play)
{
    CharacterPlayState& ground = play.character_play;
    CharacterPredictor const* predictor = active_predictor(ground);
    if (!predictor || !predictor->state)
        return;
    try_start_interaction(ground.objective, predictor->visit, *predictor->state, GroundClock::now(),
        [&ground](const net::WorldVisit& visit) { send_relay_request(ground, visit); });
}

} // namespace

LocationTexts location_texts(const FootHudFacts& facts, std::optional<std::string> prompt)
{
    return {
        .title = facts.world_name.value_or("Character world"),
        .subtitle = facts.on_surface ? std::optional<std::string>("PLANETARY SURFACE") : std::nullopt,
        .prompt = std::move(prompt),
    };
}

float location_card_offset(const FootHudFacts& facts)
{
    return facts.party_members || facts.party_invite_pending ? location_beside_party : margin;
}

glm::vec2 objective_panel_position(const FootHudFacts& facts, float screen_width, std::optional<float> party_hud_bottom)
{
    if (!facts.party_members && !facts.party_invite_pending)
        return { margin, objective_top };
    if (screen_width >= wide_screen)
        return { location_beside_party, objective_top };
    float party_height = party_hud_base + party_member_height * float(facts.party_members.value_or(0));
    if (facts.party_invite_pending)
        party_height += party_invite_height;
    return { margin, margin + party_hud_bottom.value_or(party_height) };
}

std::string_view service_label(net::CharacterService service)
{
    using S = net::CharacterService;
    switch (service) {
    case S::Cargo: return "CARGO";
    case S::Market: return "MARKET";
    case S::ShipyardRepair: return "SHIPYARD + REPAIR";
    case S::PilotServices: return "PILOT SERVICES";
    case S::Technology: return "TECHNOLOGY";
    case S::Contracts: return "CONTRACTS";
    case S::HangarElevator: return "SHIP PAD";
    case S::Boarding: return "BOARD SHIP";
    case S::DockControl: return "DOCK CONTROL";
    case S::GroundWorkbench: return "WORKBENCH";
    case S::Jukebox: return "JUKEBOX";
    }
    return "SERVICE";
}

std::string service_label_id(uint64_t point_id)
{
    return "character_service_label" + std::to_string(point_id);
}

void draw_location_card(ImGuiContext* ui, float offset, const LocationTexts& texts)
{
    ImGui::SetCurrentContext(ui);
    if (begin_card("character_location", { offset, margin }, { 0, 0 })) {
        coloured_text(body_strong_family, 11, caption_colour, "LOCATION");
        coloured_text(display_family, 20, title_colour, texts.title);
        if (texts.subtitle)
            coloured_text(body_medium_family, 12, detail_colour, *texts.subtitle);
        if (texts.prompt)
            coloured_text(body_strong_family, 14, prompt_colour, *texts.prompt);
    }
    end_card();
}

void draw_range_card(ImGuiContext* ui, const std::string& id, std::string_view label, glm::vec2 position, bool in_range)
{
    ImGui::SetCurrentContext(ui);
    if (begin_card(id, position, { 0.5f, 1.0f })) {
        coloured_text(body_strong_family, 13, title_colour, label);
        coloured_text(body_medium_family, 11, in_range ? in_range_colour : approach_colour,
            in_range ? "IN RANGE" : "APPROACH");
    }
    end_card();
}

void draw_error_card(ImGuiContext* ui, const std::string& text)
{
    ImGui::SetCurrentContext(ui);
    ImGuiIO const& io = ImGui::GetIO();
    if (begin_card("character_error", { io.DisplaySize.x / 2, io.DisplaySize.y - 72 }, { 0.5f, 1.0f })) {
        coloured_text(body_strong_family, 11, error_colour, "ERROR");
        coloured_text(body_family, 14, title_colour, text);
    }
    end_card();
}

FootHudCallees default_foot_hud_callees()
{
    return {
        .facts = character_world_facts,
        .interaction_prompt_text = prompt_text,
        .collect_world_interactables = service_points,
        .show_character_location = draw_location_card,
        .party_hud_bottom = [](ImGuiContext*) -> std::optional<float> { return std::nullopt; },
        .show_ground_station_objective = station_objective,
        .try_start_interaction = start_relay_override,
        .show_range_card = draw_range_card,
        .show_character_error = draw_error_card,
    };
}

void show_foot_hud(PlayState& play, const FootHudFrame& frame, const FootHudCallees& callees)
{
    FootHudFacts const facts = callees.facts(play);
    callees.show_character_location(
        frame.ui, location_card_offset(facts), location_texts(facts, callees.interaction_prompt_text(play)));

    ImGui::SetCurrentContext(frame.ui);
    ImGuiIO const& io = ImGui::GetIO();
    float const scale = std::max(io.DisplayFramebufferScale.x, 0.1f);
    if (facts.own_character_exists) {
        glm::vec2 const position = objective_panel_position(facts, io.DisplaySize.x, callees.party_hud_bottom(frame.ui));
        bool const interactive = !play.menu.contract_log_open && !play.frame.inventory_open
            && !facts.window_blocks_interaction;
        if (callees.show_ground_station_objective(play, frame.ui, position, interactive))
            callees.try_start_interaction(play);
    }
    for (const ServicePoint& point : callees.collect_world_interactables(play, frame.width_px, frame.height_px))
        callees.show_range_card(frame.ui, service_label_id(point.id), service_label(point.service),
            point.position / scale, point.in_range);
    if (facts.character_error)
        callees.show_character_error(frame.ui, *facts.character_error);
}

} // namespace tervanix::client::play
