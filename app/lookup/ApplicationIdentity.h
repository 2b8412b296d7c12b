#pragma once

#include <string_view>

#include "platform/Accessibility.h"

// The kinds of application the reader tells apart by how the desktop knows
// them (the executable's file name, the desktop entry id, the Electron
// layout), for behaviour that differs between them.
enum class ApplicationKind {
  other,
  chromiumBrowser,  // a Chromium-family browser
  electron,         // an Electron application: a web page in a Chromium shell
};

// The kind of the application with this identity. A Chromium-family browser
// is known by its executable or its desktop entry, under the names its Linux
// packages (Debian's, the vendors' own, Flathub's) give it.
ApplicationKind applicationKind(const platform::ApplicationIdentity& identity);

std::string_view caseName(ApplicationKind kind);
