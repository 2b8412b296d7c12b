#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/Accessibility.h"

namespace platform::linux_qt {

// What a running process is, read from /proc: its executable's file name,
// the desktop entry that started it and whether it is an Electron
// application. Each call reads afresh (a process id may be reused); it costs
// a link, one small file and two file tests. None when the process is gone
// or not ours to look at.
std::optional<ApplicationIdentity> procApplicationIdentity(ProcessID process);

// The path of a process's executable, from /proc/<pid>/exe, without the
// " (deleted)" the kernel appends once the file was replaced or removed (an
// update installed while the program runs). None when the process is gone or
// not ours to look at.
std::optional<std::filesystem::path> procExecutable(ProcessID process);

// The id of the desktop entry a process was started from, from its
// environment (NUL-separated "NAME=value" pairs as /proc/<pid>/environ holds
// them). GLib's launcher names the entry in GIO_LAUNCHED_DESKTOP_FILE and the
// process it started in GIO_LAUNCHED_DESKTOP_FILE_PID; children inherit both,
// so the entry counts only for the process whose id is named there (a
// terminal's shell is not the terminal).
std::optional<std::string> launchedDesktopEntry(std::string_view environment, ProcessID process);

// Whether an executable is an Electron application's: it is Electron itself,
// or its application archive ("resources/app.asar") or folder
// ("resources/app") lies beside it.
bool isElectronExecutable(const std::filesystem::path& executable);

}  // namespace platform::linux_qt
