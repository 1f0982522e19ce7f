#pragma once
// The Pilot Services window: the identity workshop, an editor of the pilot's
// suit colour. The pilot picks a 24-bit colour, sees it at once on the own
// character (the live preview, `edited_rgb` while the window is open) and
// applies it; the server stores it and confirms or refuses. The state lives
// in the play state and is keyed by the world visit.
//
//     if (auto request = show_pilot_services(ui, visit, server_rgb, play.pilot_services)) send(*request);
//     preview = pilot_services_open(play.pilot_services) ? edited_rgb : none;

#include "client/ui/account_backdrop.h"
#include "net/character_client_messages.h"
#include "net/world_visit.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct ImGuiContext;

namespace tervanix::client::pilot {

using SuitRgb = std::array<uint8_t, 3>; // red, green, blue (sRGB bytes)

inline constexpr SuitRgb default_suit_rgb { 62, 126, 185 };

struct PilotServicesState {
    std::optional<net::WorldVisit> visit; // none: closed
    std::optional<std::string> refusal;   // the server's last reason
    bool synchronizing = false;           // an update is out and unanswered
    SuitRgb stored_rgb = default_suit_rgb; // what the server holds, as last known
    SuitRgb edited_rgb = default_suit_rgb; // drives the live preview
    bool operator==(const PilotServicesState&) const = default;
};

bool pilot_services_unsaved(const PilotServicesState& state);

// The first step of every frame: a closed state or another visit opens on
// the server's colour; an idle state takes a changed server colour (dropping
// an edit); while an update is out the server colour is not taken.
void sync_pilot_services(PilotServicesState& state, const net::WorldVisit& visit, const SuitRgb& server_rgb);
// The window is not shown: closed, nothing in flight, no refusal; the
// colours stay.
void close_pilot_services(PilotServicesState& state);

// The server's answers, for the open state's visit only.
void apply_appearance_updated(PilotServicesState& state, const net::WorldVisit& visit, const SuitRgb& suit_rgb);
void apply_appearance_refused(PilotServicesState& state, const net::WorldVisit& visit, std::string reason);

// "Apply color": the update request; "Revert": back to the stored colour.
net::CharacterClientReliable apply_suit_colour(PilotServicesState& state, const net::WorldVisit& visit);
void revert_suit_colour(PilotServicesState& state);

// "#3E7EB9"
std::string suit_hex_text(const SuitRgb& rgb);
// A channel field's value kept within 0 to 255.
uint8_t clamp_suit_channel(int value);

// "SYNCHRONIZING", "UNSAVED" or "SYNCHRONIZED".
std::string_view pilot_services_status(const PilotServicesState& state);

// What a frame drew, for tests and pictures.
struct PilotServicesDrawn {
    std::optional<UiRect> window;
    std::vector<std::string> texts;
    std::vector<std::pair<std::string, UiRect>> controls; // buttons and channel fields by caption
    bool shows(std::string_view text) const;
    std::optional<UiRect> control(std::string_view caption) const;
};

// Draws the window for one frame; the request to send, if any.
std::optional<net::CharacterClientReliable> show_pilot_services(ImGuiContext* ui, const net::WorldVisit& visit,
    const SuitRgb& server_rgb, PilotServicesState& state, PilotServicesDrawn* drawn = nullptr);

} // namespace tervanix::client::pilot
