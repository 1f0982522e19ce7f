#pragma once
// A log of what the panel kit drew in one UI context: each widget it added
// (label, rectangle, enabled, hovered, clicked), each text it showed and each
// hover text. Nothing is logged unless a log is attached to the context, so
// the drawing code pays one pointer test; headless tests attach one to find
// a widget by its label and to read the texts a body showed.
//
//     UiItemLog log;
//     attach_ui_item_log(&log);            // the current context, from now on
//     ... one frame ...
//     if (const UiItemRecord* accept = log.find("Accept")) EXPECT_FALSE(accept->enabled);

#include "client/ui/account_backdrop.h"

#include <string>
#include <string_view>
#include <vector>

namespace tervanix::client {

struct UiResponse;

struct UiItemRecord {
    std::string label;
    UiRect rect;
    bool enabled = true;
    bool hovered = false;
    bool clicked = false;
};

struct UiItemLog {
    std::vector<UiItemRecord> items;
    std::vector<std::string> texts;       // labels, in drawing order
    std::vector<std::string> hover_texts; // hover texts shown

    void clear();
    // The last widget logged under `label`, or null.
    const UiItemRecord* find(std::string_view label) const;
    bool has_text(std::string_view text) const;
    bool has_hover_text(std::string_view text) const;
};

// Attaches `log` to the current UI context (null detaches). The log must
// outlive its attachment.
void attach_ui_item_log(UiItemLog* log);

void note_ui_item(std::string_view label, const UiResponse& response);
void note_ui_text(std::string_view text);
void note_ui_hover_text(std::string_view text);

} // namespace tervanix::client
