#pragma once

#include <expected>
#include <string_view>
#include <vector>

#include "platform/Bitmap.h"
#include "platform/Geometry.h"
#include "platform/Process.h"
#include "platform/Screens.h"

namespace platform {

// The failures of the system's screen-capture service.
enum class ScreenCaptureServiceError {
  unavailable,             // the service (the display server) cannot be reached
  displayGone,             // the display asked for is no longer attached
  emptyArea,               // the area asked for has no pixels
  captureFailed,           // the service refused or failed to take the picture
  unsupportedPixelFormat,  // the screen's pixels are in a layout we cannot read
};

// One fixed English sentence per case.
std::string_view message(ScreenCaptureServiceError error);

// What can be captured right now: the displays, and the applications that
// have windows on screen.
struct ShareableContent {
  std::vector<DisplayID> displays;
  std::vector<ProcessID> applications;
  bool operator==(const ShareableContent&) const = default;
};

// One picture of part of one display.
struct CaptureRequest {
  DisplayID display = 0;
  // The part of the display to capture, in points local to the display with
  // the origin at its top-left corner, y growing downwards.
  Rect sourceRect;
  // The size of the picture in pixels: the source rectangle is scaled to it.
  int pixelWidth = 0;
  int pixelHeight = 0;
  // Applications whose windows are left out of the picture: what lies under
  // them shows instead.
  std::vector<ProcessID> excludedApplications;
  // Whether the pointer is drawn into the picture.
  bool showsCursor = false;

  bool operator==(const CaptureRequest&) const = default;
};

// The system's screen-capture service.
//
// Both calls block the calling thread until the display server answers
// (usually a few milliseconds; leaving windows out adds a short wait for the
// screen to redraw). Call them from a worker thread, never from the main
// thread. They may be called from several threads at once.
class ScreenCaptureService {
 public:
  virtual ~ScreenCaptureService() = default;

  virtual std::expected<ShareableContent, ScreenCaptureServiceError> shareableContent() = 0;

  // A picture of `request.sourceRect` of one display, exactly `pixelWidth` by
  // `pixelHeight` pixels.
  virtual std::expected<Bitmap, ScreenCaptureServiceError> capture(const CaptureRequest& request) = 0;
};

// The user's permission for this application to record the screen.
class ScreenCapturePermission {
 public:
  virtual ~ScreenCapturePermission() = default;

  // Whether the permission is granted now. Never shows a prompt.
  virtual bool isGranted() const = 0;
  // Asks the system for the permission (it may prompt the user). The answer
  // shows in a later isGranted().
  virtual void request() = 0;
  // Opens the system's settings page where the user grants the permission.
  virtual void openSettingsPage() = 0;
};

}  // namespace platform
