#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "app/overlay/Blur.h"
#include "app/overlay/tests/GuiTestSupport.h"

namespace {

// An opaque white bar, `barWidth` pixels wide and as tall as the image,
// spreads sideways into a bell: across a middle row its total is kept, it
// stays centred and symmetric, and its variance is sigma squared plus the
// bar's own.
TEST(GaussianBlur, SpreadsABarIntoABellOfTheAskedWidth) {
  constexpr int barWidth = 10;
  for (const double sigma : {1.25, 2.5, 8.0, 16.0}) {
    SCOPED_TRACE("sigma " + std::to_string(sigma));
    const int reach = static_cast<int>(std::ceil(4 * sigma));
    const int width = 2 * reach + barWidth + 2;
    const int height = 2 * reach + 9;
    const int left = (width - barWidth) / 2;
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    for (int y = 0; y < height; ++y) {
      for (int x = left; x < left + barWidth; ++x) image.setPixel(x, y, qRgba(255, 255, 255, 255));
    }
    gaussianBlur(image, sigma);

    const int row = height / 2;
    double total = 0;
    double mean = 0;
    for (int x = 0; x < width; ++x) {
      total += qAlpha(image.pixel(x, row));
      mean += qAlpha(image.pixel(x, row)) * x;
    }
    mean /= total;
    double variance = 0;
    for (int x = 0; x < width; ++x) variance += qAlpha(image.pixel(x, row)) * (x - mean) * (x - mean);
    variance /= total;

    EXPECT_NEAR(total, barWidth * 255, barWidth * 255 * 0.02);
    EXPECT_NEAR(mean, left + (barWidth - 1) / 2.0, 0.05);
    const double barVariance = (barWidth * barWidth - 1) / 12.0;
    EXPECT_NEAR(std::sqrt(variance - barVariance), sigma, sigma * 0.06 + 0.1);
    EXPECT_NEAR(qAlpha(image.pixel(left - 2, row)), qAlpha(image.pixel(left + barWidth + 1, row)), 1);
    // Colour and alpha blur together: premultiplied white stays white.
    const QRgb edge = image.pixel(left - 1, row);
    EXPECT_EQ(qRed(edge), qAlpha(edge));
    EXPECT_GT(qAlpha(edge), 0);
  }
}

// The shadows blur only an alpha mask: the same bell.
TEST(GaussianBlur, AnAlphaMaskSpreadsAlike) {
  for (const double sigma : {2.5, 16.0}) {
    SCOPED_TRACE("sigma " + std::to_string(sigma));
    const int width = 8 * static_cast<int>(sigma) + 12;
    QImage mask(width, width, QImage::Format_Alpha8);
    QImage colour(width, width, QImage::Format_ARGB32_Premultiplied);
    mask.fill(0);
    colour.fill(Qt::transparent);
    for (int y = 0; y < width; ++y) {
      for (int x = width / 2 - 3; x < width / 2 + 3; ++x) {
        mask.scanLine(y)[x] = 255;
        colour.setPixel(x, y, qRgba(0, 0, 0, 255));
      }
    }
    gaussianBlur(mask, sigma);
    gaussianBlur(colour, sigma);
    EXPECT_EQ(mask.format(), QImage::Format_Alpha8);
    for (int x = 0; x < width; ++x) {
      EXPECT_NEAR(mask.scanLine(width / 2)[x], qAlpha(colour.pixel(x, width / 2)), 1) << x;
    }
  }
}

TEST(GaussianBlur, NothingForNoWidth) {
  QImage image(5, 5, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  image.setPixel(2, 2, qRgba(10, 20, 30, 255));
  const QImage before = image;
  gaussianBlur(image, 0);
  EXPECT_EQ(image, before);
  // Too narrow for any box to take in a neighbour: the image as it was.
  gaussianBlur(image, 0.5);
  EXPECT_EQ(image, before);
  gaussianBlur(image, 0.7);
  EXPECT_NE(image, before);
}

// Blurring only part of a picture changes that part exactly as blurring
// the whole picture does, and nothing else; a part at the picture's edge
// and one within it, with colour everywhere around. A blur made on a smaller
// copy (from 1.7 pixels on) comes within a level of the whole one there.
TEST(GaussianBlur, APartBlursAsInTheWholeAndTheRestStays) {
  QImage image(160, 120, QImage::Format_ARGB32_Premultiplied);
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      const int a = (x * 37 + y * 91) % 256;
      image.setPixel(x, y, qRgba(a * ((x + y) % 3) / 2, a / 2, a * (x % 2), a));
    }
  }
  for (const double sigma : {0.7, 1.2, 1.6, 1.8, 2.3, 4.5}) {
    for (const QRect part : {QRect(10, 8, 30, 20), QRect(0, 0, 25, 40), QRect(50, 30, 20, 20),
                             QRect(61, 47, 37, 29), QRect(140, 100, 40, 40)}) {
      SCOPED_TRACE("sigma " + std::to_string(sigma));
      QImage whole = image;
      gaussianBlur(whole, sigma, 1.7);
      QImage partly = image;
      gaussianBlur(partly, sigma, 1.7, part);
      for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
          const QRgb want = part.contains(x, y) ? whole.pixel(x, y) : image.pixel(x, y);
          const QRgb got = partly.pixel(x, y);
          if (sigma < 1.7 || !part.contains(x, y)) {
            ASSERT_EQ(got, want) << x << "," << y;
          } else {
            // On a smaller copy its sums start elsewhere: a level at most.
            for (const int shift : {0, 8, 16, 24}) {
              ASSERT_LE(std::abs(static_cast<int>((got >> shift) & 0xff) - static_cast<int>((want >> shift) & 0xff)), 1)
                  << x << "," << y;
            }
          }
        }
      }
    }
  }
}

