#include <gtest/gtest.h>

#include <QPainter>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>
#include <vector>

#include "app/overlay/Blur.h"
#include "app/overlay/PlateView.h"
#include "app/overlay/RingView.h"
#include "app/overlay/tests/GuiTestSupport.h"
#include "core/fonts/QtColor.h"

using overlay_testing::near;
using Content = OverlayController::Content;
using CopySign = OverlayModel::CopySign;

namespace {

// The plate is drawn this far from the image's corner, leaving room for its
// shadows.
constexpr double margin = 40;

QColor mixed(QColor from, QColor to, double share) {
  return QColor::fromRgbF(static_cast<float>(from.redF() + (to.redF() - from.redF()) * share),
                          static_cast<float>(from.greenF() + (to.greenF() - from.greenF()) * share),
                          static_cast<float>(from.blueF() + (to.blueF() - from.blueF()) * share));
}

// The surface gradient's colour at `t` (0 top, 1 bottom), the stops evenly spaced.
QColor gradientAt(const PlateTheme& theme, double t) {
  const std::vector<RgbColor> colours = theme.surfaceColors();
  const double position = t * static_cast<double>(colours.size() - 1);
  const auto below = static_cast<std::size_t>(std::min(std::floor(position), double(colours.size() - 2)));
  return mixed(toQColor(colours[below]), toQColor(colours[below + 1]), position - static_cast<double>(below));
}

struct Render {
  QImage image;
  double scale;
  QSizeF plate;
  // The colour at a point of the plate (points from its top-left corner).
  QColor at(double x, double y) const {
    return image.pixelColor(static_cast<int>(std::floor((margin + x) * scale)),
                            static_cast<int>(std::floor((margin + y) * scale)));
  }
};

// A plate of the content at the size its body measures, as the overlay
// makes it.
PlateView measured(const Content& content, const PlateStyle& style, CopySign sign) {
  const platform::Size size = PlateBody::measure(content, style, {460, 1200});
  return PlateView{content, style, platform::Size{std::ceil(size.width), std::ceil(size.height)}, sign};
}

Render render(const PlateView& view, double scale) {
  const QSizeF plate = view.layout().plate;
  Render r{overlay_testing::transparentImage(plate.width() + 2 * margin, plate.height() + 2 * margin, scale), scale,
           plate};
  QPainter painter(&r.image);
  painter.setRenderHint(QPainter::Antialiasing);
  view.paint(painter, QPointF(margin, margin));
  return r;
}

class PlateRender : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override { ASSERT_TRUE(overlay_testing::ensureGuiApplication()); }
};

// Each theme at both densities: what lies outside the card, the surface and
// its gloss, the keyline and the shadow, checked pixel by pixel.
TEST_P(PlateRender, SurfaceKeylineAndShadowWhereTheyBelong) {
  const PlateTheme& theme = PlateTheme::named(GetParam());
  PlateStyle style;
  style.theme = theme;
  const Content content = Content::translation(
      "Property tax for the second half of the year is due on 15 March.",
      {GlossaryTerm{"arnona", "municipal property tax"}, GlossaryTerm{"vaad bayit", "the building's house committee"}});
  const PlateView view = measured(content, style, CopySign::offered);

  for (const double scale : {1.0, 2.0}) {
    SCOPED_TRACE("scale " + std::to_string(scale));
    const Render r = render(view, scale);
    overlay_testing::saveRender(r.image, "plate-" + theme.id + "@" + std::to_string(int(scale)) + "x");
    const double w = r.plate.width();
    const double h = r.plate.height();
    const double px = 1 / scale;  // one pixel, in points

    // Outside the rounded corner only a faint shadow, never the surface.
    for (const QPointF corner : {QPointF(0, 0), QPointF(w - px, 0), QPointF(1, 1), QPointF(w - 1 - px, 1)}) {
      EXPECT_LT(r.at(corner.x(), corner.y()).alpha(), 64) << "corner " << corner.x() << "," << corner.y();
    }

    // Mid-height, right of the text: the gradient's middle, no gloss there.
    EXPECT_TRUE(near(r.at(w - 10, h / 2), gradientAt(theme, 0.5), 3));
    EXPECT_EQ(r.at(w - 10, h / 2).alpha(), 255);

    // The top rows carry the white gloss, fading towards the middle.
    const double y = 2.5;
    const QColor glossed = mixed(gradientAt(theme, y / h), Qt::white, theme.gloss * (1 - y / (h / 2)));
    EXPECT_TRUE(near(r.at(w / 2, y), glossed, 4));

    // The keyline: 4 points in from the edge, its colour at its opacity over
    // the surface; a point further out is bare surface.
    const QColor surfaceMid = gradientAt(theme, 0.5);
    const QColor keyline = mixed(surfaceMid, toQColor(theme.keylineColor()), theme.keylineOpacity);
    EXPECT_TRUE(near(r.at(4, h / 2), keyline, 4));
    EXPECT_TRUE(near(r.at(w - 4 - px, h / 2), keyline, 4));
    EXPECT_TRUE(near(r.at(3, h / 2), surfaceMid, 3));

    // Ten points below the plate: the wide shadow, in the theme's colour.
    const QColor shadow = r.at(w / 2, h + 10);
    EXPECT_GT(shadow.alpha(), 20);
    EXPECT_LT(shadow.alpha(), 120);
    EXPECT_TRUE(near(shadow, toQColor(theme.shadowColor()), 10));
    // Hardly anything above it: the shadow falls downwards.
    EXPECT_LT(r.at(w / 2, -10).alpha(), shadow.alpha() / 2);
  }
}

