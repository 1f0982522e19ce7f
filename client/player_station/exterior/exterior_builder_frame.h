#pragma once
// The exterior builder's step of the in-world frame: it takes the session's
// notice, shows the window, frames the camera on the free part of the screen
// and fills the draw list with the builder's scene.
//
//     if (auto action = update_exterior_builder_frame(*builder, frame, draw, kit))
//         handle_exterior_builder_result(session, *action);

#include "client/player_station/exterior/exterior_builder.h"
#include "client/player_station/exterior/exterior_builder_scene.h"

#include <map>
#include <optional>
#include <string>

namespace tervanix::engine {
struct FrameContext;
struct DrawList;
} // namespace tervanix::engine

namespace tervanix::client::exterior {

// The kit assets are made on the first frame that needs them; `kit` holds
// them for the play session (an upload error is logged once and leaves the
// scene empty of modules).
struct ExteriorBuilderGraphics {
    std::optional<ExteriorKitAssets> kit;
    bool upload_failed = false;
    // The palette's pictures of the ten kinds, rendered once.
    std::map<ModuleKind, void*> module_previews;
    bool previews_rendered = false;
};

// Renders the palette's pictures on the first call; an error text when the
// offscreen capture fails (the palette keeps its text buttons).
std::optional<std::string> render_module_previews(ExteriorBuilderGraphics& graphics, const engine::FrameContext& frame);

std::optional<ExteriorBuilderAction> update_exterior_builder_frame(ExteriorBuilder& builder,
    const engine::FrameContext& frame, engine::DrawList& draw, ExteriorBuilderGraphics& graphics);

// Binds the session's exterior builder hooks to this builder.
void bind_exterior_builder(StationBuilderHooks& hooks);

} // namespace tervanix::client::exterior
