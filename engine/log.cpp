/*
 * Joins a target, a message and its named fields into one line of text and hands it to spdlog at
 * info or warning level.
 */
#include "engine/log.h"

#include <spdlog/spdlog.h>

namespace tervanix::engine {

namespace {

std::string format_event(std::string_view target, std::string_view message, std::initializer_list<LogField> fields)
{
    std::string text;
    text.reserve(target.size() + message.size() + 32);
    text.append(target).append(": ").append(message);
    for (auto const& field : fields)
        text.append(" ").append(field.name).append("=").append(field.value);
    return text;
}

} // namespace

void log_info(std::string_view target, std::string_view message, std::initializer_list<LogField> fields)
{
    // The text is an argument to a fixed pattern, so braces inside a message or value are printed
    // as they are.
    spdlog::info("{}", format_event(target, message, fields));
}

void log_warn(std::string_view target, std::string_view message, std::initializer_list<LogField> fields)
{
    spdlog::warn("{}", format_event(target, message, fields));
}

} // namespace tervanix::engine
