#include "platform/os/thread_name.h"

#include <pthread.h>

namespace tervanix::os {

// The kernel's limit without the terminating zero.
static constexpr size_t max_thread_name_bytes = 15;

void set_current_thread_name(std::string_view name)
{
    size_t length = std::min(name.size(), max_thread_name_bytes);
    // Do not split a UTF-8 sequence: step back over continuation bytes.
    if (length < name.size()) {
        while (length > 0 && (static_cast<unsigned char>(name[length]) & 0xC0) == 0x80)
            --length;
    }
    std::string const bounded(name.substr(0, length));
    pthread_setname_np(pthread_self(), bounded.c_str());
}

std::string current_thread_name()
{
    char buffer[max_thread_name_bytes + 1] = {};
    if (pthread_getname_np(pthread_self(), buffer, sizeof buffer) != 0)
        return {};
    return buffer;
}

} // namespace tervanix::os
