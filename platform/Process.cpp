#include "platform/Process.h"

#include <unistd.h>

namespace platform {

ProcessID currentProcessID() { return static_cast<ProcessID>(::getpid()); }

}  // namespace platform
