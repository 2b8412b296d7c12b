#pragma once

// What the Trigger and Appearance pane tests share: the application model
// over simulated backends with the kit's test application (typefaces, still
// animations), a window to host a pane in, and pixel helpers for renders.

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include <cmath>
#include <filesystem>
#include <string>

#include "app/tests/AppModelRig.h"
#include "app/ui/Appearance.h"
#include "app/ui/tests/KitTestSupport.h"
#include "core/PlateTheme.h"
#include "core/fonts/QtColor.h"

namespace pane_testing {

struct AppReady {
  AppReady() { kit_testing::ensureApp(); }
};

// The model, started, over simulated backends.
struct PaneRig : AppReady {
  model_testing::ModelRig rig;
  Preferences& preferences = rig.preferences;

  AppModel& started() { return rig.started(); }
};

// A top-level window holding one widget, shown and active, at a pane's
// size; the widget can be destroyed before the window (a pane switched away).
struct HostWindow {
  QWidget window;
  QVBoxLayout* layout = new QVBoxLayout(&window);

  explicit HostWindow(QWidget* content) {
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(content);
    window.resize(560, 560);
  }

  // Shows the window and waits until it is the active one.
  bool showActive() {
    window.show();
    window.activateWindow();
    return QTest::qWaitForWindowActive(&window, 10000);
  }
};

// The widget drawn at 1 pixel per point over the window background, as the
// window would show it.
inline QImage grab(QWidget& widget) {
  QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
  image.fill(ui::Appearance::shared().color(ui::ColorRole::windowBackground));
  QPainter painter(&image);
  widget.render(&painter, QPoint(), QRegion(), QWidget::DrawChildren);
  return image;
}

// How far apart two colours are: the largest difference of a channel, 0 to 255.
inline int distance(const QColor& a, const QColor& b) {
  return std::max({std::abs(a.red() - b.red()), std::abs(a.green() - b.green()), std::abs(a.blue() - b.blue())});
}

// The colour at a point (points) of an image of `scale` pixels per point.
inline QColor pixel(const QImage& image, QPointF at, double scale = 1) {
  return image.pixelColor(static_cast<int>(std::floor(at.x() * scale)), static_cast<int>(std::floor(at.y() * scale)));
}

// The colour of the theme's surface gradient at `t` (0 top, 1 bottom).
inline QColor surfaceAt(const PlateTheme& theme, double t) {
  const std::vector<RgbColor> colours = theme.surfaceColors();
  if (colours.size() == 1) return toQColor(colours.front());
  const double position = t * static_cast<double>(colours.size() - 1);
  const auto below = static_cast<std::size_t>(std::min(std::floor(position), double(colours.size() - 2)));
  const QColor a = toQColor(colours[below]);
  const QColor b = toQColor(colours[below + 1]);
  const double share = position - static_cast<double>(below);
  return QColor::fromRgbF(static_cast<float>(a.redF() + (b.redF() - a.redF()) * share),
                          static_cast<float>(a.greenF() + (b.greenF() - a.greenF()) * share),
                          static_cast<float>(a.blueF() + (b.blueF() - a.blueF()) * share));
}

// Whether any pixel of the rectangle (points) is within `tolerance` of the colour.
inline bool anyPixelNear(const QImage& image, const QRectF& area, const QColor& colour, int tolerance,
                         double scale = 1) {
  const QRect pixels = QRectF(area.topLeft() * scale, area.size() * scale).toAlignedRect().intersected(image.rect());
  for (int y = pixels.top(); y <= pixels.bottom(); ++y) {
    for (int x = pixels.left(); x <= pixels.right(); ++x) {
      if (distance(image.pixelColor(x, y), colour) <= tolerance) return true;
    }
  }
  return false;
}

inline const char* modeName(ui::Appearance::Mode mode) {
  return mode == ui::Appearance::Mode::dark ? "dark" : "light";
}

inline std::filesystem::path renderPath(const std::string& name) { return kit_testing::rendersFolder() / (name + ".png"); }

}  // namespace pane_testing
