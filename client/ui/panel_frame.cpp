/*
 * Draws HUD containers whose background must lie behind content of a size not yet known. Opening a
 * frame splits the window's draw list in two, sends the content to the upper half and records the
 * frame on a shared stack; closing it measures the content, paints shadow, fill and stroke into
 * the lower half, merges both and hands back the rectangle that the accent painters take. In
 * between, the width queries read the innermost open frame so that content stops at its inner
 * edge. Begin and end calls must pair up, inner frames closing first.
 */
#include "client/ui/panel_frame.h"

#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

namespace tervanix::client {

namespace {

// One open frame: its content goes to the splitter's upper channel, and its
// background is painted into the lower one once the content's size is known.
struct OpenFrame {
    ImGuiContext* context = nullptr;
    ImDrawList* draw = nullptr;
    ImDrawListSplitter splitter;
    FrameLook look;
    ImVec2 start { 0, 0 };
    float outer_width = 0;
    float inner_right = 0; // screen x
    bool wraps = false;
};

// Shared by all interfaces, hence the context kept in each entry. Entries are held by pointer, so
// a frame's address survives growth of the vector.
std::vector<std::unique_ptr<OpenFrame>>& open_frames()
{
    static std::vector<std::unique_ptr<OpenFrame>> frames;
    return frames;
}

OpenFrame* innermost_frame()
{
    auto& frames = open_frames();
    ImGuiContext* context = ImGui::GetCurrentContext();
    for (auto it = frames.rbegin(); it != frames.rend(); ++it)
        if ((*it)->context == context)
            return it->get();
    return nullptr;
}

// The toolkit multiplies in the current style's alpha here, so frames fade along with the widgets
// of a disabled or fading UI.
ImU32 faded(ImU32 colour)
{
    return ImGui::GetColorU32(colour);
}

// Soft layers of black widening outwards; the toolkit has no blur of its own.
void paint_shadow(ImDrawList* draw, ImVec2 min, ImVec2 max, float radius, const FrameShadow& shadow)
{
    constexpr int layers = 6;
    min = { min.x + shadow.offset_x - shadow.spread, min.y + shadow.offset_y - shadow.spread };
    max = { max.x + shadow.offset_x + shadow.spread, max.y + shadow.offset_y + shadow.spread };
    // With blur 12 the layers grow by 6, 5, 4, 3, 2 and 1 points. They overlap towards the middle,
    // so the alpha builds up inwards: 90 gives 15 a layer.
    for (int layer = layers; layer >= 1; --layer) {
        float const grow = shadow.blur * 0.5f * float(layer) / layers;
        auto const alpha = uint8_t(std::lround(float(shadow.alpha) / layers));
        draw->AddRectFilled({ min.x - grow, min.y - grow }, { max.x + grow, max.y + grow },
            faded(IM_COL32(0, 0, 0, alpha)), radius + grow);
    }
}

} // namespace

bool begin_ui_area(std::string_view id, ImVec2 anchor, ImVec2 offset)
{
    std::string const name(id);
    ImVec2 const screen = ImGui::GetIO().DisplaySize;
    ImGui::SetNextWindowPos({ screen.x * anchor.x + offset.x, screen.y * anchor.y + offset.y }, ImGuiCond_Always, anchor);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, { 0, 0 });
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    constexpr ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove
        | ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoBackground
        | ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoNav;
    bool const visible = ImGui::Begin(name.c_str(), nullptr, flags);
    // Begin has already read both values, so popping here keeps them from windows opened inside
    // the area.
    ImGui::PopStyleVar(2);
    return visible;
}

void end_ui_area()
{
    ImGui::End();
}

void keep_ui_area_beneath_windows()
{
    ImGui::BringWindowToDisplayBack(ImGui::GetCurrentWindow());
}

void begin_panel_frame(const FrameLook& look, float outer_width)
{
    auto frame = std::make_unique<OpenFrame>();
    frame->context = ImGui::GetCurrentContext();
    frame->draw = ImGui::GetWindowDrawList();
    frame->look = look;
    frame->start = ImGui::GetCursorScreenPos();
    frame->outer_width = std::max(0.0f, outer_width);
    // This frame is not on the stack yet, so the width is measured against the enclosing frame or
    // the window.
    float const parent_right = frame->start.x + available_width();
    frame->inner_right = outer_width > 0 ? frame->start.x + outer_width - look.margin.right : parent_right - look.margin.right;
    frame->splitter.Split(frame->draw, 2);
    frame->splitter.SetCurrentChannel(frame->draw, 1);
    ImGui::SetCursorScreenPos({ frame->start.x + look.margin.left, frame->start.y + look.margin.top });
    // The group makes each new line start at the left margin, and its bounds later give the
    // content's size.
    ImGui::BeginGroup();
    if (outer_width > 0) {
        ImGui::PushTextWrapPos(frame->inner_right - ImGui::GetWindowPos().x);
        frame->wraps = true;
    }
    open_frames().push_back(std::move(frame));
}

