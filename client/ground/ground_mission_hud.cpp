/*
 * Draws two panels of the ground HUD, the station objective and the combat card, from small models
 * worked out first. objective_panel_model and combat_panel_model turn game state into text,
 * progress and button state without touching ImGui; the show functions set the context, then draw
 * the model inside show_hud_panel. Whether a model has a button also decides whether its panel
 * takes the pointer. A click leaves by the objective's return value or the combat card's callback,
 * and GroundVisuals keeps the mark that a return was already asked for.
 */
#include "client/ground/ground_mission_hud.h"

#include "character/ground_weapon_stats.h"
#include "client/ui/ui_fonts.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>

namespace tervanix::client {

namespace {

constexpr uint64_t override_bar_ticks = 90;
constexpr float hud_padding = 10;

uint32_t accent_of(net::GroundObjectivePhase phase)
{
    switch (phase) {
    case net::GroundObjectivePhase::RelayOnline: return 0x70E0CE;
    case net::GroundObjectivePhase::CommanderActive: return 0xFFB06C;
    case net::GroundObjectivePhase::Cleared: return 0x8ADC97;
    }
    return 0x70E0CE;
}

ImVec4 mission_colour_of(uint32_t rgb)
{
    // The shift binds tighter than the mask: 0xFFB06C splits into 255, 176 and 108, or about 1,
    // 0.69 and 0.42.
    return ImVec4(float(rgb >> 16 & 0xFF) / 255, float(rgb >> 8 & 0xFF) / 255, float(rgb & 0xFF) / 255, 1);
}

void hud_text(const HudLine& line, std::optional<uint32_t> colour = std::nullopt)
{
    std::string_view const family = line.style == HudTextStyle::Strong ? body_strong_family
        : line.style == HudTextStyle::Small                             ? body_medium_family
                                                                        : body_family;
    float const size = line.style == HudTextStyle::Small ? 11.0f : line.style == HudTextStyle::Strong ? 15.0f : 13.0f;
    ImGui::PushFont(ui_font(family, size));
    if (colour)
        ImGui::PushStyleColor(ImGuiCol_Text, mission_colour_of(*colour));
    ImGui::TextUnformatted(line.text.data(), line.text.data() + line.text.size());
    if (colour)
        ImGui::PopStyleColor();
    ImGui::PopFont();
}

// The HUD panel frame around what `content` draws, in a fixed area. A panel
// without a button lets the pointer through: a pilot aiming past the health
// card or the objective still fires at what is behind it.
template<typename Content>
void show_hud_panel(const char* id, ImVec2 position, ImVec2 pivot, bool has_button, Content&& content)
{
    ImGui::SetNextWindowPos(position, ImGuiCond_Always, pivot);
    ImGui::PushStyleColor(ImGuiCol_WindowBg, ImVec4(12 / 255.0f, 18 / 255.0f, 20 / 255.0f, 230 / 255.0f));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, { hud_padding, hud_padding });
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 3);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0);
    if (ImGui::Begin(id, nullptr,
            ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings
                | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoNav
                | (has_button ? ImGuiWindowFlags_None : ImGuiWindowFlags_NoInputs)))
        content();
    // ImGui wants End after every Begin, whatever Begin returned, so it stands outside the if. The
    // pops below must match the three style variables and the one colour pushed above.
    ImGui::End();
    ImGui::PopStyleVar(3);
    ImGui::PopStyleColor();
}

} // namespace