INSTANTIATE_TEST_SUITE_P(Themes, PlateRender,
                         ::testing::Values("enamel", "tile", "highway", "plate", "night"),
                         [](const auto& info) { return info.param; });

TEST(PlateRenderFixture, CyrillicTranslationWithTermsAndTheCopiedMark) {
  ASSERT_TRUE(overlay_testing::ensureGuiApplication());
  PlateStyle style;
  style.theme = PlateTheme::tile();
  const Content content = Content::translation(
      "Арнона за второе полугодие\nоплачивается до 15 марта.",
      {GlossaryTerm{"арнона", "муниципальный налог на недвижимость"}, GlossaryTerm{"ваад байт", "домовой комитет"}});
  const PlateView view = measured(content, style, CopySign::done);
  const Render r = render(view, 2);
  overlay_testing::saveRender(r.image, "plate-cyrillic-terms@2x");
  // The mark sits 7 points in from the bottom-right corner, in the chip's fill.
  const QRectF chip = PlateView::chipRect(CopySignView{true, false, style.theme}, r.plate);
  EXPECT_NEAR(chip.right(), r.plate.width() - 7, 1e-9);
  EXPECT_NEAR(chip.bottom(), r.plate.height() - 7, 1e-9);
  EXPECT_TRUE(near(r.at(chip.right() - 3, chip.center().y()), toQColor(style.theme.chipFillColor()), 6));
}

