#pragma once

#include "platform/ModalAlerts.h"

namespace platform::linux_qt {

// Modal alerts as Qt message boxes. Texts show as plain text, never as
// markup; the buttons stand left to right in the order given.
class QtModalAlerts final : public ModalAlerts {
 public:
  int run(const Alert& alert) override;
};

}  // namespace platform::linux_qt
