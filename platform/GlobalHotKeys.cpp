#include "platform/GlobalHotKeys.h"

namespace platform {

std::string_view describe(HotKeyError error) {
  switch (error) {
    case HotKeyError::taken:
      return "Another application already uses this key combination.";
    case HotKeyError::unknownKey:
      return "This keyboard has no such key.";
    case HotKeyError::unavailable:
      return "This desktop session offers no global keyboard shortcuts.";
  }
  return "The keyboard shortcut could not be registered.";
}

}  // namespace platform
