#pragma once

// Test support: the accessibility test application started as another
// process under a name of the test's choosing (the name is the identifier the
// probes know it by), showing the widgets of a layout, and the layout of
// Hebrew labels the probe tests look at.

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/linux/tests/x11/AccessibilityBus.h"

namespace selftest_testing {

class FixtureApplication {
 public:
  // Starts it with `environment` (the desktop's) and waits until it says it
  // is ready; false when it never does.
  bool start(std::map<std::string, std::optional<std::string>> environment, const std::string& name,
             const std::string& layout) {
    using namespace std::chrono_literals;
    folder_ = std::filesystem::temp_directory_path() /
              ("hovra-selftest-" + std::to_string(::getpid()) + "-" + name);
    std::filesystem::create_directories(folder_);
    const auto executable = folder_ / name;
    std::filesystem::copy_file(HOVRA_AXAPP, executable, std::filesystem::copy_options::overwrite_existing);
    std::ofstream(folder_ / "layout.json") << layout;
    environment["QT_QPA_PLATFORM"] = "xcb";
    environment["QT_LINUX_ACCESSIBILITY_ALWAYS_ON"] = "1";
    process = std::make_unique<bus_testing::ChildProcess>(
        std::vector<std::string>{executable.string(), "--layout", (folder_ / "layout.json").string()},
        environment);
    return says("ready");
  }

  // Reads its lines until `expected`, at most 90 s a line: on a loaded
  // machine the toolkit's first calls on the accessibility bus can each wait
  // out D-Bus's 25 s reply time before the window shows.
  bool says(const std::string& expected) {
    using namespace std::chrono_literals;
    for (auto line = process->readLine(90s); line; line = process->readLine(90s)) {
      heard.push_back(*line);
      if (*line == expected) return true;
    }
    return false;
  }

  // The first line heard that starts with `start`, or none.
  std::optional<std::string> heardLine(const std::string& start) const {
    for (const std::string& line : heard) {
      if (line.starts_with(start)) return line;
    }
    return std::nullopt;
  }

  ~FixtureApplication() {
    process.reset();
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }

  std::unique_ptr<bus_testing::ChildProcess> process;
  // Every line read from it so far.
  std::vector<std::string> heard;

 private:
  std::filesystem::path folder_;
};

// A window of Hebrew labels: a label, a button, a line field whose only
// Hebrew is its placeholder, and a text area whose paragraphs fill its width
// (so that the reader narrows what it reads there to less than the whole).
inline const char* const kHebrewLabels = R"({"width": 700, "height": 500, "widgets": [
  {"kind": "label", "text": "שלום לכולם"},
  {"kind": "button", "text": "שמור שינויים"},
  {"kind": "line", "text": "abc", "placeholder": "חיפוש הודעות"},
  {"kind": "text", "height": 150, "text": "פסקה ארוכה של מילים רבות שממלאת את כל רוחב השורה מקצה לקצה בלי רווח ריק באמצע\nפסקה ארוכה של מילים רבות שממלאת את כל רוחב השורה מקצה לקצה בלי רווח ריק באמצע\nפסקה ארוכה של מילים רבות שממלאת את כל רוחב השורה מקצה לקצה בלי רווח ריק באמצע\nפסקה ארוכה של מילים רבות שממלאת את כל רוחב השורה מקצה לקצה בלי רווח ריק באמצע\nפסקה ארוכה של מילים רבות שממלאת את כל רוחב השורה מקצה לקצה בלי רווח ריק באמצע"}
]})";

// Two chat lines: one with a mark and a time the clean-up takes off, one plain.
inline const char* const kChatLines = R"({"widgets": [
    {"kind": "label", "text": "\u200Eדני, מה שלומך היום, 10:42"},
    {"kind": "label", "text": "הודעה רגילה בלי מסגרת"}
  ]})";

}  // namespace selftest_testing
