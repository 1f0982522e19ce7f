#pragma once
// What the station operations window's pages show, worked out apart from the
// drawing: which tabs exist, each row's texts, colours, enable flags and the
// reasons a button gives for being disabled. Every function is pure, so the
// rules are tested as tables; the drawing code only lays the results out.
//
//     for (const HangarRowModel& row : hangar_rows(view, state.pending)) ...

#include "client/ui/panel_palette.h"
#include "net/station_records.h"
#include "sim/game_data.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tervanix::client::station {

enum class StationTab : uint8_t;

// Capability bits of a station.
inline constexpr uint16_t drone_bay_capability = 2;
inline constexpr uint16_t cargo_capability = 4;
inline constexpr uint16_t market_capability = 8;
inline constexpr uint16_t shipyard_capability = 16;
inline constexpr uint16_t repair_capability = 32;

// Hangar always; Drone Bay and Cargo for a berth that is not a visitor's;
// Market and Shipyard by capability; Control for the owner's own berth.
std::vector<StationTab> available_station_tabs(const net::StationView& view);
// The selected tab when available, else Hangar.
StationTab available_tab_or_hangar(StationTab selected, const std::vector<StationTab>& available);

// The workspace's height for a screen `screen_height` points high.
float station_workspace_height(float screen_height);

// The x of the station window's centre, in points: the screen's centre, or
// left of it as far as it takes to leave 12 points before `clear_of_x` (the
// left edge of a HUD card at the right that the window's rows reach, such as
// the contract tracker), but never closer than 12 points to the left edge.
float station_window_centre_x(float screen_width, float window_width, std::optional<float> clear_of_x);

// danger below 0.35, accent below 0.75, success otherwise (and for NaN).
ImU32 integrity_colour(float hull_fraction);

// A number with `decimals` decimals, as the pages print them.
std::string fixed_text(double value, int decimals);
// "{} CR".
std::string credits_text(int64_t credits);

// The units of the first hold entry plus the first warehouse entry of `kind`.
double station_held_units(const net::StationView& view, std::string_view kind);

// ---- Hangar ----

struct HangarRowModel {
    net::ShipId id;
    bool active = false;
    std::string name;
    ImU32 name_colour = 0;
    std::string hull_display;
    std::string integrity;
    ImU32 integrity_colour = 0;
    std::string cargo; // "{used} / {capacity}"
    std::string undock_label;
    bool undock_enabled = false;
    std::optional<std::string> repair_label; // on the active ship's row at a repairing station
    bool repair_enabled = false;
};
std::vector<HangarRowModel> hangar_rows(const net::StationView& view, bool pending);
bool repair_enabled(const net::ShipSummary& ship, int64_t credits, bool pending);

// ---- Cargo ----

double hold_used(const net::ShipSummary& ship);
double free_hold_space(const net::ShipSummary& ship);
// The smaller of the stored units of `kind` and the free hold space, never below 0.
double loadable_units(const net::StationView& view, std::string_view kind);
bool unload_all_enabled(const net::ShipSummary& ship, bool pending);
bool unload_enabled(double units, bool pending);
bool load_enabled(double loadable, double quantity, bool pending);
// The upper end of a drag range taken from a server number: the number when
// it is finite and positive, the largest finite value for +inf, else 0.
double drag_upper_bound(double server_units);

// ---- Market ----

// held x bid rounded half away from zero, saturated to i64 (NaN gives 0).
int64_t liquidation_value(double held, int64_t bid);
// quantity x ask rounded up, saturated to i64 (NaN gives 0); none without a
// usable quantity (finite and above 0).
std::optional<int64_t> purchase_cost(double quantity, int64_t ask);
// A float turned into i64 with saturation; NaN gives 0.
int64_t saturating_i64(double value);

struct MarketRowModel {
    std::string display;
    double held = 0;
    std::string held_text;
    std::string sell_text;
    ImU32 sell_colour = 0;
    bool sell_enabled = false;
    std::string ask_text;
    ImU32 ask_colour = 0;
    std::optional<int64_t> purchase_cost;
    std::string buy_label;
    int64_t liquidation = 0; // added to the total
};
// `quantity` is the row's buy quantity at the start of the row.
MarketRowModel market_row(const net::StationView& view, const net::MarketRow& row, double quantity, bool pending);
// Whether the buy button is enabled with the quantity after this frame's drag.
bool buy_enabled(const MarketRowModel& row, double quantity, int64_t credits, bool pending);
// The sum of every row's liquidation value, saturating.
int64_t liquidation_total(const net::StationView& view);
// Some row has a bid for a resource the pilot holds.
bool sell_all_enabled(const net::StationView& view, bool pending);

// ---- Drone bay ----

struct DroneReady {
    float hull = 1;
    float shield = 1;
};
struct DroneBayRow {
    uint8_t slot = 0;
    std::string drone;
    std::optional<DroneReady> ready; // none: the slot is empty
};
std::vector<DroneBayRow> build_drone_bay_rows(const sim::GameData& data, const net::ShipSummary& ship);

struct CostLine {
    std::string text;
    ImU32 colour = 0;
};
struct DroneRowModel {
    std::string slot;
    std::string drone;
    std::string state;
    ImU32 state_colour = 0;
    std::optional<std::string> condition; // "HP ..%  SHIELD ..%" of a ready drone
    bool empty = false;
    bool known = false; // the drone definition was found
    std::optional<CostLine> credits;
    std::vector<CostLine> resources;
    bool rebuild_enabled = false;
    std::optional<std::string> rebuild_reason;
};
DroneRowModel drone_row(const sim::GameData& data, const net::StationView& view, const DroneBayRow& row, bool pending);
bool can_afford_build(const net::StationView& view, const sim::BuildCost& cost);

// ---- Shipyard ----

ImU32 marker_color_from_name(std::string_view name);
bool is_valid_ship_name(std::string_view name);

struct HullOfferModel {
    std::optional<std::string> prerequisite;
    std::vector<std::string> stats;
    CostLine price;
    std::vector<CostLine> recipe;
    bool recipe_met = true;
    bool build_enabled = false;
    std::optional<std::string> build_reason;
};
HullOfferModel hull_offer_model(const sim::GameData& data, const net::StationView& view, const net::HullOffer& offer,
    std::string_view ship_name, bool pending);

// ---- Charter ----

struct CharterCardModel {
    std::string held;  // "{} held"
    std::string price; // "{} cr"
    bool purchase_enabled = false;
    bool insufficient = false;
};
CharterCardModel charter_card_model(uint32_t count, int64_t price, int64_t credits, bool request_idle);

} // namespace tervanix::client::station
