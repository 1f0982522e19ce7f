// The client tests that render (the window runs, the flight frames, the HUD
// and map pictures) keep the software Vulkan driver loaded for the whole
// program, so that LeakSanitizer can tell the driver's own leftovers by its
// library's name (tests/lsan_suppressions.txt) and still reports ours.

#include "tests/support/software_vulkan_driver.h"

namespace {

[[maybe_unused]] bool const driver_kept = (tervanix::test::keep_software_vulkan_driver_loaded(), true);

} // namespace
