/*
 * Renders the selected inventory item into an offscreen target, collects the pixels on a later
 * frame and shows them as a UI image. Each update first polls the running capture, then starts
 * another if the subject or rotation step differs from the last one collected. Drawing the area
 * renders no model: a drag there just changes the state's rotation, which the next update picks
 * up. Both halves share the resources held by the state's preview pointer, which carries target,
 * texture and bookkeeping from frame to frame.
 */
#include "client/ground/ui/item_preview_render.h"

#include "client/ui/ui_fonts.h"
#include "client/ui/ui_item_log.h"
#include "client/ui/ui_style.h"
#include "common/logging.h"
#include "engine/assets.h"
#include "engine/camera.h"
#include "engine/frame.h"
#include "engine/offscreen.h"
#include "engine/ui.h"

#include <glm/gtc/matrix_transform.hpp>
#include <imgui.h>

#include <algorithm>
#include <cmath>

namespace tervanix::client {

// What the renderer holds for the preview between frames.
struct ItemPreviewResources {
    std::optional<engine::OffscreenTarget> target;
    std::optional<engine::UiTextureId> texture;
    // Not owned. The destructor releases the texture through this pointer, so the layer must
    // outlive these resources.
    const engine::UiImages* images = nullptr; // the layer that holds the texture
    // The subject that requested_prefab belongs to, so a prefab is requested once per change of
    // subject and not every frame.
    std::optional<PreviewSubject> requested_subject;
    engine::AssetHandle requested_prefab = 0;
    std::optional<std::pair<PreviewSubject, int32_t>> rendered;
    // Fixed when the capture starts, because the selection or rotation may change before its
    // pixels arrive.
    std::optional<std::pair<PreviewSubject, int32_t>> in_flight;

