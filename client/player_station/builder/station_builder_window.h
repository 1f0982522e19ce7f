#pragma once
// The interior Station Builder on screen: the "Station Builder" window with
// its toolbar, the isometric grid editor, the palette and the draft bar; the
// "Layout History" window; and the binding of the builder into the
// player-station session's hooks.
//
//     install_interior_builder_hooks(play.player_station.builders);
//     ... every frame while the pilot stands at Dock Control:
//     handle_station_builder_result(play.player_station, ui);

#include "client/player_station/builder/interior_layout_builder.h"

struct ImGuiContext;

namespace tervanix::client {

struct PlayerStationSession;
struct StationBuilderHooks;
struct UiResponse;

// Draws the builder's windows and returns what the owner chose.
BuilderWindowAction show_station_builder_windows(InteriorLayoutBuilder& builder, ImGuiContext* ui);
// The grid editor in an area `width` by `height` at the cursor.
void show_interior_layout_editor(InteriorLayoutBuilder& builder, float width, float height);
// The palette: style, finish, category and tool.
void update_interior_layout_appearance(InteriorLayoutBuilder& builder);
// A frameless 24 x 24 button with no text, disabled when `enabled` is false;
// the caller paints its icon over it.
UiResponse show_builder_icon_button_base(std::string_view id, bool enabled);

// Shows the open interior builder and queues the request it asks for.
void handle_station_builder_result(PlayerStationSession& session, ImGuiContext* ui);

// The session's interior builder hooks keep an InteriorLayoutBuilder with
// the station kit read from the session's asset root.
void install_interior_builder_hooks(StationBuilderHooks& hooks);

} // namespace tervanix::client
