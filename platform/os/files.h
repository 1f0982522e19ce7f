#pragma once
// Reading whole files: the common reader, which refuses pipes and devices
// without waiting and bounds what it reads.

#include "common/text_file.h"

namespace tervanix::os {

using tervanix::read_file_bytes;

} // namespace tervanix::os
