#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/ScreenCaptureService.h"

namespace platform::sim {

// The screen-capture service and its permission, in memory: a picture per
// display, a permission switch, failures on demand, and a record of every call.
// Safe to use from any thread.
class SimScreenCapture final : public ScreenCaptureService, public ScreenCapturePermission {
 public:
  enum class CallKind { isGranted, request, openSettingsPage, shareableContent, capture };
  struct Call {
    CallKind kind;
    std::optional<CaptureRequest> request;  // for capture calls
    bool operator==(const Call&) const = default;
  };

  // --- set-up by the test ---
  void setGranted(bool granted);
  // Whether request() grants the permission (it does not by default: the
  // user's answer comes later, if at all).
  void setGrantsOnRequest(bool grants);
  // A display and its whole picture in pixels, `scale` pixels per point. A
  // display added again replaces the earlier one.
  void addDisplay(DisplayID id, Bitmap picture, double scale);
  void removeDisplay(DisplayID id);
  void setApplications(std::vector<ProcessID> applications);
  // Makes the next calls fail with `error` (none: succeed again).
  void failShareableContent(std::optional<ScreenCaptureServiceError> error);
  void failCapture(std::optional<ScreenCaptureServiceError> error);

  // --- what happened ---
  std::vector<Call> calls() const;
  std::vector<CallKind> callKinds() const;
  void clearCalls();

  // --- ScreenCapturePermission ---
  bool isGranted() const override;
  void request() override;
  void openSettingsPage() override;

  // --- ScreenCaptureService ---
  std::expected<ShareableContent, ScreenCaptureServiceError> shareableContent() override;
  // Cuts the source rectangle out of the display's picture and stretches it to
  // the pixel size asked; the cursor is never drawn and no windows exist to
  // leave out.
  std::expected<Bitmap, ScreenCaptureServiceError> capture(const CaptureRequest& request) override;

 private:
  struct Display {
    Bitmap picture;
    double scale = 1;
  };

  mutable std::mutex mutex_;
  bool granted_ = true;
  bool grantsOnRequest_ = false;
  std::map<DisplayID, Display> displays_;
  std::vector<DisplayID> order_;
  std::vector<ProcessID> applications_;
  std::optional<ScreenCaptureServiceError> contentFailure_;
  std::optional<ScreenCaptureServiceError> captureFailure_;
  mutable std::vector<Call> calls_;
};

}  // namespace platform::sim
