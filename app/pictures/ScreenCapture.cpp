#include "app/pictures/ScreenCapture.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "platform/Process.h"

namespace ScreenCapture {
namespace {

// Points times scale, cut to whole pixels toward zero.
int wholePixels(double points, double scale) {
  const double pixels = std::trunc(points * scale);
  if (!(pixels > 0)) return 0;
  return pixels >= static_cast<double>(INT_MAX) ? INT_MAX : static_cast<int>(pixels);
}

QImage toImage(const platform::Bitmap& bitmap) {
  if (bitmap.isEmpty()) return {};
  QImage image(bitmap.width, bitmap.height, QImage::Format_RGB32);
  const auto* source = bitmap.pixels.data();
  for (int y = 0; y < bitmap.height; ++y) {
    auto* line = reinterpret_cast<std::uint32_t*>(image.scanLine(y));
    for (int x = 0; x < bitmap.width; ++x) line[x] = *source++ | 0xff000000u;
  }
  return image;
}

}  // namespace

std::expected<Shot, Failure> capture(platform::Rect asked, const System& system) {
  // The permission test never prompts; requesting the permission is the
  // picture-model library's business.
  if (!system.permission.isGranted()) return std::unexpected(CaptureError::notPermitted);

  const platform::Rect rect = asked.standardized();
  const platform::Point mid = rect.mid();

  const std::vector<platform::Screen> screens = system.screens.screens();
  const auto screen = std::ranges::find_if(
      screens, [&](const platform::Screen& s) { return s.frame.contains(mid); });
  if (screen == screens.end() || !screen->displayID) return std::unexpected(CaptureError::noDisplay);
  const platform::DisplayID displayID = *screen->displayID;

  const auto content = system.service.shareableContent();
  if (!content) return std::unexpected(content.error());
  if (std::ranges::find(content->displays, displayID) == content->displays.end()) {
    return std::unexpected(CaptureError::noDisplay);
  }

  // Our own windows (plate, ring, settings) must not be read back as text.
  std::vector<platform::ProcessID> ownApplications;
  for (const platform::ProcessID pid : content->applications) {
    if (pid == system.processID) ownApplications.push_back(pid);
  }

  // The frame holds the midpoint, so the two always overlap.
  const platform::Rect frame = screen->frame.standardized();
  const platform::Rect r = rect.intersection(frame).value_or(platform::Rect{mid.x, mid.y, 0, 0});
  const double scale = screen->backingScale;

  platform::CaptureRequest request;
  request.display = displayID;
  // Local to the display, measured from its own top-left corner (a display
  // above the main one has its own top, not the main display's).
  request.sourceRect = {r.minX() - frame.minX(), frame.maxY() - r.maxY(), r.width, r.height};
  request.pixelWidth = wholePixels(r.width, scale);
  request.pixelHeight = wholePixels(r.height, scale);
  request.excludedApplications = std::move(ownApplications);
  request.showsCursor = false;

  const auto picture = system.service.capture(request);
  if (!picture) return std::unexpected(picture.error());
  return Shot{toImage(*picture), r, scale};
}

void openSettings(const System& system) { system.permission.openSettingsPage(); }

}  // namespace ScreenCapture
