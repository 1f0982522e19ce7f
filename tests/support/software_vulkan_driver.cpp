#include "tests/support/software_vulkan_driver.h"

#include <dlfcn.h>

namespace tervanix::test {

void keep_software_vulkan_driver_loaded()
{
    // The name the loader's driver manifest gives; RTLD_NODELETE keeps the
    // library when every handle to it is closed, the loader's included.
    static void* const driver = dlopen("libvulkan_lvp.so", RTLD_NOW | RTLD_NODELETE);
    (void)driver;
}

} // namespace tervanix::test
