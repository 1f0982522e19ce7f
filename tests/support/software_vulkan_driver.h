#pragma once
// Keeps Mesa's software Vulkan driver in memory for the life of a test
// program. The Vulkan loader unloads it when the last instance goes away;
// LeakSanitizer looks only at the program's end, and then could no longer
// tell the driver's own leftovers from ours, since their stacks would point
// into a module that is gone. Loaded for good, the driver's globals still hold
// what it keeps until the end, and whatever it does leak keeps frames that
// name it, so the suppression that names the driver library applies to them
// alone.

namespace tervanix::test {

// Safe to call many times; does nothing where the driver is not installed.
void keep_software_vulkan_driver_loaded();

} // namespace tervanix::test
