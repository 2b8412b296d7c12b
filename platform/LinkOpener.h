#pragma once

#include <string>
#include <string_view>

namespace platform {

// Hands a web or mail address to the desktop's handler for it (the browser,
// the mail program). Only addresses that can do nothing but show a page or
// start a message are passed on: an https address with a host, or a mailto
// address with a recipient. Anything else (a file, a program, a script, an
// http address, text with spaces or control characters) is refused, so
// that an address taken from elsewhere cannot make the desktop run or open
// something local. Main thread only.
class LinkOpener {
 public:
  virtual ~LinkOpener() = default;

  // Whether `address` is one that open() passes on.
  static bool isOpenable(std::string_view address);

  // Passes an openable address on; returns false, doing nothing, for any
  // other, or when the desktop has no handler for it.
  bool open(std::string_view address);

 protected:
  // Called only with openable addresses.
  virtual bool openChecked(const std::string& address) = 0;
};

}  // namespace platform
