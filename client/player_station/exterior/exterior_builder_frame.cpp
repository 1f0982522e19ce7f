/*
 * Runs the builder's part of a frame and connects the builder to the session through hooks. The
 * kit upload comes first, since both the palette pictures and the scene draw from it. The window
 * follows, and the free area it reports decides where the camera puts the plot. That camera then
 * serves both the frame and the scene, and the window's action goes back to the caller.
 */
#include "client/player_station/exterior/exterior_builder_frame.h"

#include "client/player_station/exterior/exterior_builder_window.h"
#include "client/player_station/player_station_session.h"
#include "common/logging.h"
#include "engine/frame.h"
#include "engine/input.h"
#include "engine/offscreen.h"
#include "engine/ui.h"

#include <imgui.h>

namespace tervanix::client::exterior {

namespace {

constexpr uint32_t preview_width = 144; // pixels
constexpr uint32_t preview_height = 104;

} // namespace

// Draws each module kind alone into one shared offscreen target and uploads the result as a UI
// image. An error part way through keeps the pictures already stored. Without a kit it returns
// before the flag is set, so a later frame can still try.
std::optional<std::string> render_module_previews(ExteriorBuilderGraphics& graphics, const engine::FrameContext& frame)
{
    if (graphics.previews_rendered || !graphics.kit)
        return std::nullopt;
    graphics.previews_rendered = true; // a failure is not retried
    if (!frame.ui_images)
        return std::nullopt;
    engine::OffscreenTarget target = engine::create_offscreen(frame.gpu, frame.assets, preview_width, preview_height);
    ScreenRect const picture { { 0, 0 }, { float(preview_width), float(preview_height) } };
    for (ModuleKind const kind : station_exterior::all_module_kinds) {
        Assembly assembly;
        assembly.modules.push_back(station_exterior::kit::module(kind, glm::mat4(1.0f), 0));
        assembly = Assembly::finish(std::move(assembly));
        // The same rectangle serves as screen and free area, so the module sits in the middle of
        // the picture.
        engine::Camera const camera = orbit_exterior_builder_camera(-0.95, 0.65, 1.05, assembly.radius, picture, picture);
        engine::DrawList draw;
        draw.view_proj = engine::camera_view_proj(camera);
        draw.inv_view_proj = engine::camera_inv_view_proj(camera);
        // The lighting function multiplies its extent by 1.5, so dividing first makes it work with
        // the radius itself: radius 6 goes in as 4 and becomes 6 again.
        set_exterior_builder_lighting(draw, assembly.radius / 1.5, camera);
        add_assembly_instances(*graphics.kit, assembly, camera, std::nullopt, draw);
        // The first read-back of a fresh target is dropped; the second is the picture.
        for (int pass = 0; pass < 2; ++pass) {
            auto pixels = engine::wait_offscreen_capture(target, frame.gpu, frame.assets, draw);
            if (!pixels)
                return pixels.error().one_line();
            if (pass == 0)
                continue;
            auto const uploaded = frame.ui_images->upload(pixels->width, pixels->height, pixels->pixels);
            if (!uploaded)
                return "the picture of " + std::string(station_exterior::kind_id(kind)) + " was not uploaded";
            // The map holds bare pointers, so overwriting an entry without this release would lose
            // the old image.
            if (auto const old = graphics.module_previews.find(kind); old != graphics.module_previews.end())
                frame.ui_images->release(old->second);
            graphics.module_previews[kind] = *uploaded;
        }
    }
    return std::nullopt;
}

std::optional<ExteriorBuilderAction> update_exterior_builder_frame(ExteriorBuilder& builder,
    const engine::FrameContext& frame, engine::DrawList& draw, ExteriorBuilderGraphics& graphics)
{
    frame.input.capture_wish = false;
    // The reset matters: a moved-from optional still counts as set and would overwrite the notice
    // again next frame.
    if (builder.status_line) {
        builder.editor.notice = std::move(*builder.status_line);
        builder.status_line.reset();
    }
    // The failure flag stops a new upload attempt, and a new warning, on every frame.
    if (!graphics.kit && !graphics.upload_failed) {
        auto uploaded = upload_exterior_kit_assets(frame.assets, frame.gpu);
        if (uploaded)
            graphics.kit = std::move(*uploaded);
        else {
            graphics.upload_failed = true;
            TLOG_WARN("client::player_station", "station kit not uploaded for the exterior builder: {}",
                uploaded.error().one_line());
        }
    }
    if (auto const failed = render_module_previews(graphics, frame))
        builder.editor.notice = "Part previews unavailable: " + *failed;
    // Keys count only while the input has focus.
    ExteriorBuilderKeys const keys { frame.input.focused && engine::key_pressed(frame.input, engine::scan::escape),
        frame.input.focused && engine::key_pressed(frame.input, engine::scan::r) };
    auto const shown = show_exterior_builder_window(builder, frame.ui, keys, graphics.module_previews);
    ScreenRect screen { { 0, 0 }, { float(frame.surface_size.width), float(frame.surface_size.height) } };
    if (frame.ui) {
        // GetIO reads the current context, so it must be set first. With a UI the screen is
        // measured in ImGui's display units, which can differ from surface pixels.
        ImGui::SetCurrentContext(frame.ui);
        screen.max = { ImGui::GetIO().DisplaySize.x, ImGui::GetIO().DisplaySize.y };
    }
    // The factor is the square root of two, the distance from the centre of a square to its
    // corner: a half extent of 50 gives a radius of about 70.7. The camera is made after the
    // window call because it needs the free area from it.
    engine::Camera const camera = orbit_exterior_builder_camera(
        builder.yaw, builder.pitch, builder.zoom, builder.plot.half_extent * 1.4142135f, screen, shown.free_area);
    frame.camera_override = camera;
    // Without a kit the grid and plot outline are left out too, as the scene function draws them.
    if (graphics.kit)
        render_exterior_builder_scene(builder, camera, draw, *graphics.kit);
    return shown.action;
}

void bind_exterior_builder(StationBuilderHooks& hooks)
{
    hooks.open_exterior_builder = [](PlayerStationSession& session, net::StationId station, std::string name,
                                      const net::Document& document, const net::Footprint& plot) -> Result<void> {
        auto opened = open_exterior_builder(station, std::move(name), document, plot);
        // A failed open returns before the slot is touched, so a builder already there stays.
        if (!opened)
            return std::unexpected(opened.error());
        // Replaces and destroys any earlier builder, so pointers from exterior_builder_of must not
        // be kept across this call.
        session.exterior_builder = std::make_unique<ExteriorBuilder>(std::move(*opened));
        return {};
    };
    hooks.reload_exterior_builder_document = [](PlayerStationSession& session,
                                                 const net::StationExteriorDraftView& view) {
        if (ExteriorBuilder* builder = exterior_builder_of(session))
            reload_exterior_builder_document(*builder, view.document);
    };
    hooks.matches_builder_document = [](const PlayerStationSession& session, net::StationId station,
                                         const net::Document& document) {
        // Casts here because exterior_builder_of takes a non-const session.
        auto const* builder = dynamic_cast<const ExteriorBuilder*>(session.exterior_builder.get());
        // Compares with the edited document, not the saved one, so unsaved edits make this false.
        return builder && builder->station == station && builder->editor.document == document;
    };
}

} // namespace tervanix::client::exterior
