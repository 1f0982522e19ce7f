/*
 * Lays out the world transition card as one centred column: title, spinner, status, then an
 * optional progress bar and error. The texts are measured first to choose the column's width,
 * which also sizes the frame, and the body then places each row by screen position. Fonts, spacing
 * and spinner size come from the style in force, so the caller's scope decides them.
 */
#include "client/ui/world_transition_card.h"

#include "client/ui/panel_frame.h"
#include "client/ui/panel_palette.h"
#include "client/ui/panel_widgets.h"
#include "client/ui/ui_fonts.h"
#include "client/ui/ui_item_log.h"
#include "client/ui/ui_style.h"

#include <imgui.h>

#include <algorithm>
#include <cfloat>

namespace tervanix::client {

namespace {

namespace pp = panel_palette;

// These bounds leave out the frame's margins: with 24 on each side the frame asks for 368 to 528
// points.
constexpr float card_min_content_width = 320;
constexpr float card_max_content_width = 480;

constexpr FrameLook card_look {
    .fill = pp::window_fill,
    .stroke = pp::line,
    .stroke_width = 1,
    .corner_radius = 3,
    .margin = FrameMargin::same(24),
    .shadow = FrameShadow { 0, 8, 24, 0, 128 },
};

ImVec2 text_size(const TextRole& role, std::string_view text, float wrap_width)
{
    // Measures at the baked size of the font that will be drawn, which may differ from the role's
    // size. A wrap width of 0 means no wrapping.
    ImFont* font = ui_font(role.family, role.size);
    if (!font)
        return { 0, role.size };
    return font->CalcTextSizeA(font->FontSize, FLT_MAX, wrap_width, text.data(), text.data() + text.size());
}

// The column's width: the widest of its texts, within the card's bounds.
float column_width(const WorldTransitionCard& card, const UiStyle& style)
{
    float width = text_size(style.text.heading, card.title, 0).x;
    width = std::max(width, text_size(style.text.body, card.status, 0).x);
    if (card.error_text)
        width = std::max(width, text_size(style.text.body, *card.error_text, 0).x);
    // Texts at most 200 wide still give a column of 320, while an error 900 wide gives 480 and
    // wraps.
    return std::clamp(width, card_min_content_width, card_max_content_width);
}

// A text centred in the column, wrapped at its width.
void centred_text(const TextRole& role, ImU32 colour, std::string_view text, float left, float width)
{
    // Measured with wrapping, so this is the widest line. The block is centred as a whole and its
    // lines share a left edge: a 200-wide text in a 320 column starts 60 in.
    float const text_width = text_size(role, text, width).x;
    ImGui::SetCursorScreenPos({ left + std::max(0.0f, (width - text_width) * 0.5f), ImGui::GetCursorScreenPos().y });
    ImGui::PushFont(ui_font(role.family, role.size));
    ImGui::PushStyleColor(ImGuiCol_Text, colour);
    // The wrap position is relative to the window, so the window's x is taken off the column's
    // right edge.
    ImGui::PushTextWrapPos(left + width - ImGui::GetWindowPos().x);
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
    ImGui::PopFont();
    note_ui_text(text);
}

} // namespace

void show_world_transition_card(const WorldTransitionCard& card)
{
    float const width = column_width(card, current_ui_style());
    begin_panel_frame(card_look, width + card_look.margin.left + card_look.margin.right);
    show_world_transition_body(card);
    end_panel_frame();
}

void show_world_transition_body(const WorldTransitionCard& card)
{
    UiStyle const style = current_ui_style();
    float const left = ImGui::GetCursorScreenPos().x;
    // The body also has to fit areas narrower than the card. The floor of 1 matters because a
    // width of 0 would turn wrapping off in text_size.
    float const width = std::max(1.0f, std::min(available_width(), column_width(card, style)));
    centred_text(style.text.heading, pp::text_bright, card.title, left, width);
    // ImGui adds item spacing after the dummy too, so the two together add 8 points to the usual
    // gap. With a spacing of 8 the dummy is 0 high, with 4 it is 4 high.
    ImGui::Dummy({ 0, 8 - style.toolkit.ItemSpacing.y });
    float const spinner = style.interact_size.y;
    ImGui::SetCursorScreenPos({ left + (width - spinner) * 0.5f, ImGui::GetCursorScreenPos().y });
    show_spinner(spinner, style.widgets.active.text);
    centred_text(style.text.body, ImGui::GetColorU32(ImGuiCol_TextDisabled), card.status, left, width);
    if (card.progress) {
        ImGui::SetCursorScreenPos({ left, ImGui::GetCursorScreenPos().y });
        ImGui::PushStyleColor(ImGuiCol_PlotHistogram, pp::accent);
        ImGui::PushStyleColor(ImGuiCol_FrameBg, pp::surface);
        // 1.7 fills the bar and -0.2 leaves it empty.
        float const fraction = *card.progress >= 0 ? std::min(*card.progress, 1.0f) : 0.0f; // NaN shows empty
        ImGui::ProgressBar(fraction, { width, 4 }, "");
        ImGui::PopStyleColor(2);
    }
    if (card.error_text)
        centred_text(style.text.body, IM_COL32(world_transition_error_rgb[0], world_transition_error_rgb[1],
                                          world_transition_error_rgb[2], 255),
            *card.error_text, left, width);
}

} // namespace tervanix::client