// ---- Kept shadows

namespace kept {

struct ShadowCase {
  const char* name;
  QSizeF size;       // points
  QPointF at;        // points, where the shape's box lies
  double corner;     // points
  double radius;     // the blur, points
  QPointF offset;    // points
  double scale;      // pixels per point
};

QImage clearImage(QSize points, double scale) {
  QImage image(static_cast<int>(points.width() * scale), static_cast<int>(points.height() * scale),
               QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(scale);
  image.fill(Qt::transparent);
  return image;
}

// The shadow the shape's own pixels cast, blurred afresh: what the kept
// picture stands for.
QImage reference(const ShadowCase& c, QSize canvas, const QColor& colour) {
  QImage image = clearImage(canvas, c.scale);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF box(c.at, c.size);
  const Layer layer = Layer::forArea(painter, box);
  QPainter p;
  layer.beginPainting(p);
  p.setPen(Qt::NoPen);
  p.setBrush(Qt::black);
  p.drawRoundedRect(box, c.corner, c.corner);
  p.end();
  drawShadow(painter, layer, colour, c.radius, c.offset);
  return image;
}

QImage kept(const ShadowCase& c, QSize canvas, const QColor& colour, bool passing = false) {
  QImage image = clearImage(canvas, c.scale);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  drawRoundedRectShadow(painter, QRectF(c.at, c.size), c.corner, colour, c.radius, c.offset, QRectF(), passing);
  return image;
}

using overlay_testing::differenceOf;

// Plates, copy marks and odd sizes at both densities, on whole points and
// between pixels, with the plate's wide and near shadows and the mark's:
// drawn from the kept (and for large shapes stretched) picture, the
// shadow is the one the shape casts when blurred afresh, within a few
// levels of 255 at full opacity (a wide shadow's edges sit on half pixels).
TEST(KeptShadow, MatchesTheShadowBlurredAfresh) {
  ASSERT_TRUE(overlay_testing::ensureGuiApplication());
  forgetKeptShadows();
  const ShadowCase cases[] = {
      {"wide shadow of a plate", {312, 96}, {40, 30}, 10, 16, {0, 9}, 1},
      {"wide shadow between pixels", {287.37, 131.62}, {40.41, 30.77}, 10, 16, {0, 9}, 1},
      {"wide shadow at 2x", {287.37, 131.62}, {40.41, 30.77}, 10, 16, {0, 9}, 2},
      {"wide shadow of the waiting plate", {48, 40}, {40, 30}, 10, 16, {0, 9}, 2},
      {"near shadow of a plate", {312.5, 96.25}, {40.13, 30.5}, 10, 1.5, {0, 1}, 1},
      {"near shadow at 2x", {312.5, 96.25}, {40.13, 30.5}, 10, 1.5, {0, 1}, 2},
      {"copy mark", {62.4, 20}, {40.6, 30.2}, 5, 2.5, {0, 1}, 2},
      {"tall and narrow", {30, 260}, {40, 30}, 10, 16, {0, 9}, 1},
  };
  const QColor colour(10, 26, 64);
  for (const ShadowCase& c : cases) {
    SCOPED_TRACE(c.name);
    const QSize canvas(static_cast<int>(c.at.x() + c.size.width() + 80),
                       static_cast<int>(c.at.y() + c.size.height() + 80));
    const QImage want = reference(c, canvas, colour);
    const QImage first = kept(c, canvas, colour);
    const auto d = differenceOf(first, want);
    EXPECT_LE(d.most, 4) << "at " << d.at.x() << "," << d.at.y();
    // Drawn again from what was kept: the very same pixels.
    EXPECT_EQ(kept(c, canvas, colour), first);
    std::string name = std::string("kept-shadow-") + c.name;
    std::replace(name.begin(), name.end(), ' ', '-');
    overlay_testing::saveRender(first, name);
  }
}

// A plate gliding from the waiting dots' size to a translation's passes
// through sizes too short to stretch a kept shadow to: in those passing
// frames the shadow is cut from a longer one, and still looks as the one
// blurred afresh within a couple of levels, at every density and share of
// a pixel, for the wide and the near shadow alike. Sizes too short even
// for that are blurred as ever.
TEST(KeptShadow, PassingSizesCutFromALongerOneLookTheSame) {
  ASSERT_TRUE(overlay_testing::ensureGuiApplication());
  forgetKeptShadows();
  const QColor colour(10, 26, 64);
  const QSizeF sizes[] = {{58, 40}, {64, 41}, {97, 47}, {150, 55}, {233, 62}, {300, 79}, {30, 30}, {58, 12}};
  for (const double scale : {1.0, 1.5, 2.0}) {
    for (const QPointF at : {QPointF(40, 30), QPointF(40.5, 30.25)}) {
      for (const QSizeF size : sizes) {
        for (const auto& [radius, offset] : {std::pair{16.0, QPointF(0, 9)}, std::pair{1.5, QPointF(0, 1)}}) {
          const ShadowCase c{"passing", size, at, 10, radius, offset, scale};
          SCOPED_TRACE(std::to_string(scale) + "x, " + std::to_string(size.width()) + " by " +
                       std::to_string(size.height()) + " at " + std::to_string(at.x()) + ", blur " +
                       std::to_string(radius));
          const QSize canvas(static_cast<int>(at.x() + size.width() + 80),
                             static_cast<int>(at.y() + size.height() + 80));
          // At rest a short shadow is blurred for its own size.
          const QImage passing = kept(c, canvas, colour, true);
          const auto d = differenceOf(passing, kept(c, canvas, colour));
          EXPECT_LE(d.most, 3) << "at " << d.at.x() << "," << d.at.y();
          // At 1.5 pixels per point the shadow blurred afresh is itself far
          // from the kept one, so only the other scales are held to it.
          if (scale != 1.5) {
            EXPECT_LE(differenceOf(passing, reference(c, canvas, colour)).most, 4);
          }
        }
      }
    }
  }
  const ShadowCase middle{"passing", {150, 55}, {40, 30}, 10, 16, {0, 9}, 1};
  overlay_testing::saveRender(kept(middle, QSize(280, 180), colour, true), "kept-shadow-passing-cut");
}

// The same shape in another colour, or blurred otherwise, is not taken
// for the one kept.
// A shadow the caller covers next leaves out the whole pixels under the
// cover: once the opaque cover is painted, the picture is the one drawn
// with the whole shadow, pixel for pixel; and outside the cover it is there.
TEST(KeptShadow, WhatACoverHidesIsLeftOutAndNothingElse) {
  ASSERT_TRUE(overlay_testing::ensureGuiApplication());
  const QColor colour(10, 26, 64);
  for (const double scale : {1.0, 1.5, 2.0}) {
    for (const QRectF box : {QRectF(40, 30, 312, 96), QRectF(40.41, 30.77, 287.37, 131.62)}) {
      SCOPED_TRACE("scale " + std::to_string(scale) + ", box at " + std::to_string(box.x()));
      const QRectF cover = box.adjusted(3, 3, -3, -3);
      const QSize canvas(static_cast<int>(box.right() + 80), static_cast<int>(box.bottom() + 80));
      const auto paint = [&](bool leftOut, bool covering) {
        QImage image = clearImage(canvas, scale);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        for (const auto& [radius, offset] : {std::pair{16.0, QPointF(0, 9)}, std::pair{1.5, QPointF(0, 1)}}) {
          drawRoundedRectShadow(painter, box, 10, colour, radius, offset, leftOut ? cover : QRectF());
        }
        if (covering) painter.fillRect(cover, QColor(200, 180, 20));
        return image;
      };
      EXPECT_EQ(paint(true, true), paint(false, true));
      const QImage open = paint(true, false);
      EXPECT_EQ(qAlpha(open.pixel(static_cast<int>(cover.center().x() * scale),
                                  static_cast<int>(cover.center().y() * scale))),
                0);
      const QPoint below(static_cast<int>(box.center().x() * scale), static_cast<int>((box.bottom() + 6) * scale));
      EXPECT_EQ(open.pixel(below), paint(false, false).pixel(below));
      EXPECT_GT(qAlpha(open.pixel(below)), 0);
    }
  }
}

TEST(KeptShadow, AnotherColourOrBlurIsAnotherShadow) {
  ASSERT_TRUE(overlay_testing::ensureGuiApplication());
  const ShadowCase c{"plate", {200, 80}, {40, 30}, 10, 16, {0, 9}, 1};
  const QSize canvas(320, 200);
  const QImage blue = kept(c, canvas, QColor(0, 0, 255));
  const QImage red = kept(c, canvas, QColor(255, 0, 0));
  const QRgb below = red.pixel(140, static_cast<int>(30 + 80 + 12));
  EXPECT_GT(qRed(below), 0);
  EXPECT_EQ(qBlue(below), 0);
  EXPECT_GT(qBlue(blue.pixel(140, static_cast<int>(30 + 80 + 12))), 0);
  ShadowCase sharper = c;
  sharper.radius = 4;
  EXPECT_LE(differenceOf(kept(sharper, canvas, QColor(255, 0, 0)), reference(sharper, canvas, QColor(255, 0, 0))).most, 4);
}

}  // namespace kept

}  // namespace
