#pragma once
// The exterior builder's window around its 3D viewport: the toolbar (undo,
// redo, Save Draft, Publish, close and the saved state), the module palette,
// the tools panel (plot summary, attach controls, module selection, branch
// rotation and removal, view options, zoom, notice), the confirmation for
// unsaved changes, and the viewport's pointer and key input with the open
// socket markers. It reads and edits the builder and returns what the frame
// must do with the session.
//
//     auto const shown = show_exterior_builder_window(builder, ui, keys, pictures);
//     if (shown.action) handle_exterior_builder_result(session, *shown.action);

#include "client/player_station/exterior/exterior_builder.h"
#include "client/player_station/exterior/exterior_builder_scene.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

struct ImGuiContext;

namespace tervanix::client::exterior {

inline constexpr const char* exterior_builder_window_id = "station_exterior_builder";
// Narrower screens stack the palette and the tools under the viewport.
inline constexpr float compact_layout_below = 760; // points

// "Civic ring", "Pressure junction", ... "Solar array".
std::string_view module_kind_label(ModuleKind kind);

// An open socket: no connection uses it on either end.
struct OpenSocket {
    std::string name;
    size_t module = 0;
    glm::vec3 position { 0.0f }; // metres, assembly frame
    glm::vec3 direction { 1.0f, 0.0f, 0.0f }; // unit, outward
    station_exterior::Interface interface = station_exterior::Interface::Pressure;
};
std::vector<OpenSocket> collect_open_sockets(const Assembly& assembly);

// The viewport's two keys this frame, read from the engine's input.
struct ExteriorBuilderKeys {
    bool escape = false;
    bool rotate = false; // R
};

struct ExteriorBuilderWindowResult {
    ScreenRect free_area; // the viewport left by the panels
    std::optional<ExteriorBuilderAction> action;
};

// Draws the window in the current frame of `ui` and handles the viewport's
// input; `pictures` are the palette's part pictures by kind, when rendered.
ExteriorBuilderWindowResult show_exterior_builder_window(ExteriorBuilder& builder, ImGuiContext* ui,
    ExteriorBuilderKeys keys, const std::map<ModuleKind, void*>& pictures);

} // namespace tervanix::client::exterior
