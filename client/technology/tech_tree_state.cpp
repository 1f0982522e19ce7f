/*
 * Provides the small facts the window's parts share about a tech tree, and a global pointer to the
 * record of what the current frame draws. The window's entry point sets the pointer before drawing
 * and clears it afterwards; in between, drawing code appends texts and buttons through the two
 * record functions. Both do nothing while no record is set, so drawing code calls them
 * unconditionally.
 */
#include "client/technology/tech_tree_state.h"

#include "common/utf8.h"

#include <imgui.h>

#include <algorithm>

namespace tervanix::client::technology {

namespace {

// Not owned, and not synchronised: the record must outlive its time here, and setting and
// recording belong on one thread.
TechnologyWindowDrawn* current_record = nullptr;

} // namespace

// The first button drawn with a label wins. The result points into `buttons`, so adding to or
// clearing the record can invalidate it.
const DrawnTechnologyButton* TechnologyWindowDrawn::button(std::string_view label) const
{
    auto const found = std::ranges::find(buttons, label, &DrawnTechnologyButton::label);
    return found == buttons.end() ? nullptr : &*found;
}

bool TechnologyWindowDrawn::shows(std::string_view text) const
{
    return std::ranges::find(texts, text) != texts.end();
}

void record_technology_drawing(TechnologyWindowDrawn* drawn)
{
    current_record = drawn;
}

TechnologyWindowDrawn* technology_drawing_record()
{
    return current_record;
}

void record_technology_text(std::string_view text)
{
    if (current_record)
        current_record->texts.emplace_back(text);
}

void record_technology_button(std::string_view label, const UiRect& rect, bool enabled)
{
    if (current_record)
        current_record->buttons.push_back({ std::string(label), rect, enabled });
}

std::string_view tech_tree_name(net::TechTreeId tree)
{
    switch (tree) {
    case net::TechTreeId::Exploration: return "Exploration";
    case net::TechTreeId::Crafting: return "Crafting";
    case net::TechTreeId::Combat: return "Combat";
    }
    return "Exploration";
}

std::string tech_tree_caps(net::TechTreeId tree)
{
    std::string caps(tech_tree_name(tree));
    // Shifts ASCII letters only, so the result does not depend on the locale.
    for (char& c : caps)
        if (c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
    return caps;
}

uint32_t tech_tree_accent(net::TechTreeId tree)
{
    switch (tree) {
    case net::TechTreeId::Exploration: return IM_COL32(82, 196, 181, 255);
    case net::TechTreeId::Crafting: return IM_COL32(224, 174, 72, 255);
    case net::TechTreeId::Combat: return IM_COL32(224, 98, 92, 255);
    }
    return IM_COL32(82, 196, 181, 255);
}

std::optional<std::string> first_technology_node(const net::TechnologyView& view, net::TechTreeId tree)
{
    const net::TechnologyTreeView* found = find_technology_tree(view, tree);
    if (!found || found->nodes.empty())
        return std::nullopt;
    return found->nodes.front().id;
}

std::string technology_display_text(std::string_view text)
{
    std::string scratch;
    // Copies into an owned string while `scratch` is still alive.
    return std::string(display_safe_text(text, scratch));
}

} // namespace tervanix::client::technology
