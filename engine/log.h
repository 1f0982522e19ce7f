#pragma once
// Structured log events of the engine: a target naming the module
// ("engine::app", "engine::gpu", "engine::gamepad"), a message and named fields.

#include <initializer_list>
#include <string>
#include <string_view>

namespace tervanix::engine {

struct LogField {
    std::string_view name;
    std::string value;
};

void log_info(std::string_view target, std::string_view message, std::initializer_list<LogField> fields = {});
void log_warn(std::string_view target, std::string_view message, std::initializer_list<LogField> fields = {});

} // namespace tervanix::engine
