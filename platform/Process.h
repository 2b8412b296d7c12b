#pragma once

#include <cstdint>

namespace platform {

// A process id as the operating system numbers processes.
using ProcessID = std::int32_t;

// This process's id.
ProcessID currentProcessID();

// A descriptor that becomes readable once process `id` has ended (closed
// on exec), or -1 with errno set: ESRCH when there is no such process,
// ENOSYS on a kernel without process descriptors.
int openProcessDescriptor(ProcessID id);

// Blocks until the process `id` has ended, however long that takes; returns
// at once when there is none. Another user's process counts as there.
void waitForProcessEnd(ProcessID id);

}  // namespace platform
