/*
 * Checks how a command line is turned into a self-test command, and how single values, flags and
 * numbers are read from it. The match, value and flag tests put a program path in front of their
 * arguments through withProgram, so the functions see the list as a process receives it. The
 * number tests hand bare text to readNumber, first under the usual locale and then under one with
 * a decimal comma. The locale is state of the whole process, so the last test puts back what it
 * found.
 */
#include "app/selftest/Options.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

namespace {

using SelfTest::Command;
using SelfTest::Match;
using Arguments = std::vector<std::string>;

// The program path first, as the process gets its arguments.
Arguments withProgram(Arguments rest) {
  // The list is taken by value, so a table row keeps its own arguments without the path. The
  // --check-update row calls this for its expected values too, because that command is handed the
  // program path along with the rest.
  rest.insert(rest.begin(), "/opt/Hovra.app/Contents/MacOS/hovra");
  return rest;
}

// The order of the commands' table decides, not the order typed: with --system-check before
// --selftest the result is still general. An option lacking its values is skipped and the search
// goes on, so --system-check followed by a bare --probe-ax ends at systemCheck.
TEST(SelfTestOptions, MatchFollowsTheTable) {
  struct Case {
    std::string name;
    Arguments arguments;
    // Empty when no command is asked for. Otherwise the values and the two numbers are compared
    // along with the command.
    std::optional<Match> expected;
  };
  const Case cases[] = {
      {"nothing asked", {}, std::nullopt},
      {"an unknown option is ignored", {"--settings", "about"}, std::nullopt},
      {"whole-argument match only: one dash", {"-selftest"}, std::nullopt},
      {"whole-argument match only: letter case", {"--SELFTEST"}, std::nullopt},
      {"whole-argument match only: a value after =", {"--selftest=1"}, std::nullopt},
      {"a longer option is not the shorter one", {"--selftest-languages"}, Match{Command::languages, {}}},
      {"table order, not command-line order", {"--system-check", "--selftest"}, Match{Command::general, {}}},
      {"a missing value passes the option over", {"--probe-ax"}, std::nullopt},
      {"a missing value passes over to the next row", {"--system-check", "--probe-ax"},
       Match{Command::systemCheck, {}}},
      {"a value is taken unchanged, dashes and all", {"--download-model", "--system-check"},
       Match{Command::downloadModel, {"--system-check"}}},
      {"only the first occurrence counts", {"--probe-ax", "--probe-ax", "com.example"},
       Match{Command::probeAX, {"--probe-ax"}}},
      {"a later occurrence does not rescue a missing value", {"--render-window", "settings", "--render-window"},
       Match{Command::renderWindow, {"settings", "--render-window"}}},
      {"two values needed, one given", {"--render-window", "settings"}, std::nullopt},
      {"everything after --read-picture", {"--read-picture", "a.png", "10", "20"},
       Match{Command::readPicture, {"a.png", "10", "20"}}},
      {"--read-picture needs its picture", {"--read-picture"}, std::nullopt},
      {"--probe-picture with numbers", {"--probe-picture", "10", "20.5"},
       Match{Command::probePicture, {"10", "20.5"}, 10, 20.5}},
      {"--probe-picture with a word is passed over", {"--probe-picture", "10", "abc"}, std::nullopt},
      {"--probe-picture with a decimal comma is passed over", {"--probe-picture", "10,5", "20"}, std::nullopt},
      {"--probe-picture passed over for a later row", {"--probe-picture", "x", "y", "--selftest-copy"},
       Match{Command::copyCheck, {}}},
      {"--check-update gets the whole command line", {"--feed", "/tmp/f.json", "--check-update", "--install"},
       Match{Command::checkUpdate,
             withProgram({"--feed", "/tmp/f.json", "--check-update", "--install"})}},
      {"the last row", {"--render-overlay", "/tmp/o.png"}, Match{Command::renderOverlay, {"/tmp/o.png"}}},
  };
  for (const Case& c : cases) {
    // Names the row in a failure message; the rows share one EXPECT_EQ and could not be told apart
    // otherwise.
    SCOPED_TRACE(c.name);
    const Arguments arguments = withProgram(c.arguments);
    EXPECT_EQ(SelfTest::match(arguments), c.expected);
  }
}

TEST(SelfTestOptions, OptionValueTakesTheArgumentAfterTheFirstOccurrence) {
  struct Case {
    std::string name;
    Arguments arguments;
    // An absent option gives no value, while an option followed by "" gives an empty string, so
    // the two must stay distinct.
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"absent", {"--light"}, std::nullopt},
      {"last argument", {"--light", "--theme"}, std::nullopt},
      {"first occurrence wins", {"--theme", "night", "--theme", "tile"}, "night"},
      {"a dash value unchanged", {"--theme", "--light"}, "--light"},
      {"an empty value", {"--theme", ""}, ""},
      {"only whole arguments", {"--theme=night", "--themes", "x"}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(SelfTest::optionValue("--theme", withProgram(c.arguments)), c.expected);
  }
}

// Position does not matter, but the whole argument must be equal: another letter case or an
// appended =1 is a different argument.
TEST(SelfTestOptions, FlagsArePresentAnywhere) {
  EXPECT_TRUE(SelfTest::hasFlag("--install", withProgram({"--check-update", "--feed", "x", "--install"})));
  EXPECT_FALSE(SelfTest::hasFlag("--install", withProgram({"--check-update", "--INSTALL", "--install=1"})));
}

TEST(SelfTestOptions, NumbersReadAsTheCLocaleReadsThemWholly) {
  struct Case {
    std::string text;
    std::optional<double> expected;
  };
  // The text must be a number from first character to last, so a blank on either side refuses it.
  // Hexadecimal is accepted: 0x1p3 is 1 times 2 to the 3rd, 8. The last row gives its length, 3,
  // to keep the zero byte inside the string, and its literal is split because "\02" would be read
  // as a single escape.
  const Case cases[] = {
      {"10", 10.0},     {"-2.5", -2.5},   {"+3", 3.0},         {"1e2", 100.0},
      {"0x1p3", 8.0},   {"", std::nullopt}, {" 1", std::nullopt}, {"\t1", std::nullopt},
      {"1 ", std::nullopt}, {"10,5", std::nullopt}, {"abc", std::nullopt}, {"12px", std::nullopt},
      {std::string("1\0" "2", 3), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("\"" + c.text + "\"");
    EXPECT_EQ(SelfTest::readNumber(c.text), c.expected);
  }
  const std::optional<double> infinite = SelfTest::readNumber("inf");
  ASSERT_TRUE(infinite);
  EXPECT_TRUE(std::isinf(*infinite));
  // NaN is unequal even to itself, so it cannot be a row compared with EXPECT_EQ and is tested by
  // isnan instead.
  const std::optional<double> notANumber = SelfTest::readNumber("nan");
  ASSERT_TRUE(notANumber);
  EXPECT_TRUE(std::isnan(*notANumber));
}

TEST(SelfTestOptions, NumbersIgnoreTheProcessLocale) {
  // A locale with a decimal comma, where the machine has one.
  const char* previous = std::setlocale(LC_NUMERIC, nullptr);
  // Copied at once, because a later setlocale call may overwrite the text the returned pointer
  // leads to.
  const std::string saved = previous ? previous : "C";
  // The second locale is tried only if the first is absent. A failed setlocale changes nothing, so
  // the skip has nothing to restore.
  if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8") && !std::setlocale(LC_NUMERIC, "fr_FR.UTF-8")) {
    GTEST_SKIP() << "no locale with a decimal comma is installed";
  }
  // EXPECT rather than ASSERT: a fatal failure would return before the locale is put back below.
  EXPECT_EQ(SelfTest::readNumber("2.5"), 2.5);
  EXPECT_EQ(SelfTest::readNumber("2,5"), std::nullopt);
  std::setlocale(LC_NUMERIC, saved.c_str());
}

}  // namespace
