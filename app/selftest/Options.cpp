/*
 * Finds which self-test command an argument list asks for and gathers its values, driven by one
 * table of option texts, value counts and ways of running. match() goes through the rows in order,
 * and matchRow() looks for a row's option and checks what follows it; a row that does not fit
 * leaves the search to the next. optionValue() and hasFlag() look up single arguments without the
 * table. Numbers are read the same way whatever the process's locale.
 */
#include "app/selftest/Options.h"

#include <locale.h>
#include <stdlib.h>

#include <algorithm>
#include <array>

namespace SelfTest {
namespace {

// How many values follow an option.
enum class Takes {
  nothing,
  one,
  two,
  twoNumbers,
  atLeastOne,  // every argument after it
  everything,  // the whole argument list, whatever follows
};

struct Row {
  Command command;
  std::string_view option;
  Takes takes;
  bool synchronous;
};

// The rows must stand in the order of Command's enumerators, because rowOf() uses the enumerator
// as the index. The same order decides which command wins when several are present, so moving a
// row means moving its enumerator and changes precedence.
constexpr std::array<Row, 18> kTable{{
    {Command::general, "--selftest", Takes::nothing, false},
    {Command::languages, "--selftest-languages", Takes::nothing, false},
    {Command::languageSetting, "--selftest-language-setting", Takes::nothing, false},
    {Command::ownWindow, "--selftest-own-window", Takes::nothing, false},
    {Command::probeAX, "--probe-ax", Takes::one, true},
    {Command::surveyAX, "--survey-ax", Takes::one, true},
    {Command::dumpAX, "--dump-ax", Takes::one, true},
    {Command::renderWindow, "--render-window", Takes::two, false},
    {Command::readPicture, "--read-picture", Takes::atLeastOne, false},
    {Command::downloadModel, "--download-model", Takes::one, false},
    {Command::probePictureWindow, "--probe-picture-window", Takes::one, false},
    {Command::probePicture, "--probe-picture", Takes::twoNumbers, false},
    {Command::copyCheck, "--selftest-copy", Takes::nothing, false},
    {Command::systemCheck, "--system-check", Takes::nothing, true},
    {Command::permissionState, "--permission-state", Takes::nothing, true},
    {Command::checkUpdate, "--check-update", Takes::everything, false},
    {Command::renderShot, "--render-shot", Takes::one, false},
    {Command::renderOverlay, "--render-overlay", Takes::one, true},
}};

const Row& rowOf(Command command) { return kTable[static_cast<std::size_t>(command)]; }

// The "C" locale as an object of its own: the process locale may be another
// (Qt sets it from the environment), and a decimal comma must never read.
locale_t cLocale() {
  // Created on the first call and kept for the life of the process, so the handle stays valid for
  // every conversion.
  static const locale_t locale = ::newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  return locale;
}

bool isBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The row's match, or none when its option is absent or its values incomplete.
std::optional<Match> matchRow(const Row& row, std::span<const std::string> arguments) {
  const auto found = std::ranges::find(arguments, row.option);
  if (found == arguments.end()) return std::nullopt;
  // Everything behind the first occurrence of the option; empty when the option is the last
  // argument.
  const std::span<const std::string> after(found + 1, arguments.end());
  Match match;
  match.command = row.command;
  switch (row.takes) {
    case Takes::nothing:
      return match;
    case Takes::one:
    case Takes::two: {
      const std::size_t count = row.takes == Takes::one ? 1 : 2;
      // Only the number of values is checked, not their text: "--render-window a" does not match,
      // while an argument that looks like an option is taken as a value.
      if (after.size() < count) return std::nullopt;
      match.values.assign(after.begin(), after.begin() + static_cast<std::ptrdiff_t>(count));
      return match;
    }
    case Takes::twoNumbers: {
      if (after.size() < 2) return std::nullopt;
      const std::optional<double> x = readNumber(after[0]);
      const std::optional<double> y = readNumber(after[1]);
      if (!x || !y) return std::nullopt;
      // The texts are kept next to the parsed numbers.
      match.values.assign(after.begin(), after.begin() + 2);
      match.x = *x;
      match.y = *y;
      return match;
    }
    case Takes::atLeastOne:
      if (after.empty()) return std::nullopt;
      match.values.assign(after.begin(), after.end());
      return match;
    case Takes::everything:
      // Copies from the very first argument, so the program path and the option itself are
      // included.
      match.values.assign(arguments.begin(), arguments.end());
      return match;
  }
  return std::nullopt;
}

}  // namespace

std::string_view optionText(Command command) { return rowOf(command).option; }

bool isSynchronous(Command command) { return rowOf(command).synchronous; }

std::optional<Match> match(std::span<const std::string> arguments) {
  for (const Row& row : kTable) {
    if (std::optional<Match> found = matchRow(row, arguments)) return found;
  }
  return std::nullopt;
}

std::optional<std::string> optionValue(std::string_view name, std::span<const std::string> arguments) {
  const auto found = std::ranges::find(arguments, name);
  // The order matters: `found + 1` may only be formed once `found` is known not to be the end.
  if (found == arguments.end() || found + 1 == arguments.end()) return std::nullopt;
  return *(found + 1);
}

bool hasFlag(std::string_view name, std::span<const std::string> arguments) {
  return std::ranges::find(arguments, name) != arguments.end();
}

std::optional<double> readNumber(const std::string& text) {
  // strtod skips leading white space, so " 1" would pass without this test. An empty text would
  // pass as 0, since the conversion stops where it began, which is also its end.
  if (text.empty() || isBlank(text.front())) return std::nullopt;
  const char* begin = text.c_str();
  char* end = nullptr;
  const double value = ::strtod_l(begin, &end, cLocale());
  // A NUL inside the text ends the conversion early: then not every
  // character was taken.
  if (end != begin + text.size()) return std::nullopt;
  return value;
}

}  // namespace SelfTest
