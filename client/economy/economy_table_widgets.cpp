#include "client/economy/economy_table_widgets.h"

#include "common/utf8.h"

#include <imgui_internal.h>

#include <vector>

namespace tervanix::client::economy {

namespace {

EconomyWindowDrawn* g_drawn = nullptr;
// Per open grid, innermost last: whether it draws its unseen first frame.
std::vector<bool> g_economy_grid_unseen;

// Heading labels are the style's font a size up.
constexpr float heading_scale = 1.25f;

void record(std::string_view text, std::optional<EconomyColour> colour, bool weak = false)
{
    if (g_drawn)
        g_drawn->texts.push_back({ std::string(text), colour, weak });
}

// Draws `text` once more one pixel to the right: a strong label in a style
// whose font has no bold face.
void embolden_last(std::string_view text, ImVec2 at)
{
    ImGui::GetWindowDrawList()->AddText({ at.x + 1, at.y }, ImGui::GetColorU32(ImGuiCol_Text), text.data(),
        text.data() + text.size());
}

} // namespace

void record_economy_drawing(EconomyWindowDrawn* drawn)
{
    g_drawn = drawn;
}

EconomyWindowDrawn* economy_drawing_record()
{
    return g_drawn;
}

ImU32 economy_colour(EconomyColour colour)
{
    return IM_COL32(colour.r, colour.g, colour.b, 255);
}

void show_label(std::string_view text)
{
    std::string scratch;
    std::string_view const shown = display_safe_text(text, scratch);
    ImGui::TextUnformatted(shown.data(), shown.data() + shown.size());
    record(shown, std::nullopt);
}

void show_weak_label(std::string_view text)
{
    std::string scratch;
    std::string_view const shown = display_safe_text(text, scratch);
    ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled));
    ImGui::TextUnformatted(shown.data(), shown.data() + shown.size());
    ImGui::PopStyleColor();
    record(shown, std::nullopt, true);
}

void show_strong_label(std::string_view text)
{
    std::string scratch;
    std::string_view const shown = display_safe_text(text, scratch);
    ImVec2 const at = ImGui::GetCursorScreenPos();
    ImGui::TextUnformatted(shown.data(), shown.data() + shown.size());
    embolden_last(shown, at);
    record(shown, std::nullopt);
}

void show_heading_label(std::string_view text)
{
    ImGui::SetWindowFontScale(heading_scale);
    show_strong_label(text);
    ImGui::SetWindowFontScale(1.0f);
}

void show_coloured_label(std::string_view text, EconomyColour colour)
{
    std::string scratch;
    std::string_view const shown = display_safe_text(text, scratch);
    ImGui::PushStyleColor(ImGuiCol_Text, economy_colour(colour));
    ImGui::TextUnformatted(shown.data(), shown.data() + shown.size());
    ImGui::PopStyleColor();
    record(shown, colour);
}

void show_flagged_label(std::string_view text, bool flagged)
{
    if (flagged)
        show_coloured_label(text, economy_colours::attention);
    else
        show_label(text);
}

void show_status_text(std::string_view text, bool alarming)
{
    if (alarming)
        show_coloured_label(text, economy_colours::alarm);
    else
        show_label(text);
}

void show_count_field(std::string_view caption, uint64_t value, bool flagged)
{
    next_grid_cell();
    show_weak_label(caption);
    next_grid_cell();
    show_flagged_label(std::to_string(value), flagged);
}

void show_text_field(std::string_view caption, std::string_view text)
{
    next_grid_cell();
    show_weak_label(caption);
    next_grid_cell();
    show_label(text);
}

void show_profit_cell(int64_t credits)
{
    show_coloured_label(format_credits(credits), credits < 0 ? economy_colours::alarm : economy_colours::good);
}

// ---- wrapping rows ----

WrapRow::WrapRow() : m_right(ImGui::GetCursorScreenPos().x + ImGui::GetContentRegionAvail().x) { }

