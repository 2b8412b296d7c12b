#pragma once

// How the self-test commands are found on the command line. Pure functions of
// the argument list: nothing here touches Qt or the process.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace SelfTest {

// The commands, in the order the command line is searched for them: the
// first one present (with all the values it needs) wins, wherever it stands.
enum class Command {
  general,
  languages,
  languageSetting,
  ownWindow,
  probeAX,
  surveyAX,
  dumpAX,
  renderWindow,
  readPicture,
  downloadModel,
  probePictureWindow,
  probePicture,
  copyCheck,
  systemCheck,
  permissionState,
  checkUpdate,
  renderShot,
  renderOverlay,
};

// The option that names the command, for example "--system-check".
std::string_view optionText(Command command);
// Whether the command runs to its end inside the launch handler; the others
// start there and end the process when their last step is done.
bool isSynchronous(Command command);

// A command found on the command line, with what it receives.
struct Match {
  Command command = Command::general;
  // The values after the option: none, one or two of them; for "--read-picture"
  // every argument after it; for "--check-update" the whole argument list.
  std::vector<std::string> values;
  // "--probe-picture" only: its two values as numbers.
  double x = 0;
  double y = 0;

  friend bool operator==(const Match&, const Match&) = default;
};

// The command the arguments (the program path first) ask for, or none. An
// argument names an option only when it equals the option's text exactly;
// only the first occurrence of an option counts, and an option without all
// its values (or "--probe-picture" whose values are not numbers) is passed
// over for the next one in table order.
std::optional<Match> match(std::span<const std::string> arguments);

// The argument right after the first one equal to `name`, unchanged; none
// when no argument equals it or it is the last one.
std::optional<std::string> optionValue(std::string_view name, std::span<const std::string> arguments);
// Whether any argument equals `name`.
bool hasFlag(std::string_view name, std::span<const std::string> arguments);

// A number as "--probe-picture" takes it: the C locale's text-to-double
// conversion must take every character, and the text must be neither empty
// nor begin with white space. "10", "-2.5", "+3", "1e2", "0x1p3", "inf" read;
// "", " 1", "1 ", "10,5" and "abc" do not.
std::optional<double> readNumber(const std::string& text);

}  // namespace SelfTest