// A copy mark growing in scales a picture of its full-size shadow instead of
// blurring a shadow for each scale: it looks as the mark drawn with a shadow
// made for that scale, at both densities and several steps of its growth.
TEST(PlateRenderFixture, AGrowingMarksScaledShadowLooksAsOneMadeForItsScale) {
  ASSERT_TRUE(overlay_testing::ensureGuiApplication());
  PlateStyle style;
  const Content content = Content::translation("The pharmacy closes\nat 19:00 on Fridays.", {});
  const PlateView bare = measured(content, style, CopySign::hidden);
  const PlateView offered{content, style, bare.size, CopySign::offered};
  const CopySignView sign{false, bare.layout().chipCompact, style.theme};
  for (const double scale : {1.0, 2.0}) {
    for (const double progress : {0.2, 0.5, 0.8}) {
      SCOPED_TRACE("scale " + std::to_string(scale) + ", progress " + std::to_string(progress));
      PlateView::Motion motion;
      motion.copySign = OverlayModel::CopySignMoment{CopySign::hidden, CopySign::offered, progress};
      const QSizeF plate = bare.layout().plate;
      QImage growing = overlay_testing::transparentImage(plate.width() + 2 * margin, plate.height() + 2 * margin, scale);
      {
        QPainter painter(&growing);
        painter.setRenderHint(QPainter::Antialiasing);
        offered.paint(painter, QPointF(margin, margin), motion);
      }
      // The same frame with the mark and its shadow drawn under the scale,
      // on the bare plate (opaque where the mark lies).
      Render made = render(bare, scale);
      {
        QPainter painter(&made.image);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF at = PlateView::chipRect(sign, plate).translated(margin, margin);
        const double grown = 0.9 + 0.1 * progress;
        painter.setOpacity(progress);
        painter.translate(at.bottomRight());
        painter.scale(grown, grown);
        painter.translate(-at.bottomRight());
        sign.paint(painter, at.topLeft());
      }
      if (progress == 0.5) {
        overlay_testing::saveRender(growing, "plate-mark-growing@" + std::to_string(static_cast<int>(scale)) + "x");
      }
      int worst = 0;
      for (int y = 0; y < growing.height(); ++y) {
        for (int x = 0; x < growing.width(); ++x) {
          const QColor a = growing.pixelColor(x, y);
          const QColor b = made.image.pixelColor(x, y);
          worst = std::max({worst, std::abs(a.red() - b.red()), std::abs(a.green() - b.green()),
                            std::abs(a.blue() - b.blue()), std::abs(a.alpha() - b.alpha())});
        }
      }
      EXPECT_LE(worst, 4);
    }
  }
}

// A frame that only passes is put together from kept pictures of the
// card's parts: each looks as the same frame drawn afresh, within a few
// levels, for every theme, at one, one and a half and two pixels per point,
// at whole and at split pixels, the first time (face drawn in place) and
// the second (face kept).
TEST(PlateRenderFixture, APassingFrameFromKeptPicturesLooksAsOneDrawnAfresh) {
  ASSERT_TRUE(overlay_testing::ensureGuiApplication());
  const Content shortText = Content::translation("Closed on Friday.", {});
  const Content longText = Content::translation(
      "Residents are asked to pay the arnona for the second half of the year by 15 March.",
      {GlossaryTerm{"arnona", "municipal property tax"}});
  struct Frame {
    std::string name;
    Content content;
    platform::Size size;
    CopySign sign;
    PlateView::Motion motion;
  };
  std::vector<Frame> frames;
  {
    PlateView::Motion dots;
    dots.dots = DotsTime{platform::WallTime{}, platform::WallTime{} + std::chrono::milliseconds(430)};
    frames.push_back({"dots", Content::loading(), {80, 40}, CopySign::hidden, dots});
    // Gliding from the short text to the long one: the long one laid out
    // as it will rest, wider and taller than the card yet.
    PlateView::Motion glide;
    glide.fadingContent = shortText;
    glide.contentProgress = 0.4;
    glide.bodyProposal = platform::Size{380, 110};
    glide.fadingProposal = platform::Size{160, 44};
    frames.push_back({"glide", longText, {300, 80}, CopySign::hidden, glide});
    PlateView::Motion growing;
    growing.copySign = OverlayModel::CopySignMoment{CopySign::hidden, CopySign::offered, 0.5};
    frames.push_back({"mark-growing", longText, {380, 110}, CopySign::offered, growing});
    PlateView::Motion copied;
    copied.copySign = OverlayModel::CopySignMoment{CopySign::offered, CopySign::done, 0.3};
    frames.push_back({"copied", longText, {380, 110}, CopySign::done, copied});
  }
  for (const PlateTheme& theme : PlateTheme::presets()) {
    PlateStyle style;
    style.theme = theme;
    for (const Frame& frame : frames) {
      const PlateView view{frame.content, style, frame.size, frame.sign};
      for (const double scale : {1.0, 1.5, 2.0}) {
        for (const QPointF at : {QPointF(margin, margin), QPointF(margin + 0.3, margin + 0.55)}) {
          SCOPED_TRACE(theme.id + " " + frame.name + " at " + std::to_string(scale) + "x, " +
                       std::to_string(at.x()) + "," + std::to_string(at.y()));
          const auto paint = [&](bool kept) {
            QImage image = overlay_testing::transparentImage(frame.size.width + 2 * margin,
                                                             frame.size.height + 2 * margin, scale);
            QPainter painter(&image);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setRenderHint(QPainter::TextAntialiasing);
            PlateView::Motion motion = frame.motion;
            motion.fromKeptPictures = kept;
            view.paint(painter, at, motion);
            return image;
          };
          const QImage afresh = paint(false);
          for (int time = 1; time <= 2; ++time) {
            const QImage kept = paint(true);
            const auto d = overlay_testing::differenceOf(afresh, kept);
            EXPECT_LE(d.most, 4) << "time " << time << " at " << d.at.x() << "," << d.at.y();
            EXPECT_LE(d.mean, 0.3) << "time " << time;
            if (scale == 2 && at.x() == margin && time == 2) {
              overlay_testing::saveRender(kept, "plate-passing-" + theme.id + "-" + frame.name + "-kept@2x");
              if (theme.id == "enamel") {
                overlay_testing::saveRender(afresh, "plate-passing-" + theme.id + "-" + frame.name + "-afresh@2x");
              }
            }
          }
        }
      }
    }
  }
}

