#pragma once
// Painting of the HUD: every card, marker and gauge paints shapes and texts
// through a HudPainter bound to one named layer. The painter hands each
// shape to a canvas: the UI toolkit's canvas draws it in the running UI
// frame, the recording canvas keeps it so tests can read layer ids, draw
// order, geometry and texts without a GPU.
//
//   HudPainter p = canvas.layer(HudLayerOrder::Foreground, "kill_feed");
//   p.fill_rect({ 10, 12, 366, 76 }, 3, card_fill);
//   p.text({ 22, 20 }, TextAnchor::LeftTop, display_family, 10, dim_text, "COMBAT LOG");
//
// Colours are 8-bit RGBA with the colour channels already multiplied by
// alpha; sizes and positions are UI points, y growing downwards.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct ImGuiContext;

namespace tervanix::client::hud {

struct HudColor {
    uint8_t r = 0, g = 0, b = 0, a = 255;
    bool operator==(const HudColor&) const = default;
};
// An opaque colour at alpha `a`, premultiplied and rounded per channel.
HudColor with_alpha(HudColor opaque, uint8_t a);
// A premultiplied colour at `opacity` (clamped to [0, 1]) of its coverage.
HudColor faded(HudColor colour, float opacity);

struct HudPoint {
    float x = 0, y = 0;
    bool operator==(const HudPoint&) const = default;
};

struct HudRect {
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    float width() const { return x1 - x0; }
    float height() const { return y1 - y0; }
    HudRect grown(float by) const { return { x0 - by, y0 - by, x1 + by, y1 + by }; }
    bool operator==(const HudRect&) const = default;
};

// Which point of a text's box sits on the given position.
enum class TextAnchor : uint8_t {
    LeftTop, CentreTop, RightTop,
    LeftCentre, CentreCentre, RightCentre,
    LeftBottom, CentreBottom, RightBottom,
};

// The toolkit's ordering classes, painted in this order.
enum class HudLayerOrder : uint8_t { Background, Middle, Foreground };

struct HudLayer {
    HudLayerOrder order = HudLayerOrder::Foreground;
    std::string id;
    bool operator==(const HudLayer&) const = default;
};

enum class PaintKind : uint8_t {
    FillRect,   // rect, radius
    StrokeRect, // rect, radius, width: stroke inside the edge
    Line,       // points[0] to points[1], width
    FillCircle, // points[0], radius
    StrokeCircle,
    Polyline, // open, width; a width of 0 draws nothing
    ClosedPolyline,
    FillTriangle, // points[0..2]
    Text,
};

struct PaintOp {
    PaintKind kind = PaintKind::FillRect;
    HudRect rect;
    std::vector<HudPoint> points;
    float radius = 0;
    float width = 0;
    HudColor colour;
    std::string text;
    std::string family;
    float size = 0;
    TextAnchor anchor = TextAnchor::LeftTop;
    std::optional<HudRect> clip;
};

class HudCanvas {
public:
    virtual ~HudCanvas() = default;
    virtual void paint(const HudLayer& layer, PaintOp op) = 0;
};

class HudPainter {
public:
    HudPainter(HudCanvas& canvas, HudLayer layer, std::optional<HudRect> clip = std::nullopt)
        : m_canvas(&canvas), m_layer(std::move(layer)), m_clip(clip) { }

    void fill_rect(HudRect rect, float radius, HudColor colour);
    void stroke_rect(HudRect rect, float radius, float width, HudColor colour);
    void line(HudPoint from, HudPoint to, float width, HudColor colour);
    void fill_circle(HudPoint centre, float radius, HudColor colour);
    void stroke_circle(HudPoint centre, float radius, float width, HudColor colour);
    void polyline(std::vector<HudPoint> points, float width, HudColor colour);
    void closed_polyline(std::vector<HudPoint> points, float width, HudColor colour);
    void fill_triangle(HudPoint a, HudPoint b, HudPoint c, HudColor colour);
    void text(HudPoint at, TextAnchor anchor, std::string_view family, float size, HudColor colour, std::string text);

    const HudLayer& layer() const { return m_layer; }

private:
    void emit(PaintOp op);
    HudCanvas* m_canvas;
    HudLayer m_layer;
    std::optional<HudRect> m_clip;
};

// Keeps every shape with its layer, in painting order.
class RecordingCanvas final : public HudCanvas {
public:
    struct Entry {
        HudLayer layer;
        PaintOp op;
    };
    void paint(const HudLayer& layer, PaintOp op) override { entries.push_back({ layer, std::move(op) }); }

    // The texts painted, in order; of one layer when `layer_id` is given.
    std::vector<std::string> texts(std::optional<std::string_view> layer_id = std::nullopt) const;
    // The layer ids in the order they were first painted on.
    std::vector<std::string> layer_order() const;
    std::vector<const PaintOp*> ops(std::string_view layer_id, std::optional<PaintKind> kind = std::nullopt) const;
    const PaintOp* find_text(std::string_view text) const;

    std::vector<Entry> entries;
};

// Paints into the running UI frame of `context`: background layers under
// every window, middle layers among the windows (one transparent window per
// layer id), foreground layers over every window.
class ImGuiCanvas final : public HudCanvas {
public:
    explicit ImGuiCanvas(ImGuiContext* context) : m_context(context) { }
    void paint(const HudLayer& layer, PaintOp op) override;

private:
    ImGuiContext* m_context;
};

// The width and height of a text in the family at `size` points in the
// current UI frame (the toolkit's default face when the family is missing).
HudPoint measure_text(std::string_view family, float size, std::string_view text);

} // namespace tervanix::client::hud