UiRect end_panel_frame()
{
    auto& frames = open_frames();
    OpenFrame* frame = innermost_frame();
    if (!frame)
        return {};
    if (frame->wraps)
        ImGui::PopTextWrapPos();
    ImGui::EndGroup();
    // EndGroup has just made the group the last item; any item added before this read would
    // replace its rectangle.
    ImVec2 const content_max = ImGui::GetItemRectMax();
    FrameLook const& look = frame->look;
    float right = content_max.x + look.margin.right;
    if (frame->outer_width > 0)
        right = frame->start.x + frame->outer_width;
    ImVec2 const min = frame->start;
    // A frame without content still keeps its top and bottom margins as height.
    ImVec2 const max { right, std::max(content_max.y, min.y + look.margin.top) + look.margin.bottom };

    frame->splitter.SetCurrentChannel(frame->draw, 0);
    if (look.shadow)
        paint_shadow(frame->draw, min, max, look.corner_radius, *look.shadow);
    frame->draw->AddRectFilled(min, max, faded(look.fill), look.corner_radius);
    if (look.stroke_width > 0 && (look.stroke & IM_COL32_A_MASK) != 0) {
        // The stroke lies inside the frame's edge.
        float const inset = look.stroke_width * 0.5f;
        frame->draw->AddRect({ min.x + inset, min.y + inset }, { max.x - inset, max.y - inset }, faded(look.stroke),
            look.corner_radius, 0, look.stroke_width);
    }
    frame->splitter.Merge(frame->draw);

    // The whole frame, margins included, becomes one layout item, so what follows starts below it
    // and an enclosing frame's group counts it.
    ImGui::SetCursorScreenPos(min);
    ImGui::Dummy({ max.x - min.x, max.y - min.y });
    // Searched by address, since another interface's frame may lie above this one. Erasing
    // destroys the frame and `look` with it, so it comes last.
    auto found = std::ranges::find_if(frames, [&](const auto& open) { return open.get() == frame; });
    frames.erase(found);
    return { min.x, min.y, max.x, max.y };
}

float available_width()
{
    return std::max(0.0f, available_right_edge() - ImGui::GetCursorScreenPos().x);
}

float available_right_edge()
{
    float const window_right = ImGui::GetCursorScreenPos().x + ImGui::GetContentRegionAvail().x;
    if (OpenFrame const* frame = innermost_frame())
        return std::min(window_right, frame->inner_right);
    return window_right;
}

float accent_line_length(float frame_width, float wanted)
{
    // Written as a negation so that a NaN width also gives 0.
    if (!(frame_width > 0))
        return 0;
    return std::min(frame_width, wanted);
}

void paint_top_accent_line(UiRect frame, float wanted_length, float width, ImU32 colour)
{
    float const length = accent_line_length(frame.width(), wanted_length);
    if (length <= 0)
        return;
    // The stroke is centred on its path, so half its width moves it inside the frame's edge.
    float const y = frame.y0 + width * 0.5f;
    ImGui::GetWindowDrawList()->AddLine({ frame.x0, y }, { frame.x0 + length, y }, faded(colour), width);
}

void paint_left_accent_bar(UiRect frame, float width, ImU32 colour)
{
    float const x = frame.x0 + width * 0.5f;
    ImGui::GetWindowDrawList()->AddLine({ x, frame.y0 }, { x, frame.y1 }, faded(colour), width);
}

void show_spinner(float size, ImU32 colour)
{
    ImVec2 const at = ImGui::GetCursorScreenPos();
    // Space is taken before the early returns, so the layout is the same whether or not the arc is
    // painted.
    ImGui::Dummy({ size, size });
    if (!ImGui::IsItemVisible())
        return;
    float const radius = size * 0.5f - 2.0f;
    if (radius <= 0)
        return;
    ImVec2 const centre { at.x + size * 0.5f, at.y + size * 0.5f };
    auto const time = float(ImGui::GetTime());
    float const start = time * 3.0f;
    // The arc's length swings between a quarter and three quarters of a circle while its start
    // turns at 3 radians a second.
    float const sweep = std::numbers::pi_v<float> * (1.0f + 0.5f * std::sin(time * 2.0f));
    ImDrawList* draw = ImGui::GetWindowDrawList();
    draw->PathArcTo(centre, radius, start, start + sweep, 24);
    draw->PathStroke(faded(colour), 0, 2.0f);
}

} // namespace tervanix::client
