#include "platform/ScreenCaptureService.h"

namespace platform {

std::string_view message(ScreenCaptureServiceError error) {
  switch (error) {
    case ScreenCaptureServiceError::unavailable:
      return "The screen-capture service could not be reached.";
    case ScreenCaptureServiceError::displayGone:
      return "The display to capture is no longer attached.";
    case ScreenCaptureServiceError::emptyArea:
      return "The area to capture holds no pixels.";
    case ScreenCaptureServiceError::captureFailed:
      return "The screen picture could not be taken.";
    case ScreenCaptureServiceError::unsupportedPixelFormat:
      return "The screen's pixel format is not supported.";
  }
  return "The screen picture could not be taken.";
}

}  // namespace platform
