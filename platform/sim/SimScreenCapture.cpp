#include "platform/sim/SimScreenCapture.h"

#include <cmath>

namespace platform::sim {

void SimScreenCapture::setGranted(bool granted) {
  std::lock_guard lock(mutex_);
  granted_ = granted;
}

void SimScreenCapture::setGrantsOnRequest(bool grants) {
  std::lock_guard lock(mutex_);
  grantsOnRequest_ = grants;
}

void SimScreenCapture::addDisplay(DisplayID id, Bitmap picture, double scale) {
  std::lock_guard lock(mutex_);
  if (!displays_.contains(id)) order_.push_back(id);
  displays_[id] = Display{std::move(picture), scale};
}

void SimScreenCapture::removeDisplay(DisplayID id) {
  std::lock_guard lock(mutex_);
  displays_.erase(id);
  std::erase(order_, id);
}

void SimScreenCapture::setApplications(std::vector<ProcessID> applications) {
  std::lock_guard lock(mutex_);
  applications_ = std::move(applications);
}

void SimScreenCapture::failShareableContent(std::optional<ScreenCaptureServiceError> error) {
  std::lock_guard lock(mutex_);
  contentFailure_ = error;
}

void SimScreenCapture::failCapture(std::optional<ScreenCaptureServiceError> error) {
  std::lock_guard lock(mutex_);
  captureFailure_ = error;
}

std::vector<SimScreenCapture::Call> SimScreenCapture::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

std::vector<SimScreenCapture::CallKind> SimScreenCapture::callKinds() const {
  std::lock_guard lock(mutex_);
  std::vector<CallKind> kinds;
  for (const Call& call : calls_) kinds.push_back(call.kind);
  return kinds;
}

void SimScreenCapture::clearCalls() {
  std::lock_guard lock(mutex_);
  calls_.clear();
}

bool SimScreenCapture::isGranted() const {
  std::lock_guard lock(mutex_);
  calls_.push_back({CallKind::isGranted, std::nullopt});
  return granted_;
}

void SimScreenCapture::request() {
  std::lock_guard lock(mutex_);
  calls_.push_back({CallKind::request, std::nullopt});
  if (grantsOnRequest_) granted_ = true;
}

void SimScreenCapture::openSettingsPage() {
  std::lock_guard lock(mutex_);
  calls_.push_back({CallKind::openSettingsPage, std::nullopt});
}

std::expected<ShareableContent, ScreenCaptureServiceError> SimScreenCapture::shareableContent() {
  std::lock_guard lock(mutex_);
  calls_.push_back({CallKind::shareableContent, std::nullopt});
  if (contentFailure_) return std::unexpected(*contentFailure_);
  return ShareableContent{order_, applications_};
}

std::expected<Bitmap, ScreenCaptureServiceError> SimScreenCapture::capture(const CaptureRequest& request) {
  std::lock_guard lock(mutex_);
  calls_.push_back({CallKind::capture, request});
  if (captureFailure_) return std::unexpected(*captureFailure_);
  const auto found = displays_.find(request.display);
  if (found == displays_.end()) return std::unexpected(ScreenCaptureServiceError::displayGone);
  if (request.pixelWidth <= 0 || request.pixelHeight <= 0) {
    return std::unexpected(ScreenCaptureServiceError::emptyArea);
  }
  const Display& display = found->second;
  if (display.picture.isEmpty()) return std::unexpected(ScreenCaptureServiceError::captureFailed);

  // The source rectangle in the display's pixels, then stretched to the size asked.
  const Rect src = request.sourceRect.standardized();
  const auto pixels = [&](double points) { return static_cast<int>(std::lround(points * display.scale)); };
  return display.picture.cropped(pixels(src.x), pixels(src.y), pixels(src.width), pixels(src.height))
      .scaledTo(request.pixelWidth, request.pixelHeight);
}

}  // namespace platform::sim
