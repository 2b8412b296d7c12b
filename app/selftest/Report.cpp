/*
 * Puts together each report line as a single string, with the value filtered through printable(),
 * and hands it to the sink in one call; the default sink writes to standard output.
 */
#include "app/selftest/Report.h"

#include "unicode/Text.h"

namespace SelfTest {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool isControl(char32_t c, bool multiLine) {
  // A carriage return is replaced even with multiLine, so "a\r\nb" comes out as a, U+FFFD, a line
  // feed and b.
  if (c == U'\t') return false;
  if (c == U'\n') return !multiLine;
  return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

void writeToStandardOutput(std::string_view line) {
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

}  // namespace

std::string printable(std::string_view text, bool multiLine) {
  std::string out;
  out.reserve(text.size());
  // The decoder already turns each broken sequence into U+FFFD.
  for (char32_t c : unicode::scalars(text)) {
    if (isControl(c, multiLine)) c = kReplacement;
    // ASCII goes out as its single byte; a replaced control character is now U+FFFD, so it takes
    // the other branch and becomes three bytes.
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else {
      out += unicode::toUtf8(c);
    }
  }
  return out;
}

std::string_view yesNo(bool value) { return value ? "true" : "false"; }

Report::Report() : sink_(writeToStandardOutput) {}

void Report::line(std::string_view label, std::string_view value) {
  std::string whole(label);
  whole += printable(value);
  sink_(whole);
}

void Report::multiLine(std::string_view label, std::string_view value) {
  std::string whole(label);
  whole += printable(value, true);
  sink_(whole);
}

void Report::text(std::string_view text) { sink_(printable(text)); }

}  // namespace SelfTest
