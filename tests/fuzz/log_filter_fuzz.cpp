// Feeds text to the log filter parser that reads TERVANIX_LOG: a filter it
// accepts answers for any target, and the variable's reader never fails.
#include "common/logging.h"

#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace tervanix;
    std::string_view const text(reinterpret_cast<const char*>(data), size);
    (void)log::log_filter_from_variable(text);
    auto const filter = log::parse_log_filter(text);
    if (!filter)
        return 0;
    if (filter->directives.empty() && text.find_first_not_of(" ,") == std::string_view::npos)
        std::abort(); // nothing at all is no filter
    for (auto const& directive : filter->directives)
        (void)filter->level_for(directive.target);
    (void)filter->level_for(text);
    (void)filter->level_for("");
    return 0;
}
