#pragma once

// The report a self-test command prints: plain lines on standard output, one
// at a time as the checks run.

#include <cstdio>
#include <functional>
#include <string>
#include <string_view>

namespace SelfTest {

// `text` safe for a terminal: every control character (U+0000 to U+001F but
// the tab, and U+007F to U+009F) becomes U+FFFD, and so does every broken
// UTF-8 sequence. With `multiLine`, line feeds are kept.
std::string printable(std::string_view text, bool multiLine = false);

// "true" or "false".
std::string_view yesNo(bool value);

// Writes report lines. Each line goes out whole, with its line feed, before
// the next is made, so that a reader sees each check as it finishes.
class Report {
 public:
  using Sink = std::function<void(std::string_view line)>;

  // Standard output, flushed after every line.
  Report();
  explicit Report(Sink sink) : sink_(std::move(sink)) {}

  // "label: value", the value made printable. Labels are our own texts.
  void line(std::string_view label, std::string_view value);
  // A value that may hold several lines, each shown as its own line.
  void multiLine(std::string_view label, std::string_view value);
  // A line that is all our own text, for example a FAILED line.
  void text(std::string_view text);

 private:
  Sink sink_;
};

}  // namespace SelfTest
