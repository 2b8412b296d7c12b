#pragma once

#include <QImage>

#include <expected>
#include <variant>

#include "platform/Geometry.h"
#include "platform/Process.h"
#include "platform/ScreenCaptureService.h"
#include "platform/Screens.h"

// Still pictures of a rectangle of the screen, without this application's own
// windows and without the pointer, for the picture reader and the self-tests.
// It keeps no state: every call asks the system afresh.
namespace ScreenCapture {

// One captured rectangle.
struct Shot {
  // The picture in pixels, top row first.
  QImage image;
  // The part of the asked rectangle that was captured: the asked rectangle cut
  // to the frame of the one screen used, in global points (origin at the
  // bottom left of the main display).
  platform::Rect rect;
  // Pixels per point of that screen.
  double scale = 1;

  bool operator==(const Shot&) const = default;
};

// The capture's own failures. They carry no text: the caller words them.
enum class CaptureError {
  notPermitted,  // the screen-recording permission is not granted
  noDisplay,     // no screen, or no capturable display, holds the rectangle's midpoint
};

// Why a capture gave no shot: one of its own failures, or the capture
// service's error passed on unchanged.
using Failure = std::variant<CaptureError, platform::ScreenCaptureServiceError>;

// What the capture stands on.
struct System {
  platform::ScreenCapturePermission& permission;
  const platform::Screens& screens;
  platform::ScreenCaptureService& service;
  // This application's process: its windows are left out of every picture.
  platform::ProcessID processID;
};

// Captures `rect` (global points, origin at the bottom left of the main
// display) on the screen that holds its midpoint, at that screen's pixel
// density. Without the permission nothing else is asked of the system.
//
// Blocks the calling thread while the capture service answers, twice (the
// shareable content, then the picture); a few milliseconds on a local display.
// Call it from a worker thread (the picture reader's own), never from the main
// thread. Several threads may capture at once.
std::expected<Shot, Failure> capture(platform::Rect rect, const System& system);

// Opens the system's settings page for the screen-recording permission.
void openSettings(const System& system);

}  // namespace ScreenCapture
