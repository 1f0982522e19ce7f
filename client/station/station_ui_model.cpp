/*
 * Derives the texts, colours and enable flags of the station pages from the station view, the game
 * data and what the pilot has entered. The row builders ask small rule helpers for amounts and
 * permissions and return plain structs, so nothing is remembered between calls. Selling and
 * building count the ship's cargo plus the warehouse as held, while loading looks at the warehouse
 * and the free hold space. A request that is still unanswered disables the action buttons, but the
 * texts and prices are filled in all the same.
 */
#include "client/station/station_ui_model.h"

#include "client/play/view_helpers.h"
#include "client/station/station_window_state.h"
#include "common/saturating.h"
#include "net/player_station_messages.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace tervanix::client::station {

namespace pp = panel_palette;

namespace {

// Held against required units allows this much for rounding.
constexpr double held_tolerance = 1e-9;

bool has_capability(const net::StationView& view, uint16_t bit) { return (view.capabilities.bits & bit) != 0; }

// The first match wins and later entries of the same kind are ignored; a kind that is not listed
// counts as 0.
double first_units(const std::vector<net::ResourceAmount>& list, std::string_view kind)
{
    for (auto const& [id, units] : list)
        if (id == kind)
            return units;
    return 0;
}

// The format takes the display name as a string, then held and required as doubles, in that order;
// snprintf cuts the line at 255 characters. hull_offer_model reads the colour back to decide
// whether a recipe is met, so it must be success exactly when the amount suffices.
CostLine resource_line(const sim::GameData& data, const net::StationView& view, std::string_view kind,
    double required, const char* format)
{
    double const held = station_held_units(view, kind);
    char text[256];
    std::snprintf(text, sizeof text, format, play::resource_display_name(data, kind).c_str(), held, required);
    // Held amounts are sums of doubles: 0.7 + 0.1 comes out slightly below 0.8, and the tolerance
    // still lets it meet a requirement of 0.8.
    return { text, required <= held + held_tolerance ? pp::success : pp::danger };
}

} // namespace

// Tabs are pushed in the order of the enum. With bits 12 (cargo 4 plus market 8) an owner gets
// Hangar, Cargo, Market and Control, while a visitor gets Hangar and Market.
std::vector<StationTab> available_station_tabs(const net::StationView& view)
{
    std::vector<StationTab> tabs { StationTab::Hangar };
    if (!view.visitor) {
        if (has_capability(view, drone_bay_capability))
            tabs.push_back(StationTab::DroneBay);
        if (has_capability(view, cargo_capability))
            tabs.push_back(StationTab::Cargo);
    }
    if (has_capability(view, market_capability))
        tabs.push_back(StationTab::Market);
    if (has_capability(view, shipyard_capability))
        tabs.push_back(StationTab::Shipyard);
    if (!view.visitor && view.owner)
        tabs.push_back(StationTab::Control);
    return tabs;
}

// The selection outlives undocking, so it can name a tab that this station does not offer.
StationTab available_tab_or_hangar(StationTab selected, const std::vector<StationTab>& available)
{
    return std::find(available.begin(), available.end(), selected) != available.end() ? selected : StationTab::Hangar;
}

float station_window_centre_x(float screen_width, float window_width, std::optional<float> clear_of_x)
{
    constexpr float margin = 12;
    float const centre = screen_width / 2;
    // The negated comparison is also true for NaN, so an unusable card position leaves the window
    // centred.
    if (!clear_of_x || !(centre + window_width / 2 > *clear_of_x - margin))
        return centre;
    // For a screen of 1280, a window of 900 and a card at 1000, the centred right edge would be
    // 1090, past 988. The centre moves to 988 - 450 = 538; the lower limit of 462 wins when the
    // space is too narrow, and the window then overlaps the card.
    return std::max(window_width / 2 + margin, *clear_of_x - margin - window_width / 2);
}

