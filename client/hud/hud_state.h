#pragma once
// What the flight HUD keeps between frames inside the play state (the
// `hud` member appended to PlayState): the two font flags of the HUD and the
// target card, the smoothed frame rate, when the current travel notice was
// first seen, the debug window flag, and the party portrait cache.
// Header-only and free of the HUD's own types, so the play state can hold it.

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace tervanix::client::hud {

struct PortraitCache; // party_portraits.h

struct HudState {
    bool flight_fonts_ready = false;
    bool target_fonts_ready = false;
    // The travel notice text (the play state's flight notice) and when it first showed.
    std::optional<std::pair<std::string, std::chrono::steady_clock::time_point>> notice_seen;
    std::shared_ptr<PortraitCache> portraits; // made on first use
};

} // namespace tervanix::client::hud
