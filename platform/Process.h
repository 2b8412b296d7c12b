#pragma once

#include <cstdint>

namespace platform {

// A process id as the operating system numbers processes.
using ProcessID = std::int32_t;

// This process's id.
ProcessID currentProcessID();

}  // namespace platform
