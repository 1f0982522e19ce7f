/*
 * Records the widgets, labels and hover texts reported while a UI context is current, and answers
 * queries about them. One shared list pairs each context with its log; the note functions look up
 * the current context there and drop the report when it has none. Logs are held by bare pointer
 * and grow until clear is called.
 */
#include "client/ui/ui_item_log.h"

#include "client/ui/ui_style.h"

#include <imgui.h>

#include <algorithm>
#include <utility>

namespace tervanix::client {

namespace {

std::vector<std::pair<ImGuiContext*, UiItemLog*>>& attached_logs()
{
    static std::vector<std::pair<ImGuiContext*, UiItemLog*>> logs;
    return logs;
}

UiItemLog* current_log()
{
    auto& logs = attached_logs();
    if (logs.empty())
        return nullptr;
    ImGuiContext* context = ImGui::GetCurrentContext();
    for (const auto& [owner, log] : logs)
        if (owner == context)
            return log;
    return nullptr;
}

} // namespace

void UiItemLog::clear()
{
    items.clear();
    texts.clear();
    hover_texts.clear();
}

const UiItemRecord* UiItemLog::find(std::string_view label) const
{
    // Searching backwards finds the latest of several records with the same label. The pointer
    // leads into items, so a later note or clear can leave it dangling.
    auto found = std::ranges::find(items.rbegin(), items.rend(), label, &UiItemRecord::label);
    return found == items.rend() ? nullptr : &*found;
}

bool UiItemLog::has_text(std::string_view text) const
{
    return std::ranges::find(texts, text) != texts.end();
}

bool UiItemLog::has_hover_text(std::string_view text) const
{
    return std::ranges::find(hover_texts, text) != hover_texts.end();
}

void attach_ui_item_log(UiItemLog* log)
{
    auto& logs = attached_logs();
    ImGuiContext* context = ImGui::GetCurrentContext();
    // Removing the old entry first keeps one log per context, which current_log relies on when it
    // stops at the first match. A null log adds nothing back, which detaches the context.
    std::erase_if(logs, [&](const auto& entry) { return entry.first == context; });
    if (log)
        logs.emplace_back(context, log);
}

void note_ui_item(std::string_view label, const UiResponse& response)
{
    if (UiItemLog* log = current_log())
        log->items.push_back({ std::string(label), response.rect, response.enabled, response.hovered, response.clicked });
}

void note_ui_text(std::string_view text)
{
    if (UiItemLog* log = current_log())
        log->texts.emplace_back(text);
}

void note_ui_hover_text(std::string_view text)
{
    if (UiItemLog* log = current_log())
        log->hover_texts.emplace_back(text);
}

} // namespace tervanix::client
