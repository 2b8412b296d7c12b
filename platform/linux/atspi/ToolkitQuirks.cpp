/*
 * Answers both questions from the arguments alone, with no request to the application.
 */
#include "platform/linux/atspi/ToolkitQuirks.h"

#include <climits>

namespace platform::linux_qt::quirks {

bool countsUtf16(std::string_view toolkitName) {
  return toolkitName.size() >= 2 && (toolkitName[0] == 'q' || toolkitName[0] == 'Q') &&
         (toolkitName[1] == 't' || toolkitName[1] == 'T');
}

// With a 32-bit int the limit is -1073741824; one coordinate that low is enough.
bool unknownPlace(int x, int y) { return x <= INT_MIN / 2 || y <= INT_MIN / 2; }

}  // namespace platform::linux_qt::quirks