float station_workspace_height(float screen_height)
{
    // The result stays between 540 and 720: a screen of 900 gives 640, one of 1080 gives 720 and
    // one of 700 gives 540. The negated test below also sends NaN to 540.
    float const height = screen_height - 260.0f;
    if (!(height > 540.0f))
        return 540.0f;
    return std::min(height, 720.0f);
}

ImU32 integrity_colour(float hull_fraction)
{
    if (hull_fraction < 0.35f)
        return pp::danger;
    if (hull_fraction < 0.75f)
        return pp::accent;
    return pp::success;
}

std::string fixed_text(double value, int decimals)
{
    // A very large value is cut to 63 characters rather than written past the buffer.
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

std::string credits_text(int64_t credits) { return std::to_string(credits) + " CR"; }

double station_held_units(const net::StationView& view, std::string_view kind)
{
    return first_units(view.ship.cargo, kind) + first_units(view.warehouse, kind);
}

// ---- Hangar ----

bool repair_enabled(const net::ShipSummary& ship, int64_t credits, bool pending)
{
    // A cost equal to the credits is still affordable.
    return !pending && ship.hull_hp < 1.0f && ship.repair_cost <= credits;
}

std::vector<HangarRowModel> hangar_rows(const net::StationView& view, bool pending)
{
    std::vector<HangarRowModel> rows;
    rows.reserve(view.hangar.size());
    for (const net::ShipSummary& ship : view.hangar) {
        HangarRowModel row;
        row.id = ship.id;
        row.active = ship.id == view.ship.id;
        row.name = ship.name;
        row.name_colour = row.active ? pp::text_bright : pp::text_body;
        row.hull_display = ship.hull_display;
        // The text is rounded but the colour and the repair rule use the raw fraction: 0.346 reads
        // 35% yet is coloured danger, and 0.996 reads 100% yet can still be repaired.
        row.integrity = fixed_text(ship.hull_hp * 100.0f, 0) + "%";
        row.integrity_colour = integrity_colour(ship.hull_hp);
        row.cargo = fixed_text(hold_used(ship), 0) + " / " + fixed_text(ship.cargo_capacity, 0);
        row.undock_label = row.active ? "Undock" : "Board & undock";
        row.undock_enabled = !pending;
        // Other ships' rows keep an empty repair label, as does the active row at a station
        // without the repair capability.
        if (row.active && has_capability(view, repair_capability)) {
            row.repair_label = "Repair " + credits_text(ship.repair_cost);
            row.repair_enabled = repair_enabled(ship, view.credits, pending);
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

// ---- Cargo ----

double hold_used(const net::ShipSummary& ship)
{
    // Every entry is added, including repeated kinds, unlike first_units, which stops at the first
    // match.
    double used = 0;
    for (auto const& entry : ship.cargo)
        used += entry.second;
    return used;
}

double free_hold_space(const net::ShipSummary& ship)
{
    // An overfull hold, such as 120 units in a capacity of 100, has no free space rather than a
    // negative amount; NaN also ends up as 0.
    double const space = ship.cargo_capacity - hold_used(ship);
    return space > 0 ? space : 0;
}

double loadable_units(const net::StationView& view, std::string_view kind)
{
    // With 30 units stored and room for 12, 12 can be loaded. NaN fails the test below and gives
    // 0.
    double const loadable = std::min(first_units(view.warehouse, kind), free_hold_space(view.ship));
    return loadable > 0 ? loadable : 0;
}

bool unload_all_enabled(const net::ShipSummary& ship, bool pending) { return !pending && !ship.cargo.empty(); }

bool unload_enabled(double units, bool pending) { return !pending && units > 0; }

bool load_enabled(double loadable, double quantity, bool pending)
{
    // Infinity would pass the test for being above 0, so finiteness is checked separately.
    return !pending && loadable > 0 && std::isfinite(quantity) && quantity > 0;
}

double drag_upper_bound(double server_units)
{
    if (!(server_units > 0))
        return 0;
    return std::min(server_units, std::numeric_limits<double>::max());
}

// ---- Market ----

int64_t saturating_i64(double value)
{
    // NaN has to go first: it fails both range tests below and would reach the cast, which is
    // undefined for a value that does not fit.
    if (std::isnan(value))
        return 0;
    // 2^63 is the first double past the range.
    if (value >= 9223372036854775808.0)
        return std::numeric_limits<int64_t>::max();
    if (value <= -9223372036854775808.0)
        return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(value);
}

// 2.5 units at a bid of 3 make 7.5, which gives 8.
int64_t liquidation_value(double held, int64_t bid) { return saturating_i64(std::round(held * double(bid))); }

std::optional<int64_t> purchase_cost(double quantity, int64_t ask)
{
    if (!std::isfinite(quantity) || !(quantity > 0))
        return std::nullopt;
    // Rounding up keeps a fraction of a credit from being dropped: 0.01 units at an ask of 5 cost
    // 1.
    return saturating_i64(std::ceil(quantity * double(ask)));
}

MarketRowModel market_row(const net::StationView& view, const net::MarketRow& row, double quantity, bool pending)
{
    MarketRowModel model;
    model.display = row.display;
    model.held = station_held_units(view, row.kind);
    model.held_text = fixed_text(model.held, 1);
    // Without a bid the liquidation value stays 0 and selling stays disabled, whatever amount is
    // held.
    if (row.sell) {
        model.liquidation = liquidation_value(model.held, *row.sell);
        model.sell_text = credits_text(*row.sell);
        model.sell_colour = pp::success;
    } else {
        model.sell_text = "NO BID";
        model.sell_colour = pp::text_muted;
    }
    model.sell_enabled = row.sell && !pending && model.held > 0;
    if (row.buy) {
        model.ask_text = credits_text(*row.buy);
        model.ask_colour = pp::info;
        // No value comes back for an unusable quantity; the label then falls back to a bare "Buy"
        // and buy_enabled refuses.
        model.purchase_cost = purchase_cost(quantity, *row.buy);
    } else {
        model.ask_text = "NO ASK";
        model.ask_colour = pp::text_muted;
    }
    model.buy_label = model.purchase_cost ? "Buy " + credits_text(*model.purchase_cost) : "Buy";
    return model;
}

bool buy_enabled(const MarketRowModel& row, double quantity, int64_t credits, bool pending)
{
    // The credits are compared with the cost stored in the row, the same one its label shows,
    // while the quantity tested is the one passed in.
    return !pending && std::isfinite(quantity) && quantity > 0 && row.purchase_cost && *row.purchase_cost <= credits;
}

int64_t liquidation_total(const net::StationView& view)
{
    int64_t total = 0;
    for (const net::MarketRow& row : view.market)
        if (row.sell)
            total = saturating_add(total, liquidation_value(station_held_units(view, row.kind), *row.sell));
    return total;
}

bool sell_all_enabled(const net::StationView& view, bool pending)
{
    if (pending)
        return false;
    // Held resources without a bid do not count, so a hold full of them leaves the button
    // disabled.
    return std::any_of(view.market.begin(), view.market.end(),
        [&](const net::MarketRow& row) { return row.sell && station_held_units(view, row.kind) > 0; });
}

// ---- Drone bay ----

std::vector<DroneBayRow> build_drone_bay_rows(const sim::GameData& data, const net::ShipSummary& ship)
{
    std::vector<DroneBayRow> rows;
    auto const hull = sim::find_hull_def(data, ship.hull);
    // An unknown hull or one without a drone bay gives no rows.
    if (!hull || !hull->drone_bay)
        return rows;
    sim::DroneBayDef const& bay = *hull->drone_bay;
    rows.reserve(bay.capacity);
    // The hull definition decides the number of rows, so a snapshot with a slot number at or past
    // the capacity is never shown. If two snapshots share a slot, the first one is used.
    for (unsigned slot = 0; slot < bay.capacity; ++slot) {
        DroneBayRow row { static_cast<uint8_t>(slot), bay.drone, std::nullopt };
        const net::DroneSlotSnapshot* found = nullptr;
        if (ship.drone_bay)
            for (const net::DroneSlotSnapshot& snapshot : ship.drone_bay->slots)
                if (snapshot.slot == slot) {
                    found = &snapshot;
                    break;
                }
        if (found) {
            row.drone = found->kind;
            // A snapshot in another state leaves the slot empty but keeps its drone kind, which
            // drone_row uses to price the rebuild.
            if (auto const* ready = std::get_if<net::drone_slot_state::Ready>(&found->state))
                row.ready = DroneReady { ready->hull, ready->shield };
        } else if (!ship.drone_bay) {
            // A ship that reports no bay at all is shown with a full one of the hull's standard
            // drones in perfect condition. When a bay is reported but lacks this slot, the slot
            // stays empty.
            row.ready = DroneReady { 1.0f, 1.0f };
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

bool can_afford_build(const net::StationView& view, const sim::BuildCost& cost)
{
    // This applies the same credit comparison and tolerance as the cost lines, so a rebuild is
    // affordable exactly when all of them are coloured success.
    if (view.credits < cost.credits)
        return false;
    for (auto const& [kind, units] : cost.resources)
        if (!(units <= station_held_units(view, kind) + held_tolerance))
            return false;
    return true;
}

DroneRowModel drone_row(const sim::GameData& data, const net::StationView& view, const DroneBayRow& row, bool pending)
{
    DroneRowModel model;
    char slot[8];
    std::snprintf(slot, sizeof slot, "%02u", unsigned(row.slot) + 1);
    model.slot = slot;
    auto const def = sim::find_drone_def(data, row.drone);
    model.known = def != nullptr;
    model.drone = def ? def->display_name : row.drone;
    if (row.ready) {
        float const hull = row.ready->hull;
        float const shield = row.ready->shield;
        model.state = "READY";
        // The limit of 0.995 follows the rounding of the text: 0.996 prints 100% and is success,
        // 0.99 prints 99% and is accent.
        model.state_colour = hull >= 0.995f && shield >= 0.995f ? pp::success : pp::accent;
        char condition[64];
        std::snprintf(condition, sizeof condition, "HP %.0f%%  SHIELD %.0f%%",
            double(std::clamp(hull, 0.0f, 1.0f) * 100.0f), double(std::clamp(shield, 0.0f, 1.0f) * 100.0f));
        model.condition = condition;
        return model;
    }
    model.empty = true;
    model.state = "EMPTY";
    model.state_colour = pp::danger;
    // Without a definition there is no cost to show, so the rebuild stays disabled and no reason
    // is given.
    if (!def)
        return model;
    model.credits = CostLine { credits_text(def->build.credits),
        view.credits < def->build.credits ? pp::danger : pp::success };
    for (auto const& [kind, units] : def->build.resources)
        model.resources.push_back(resource_line(data, view, kind, units, "%s %.0f/%.0f"));
    bool const affordable = can_afford_build(view, def->build);
    model.rebuild_enabled = !pending && affordable;
    // A reason appears for a real shortage only, not while an earlier request is waiting for its
    // answer.
    if (!pending && !affordable)
        model.rebuild_reason = "Credits or recipe resources are short";
    return model;
}

// ---- Shipyard ----

ImU32 marker_color_from_name(std::string_view name)
{
    // Names match exactly and in lower case; anything else falls through to the grey at the end.
    if (name == "red")
        return IM_COL32(210, 55, 55, 255);
    if (name == "blue")
        return IM_COL32(65, 120, 225, 255);
    if (name == "white")
        return IM_COL32(255, 255, 255, 255);
    if (name == "green")
        return IM_COL32(55, 175, 95, 255);
    if (name == "black")
        return IM_COL32(35, 35, 35, 255);
    if (name == "yellow")
        return IM_COL32(230, 195, 55, 255);
    return IM_COL32(160, 160, 160, 255);
}

bool is_valid_ship_name(std::string_view name)
{
    // An empty name is accepted, so a hull can be ordered before anything is typed.
    if (name.empty())
        return true;
    // Only ASCII is allowed, so a byte is a character; any other byte refuses.
    if (name.size() > 24)
        return false;
    bool all_blank = true;
    for (char const c : name) {
        bool const allowed = c == ' ' || c == '_' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z')
            || (c >= 'A' && c <= 'Z');
        if (!allowed)
            return false;
        // A name made of spaces alone is refused, while a single underscore or " A" passes.
        all_blank = all_blank && c == ' ';
    }
    return !all_blank;
}

HullOfferModel hull_offer_model(const sim::GameData& data, const net::StationView& view, const net::HullOffer& offer,
    std::string_view ship_name, bool pending)
{
    HullOfferModel model;
    if (!offer.unlocked)
        model.prerequisite = offer.unlock_display ? "Requires technology: " + *offer.unlock_display
                                                  : std::string("Technology prerequisite not met");
    net::HullStats const& stats = offer.stats;
    model.stats = { "HULL " + fixed_text(stats.hull_hp, 0), "SHIELD " + fixed_text(stats.shield_hp, 0),
        "SPEED " + fixed_text(stats.max_speed, 0), "CARGO " + fixed_text(stats.cargo_capacity, 0),
        "RECHARGE " + fixed_text(stats.shield_regen, 1) + "/S", "MINING " + fixed_text(stats.mining_rate, 0) + "/S",
        std::to_string(offer.hardpoints) + " HARDPOINTS" };
    bool const affordable = view.credits >= offer.credits;
    model.price = { credits_text(offer.credits), affordable ? pp::success : pp::danger };
    for (auto const& [kind, units] : offer.resources) {
        model.recipe.push_back(resource_line(data, view, kind, units, "%s: %.1f/%.1f"));
        // The flag starts true and one short line turns it off for good, so an offer without
        // resources counts as met.
        model.recipe_met = model.recipe_met && model.recipe.back().colour == pp::success;
    }
    bool const name_valid = is_valid_ship_name(ship_name);
    bool const has_colour = !offer.colors.empty();
    model.build_enabled = !pending && affordable && offer.unlocked && model.recipe_met && has_colour && name_valid;
    // The first failing rule gives the reason, with the technology prerequisite ahead of credits,
    // recipe, name and colour. If only a pending request blocks the build, no branch matches and
    // the reason stays empty.
    if (!model.build_enabled) {
        if (model.prerequisite)
            model.build_reason = model.prerequisite;
        else if (!affordable)
            model.build_reason = "Not enough credits";
        else if (!model.recipe_met)
            model.build_reason = "Recipe resources are short";
        else if (!name_valid)
            model.build_reason = "Name must be 1-24 letters, digits, spaces, or _";
        else if (!has_colour)
            model.build_reason = "No hull color is available";
    }
    return model;
}

// ---- Charter ----

CharterCardModel charter_card_model(uint32_t count, int64_t price, int64_t credits, bool request_idle)
{
    // The figures are packed into the status message so that the shared net helpers decide on
    // price and shortfall. The shortfall flag ignores request_idle, so it can be set while a
    // request is running.
    net::player_station_message::CharterStatus const offer { .count = count, .price = price, .credits = credits };
    return {
        .held = std::to_string(count) + " held",
        .price = net::charter_price_text(price),
        .purchase_enabled = request_idle && net::can_purchase_charter(offer),
        .insufficient = net::charter_shortfall_text(offer).has_value(),
    };
}

} // namespace tervanix::client::station
