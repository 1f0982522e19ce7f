#pragma once
// The drawing pieces the economy window's tabs share: labels in the text
// roles of the style in force (plain, weak, strong, heading, coloured), the
// caption and value cells, wrapping rows, striped grids with their title
// rows, the horizontal scroll areas the wide grids sit in, and the row
// clipping that keeps a frame cheap over long lists. Every text here is
// server text or made from it, so each reaches the toolkit display-safe and
// unformatted.
//
//     if (begin_economy_grid("economy_orders_table", 10, { 14, 3 })) {
//         show_title_row({ "ID", "Side", ... });
//         for_each_visible_row(orders.size(), [&](size_t i) { ... });
//         end_economy_grid();
//     }

#include "client/economy/economy_tables.h"

#include <imgui.h>

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tervanix::client::economy {

// What a frame of the window drew, for tests and the window's pictures:
// every label with its colour (none for the style's own), and the places a
// player clicks.
struct EconomyDrawnText {
    std::string text;
    std::optional<EconomyColour> colour;
    bool weak = false;
};
struct EconomyWindowDrawn {
    std::vector<EconomyDrawnText> texts;
    std::optional<ImVec4> window;     // x0, y0, x1, y1
    std::vector<ImVec4> tab_rects;    // in tab order
    std::vector<ImVec4> node_buttons; // in list order, the visible ones
    std::optional<ImVec4> filter_field;
    std::optional<ImVec4> clear_button;
    std::optional<ImVec2> size;       // the window's size this frame
};
// Labels are recorded into `drawn` while it is set (null: nothing recorded).
void record_economy_drawing(EconomyWindowDrawn* drawn);
EconomyWindowDrawn* economy_drawing_record();

ImU32 economy_colour(EconomyColour colour);

void show_label(std::string_view text);
void show_weak_label(std::string_view text);
void show_strong_label(std::string_view text);
void show_heading_label(std::string_view text);
void show_coloured_label(std::string_view text, EconomyColour colour);
// A plain label, or in the attention colour when `flagged`.
void show_flagged_label(std::string_view text, bool flagged);
// A label in the alarm colour when alarming, otherwise plain.
void show_status_text(std::string_view text, bool alarming);
// Two grid cells: a weak caption, then the value.
void show_count_field(std::string_view caption, uint64_t value, bool flagged = false);
void show_text_field(std::string_view caption, std::string_view text);
// A profit: alarm colour below 0, good colour otherwise.
void show_profit_cell(int64_t credits);

// Lays items out left to right and starts a new line before an item that
// would pass the right edge of the content region.
class WrapRow {
public:
    WrapRow();
    // Call before drawing an item of `width` points.
    void place(float width);
    void label(std::string_view text);
    void weak_label(std::string_view text);
    void strong_label(std::string_view text);
    void heading_label(std::string_view text);
    void coloured_label(std::string_view text, EconomyColour colour);
    void separator();

private:
    float m_right = 0;
    bool m_first = true;
};

// A striped grid of `columns` columns whose cells are `spacing` apart.
// Returns false when nothing is to be drawn (end_economy_grid is then not
// called).
bool begin_economy_grid(const char* id, int columns, ImVec2 spacing);
void end_economy_grid();
// Starts the next row; then each show_* call fills the next cell.
void next_grid_row();
void next_grid_cell();
void show_title_row(std::initializer_list<std::string_view> titles);

// A horizontal scroll area just tall enough for a grid of `rows` rows (the
// title row included) whose cells are `spacing` apart. The mouse wheel
// scrolls the page around it.
void begin_horizontal_scroll(const char* id, size_t rows, ImVec2 spacing);
void end_horizontal_scroll();

// Calls `draw_row(i)` for the rows of a grid of `count` rows that can be seen
// this frame; the others only take their place.
template<typename DrawRow>
void for_each_visible_row(size_t count, DrawRow&& draw_row)
{
    ImGuiListClipper clipper;
    clipper.Begin(static_cast<int>(std::min<size_t>(count, INT32_MAX)));
    while (clipper.Step())
        for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i)
            draw_row(static_cast<size_t>(i));
    clipper.End();
}

} // namespace tervanix::client::economy
