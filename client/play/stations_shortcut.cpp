#include "client/play/stations_shortcut.h"

namespace tervanix::client::play {

float stations_button_bottom(float screen_width, float screen_height)
{
    // The flight HUD's narrow ship-systems card (screens 760 to 1180 points
    // wide) runs from 114 to 310 points right of the centre and up to 156
    // points above the bottom edge; where it reaches under the corner the
    // button sits above it instead of over it.
    constexpr float narrow_card_right = 310, narrow_card_top = 156, card_gap = 8;
    bool const narrow_card = screen_width >= 760 && screen_width < 1180;
    bool const meets_card = narrow_card
        && screen_width / 2 + narrow_card_right > screen_width - stations_corner_margin - stations_button_width;
    return meets_card ? screen_height - narrow_card_top - card_gap : screen_height - stations_corner_margin;
}

} // namespace tervanix::client::play
