#include "client/play/stations_shortcut.h"

#include "client/hud/flight_hud.h"

#include <array>

namespace tervanix::client::play {

namespace {

constexpr float stations_card_gap = 8; // points between the button and a card below it

bool stations_button_meets(const hud::HudRect& button, const hud::HudRect& card)
{
    return button.x0 < card.x1 && card.x0 < button.x1 && button.y0 < card.y1 && card.y0 < button.y1;
}

} // namespace

float stations_button_bottom(float screen_width, float screen_height, std::optional<hud::HudRect> target_card)
{
    hud::FlightHudLayout const layout = hud::compute_flight_hud_layout({ 0, 0, screen_width, screen_height });
    std::array<std::optional<hud::HudRect>, 2> const cards {
        layout.side_panels ? std::optional(layout.systems) : std::nullopt,
        target_card,
    };
    float const right = screen_width - stations_corner_margin;
    float bottom = screen_height - stations_corner_margin;
    // Each lift clears one card; a card is lifted over at most once, so two
    // passes settle every order the cards may be stacked in.
    for (size_t pass = 0; pass < cards.size(); ++pass)
        for (const auto& card : cards) {
            hud::HudRect const button { right - stations_button_width, bottom - stations_button_height, right, bottom };
            if (card && stations_button_meets(button, *card))
                bottom = card->y0 - stations_card_gap;
        }
    return bottom;
}

} // namespace tervanix::client::play
