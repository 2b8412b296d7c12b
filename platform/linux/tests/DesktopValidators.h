#pragma once

// Test support: the desktop's own checkers of what we hand it, run on a
// file: desktop-file-validate on a desktop entry, appstreamcli on AppStream
// metainfo (without the network). Each answers none when its program is not
// installed, so that a test can skip that check.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/linux/tests/x11/AccessibilityBus.h"

namespace desktop_testing {

struct Verdict {
  int status = -1;
  std::string output;  // standard output and error together

  // Valid without a word of complaint.
  bool clean() const { return status == 0 && output.empty(); }
};

inline std::optional<Verdict> runChecker(const std::string& name, std::vector<std::string> arguments) {
  const auto program = bus_testing::findProgram(name);
  if (!program) return std::nullopt;
  arguments.insert(arguments.begin(), *program);
  bus_testing::ChildProcess checker(arguments, {{"LC_ALL", "C.UTF-8"}}, bus_testing::ChildProcess::Errors::intoOutput);
  Verdict verdict;
  if (!checker.started()) return verdict;
  while (const auto line = checker.readLine(std::chrono::seconds(60))) verdict.output += *line + "\n";
  verdict.status = checker.wait(std::chrono::seconds(60)).value_or(-1);
  return verdict;
}

inline std::optional<Verdict> validateDesktopEntry(const std::filesystem::path& file) {
  return runChecker("desktop-file-validate", {file.string()});
}

// appstreamcli prints one line per remark ("E: ", "W: ", "I: " or "P: "
// before it) and a closing sentence: only the remarks count.
inline std::optional<Verdict> validateMetainfo(const std::filesystem::path& file) {
  auto verdict = runChecker("appstreamcli", {"validate", "--no-net", "--pedantic", file.string()});
  if (!verdict) return verdict;
  std::string remarks;
  std::size_t start = 0;
  while (start < verdict->output.size()) {
    const std::size_t end = verdict->output.find('\n', start);
    const std::string line = verdict->output.substr(start, end - start);
    if (line.size() > 2 && line[1] == ':' && line[2] == ' ') remarks += line + "\n";
    start = end == std::string::npos ? verdict->output.size() : end + 1;
  }
  if (verdict->status == 0 && remarks.empty()) verdict->output.clear();
  return verdict;
}

}  // namespace desktop_testing
