/*
 * Maps target classes to their labels and colours, and holds back drawing until the fonts are
 * installed.
 */
#include "client/hud/hud_palette.h"

#include "client/ui/ui_fonts.h"

namespace tervanix::client::hud {

std::string_view target_class_label(TargetClass c)
{
    static constexpr std::array<std::string_view, 6> labels { "HOSTILE", "NEUTRAL", "FRIENDLY", "RESOURCE", "WRECK",
        "OWNED DRONE" };
    // The table follows the order of TargetClass; a value beyond it makes at() throw.
    return labels.at(static_cast<size_t>(c));
}

HudColor target_class_colour(TargetClass c)
{
    static constexpr std::array<HudColor, 6> colours { palette::hull_red, palette::label_grey, palette::green,
        palette::orange, palette::dim_grey, palette::drone_cyan };
    return colours.at(static_cast<size_t>(c));
}

HudFontAccess context_font_access()
{
    return { [] { return has_font_family(display_family); }, [] { install_ui_fonts(); } };
}

// Once the flag is set, neither callback is called again. An empty `display_installed` counts as
// not installed, and an empty `install` is skipped, yet the flag is still set.
bool pass_fonts_gate(bool& fonts_ready, const HudFontAccess& fonts)
{
    if (fonts_ready)
        return true;
    if (fonts.display_installed && fonts.display_installed()) {
        fonts_ready = true;
        return true;
    }
    if (fonts.install)
        fonts.install();
    fonts_ready = true;
    return false;
}

} // namespace tervanix::client::hud
