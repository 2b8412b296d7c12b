#include "app/lookup/MonitorParts.h"

#include <utility>

#include "app/overlay/OverlayModel.h"

void MonitorReader::read(platform::Point point, std::uint64_t leaveOut, bool pictures, platform::Executor& deliverTo,
                         std::function<void(HoverMonitor::Reading)> done) {
  const std::optional<platform::WindowNumber> leftOut =
      leaveOut == 0 ? std::nullopt : std::optional<platform::WindowNumber>(leaveOut);
  reader_.read(point, leftOut, pictures, [&deliverTo, done = std::move(done)](HoverMonitor::Reading reading) mutable {
    deliverTo.post([done = std::move(done), reading = std::move(reading)] { done(reading); });
  });
}

void MonitorReader::prepare(const platform::RunningApplication&) {
  // An AT-SPI application needs nothing written to it before it is read: it
  // exposes its tree while the desktop's accessibility is on, and one that
  // shows only its window at first is waited for once by the reader.
}

void MonitorPictures::read(platform::Point point, const ocr::OCRModel& model, platform::Executor& deliverTo,
                           std::function<void(std::optional<HoverMonitor::Hit>)> done) {
  reader_.read(point, model, library_.store(),
               [&deliverTo, done = std::move(done)](std::optional<HoverMonitor::Hit> hit) mutable {
                 deliverTo.post([done = std::move(done), hit = std::move(hit)] { done(hit); });
               });
}

void MonitorOverlay::clearRing(bool animated) {
  controller_.clearRing(animated ? Animation::easeOut(gentleClear) : Animation::none());
}

bool MonitorOverlay::isRingShown() const { return controller_.model().ring().has_value(); }
