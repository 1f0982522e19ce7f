/*
 * Runs Dear ImGui without a window or GPU and turns its draw lists into pictures on the CPU. Input
 * is written into ImGui's IO state and takes effect in the next frame, which also copies the font
 * atlas and leaves the draw data that paint later rasterises. Textures are plain numbers cast to
 * pointers: 1 is the font atlas, and registered images count up from 2. On top of this, the driver
 * keeps a flow and form of its own, passes them to the account screens each frame and gathers the
 * resulting events. A frame must therefore run before paint has anything to show or click can find
 * a control.
 */
#include "tests/client/account_ui_harness.h"

#include "client/ui/ui_fonts.h"

#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <tuple>

namespace tervanix::client::test {

AccountUiHarness::AccountUiHarness(float width, float height)
{
    context = ImGui::CreateContext();
    ImGui::SetCurrentContext(context);
    ImGuiIO& io = ImGui::GetIO();
    // With no ini file, window state is neither loaded nor saved, so one run cannot influence the
    // next.
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    io.DisplaySize = { width, height };
    io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
    // Maps each ImGui key to slot key + 1 of KeysDown. key_down writes with the same offset, so
    // the two must change together.
    for (int key = 0; key < ImGuiKey_COUNT; ++key)
        io.KeyMap[key] = key + 1;
}

AccountUiHarness::~AccountUiHarness()
{
    ImGui::DestroyContext(context);
}

// ImGui keeps its current context in a global, so methods that use it select their own first;
// another harness may have been active in between.
void AccountUiHarness::resize(float width, float height)
{
    ImGui::SetCurrentContext(context);
    ImGui::GetIO().DisplaySize = { width, height };
}

std::vector<ShellEvent> AccountUiHarness::frame(const std::function<std::vector<ShellEvent>()>& draw)
{
    ImGui::SetCurrentContext(context);
    ImGuiIO& io = ImGui::GetIO();
    // A fixed time step makes anything timed by ImGui depend on the number of frames, not on the
    // machine's speed.
    io.DeltaTime = 1.0f / 60.0f;
    unsigned char* pixels = nullptr;
    int width = 0, height = 0;
    // Fetching the pixels also builds the atlas if needed, which has to happen before NewFrame.
    io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
    // A new size or an unset id replaces the whole copy. Otherwise only the pixels are refreshed,
    // since glyphs can change while the size stays the same.
    if (atlas.width != uint32_t(width) || atlas.height != uint32_t(height) || io.Fonts->TexID == nullptr) {
        atlas = { uint32_t(width), uint32_t(height), std::vector<uint8_t>(pixels, pixels + size_t(width) * height * 4) };
        io.Fonts->SetTexID(reinterpret_cast<void*>(uintptr_t(1)));
    } else {
        atlas.pixels.assign(pixels, pixels + size_t(width) * height * 4);
    }
    ImGui::NewFrame();
    std::vector<ShellEvent> events = draw();
    ImGui::Render();
    // Fonts must not change between NewFrame and Render, so pending ones wait until here and show
    // from the next frame. The atlas copy above still matches the draw data just produced.
    apply_pending_ui_fonts();
    return events;
}

void AccountUiHarness::move_pointer(float x, float y)
{
    ImGui::SetCurrentContext(context);
    ImGui::GetIO().MousePos = { x, y };
}

void AccountUiHarness::pointer_down(bool down)
{
    ImGui::SetCurrentContext(context);
    ImGui::GetIO().MouseDown[0] = down;
}

void AccountUiHarness::key_down(ImGuiKey key, bool down)
{
    ImGui::SetCurrentContext(context);
    ImGui::GetIO().KeysDown[key + 1] = down;
}

void AccountUiHarness::type(std::string_view text)
{
    ImGui::SetCurrentContext(context);
    // The view need not end in a null character, which ImGui's call requires, hence the temporary
    // string.
    ImGui::GetIO().AddInputCharactersUTF8(std::string(text).c_str());
}

// Keeps a copy of the image. Entries are never removed, so ids stay unique: the first image gets
// 2, the second 3.
void* AccountUiHarness::register_texture(const RgbaImage& image)
{
    void* id = reinterpret_cast<void*>(uintptr_t(2 + textures.size()));
    textures.emplace_back(id, image);
    return id;
}

namespace {

// Reads a texture with bilinear filtering. Without an image it yields opaque white, leaving the
// vertex colour unchanged.
struct Sampler {
    const RgbaImage* image = nullptr;
    void sample(float u, float v, float out[4]) const
    {
        if (!image || image->width == 0) {
            out[0] = out[1] = out[2] = out[3] = 1;
            return;
        }
        // Texel centres lie at half positions, hence the 0.5. With width 4 and u = 0.5, x is 1.5,
        // an equal mix of texels 1 and 2. Clamping repeats the border texel outside the image.
        float const x = std::clamp(u * float(image->width) - 0.5f, 0.0f, float(image->width - 1));
        float const y = std::clamp(v * float(image->height) - 0.5f, 0.0f, float(image->height - 1));
        auto const x0 = uint32_t(x), y0 = uint32_t(y);
        uint32_t const x1 = std::min(x0 + 1, image->width - 1), y1 = std::min(y0 + 1, image->height - 1);
        float const fx = x - float(x0), fy = y - float(y0);
        for (int c = 0; c < 4; ++c) {
            auto at = [&](uint32_t px, uint32_t py) { return float(image->pixels[(size_t(py) * image->width + px) * 4 + c]) / 255.0f; };
            float const top = at(x0, y0) * (1 - fx) + at(x1, y0) * fx;
            float const bottom = at(x0, y1) * (1 - fx) + at(x1, y1) * fx;
            out[c] = top * (1 - fy) + bottom * fy;
        }
    }
};

// The barycentric weight of `p` against the edge (a, b) of a triangle of
// signed `area`. The edge's vertices are taken in one fixed order, so the two
// triangles of a quad get exactly opposite values along their shared edge.
float edge_weight(ImVec2 a, ImVec2 b, float px, float py, float area)
{
    // Swapping the ends negates the cross product, so the sign is turned back below. Dividing by
    // the signed area makes inside weights positive for either winding. For (0,0), (4,0), (0,4)
    // the area value is 16, and the point (0.5, 0.5) gets 0.75, 0.125 and 0.125, which sum to 1.
    bool const swapped = std::tie(b.y, b.x) < std::tie(a.y, a.x);
    if (swapped)
        std::swap(a, b);
    float const value = (b.x - a.x) * (py - a.y) - (b.y - a.y) * (px - a.x);
    return (swapped ? -value : value) / area;
}

// Whether a pixel with this weight is inside. A pixel exactly on an edge
// belongs to one triangle only (the one the edge faces away from towards -x,
// then -y), so a translucent quad is never blended twice along its diagonal.
bool covers(float weight, ImVec2 a, ImVec2 b, float area)
{
    if (weight != 0.0f)
        return weight > 0.0f;
    // These are the weight's slopes along x and y. An edge pixel counts if the weight grows to the
    // right, or downwards on a horizontal edge, so left and top edges are included and right and
    // bottom ones are not.
    float const gradient_x = -(b.y - a.y) / area;
    float const gradient_y = (b.x - a.x) / area;
    return gradient_x > 0.0f || (gradient_x == 0.0f && gradient_y > 0.0f);
}

} // namespace

RgbaImage AccountUiHarness::paint() const
{
    ImGui::SetCurrentContext(context);
    ImDrawData const* data = ImGui::GetDrawData();
    auto const width = uint32_t(ImGui::GetIO().DisplaySize.x), height = uint32_t(ImGui::GetIO().DisplaySize.y);
    // Three floats per pixel, starting black. If there is no draw data, the picture stays black.
    std::vector<float> target(size_t(width) * height * 3, 0.0f);
    for (int l = 0; data && l < data->CmdListsCount; ++l) {
        ImDrawList const& list = *data->CmdLists[l];
        for (ImDrawCmd const& cmd : list.CmdBuffer) {
            if (cmd.UserCallback)
                continue;
            Sampler sampler;
            if (cmd.TextureId == reinterpret_cast<void*>(uintptr_t(1)))
                sampler.image = &atlas;
            for (const auto& [id, image] : textures)
                if (id == cmd.TextureId)
                    sampler.image = &image;
            // ClipRect holds left, top, right and bottom. Fractional ends round outwards, so a
            // right edge of 99.2 becomes 100, and the limits to the picture size keep writes
            // inside `target`.
            int const cx0 = std::max(0, int(cmd.ClipRect.x)), cy0 = std::max(0, int(cmd.ClipRect.y));
            int const cx1 = std::min(int(width), int(std::ceil(cmd.ClipRect.z))), cy1 = std::min(int(height), int(std::ceil(cmd.ClipRect.w)));
            for (unsigned i = 0; i + 2 < cmd.ElemCount + 0 && i < cmd.ElemCount; i += 3) {
                ImDrawVert const* v[3];
                for (int k = 0; k < 3; ++k)
                    v[k] = &list.VtxBuffer[int(cmd.VtxOffset + list.IdxBuffer[int(cmd.IdxOffset + i + k)])];
                float const area = (v[1]->pos.x - v[0]->pos.x) * (v[2]->pos.y - v[0]->pos.y) - (v[2]->pos.x - v[0]->pos.x) * (v[1]->pos.y - v[0]->pos.y);
                // A triangle with almost no area covers nothing, and the weights would be divided
                // by nearly zero.
                if (std::abs(area) < 1e-6f)
                    continue;
                int const x0 = std::max(cx0, int(std::floor(std::min({ v[0]->pos.x, v[1]->pos.x, v[2]->pos.x }))));
                int const x1 = std::min(cx1, int(std::ceil(std::max({ v[0]->pos.x, v[1]->pos.x, v[2]->pos.x }))));
                int const y0 = std::max(cy0, int(std::floor(std::min({ v[0]->pos.y, v[1]->pos.y, v[2]->pos.y }))));
                int const y1 = std::min(cy1, int(std::ceil(std::max({ v[0]->pos.y, v[1]->pos.y, v[2]->pos.y }))));
                for (int y = y0; y < y1; ++y) {
                    for (int x = x0; x < x1; ++x) {
                        // Coverage is tested at the pixel's centre.
                        float const px = float(x) + 0.5f, py = float(y) + 0.5f;
                        float const w0 = edge_weight(v[1]->pos, v[2]->pos, px, py, area);
                        float const w1 = edge_weight(v[2]->pos, v[0]->pos, px, py, area);
                        float const w2 = edge_weight(v[0]->pos, v[1]->pos, px, py, area);
                        if (!covers(w0, v[1]->pos, v[2]->pos, area) || !covers(w1, v[2]->pos, v[0]->pos, area)
                            || !covers(w2, v[0]->pos, v[1]->pos, area))
                            continue;
                        float const u = w0 * v[0]->uv.x + w1 * v[1]->uv.x + w2 * v[2]->uv.x;
                        float const t = w0 * v[0]->uv.y + w1 * v[1]->uv.y + w2 * v[2]->uv.y;
                        float texel[4];
                        sampler.sample(u, t, texel);
                        float colour[4];
                        for (int c = 0; c < 4; ++c) {
                            // Vertex colours pack four 8-bit channels with red lowest, so c = 3 is
                            // alpha.
                            auto channel = [&](const ImDrawVert* vert) { return float((vert->col >> (8 * c)) & 0xFF) / 255.0f; };
                            colour[c] = (w0 * channel(v[0]) + w1 * channel(v[1]) + w2 * channel(v[2])) * texel[c];
                        }
                        float* out = &target[(size_t(y) * width + x) * 3];
                        // Blends over what is already there, so commands and triangles must be
                        // drawn in list order. White at alpha 0.5 over black gives 0.5, which is
                        // stored as 128 after rounding.
                        for (int c = 0; c < 3; ++c)
                            out[c] = out[c] * (1 - colour[3]) + colour[c] * colour[3];
                    }
                }
            }
        }
    }
    RgbaImage image { width, height, std::vector<uint8_t>(size_t(width) * height * 4, 255) };
    for (size_t p = 0; p < size_t(width) * height; ++p)
        for (int c = 0; c < 3; ++c)
            image.pixels[p * 4 + c] = uint8_t(std::clamp(target[p * 3 + c], 0.0f, 1.0f) * 255.0f + 0.5f);
    return image;
}

// Creates missing parent directories first, which throws on failure; a failed PNG write returns
// false instead.
bool write_png(const std::filesystem::path& path, const RgbaImage& image)
{
    std::filesystem::create_directories(path.parent_path());
    png_image out {};
    out.version = PNG_IMAGE_VERSION;
    out.width = image.width;
    out.height = image.height;
    out.format = PNG_FORMAT_RGBA;
    return png_image_write_to_file(&out, path.c_str(), 0, image.pixels.data(), 0, nullptr) != 0;
}

AccountScreensDriver::AccountScreensDriver(AccountUi presentation, float width, float height)
    : harness(width, height)
    , presentation(presentation)
{
    // Capturing `this` holds up because the harness member cannot be copied, which keeps the
    // driver from being copied or moved.
    ui.backdrop.upload = [this](const RgbaImage& image) -> std::optional<void*> { return harness.register_texture(image); };
    // Pins the screens' clock, so output that depends on it does not vary between runs.
    ui.now_ms_override = 1'800'000'000'000;
}

AccountScreensDriver::AccountScreensDriver(AccountUi presentation, AccountScreen screen)
    : AccountScreensDriver(presentation)
{
    flow.screen = screen;
    settle();
}

std::vector<ShellEvent> AccountScreensDriver::frame()
{
    return harness.frame([&] { return show_account_shell(ui, { flow, form, login_error, presentation, realm, keeps_no_login }); });
}

// Fonts are applied at the end of a frame, so the first frame cannot show them yet. Events from
// these frames are dropped.
void AccountScreensDriver::settle()
{
    for (int i = 0; i < 3; ++i)
        frame();
}

// Returns the events of the move, press and release frames in order. An unknown caption gives an
// empty list, which looks the same as a click that caused no event.
std::vector<ShellEvent> AccountScreensDriver::click(std::string_view caption)
{
    auto found = ui.items.find(caption);
    if (found == ui.items.end())
        return {};
    UiRect const rect = found->second.rect;
    harness.move_pointer((rect.x0 + rect.x1) / 2, (rect.y0 + rect.y1) / 2);
    std::vector<ShellEvent> events = frame();
    harness.pointer_down(true);
    for (auto& event : frame())
        events.push_back(std::move(event));
    harness.pointer_down(false);
    for (auto& event : frame())
        events.push_back(std::move(event));
    return events;
}

// Joins the events of the key-down and key-up frames. The release lets a later press of the same
// key register as new.
std::vector<ShellEvent> AccountScreensDriver::press(ImGuiKey key)
{
    harness.key_down(key, true);
    std::vector<ShellEvent> events = frame();
    harness.key_down(key, false);
    for (auto& event : frame())
        events.push_back(std::move(event));
    return events;
}

// The text goes to whichever field has focus, so focus one beforehand.
std::vector<ShellEvent> AccountScreensDriver::type(std::string_view text)
{
    harness.type(text);
    return frame();
}

// Matches a whole recorded text, not a part of one: "Sign" does not find "Sign in".
bool AccountScreensDriver::has_text(std::string_view text) const
{
    return std::ranges::find(ui.texts, text) != ui.texts.end();
}

std::vector<std::string> event_names(const std::vector<ShellEvent>& events)
{
    std::vector<std::string> names;
    for (const ShellEvent& event : events)
        names.emplace_back(shell_event_name(event));
    return names;
}

} // namespace tervanix::client::test