void WrapRow::place(float width)
{
    if (!m_first) {
        ImGui::SameLine();
        if (ImGui::GetCursorScreenPos().x + width > m_right)
            ImGui::NewLine();
    }
    m_first = false;
}

void WrapRow::label(std::string_view text)
{
    place(ImGui::CalcTextSize(text.data(), text.data() + text.size()).x);
    show_label(text);
}

void WrapRow::weak_label(std::string_view text)
{
    place(ImGui::CalcTextSize(text.data(), text.data() + text.size()).x);
    show_weak_label(text);
}

void WrapRow::strong_label(std::string_view text)
{
    place(ImGui::CalcTextSize(text.data(), text.data() + text.size()).x + 1);
    show_strong_label(text);
}

void WrapRow::heading_label(std::string_view text)
{
    place(ImGui::CalcTextSize(text.data(), text.data() + text.size()).x * heading_scale + 1);
    show_heading_label(text);
}

void WrapRow::coloured_label(std::string_view text, EconomyColour colour)
{
    place(ImGui::CalcTextSize(text.data(), text.data() + text.size()).x);
    show_coloured_label(text, colour);
}

void WrapRow::separator()
{
    place(ImGui::GetStyle().ItemSpacing.x);
    ImGui::SeparatorEx(ImGuiSeparatorFlags_Vertical);
}

// ---- grids ----

bool begin_economy_grid(const char* id, int columns, ImVec2 spacing)
{
    // The toolkit fits each column to what it held the frame before, so a
    // grid's first frame has every column at its narrowest and cuts its
    // texts to a letter or two. That frame is laid out unseen, as the
    // toolkit does with a new window's first frame; at a few frames a second
    // the cut grid would otherwise stay on the screen for a good while.
    bool const first_frame = ImGui::TableFindByID(ImGui::GetID(id)) == nullptr;
    // The toolkit pads each side of a cell: half the spacing on each side
    // keeps neighbouring cells `spacing` apart.
    ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, { spacing.x / 2, spacing.y / 2 });
    if (first_frame)
        ImGui::PushStyleVar(ImGuiStyleVar_Alpha, 0.0f);
    constexpr ImGuiTableFlags flags = ImGuiTableFlags_RowBg | ImGuiTableFlags_SizingFixedFit | ImGuiTableFlags_NoHostExtendX;
    bool const shown = ImGui::BeginTable(id, columns, flags);
    if (!shown) {
        ImGui::PopStyleVar(first_frame ? 2 : 1);
        return false;
    }
    g_economy_grid_unseen.push_back(first_frame);
    return true;
}

void end_economy_grid()
{
    ImGui::EndTable();
    bool const unseen = !g_economy_grid_unseen.empty() && g_economy_grid_unseen.back();
    if (!g_economy_grid_unseen.empty())
        g_economy_grid_unseen.pop_back();
    ImGui::PopStyleVar(unseen ? 2 : 1);
}

void next_grid_row()
{
    ImGui::TableNextRow();
}

void next_grid_cell()
{
    ImGui::TableNextColumn();
}

void show_title_row(std::initializer_list<std::string_view> titles)
{
    next_grid_row();
    for (std::string_view title : titles) {
        next_grid_cell();
        show_strong_label(title);
    }
}

void begin_horizontal_scroll(const char* id, size_t rows, ImVec2 spacing)
{
    float const row_height = ImGui::GetTextLineHeight() + spacing.y;
    float const height = static_cast<float>(rows) * row_height + ImGui::GetStyle().ScrollbarSize + 2;
    // Only the horizontal bar; the wheel goes on to the page.
    constexpr ImGuiWindowFlags flags = ImGuiWindowFlags_AlwaysHorizontalScrollbar | ImGuiWindowFlags_NoScrollbar
        | ImGuiWindowFlags_NoScrollWithMouse;
    ImGui::BeginChild(id, { 0, height }, false, flags);
}

void end_horizontal_scroll()
{
    ImGui::EndChild();
}

} // namespace tervanix::client::economy
