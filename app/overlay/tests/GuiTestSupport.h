#pragma once

// Test support for the plate views: a Qt GUI application on the offscreen
// platform with the plate's typefaces registered, and the folder the
// renders go to.

#include <gtest/gtest.h>

#include <QApplication>
#include <QColor>
#include <QCoreApplication>
#include <QImage>
#include <QPoint>
#include <QRgb>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/fonts/ThemeFonts.h"

namespace overlay_testing {

// Makes the application on first use; false (with a failure) when another
// test of the process made a non-GUI one first.
inline bool ensureGuiApplication() {
  if (QCoreApplication::instance() == nullptr) {
    static int argc = 1;
    static char name[] = "hovra-overlay-tests";
    static char* argv[] = {name, nullptr};
    // Kept to the end of the process: destroyed among the static objects at
    // exit, after parts of Qt it needs, it would crash.
    new QApplication(argc, argv);
    Theme::registerFonts(HOVRA_FONTS_DIR);
  }
  if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) {
    ADD_FAILURE() << "another test made a non-GUI application in this process";
    return false;
  }
  return true;
}

// <build folder>/renders, made when missing: the test executables live one
// folder below the build folder.
inline std::filesystem::path rendersFolder() {
  const std::filesystem::path executable = std::filesystem::canonical("/proc/self/exe");
  const std::filesystem::path folder = executable.parent_path().parent_path() / "renders";
  std::filesystem::create_directories(folder);
  return folder;
}

inline void saveRender(const QImage& image, const std::string& name) {
  const std::filesystem::path path = rendersFolder() / (name + ".png");
  EXPECT_TRUE(image.save(QString::fromStdString(path.string()), "PNG")) << path;
}

// A transparent image of `width` x `height` points at `scale` pixels per point.
inline QImage transparentImage(double width, double height, double scale) {
  QImage image(static_cast<int>(std::lround(width * scale)), static_cast<int>(std::lround(height * scale)),
               QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(scale);
  image.fill(Qt::transparent);
  return image;
}

// Whether two colours are within `tolerance` in each of red, green and blue.
inline ::testing::AssertionResult near(QColor got, QColor want, int tolerance) {
  if (std::abs(got.red() - want.red()) <= tolerance && std::abs(got.green() - want.green()) <= tolerance &&
      std::abs(got.blue() - want.blue()) <= tolerance) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << got.name().toStdString() << " (alpha " << got.alpha() << ") is not within "
                                       << tolerance << " of " << want.name().toStdString();
}

// How far two images of one size lie apart, channel by channel: the largest
// difference of any channel and the first pixel that has it, and the mean
// difference over every channel of every pixel.
struct ImageDifference {
  int most = 0;
  QPoint at;
  double mean = 0;
};

inline ImageDifference differenceOf(const QImage& got, const QImage& want) {
  ImageDifference d;
  double total = 0;
  for (int y = 0; y < got.height(); ++y) {
    const auto* g = reinterpret_cast<const QRgb*>(got.constScanLine(y));
    const auto* w = reinterpret_cast<const QRgb*>(want.constScanLine(y));
    for (int x = 0; x < got.width(); ++x) {
      for (const int shift : {0, 8, 16, 24}) {
        const int one = std::abs(static_cast<int>((g[x] >> shift) & 0xff) - static_cast<int>((w[x] >> shift) & 0xff));
        if (one > d.most) d = {one, QPoint(x, y), 0};
        total += one;
      }
    }
  }
  if (!got.isNull()) d.mean = total / (4.0 * got.width() * got.height());
  return d;
}

}  // namespace overlay_testing
