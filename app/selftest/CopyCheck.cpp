#include "app/selftest/CopyCheck.h"

#include <QClipboard>
#include <QEventLoop>
#include <QGuiApplication>
#include <QMimeData>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <optional>
#include <string>

#include "app/overlay/DesktopOverlay.h"
#include "platform/Clock.h"
#include "platform/linux/qt/QtScheduler.h"
#include "platform/linux/qt/QtScreens.h"
#include "platform/linux/x11/RootPixels.h"
#include "platform/linux/x11/X11SyntheticPointer.h"

namespace SelfTest {

using platform::Point;
using platform::Rect;
using namespace std::chrono_literals;

namespace {

const std::string sampleTranslation = "The building committee is collecting 150 shekels from each apartment.";
const std::string marker = "hovra-copy-test";

// The test window's content, bottom-left global coordinates.
constexpr Rect contentRect{220, 240, 600, 300};

void serveEventsFor(platform::Duration duration) {
  QEventLoop loop;
  QTimer::singleShot(std::chrono::duration_cast<std::chrono::milliseconds>(duration), &loop, &QEventLoop::quit);
  loop.exec();
}

std::optional<std::string> clipboardText() {
  const QMimeData* data = QGuiApplication::clipboard()->mimeData();
  if (!data || !data->hasText()) return std::nullopt;
  return data->text().toStdString();
}

const char* word(bool check) { return check ? "true" : "false"; }

}  // namespace

std::unique_ptr<QMimeData> saveClipboard() {
  const QMimeData* now = QGuiApplication::clipboard()->mimeData();
  if (!now || now->formats().isEmpty()) return nullptr;
  auto saved = std::make_unique<QMimeData>();
  // A picture is kept as a picture, so that it is offered again in every image
  // format; its raw bytes alone would be served back as nothing usable.
  if (now->hasImage()) saved->setImageData(now->imageData());
  for (const QString& format : now->formats()) {
    // The selection's own bookkeeping targets are no content of the clipboard.
    if (format == QLatin1String("TARGETS") || format == QLatin1String("MULTIPLE") ||
        format == QLatin1String("TIMESTAMP") || format == QLatin1String("SAVE_TARGETS"))
      continue;
    if (saved->hasImage() && (format.startsWith(QLatin1String("image/")) ||
                              format == QLatin1String("application/x-qt-image") ||
                              format == QLatin1String("BITMAP")))
      continue;
    saved->setData(format, now->data(format));
  }
  return saved;
}

void restoreClipboard(std::unique_ptr<QMimeData> saved) {
  QClipboard* clipboard = QGuiApplication::clipboard();
  clipboard->clear();
  if (saved) clipboard->setMimeData(saved.release());
}

void click(OverlayController& overlay, const ClickParts& parts, Point point) {
  const Point pixel = parts.toPixel(point);
  parts.pointer.moveTo(pixel);
  // Over a plate the panel starts taking the mouse before the button goes down.
  overlay.pointerMoved(point);
  parts.wait(200ms);
  parts.pointer.pressLeft();
  parts.wait(60ms);
  parts.pointer.releaseLeft();
  parts.wait(60ms);
  // Time for the overlay to handle the click before anyone looks.
  parts.wait(350ms);
}

int copyCheck(const std::function<void(std::string_view)>& print) {
  using platform::linux_qt::X11SyntheticPointer;
  const auto skipped = [&](std::string_view why) {
    print("copy check: SKIPPED (this process may not send clicks: " + std::string(why) + ")");
    return 0;
  };
  if (QGuiApplication::platformName() != "xcb") return skipped(X11SyntheticPointer::reason(X11SyntheticPointer::Unavailable::noXServer));
  auto opened = X11SyntheticPointer::open();
  if (!opened) return skipped(X11SyntheticPointer::reason(opened.error()));
  X11SyntheticPointer& pointer = **opened;

  platform::linux_qt::QtScreens screens;
  const auto all = screens.screens();
  const double mainHeight = all.empty() ? 0 : all.front().frame.standardized().height;
  const platform::linux_qt::RootPixels pixels(screens.x11Displays());
  const auto toTopLeft = [&](Point p) { return Point{p.x, mainHeight - p.y}; };

  // A window of our own, kept above others and shown without taking focus.
  QWidget window(nullptr, Qt::Window | Qt::WindowStaysOnTopHint);
  window.setWindowTitle("Hovra copy test");
  window.setAttribute(Qt::WA_ShowWithoutActivating);
  window.setGeometry(int(contentRect.x), int(mainHeight - contentRect.y - contentRect.height), int(contentRect.width),
                     int(contentRect.height));
  window.show();

  platform::linux_qt::QtScheduler scheduler;
  const platform::SystemClock clock;
  DesktopOverlay desktop(scheduler, clock);
  OverlayController& overlay = desktop.controller();
  std::optional<std::string> reported;
  overlay.onCopy = [&reported](const std::string& text) { reported = text; };

  serveEventsFor(0ms);  // lets the window manager place the window
  const QRect qtFrame = window.frameGeometry();
  const Rect frame{double(qtFrame.x()), mainHeight - double(qtFrame.y() + qtFrame.height()), double(qtFrame.width()),
                   double(qtFrame.height())};
  const Rect anchor{frame.x + 40, frame.y + frame.height - 100, 320, 20};
  overlay.showRing(anchor);
  overlay.show(OverlayController::Content::translation(sampleTranslation, {}),
               OverlayController::Anchor::textFrame(anchor));
  serveEventsFor(600ms);

  const Point platePoint{anchor.x + 40, anchor.y - 30};
  const Point farPoint{frame.x + frame.width - 40, frame.y + 40};
  print(std::string("plate takes the point under it: ") + word(overlay.isPointOverPlate(platePoint, 0)));
  print(std::string("a far point is not on the plate: ") + word(!overlay.isPointOverPlate(farPoint, 0)));

  std::unique_ptr<QMimeData> savedClipboard = saveClipboard();
  const std::optional<Point> savedPointer = pointer.position();
  QGuiApplication::clipboard()->setText(QString::fromStdString(marker));

  const ClickParts parts{pointer, [&](Point p) { return pixels.toPixel(toTopLeft(p)); }, serveEventsFor};
  click(overlay, parts, farPoint);
  print(std::string("a click beside the plate copies nothing: ") + word(clipboardText() == marker));
  click(overlay, parts, platePoint);
  print(std::string("a click on the plate copies the translation: ") + word(clipboardText() == sampleTranslation));
  print(std::string("the copy is reported: ") + word(reported == sampleTranslation));

  // Clean up: the panel lets clicks through again, the plate goes, the
  // clipboard holds what it held (every kind of content), the pointer is back.
  overlay.pointerMoved(farPoint);
  overlay.dismiss();
  restoreClipboard(std::move(savedClipboard));
  if (savedPointer) pointer.warpTo(*savedPointer);
  serveEventsFor(300ms);
  window.close();
  return 0;
}

}  // namespace SelfTest