TEST(PlateRenderFixture, ReadsLeftToRightUnderARightToLeftApplication) {
  ASSERT_TRUE(overlay_testing::ensureGuiApplication());
  QGuiApplication::setLayoutDirection(Qt::RightToLeft);
  PlateStyle style;
  const PlateView view{Content::notice("Hi"), style, platform::Size{300, 40}, CopySign::hidden};
  const Render r = render(view, 1);
  QGuiApplication::setLayoutDirection(Qt::LeftToRight);
  overlay_testing::saveRender(r.image, "plate-notice-rtl-application@1x");
  // Text-coloured pixels only near the left margin.
  const QColor ink = toQColor(style.theme.textColor());
  int leftmost = 1000;
  int rightmost = -1;
  for (int x = 0; x < 300; ++x) {
    for (int y = 10; y < 30; ++y) {
      if (near(r.at(x, y), ink, 40)) {
        leftmost = std::min(leftmost, x);
        rightmost = std::max(rightmost, x);
      }
    }
  }
  EXPECT_GE(leftmost, 15);
  EXPECT_LT(leftmost, 20);
  EXPECT_LT(rightmost, 60);
}

// A ring created drawn shows everything at once: the faint fill, the inner
// line and the whole outline.
TEST(RingRender, CreatedDrawnShowsFillInnerLineAndTheWholeOutline) {
  ASSERT_TRUE(overlay_testing::ensureGuiApplication());
  const PlateTheme& theme = PlateTheme::enamel();
  for (const double scale : {1.0, 2.0}) {
    SCOPED_TRACE("scale " + std::to_string(scale));
    QImage image = overlay_testing::transparentImage(240, 80, scale);
    {
      QPainter painter(&image);
      RingView{theme, 1}.paint(painter, QRectF(20, 20, 200, 40));
    }
    overlay_testing::saveRender(image, "ring-enamel@" + std::to_string(int(scale)) + "x");
    const auto at = [&](double x, double y) {
      return image.pixelColor(static_cast<int>(x * scale), static_cast<int>(y * scale));
    };
    // The fill at 0.1 in the middle.
    EXPECT_NEAR(at(120, 40).alphaF(), 0.1, 0.01);
    EXPECT_TRUE(near(at(120, 40), toQColor(theme.ringColor()), 12));
    // The outline all the way round, 1 point inside the frame.
    for (const QPointF p : {QPointF(120, 21), QPointF(120, 58.5), QPointF(21, 40), QPointF(218.5, 40),
                            QPointF(30, 21), QPointF(210, 58.5)}) {
      EXPECT_GT(at(p.x(), p.y()).alpha(), 220) << p.x() << "," << p.y();
      EXPECT_TRUE(near(at(p.x(), p.y()), toQColor(theme.ringColor()), 24)) << p.x() << "," << p.y();
    }
    // The inner line, 2.5 points in, lighter than the outline.
    const QColor inner = at(120, 22.6);
    EXPECT_GT(inner.alpha(), 140);
    EXPECT_GT(inner.lightness(), toQColor(theme.ringColor()).lightness() + 40);
    // The glow reaches past the frame.
    EXPECT_GT(at(120, 18.5).alpha(), 10);
  }
}

