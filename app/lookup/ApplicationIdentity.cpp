#include "app/lookup/ApplicationIdentity.h"

#include <algorithm>
#include <array>

namespace {

// The file names of the browsers' executables, as their packages install
// them ("chrome" is Google's and Flathub's Chrome, "vivaldi-bin" is what
// Vivaldi's "vivaldi" script starts).
constexpr std::array<std::string_view, 16> browserExecutables{
    "chromium", "chromium-browser", "chrome",  "google-chrome", "google-chrome-stable", "google-chrome-beta",
    "brave",    "brave-browser",    "vivaldi", "vivaldi-bin",   "msedge",               "microsoft-edge",
    "opera",    "opera-beta",       "yandex_browser", "thorium",
};

// Desktop entry ids of the same browsers, for a process whose executable has
// a name of its own (a wrapper, a renamed build).
constexpr std::array<std::string_view, 18> browserDesktopEntries{
    "chromium",           "chromium-browser",       "org.chromium.Chromium",
    "google-chrome",      "google-chrome-beta",     "google-chrome-unstable",
    "com.google.Chrome",  "brave-browser",          "com.brave.Browser",
    "vivaldi-stable",     "com.vivaldi.Vivaldi",    "microsoft-edge",
    "microsoft-edge-beta", "com.microsoft.Edge",    "opera",
    "com.opera.Opera",    "yandex-browser",         "thorium-browser",
};

template <std::size_t N>
bool holds(const std::array<std::string_view, N>& names, std::string_view name) {
  return std::ranges::find(names, name) != names.end();
}

}  // namespace

ApplicationKind applicationKind(const platform::ApplicationIdentity& identity) {
  if (holds(browserExecutables, identity.executable)) return ApplicationKind::chromiumBrowser;
  if (identity.desktopEntry && holds(browserDesktopEntries, *identity.desktopEntry)) {
    return ApplicationKind::chromiumBrowser;
  }
  if (identity.electron) return ApplicationKind::electron;
  return ApplicationKind::other;
}

std::string_view caseName(ApplicationKind kind) {
  switch (kind) {
    case ApplicationKind::other:
      return "other";
    case ApplicationKind::chromiumBrowser:
      return "chromiumBrowser";
    case ApplicationKind::electron:
      return "electron";
  }
  return "other";
}
