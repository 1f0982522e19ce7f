#pragma once
// Names of threads as the operating system shows them (ps, gdb, /proc).

#include <string>
#include <string_view>

namespace tervanix::os {

// Names the calling thread. Linux keeps at most 15 bytes; a longer name is cut
// at a character boundary.
void set_current_thread_name(std::string_view name);

// The calling thread's name; empty when it cannot be read.
std::string current_thread_name();

} // namespace tervanix::os