// Half drawn, the outline has only run part of the way round.
TEST(RingRender, HalfDrawnTracesPartOfTheOutline) {
  ASSERT_TRUE(overlay_testing::ensureGuiApplication());
  QImage image = overlay_testing::transparentImage(240, 80, 1);
  {
    QPainter painter(&image);
    RingView{PlateTheme::night(), 0.5}.paint(painter, QRectF(20, 20, 200, 40));
  }
  overlay_testing::saveRender(image, "ring-night-half@1x");
  // It starts at the top right and runs leftwards: the top edge is drawn, the
  // bottom edge's right part is not yet.
  EXPECT_GT(image.pixelColor(120, 21).alpha(), 200);
  EXPECT_LT(image.pixelColor(200, 58).alpha(), 120);
}

// While a ring draws itself its glow is the whole ring's kept glow shown
// along the traced part; it must look like the traced line's own glow,
// blurred afresh, with the same fill and lines over it.
TEST(RingRender, ATracingRingGlowsAsItsTracedLineBlurredAfresh) {
  ASSERT_TRUE(overlay_testing::ensureGuiApplication());
  const PlateTheme theme = PlateTheme::enamel();
  const QRectF frame(30.25, 24.5, 260, 46);
  for (const double drawn : {0.08, 0.3, 0.55, 0.9}) {
    for (const double scale : {1.0, 2.0}) {
      SCOPED_TRACE(::testing::Message() << "drawn " << drawn << ", " << scale << " px per point");
      QImage got = overlay_testing::transparentImage(320, 100, scale);
      {
        QPainter painter(&got);
        RingView{theme, drawn}.paint(painter, frame);
      }
      // The same ring with the traced line's glow blurred for this frame.
      QImage fresh = overlay_testing::transparentImage(320, 100, scale);
      {
        QPainter painter(&fresh);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor fill = toQColor(theme.ringColor());
        fill.setAlphaF(static_cast<float>(0.1 * drawn));
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        painter.drawRoundedRect(frame, RingView::cornerRadius, RingView::cornerRadius);
        QColor inner = toQColor(theme.ringInnerColor());
        inner.setAlphaF(static_cast<float>(0.6 * drawn));
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(inner, 1));
        painter.drawRoundedRect(frame.adjusted(2.5, 2.5, -2.5, -2.5), RingView::cornerRadius - 2.5,
                                RingView::cornerRadius - 2.5);
        const QPolygonF line = RingView::tracedLine(frame, drawn);
        const QPen pen(toQColor(theme.ringColor()), 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        const Layer glow = Layer::forArea(painter, frame.adjusted(-1, -1, 1, 1));
        QPainter p;
        glow.beginPainting(p);
        p.setPen(pen);
        p.drawPolyline(line);
        p.end();
        QColor glowColour = toQColor(theme.ringColor());
        glowColour.setAlphaF(0.55f);
        drawShadow(painter, glow, glowColour, 5, QPointF(0, 0));
        painter.setPen(pen);
        painter.drawPolyline(line);
      }
      int most = 0;
      double sum = 0;
      for (int y = 0; y < got.height(); ++y) {
        for (int x = 0; x < got.width(); ++x) {
          const int d = std::abs(qAlpha(got.pixel(x, y)) - qAlpha(fresh.pixel(x, y)));
          most = std::max(most, d);
          sum += d;
        }
      }
      // Alike to the eye: nowhere more than a tenth off, hardly anything
      // on average. The whole ring's glow shown untraced is far more.
      EXPECT_LE(most, 24);
      EXPECT_LE(sum / (got.width() * got.height()), 0.1);
      if (drawn == 0.55 && scale == 2) {
        overlay_testing::saveRender(got, "ring-tracing-kept-glow@2x");
        overlay_testing::saveRender(fresh, "ring-tracing-fresh-glow@2x");
      }
    }
  }
}

}  // namespace
