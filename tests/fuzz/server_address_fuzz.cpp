// Feeds text to the server address parser of the command line and the
// packaged configuration: an accepted address has a host and a port, and a
// host without a closing bracket written back as HOST:PORT, in brackets where
// the bare form would read otherwise, parses the same.
#include "client/launch_config.h"
#include "common/utf8.h"

#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace tervanix::client;
    std::string_view const text(reinterpret_cast<const char*>(data), size);
    auto const parsed = parse_server_address(text);
    if (!parsed) {
        if (parsed.error().one_line().empty())
            std::abort();
        return 0;
    }
    // HOST:PORT splits at the last colon, so a host may hold any byte, a
    // bracket too; such a host has no bracketed form to be written back in
    // (its lookup refuses it).
    if (parsed->host.find(']') != std::string::npos)
        return 0;
    // An IPv6 host needs its brackets; so does a host that would read as an
    // opening bracket or lose its white space to the trim.
    std::string_view const host = parsed->host;
    bool const bracketed = host.find(':') != std::string::npos || host.starts_with('[')
        || tervanix::trim_unicode_whitespace(host) != host;
    std::string const written
        = (bracketed ? "[" + parsed->host + "]" : parsed->host) + ":" + std::to_string(parsed->port);
    auto const again = parse_server_address(written);
    if (!again || *again != *parsed)
        std::abort();
    return 0;
}