std::optional<ObjectivePanelModel> objective_panel_model(const GroundObjectiveState& objective,
    const character::CharacterState& character, net::NetId pilot, bool allow_override, std::chrono::steady_clock::time_point now)
{
    if (!objective.relay_position || !objective.status)
        return std::nullopt;
    net::GroundObjectiveStatus const& status = *objective.status;
    ObjectivePanelModel model;
    model.accent = accent_of(status.phase);
    using P = net::GroundObjectivePhase;
    if (status.phase == P::CommanderActive) {
        model.lines = { { "Defeat the commander", HudTextStyle::Strong }, { "Command bay breached", HudTextStyle::Plain } };
        return model;
    }
    if (status.phase == P::Cleared) {
        model.lines = { { "Extract to a friendly station", HudTextStyle::Strong },
            { "Commander defeated", HudTextStyle::Plain }, { "Loose parts remain unsecured.", HudTextStyle::Small } };
        return model;
    }
    // The order of these tests matters: the button further down is reached only once no guards are
    // left and nobody is channelling the override.
    if (status.guards_remaining != 0) {
        model.lines = { { "Eliminate the relay guards", HudTextStyle::Strong },
            { std::to_string(status.guards_remaining) + " guards remaining", HudTextStyle::Plain } };
        return model;
    }
    if (status.activator) {
        bool const own = *status.activator == pilot;
        model.lines = { { own ? "Disabling relay" : "Relay override in progress", HudTextStyle::Strong } };
        float value = 0;
        if (status.channel_end_tick) {
            // The comparison keeps the unsigned subtraction from wrapping once the end tick has
            // passed. With the end at tick 190 and the character at 145, 45 of 90 ticks remain and
            // the bar stands at 0.5; from tick 190 on it is full and the confirming line appears.
            // Without an end tick the bar stays at 0.
            uint64_t const remaining = *status.channel_end_tick > character.tick ? *status.channel_end_tick - character.tick : 0;
            value = 1 - std::min(float(remaining) / float(override_bar_ticks), 1.0f);
        }
        model.progress = value;
        model.confirming = value >= 1;
        if (model.confirming)
            model.after = { { "Confirming shutdown...", HudTextStyle::Small } };
        return model;
    }
    model.lines = { { "Disable the relay", HudTextStyle::Strong } };
    auto const& relay = *objective.relay_position;
    double const d = std::hypot(character.position.x - relay.x, character.position.y - relay.y, character.position.z - relay.z);
    // button_enabled has three states: empty out of reach, where the distance is shown instead,
    // false for a greyed button, and true for one that can be pressed. Its presence alone makes
    // the panel take the pointer.
    if (d <= RELAY_BUTTON_REACH)
        model.button_enabled = allow_override && interaction_in_reach(objective, character, now);
    else
        model.lines.push_back({ "Relay console  " + std::to_string(std::llround(d)) + " m", HudTextStyle::Plain });
    return model;
}

float objective_panel_width(float screen_right, float left)
{
    float const room = screen_right - left - 32;
    // With a screen 1280 wide and left at 12 the room is 1236, cut to 262. The finite test is
    // needed because clamp passes a NaN through.
    return std::isfinite(room) ? std::clamp(room, 100.0f, 262.0f) : 100.0f;
}

bool show_ground_station_objective(const GroundObjectiveState& objective, ImGuiContext* ui, float left, float top,
    const character::CharacterState& character, net::NetId pilot, bool allow_override, std::chrono::steady_clock::time_point now)
{
    auto const model = objective_panel_model(objective, character, pilot, allow_override, now);
    if (!model)
        return false;
    // GetIO reads the current context, so this has to come before it.
    ImGui::SetCurrentContext(ui);
    float const width = objective_panel_width(ImGui::GetIO().DisplaySize.x, left);
    bool clicked = false;
    show_hud_panel("ground_station_objective", { left, top }, { 0, 0 }, model->button_enabled.has_value(), [&] {
        ImGui::Dummy({ width, 0 });
        hud_text({ "STATION ASSAULT", HudTextStyle::Small }, model->accent);
        ImGui::Dummy({ 0, 4 });
        for (const HudLine& line : model->lines)
            hud_text(line);
        if (model->progress) {
            ImGui::PushStyleColor(ImGuiCol_PlotHistogram, mission_colour_of(model->accent));
            ImGui::ProgressBar(*model->progress, { width, 6 }, "");
            ImGui::PopStyleColor();
        }
        if (model->button_enabled) {
            ImGui::BeginDisabled(!*model->button_enabled);
            // A disabled button never reports a press, so clicked turns true only for an enabled
            // one.
            clicked = ImGui::Button("Disable Relay", { width, 0 });
            ImGui::EndDisabled();
        }
        for (const HudLine& line : model->after)
            hud_text(line);
    });
    return clicked;
}

