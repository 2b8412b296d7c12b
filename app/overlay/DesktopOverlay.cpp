#include "app/overlay/DesktopOverlay.h"

#include "platform/Clock.h"
#include "platform/linux/qt/QtScheduler.h"

DesktopOverlay::DesktopOverlay() {
  const OverlayController::Desktop desktop{screens_, platform::linux_qt::QtScheduler::shared(),
                                           platform::SystemClock::shared(), clipboard_, motion_};
  controller_ = std::make_unique<OverlayController>(desktop, [this](OverlayModel& model) {
    auto panel = std::make_unique<OverlayPanel>(model);
    panel_ = panel.get();
    return panel;
  });
}