    ItemPreviewResources() = default;
    // A copy would release the same texture a second time.
    ItemPreviewResources(const ItemPreviewResources&) = delete;
    ItemPreviewResources& operator=(const ItemPreviewResources&) = delete;
    ~ItemPreviewResources()
    {
        if (texture && images)
            images->release(*texture);
    }
};

namespace {

constexpr float min_radius = 0.12f;
// A multiple of the prefab's radius, not a length: radius 0.5 puts the eye 1.9 away.
constexpr double eye_distance = 3.8;
// Pi / 5, or 36 degrees.
constexpr double field_of_view = 0.6283185307179586;
// Must match both the 640 x 320 target and the half-as-high area on screen, or the model looks
// stretched.
constexpr double aspect = 2.0;
constexpr double near_plane = 0.01;
// A drag of 100 points turns the model 0.6 radians, about 34 degrees.
constexpr float drag_radians_per_point = 0.006f;
constexpr ImU32 area_fill = IM_COL32(9, 12, 17, 255);
constexpr ImU32 loading_colour = IM_COL32(121, 129, 140, 255);

ItemPreviewResources& resources_of(GroundInventoryState& state)
{
    if (!state.preview)
        state.preview = std::make_shared<ItemPreviewResources>();
    return *state.preview;
}

// Turns read-back pixels into the preview's picture.
void take_pixels(ItemPreviewResources& preview, const engine::FrameContext& frame, const engine::OffscreenPixels& pixels)
{
    if (!frame.ui_images)
        return;
    auto const uploaded = frame.ui_images->upload(pixels.width, pixels.height, pixels.pixels);
    if (!uploaded)
        return;
    // The old picture goes only after the new upload has succeeded, so a failed upload leaves it
    // on screen. It returns to the layer it came from, which need not be this frame's.
    if (preview.texture && preview.images)
        preview.images->release(*preview.texture);
    preview.texture = *uploaded;
    preview.images = frame.ui_images;
}

// Step 2: collect a finished capture. Returns false while one is still running.
bool poll_capture(ItemPreviewResources& preview, const engine::FrameContext& frame)
{
    if (!preview.in_flight || !preview.target)
        return true;
    auto polled = engine::frame_poll_offscreen(frame, *preview.target);
    if (!polled) {
        TLOG_WARN("client::ground_inventory_ui", "inventory preview readback error={}", polled.error().one_line());
        // Dropping the failed capture lets the caller start another in the same update.
        preview.in_flight.reset();
        return true;
    }
    // The outer result carries errors; an empty inner value means the pixels are not ready yet.
    if (!*polled)
        return false;
    take_pixels(preview, frame, **polled);
    preview.rendered = preview.in_flight;
    preview.in_flight.reset();
    return true;
}

} // namespace

engine::DrawList build_preview_scene(const engine::PrefabAsset& prefab, const PreviewSubject& subject, float rotation)
{
    // The floor keeps the eye off tiny models: radius 0.05 counts as 0.12, which gives a distance
    // of 0.456.
    double const radius = std::max(prefab.radius, min_radius);
    glm::dvec3 const eye = radius * eye_distance * glm::normalize(glm::dvec3 { 0.3, -1.0, 0.28 });
    engine::Camera const camera = engine::camera_look_at(eye, glm::dvec3 { 0.0 }, { 0, 0, 1 }, aspect, field_of_view,
        near_plane);
    // A NaN or infinite angle would spoil every node's matrix, so the model is drawn unturned
    // instead.
    float const turn = std::isfinite(rotation) ? rotation : 0.0f;
    // The turn applies first, about the model's origin, then the shift by -eye puts the eye at the
    // origin of the drawn space.
    glm::mat4 const root = glm::translate(glm::mat4(1.0f), glm::vec3(-eye))
        * glm::rotate(glm::mat4(1.0f), turn, glm::vec3(0, 0, 1));

    engine::DrawList draw;
    for (size_t node = 0; node < prefab.parts.size(); ++node) {
        if (!preview_draws_node(subject, node))
            continue;
        draw.rigid.push_back({ root * prefab.parts[node].transform, prefab.parts[node].render_handle });
    }
    draw.view_proj = engine::camera_view_proj(camera);
    draw.inv_view_proj = engine::camera_inv_view_proj(camera);
    draw.star_dir = glm::normalize(glm::vec3 { 0.3f, -0.65f, 0.7f });
    draw.star_color = { 5, 5, 5 };
    draw.exposure = 1.0f;
    draw.bloom_strength = 0.02f;
    return draw;
}

void update_item_preview(GroundInventoryState& state, const engine::FrameContext& frame)
{
    ItemPreviewResources& preview = resources_of(state);
    PreviewSubject const subject = preview_subject(state);
    // Polled before the subject is looked at, so a finished capture is collected even when nothing
    // is selected any more. While one is running, a new subject or step has to wait.
    if (!poll_capture(preview, frame))
        return;
    if (std::holds_alternative<NoPreview>(subject))
        return;
    // Comparing steps rather than raw angles keeps a drag within one step from causing a new
    // capture.
    int32_t const step = preview_rotation_step(state.preview_rotation);
    if (preview.rendered && preview.rendered->first == subject && preview.rendered->second == step)
        return;
    if (preview.requested_subject != subject) {
        preview.requested_prefab = engine::request_prefab(frame.assets, preview_prefab_id(subject));
        preview.requested_subject = subject;
    }
    auto const& prefab = engine::get_prefab(frame.assets, preview.requested_prefab);
    // Not loaded yet; the next frame asks again with the same handle.
    if (!prefab)
        return;
    engine::DrawList const draw = build_preview_scene(*prefab, subject, state.preview_rotation);
    if (!preview.target)
        preview.target = engine::frame_create_offscreen(frame, item_preview_width, item_preview_height);
    auto begun = engine::frame_begin_offscreen_capture(frame, *preview.target, draw);
    if (!begun) {
        TLOG_WARN("client::ground_inventory_ui", "inventory preview render error={}", begun.error().one_line());
        // With in_flight still empty, the next frame tries again.
        return;
    }
    preview.in_flight = std::pair { subject, step };
}

void show_item_preview_area(GroundInventoryState& state)
{
    // ImGui asserts on an invisible button of zero size, which a collapsed pane could otherwise
    // ask for.
    float const width = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
    ImVec2 const size { width, width / 2 };
    ImVec2 const at = ImGui::GetCursorScreenPos();
    ImGui::InvisibleButton("item-preview", size);
    UiResponse const area = last_item_response(false);
    note_ui_item("item-preview", area);
    // The active item keeps the drag when the pointer leaves the area, and threshold 0 turns the
    // model from the first movement.
    if (ImGui::IsItemActive() && ImGui::IsMouseDragging(ImGuiMouseButton_Left, 0))
        state.preview_rotation += ImGui::GetIO().MouseDelta.x * drag_radians_per_point;
    show_hover_text(area, "Rotate item");

    ImDrawList* draw = ImGui::GetWindowDrawList();
    ImVec2 const end { at.x + size.x, at.y + size.y };
    draw->AddRectFilled(at, end, area_fill, 4);
    PreviewSubject const subject = preview_subject(state);
    if (std::holds_alternative<NoPreview>(subject))
        return;
    ItemPreviewResources const* preview = state.preview.get();
    // An older rotation of the same subject stays visible while the next is captured, so dragging
    // does not flash the loading text; another subject's picture is not shown.
    if (preview && preview->texture && preview->rendered && preview->rendered->first == subject) {
        draw->AddImage(*preview->texture, at, end);
        return;
    }
    constexpr std::string_view loading = "Loading preview";
    ImVec2 const text = ui_text_size("tervanix-mono", 11, loading);
    paint_ui_text({ at.x + (size.x - text.x) / 2, at.y + (size.y - text.y) / 2 }, "tervanix-mono", 11, loading_colour,
        loading);
    note_ui_text(loading);
}

} // namespace tervanix::client
