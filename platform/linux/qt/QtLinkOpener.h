#pragma once

#include "platform/LinkOpener.h"

namespace platform::linux_qt {

// Opens links with the desktop's handlers through Qt (the browser for web
// pages, the mail program for mailto addresses).
class QtLinkOpener final : public LinkOpener {
 protected:
  bool openChecked(const std::string& address) override;
};

}  // namespace platform::linux_qt
