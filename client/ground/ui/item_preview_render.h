#pragma once
// The inventory's item preview drawn by the renderer: the subject's prefab
// rendered into a 640 x 320 offscreen target, read back without waiting and
// shown as a UI picture that the pilot turns by dragging. At most one capture
// is in flight; a capture is made only for a new subject or rotation step.
//
//   update_item_preview(state, frame);  // each frame of the open window, before the body
//   show_item_preview_area(state);      // at the top of the detail pane

#include "client/ground/ground_inventory.h"
#include "client/ground/item_preview.h"
#include "engine/draw_list.h"

namespace tervanix::engine {
struct FrameContext;
struct PrefabAsset;
}

namespace tervanix::client {

inline constexpr uint32_t item_preview_width = 640;
inline constexpr uint32_t item_preview_height = 320;

// The draw list of one capture: the camera framing the prefab's radius (at
// least 0.12 m), the subject's nodes turned by `rotation` about +Z, and the
// preview's light.
engine::DrawList build_preview_scene(const engine::PrefabAsset& prefab, const PreviewSubject& subject, float rotation);

void update_item_preview(GroundInventoryState& state, const engine::FrameContext& frame);

// The dark area as wide as the pane and half as high: the last picture of
// the subject, "Loading preview" until there is one, nothing without a
// subject. Dragging turns the model.
void show_item_preview_area(GroundInventoryState& state);

} // namespace tervanix::client
