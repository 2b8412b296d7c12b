#include "app/overlay/DesktopOverlay.h"

DesktopOverlay::DesktopOverlay(platform::Scheduler& scheduler, const platform::Clock& clock) {
  const OverlayController::Desktop desktop{screens_, scheduler, clock, clipboard_, motion_};
  controller_ = std::make_unique<OverlayController>(desktop, [this](OverlayModel& model) {
    auto panel = std::make_unique<OverlayPanel>(model);
    panel_ = panel.get();
    return panel;
  });
}