uint64_t return_countdown_seconds(const character::CharacterState& character)
{
    uint64_t const elapsed = character.tick > character.combat.damage_tick ? character.tick - character.combat.damage_tick : 0;
    uint64_t const left = elapsed >= RETURN_WAIT_TICKS ? 0 : RETURN_WAIT_TICKS - elapsed;
    // Rounds up to whole seconds at 30 ticks each: 31 ticks left show 2, while 30 and 1 both show
    // 1, so 0 appears only when the wait is over.
    return (left + 29) / 30;
}

std::string return_button_label(uint64_t seconds)
{
    return seconds > 0 ? "Return to Boarding (" + std::to_string(seconds) + ")" : "Return to Boarding";
}

CombatPanelModel combat_panel_model(const character::CharacterState& character, bool in_boarding_zone, bool return_requested)
{
    auto const& c = character.combat.counters;
    CombatPanelModel model;
    model.health = std::to_string(c[0]) + " HP";
    model.magazine = std::to_string(c[1]) + " / "
        + std::to_string(character::ground_weapon_stats(character.weapon_profile).magazine_capacity);
    model.reserve = "Reserve " + std::to_string(c[2]);
    model.boarding_zone = in_boarding_zone;
    // Only a pilot with no health left gets the label, and the label's presence is what makes the
    // button appear. It can be pressed once the countdown is at 0 and no return was asked for yet.
    if (c[0] == 0) {
        uint64_t const seconds = return_countdown_seconds(character);
        model.return_label = return_button_label(seconds);
        model.return_enabled = seconds == 0 && !return_requested;
    }
    return model;
}

void show_ground_combat_hud(GroundVisuals& visuals, ImGuiContext* ui, const character::CharacterState& own,
    const net::WorldVisit& visit, const std::function<void(const net::WorldVisit&)>& send_return, bool in_boarding_zone)
{
    // Cleared before the model is built, so that the next time health runs out the button is not
    // still held back by the earlier request.
    if (own.combat.counters[0] != 0)
        visuals.return_requested = false;
    CombatPanelModel const model = combat_panel_model(own, in_boarding_zone, visuals.return_requested);
    ImGui::SetCurrentContext(ui);
    ImGuiIO const& io = ImGui::GetIO();
    // The pivot puts the panel's bottom centre on this point, 640, 692 on a 1280 by 720 screen, so
    // the panel grows upwards as lines are added.
    show_hud_panel("ground_combat_hud", { io.DisplaySize.x / 2, io.DisplaySize.y - 28 }, { 0.5f, 1.0f },
        model.return_label.has_value(), [&] {
        hud_text({ model.health, HudTextStyle::Strong }, 0x69D79E);
        ImGui::Separator();
        hud_text({ model.magazine, HudTextStyle::Plain });
        hud_text({ model.reserve, HudTextStyle::Small });
        if (model.boarding_zone)
            hud_text({ "BOARDING ZONE", HudTextStyle::Small }, 0x5AC4E1);
        if (model.return_label) {
            ImGui::BeginDisabled(!model.return_enabled);
            if (ImGui::Button(model.return_label->c_str()) && model.return_enabled) {
                if (send_return)
                    send_return(visit);
                // The model was built before the press, so this takes effect in the next frame:
                // the button is then disabled, and stays so until health has been other than 0.
                visuals.return_requested = true;
                visuals.return_hold = RETURN_HOLD_SECONDS;
            }
            ImGui::EndDisabled();
        }
    });
}

} // namespace tervanix::client
