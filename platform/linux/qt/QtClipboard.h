#pragma once

#include "platform/Clipboard.h"

namespace platform::linux_qt {

// The desktop's clipboard through Qt (the CLIPBOARD selection on X11). Needs
// a Qt GUI application; main thread only.
class QtClipboard final : public Clipboard {
 public:
  void setPlainText(const std::string& text) override;
};

}  // namespace platform::linux_qt
