#include <gtest/gtest.h>

#include <QPainter>
#include <QRegion>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <string>

#include "app/overlay/Blur.h"
#include "app/overlay/OverlayController.h"
#include "app/overlay/OverlayModel.h"
#include "app/overlay/OverlayScene.h"
#include "app/overlay/PlateView.h"
#include "app/overlay/RingView.h"
#include "app/overlay/tests/GuiTestSupport.h"
#include "core/fonts/QtColor.h"
#include "platform/sim/SimClipboard.h"
#include "platform/sim/SimFloatingPanel.h"
#include "platform/sim/SimMotionPreference.h"
#include "platform/sim/SimScreens.h"
#include "platform/sim/VirtualTime.h"

using namespace std::chrono_literals;
using platform::Rect;
using Content = OverlayController::Content;
using Anchor = OverlayController::Anchor;
using overlay_testing::near;

namespace {

constexpr double panelWidth = 560;
constexpr double panelHeight = 240;

// The overlay on one small screen in virtual time, its plates measured by
// the views' own layout, and the panel drawn into an image.
struct Stage {
  platform::sim::VirtualClock clock;
  platform::sim::VirtualScheduler scheduler{clock};
  platform::sim::SimScreens screens{
      {platform::Screen{1, Rect{0, 0, panelWidth, panelHeight}, Rect{0, 0, panelWidth, panelHeight}, 2}}};
  platform::sim::SimClipboard clipboard;
  platform::sim::SimMotionPreference motion;
  std::unique_ptr<OverlayController> controller;

  Stage() {
    controller = std::make_unique<OverlayController>(
        OverlayController::Desktop{screens, scheduler, clock, clipboard, motion},
        [](OverlayModel&) { return std::make_unique<platform::sim::SimFloatingPanel>(); });
  }

  QImage paint(platform::Duration after, platform::MonotonicTime start, double scale = 2) {
    QImage image = overlay_testing::transparentImage(panelWidth, panelHeight, scale);
    QPainter painter(&image);
    OverlayScene(controller->model()).paint(painter, start + after);
    return image;
  }
};

int maxAlpha(const QImage& image) {
  int most = 0;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) most = std::max(most, qAlpha(image.pixel(x, y)));
  }
  return most;
}

QColor at(const QImage& image, double x, double y) {
  const double scale = image.devicePixelRatio();
  return image.pixelColor(static_cast<int>(x * scale), static_cast<int>(y * scale));
}

// Text 60 to 80 points from the top; its plate comes below it.
const Rect textFrame{40, 160, 220, 20};

TEST(OverlayScene, PlateComesInAndRingDrawsItselfThenBothRest) {
  ASSERT_TRUE(overlay_testing::ensureGuiApplication());
  Stage stage;
  const auto start = stage.clock.monotonicNow();
  stage.controller->showRing(textFrame);
  stage.controller->show(Content::translation("The pharmacy closes at 19:00 on Fridays.",
                                              {GlossaryTerm{"kupat holim", "health fund"}}),
                         Anchor::textFrame(textFrame));
  const Rect plate = stage.controller->model().plate()->frame;
  const Rect ring = stage.controller->model().ring()->frame;

  // At its first instant nothing shows yet: the plate is transparent and
  // the ring has not started drawing.
  EXPECT_EQ(maxAlpha(stage.paint(0ms, start)), 0);

  for (const auto after : {40ms, 120ms, 1000ms}) {
    overlay_testing::saveRender(stage.paint(after, start),
                                "scene-entrance-" + std::to_string(after.count()) + "ms@2x");
  }
  const QImage settled = stage.paint(1s, start);
  const PlateTheme& theme = PlateTheme::enamel();
  EXPECT_TRUE(near(at(settled, plate.x + plate.width - 10, plate.y + plate.height / 2),
                   toQColor(theme.surfaceColors()[1]), 3));
  EXPECT_GT(at(settled, ring.x + ring.width / 2, ring.y + 1).alpha(), 200);
  EXPECT_FALSE(stage.controller->model().isAnimating(start + 1s));
}

// Past its blur, a plate coming in is its resting picture moved and
// scaled: the scene resamples only the part of its layer with anything in
// it, and the frame is the whole resting frame resampled, within a level,
// at one and at two pixels per point, below and above the text.
TEST(OverlayScene, AScaledEntranceFrameIsTheRestingFrameResampled) {
  ASSERT_TRUE(overlay_testing::ensureGuiApplication());
  for (const double scale : {1.0, 2.0}) {
    for (const Rect text : {textFrame, Rect{40, 20, 220, 20}}) {
      Stage stage;
      const auto start = stage.clock.monotonicNow();
      stage.controller->show(Content::translation("The pharmacy closes at 19:00 on Fridays.", {}),
                             Anchor::textFrame(text));
      const QImage rest = stage.paint(2s, start, scale);
      for (const auto after : {200ms, 260ms, 330ms, 450ms}) {
        SCOPED_TRACE(std::to_string(scale) + "x, text at " + std::to_string(text.y) + ", " +
                     std::to_string(after.count()) + " ms");
        const OverlayModel::PlateMoment moment = stage.controller->model().platesAt(start + after).front();
        const QRectF frame(moment.frame.x, moment.frame.y, moment.frame.width, moment.frame.height);
        const PlateAppear::Effect effect = PlateAppear{moment.plate.isAbove, moment.entrance, false}.effect(frame);
        ASSERT_NE(effect.scale, 1.0);
        ASSERT_FALSE(blurChangesPixels(effect.blurRadius / 2 * effect.scale * scale));
        QImage want = overlay_testing::transparentImage(panelWidth, panelHeight, scale);
        {
          QPainter painter(&want);
          painter.setRenderHint(QPainter::Antialiasing);
          painter.setRenderHint(QPainter::SmoothPixmapTransform);
          painter.translate(0, effect.offsetY);
          painter.translate(effect.scaleAnchor);
          painter.scale(effect.scale, effect.scale);
          painter.translate(-effect.scaleAnchor);
          painter.setOpacity(std::min(effect.opacity, 1.0));
          painter.drawImage(QPointF(0, 0), rest);
        }
        const QImage got = stage.paint(after, start, scale);
        const int worst = overlay_testing::differenceOf(got, want).most;
        EXPECT_LE(worst, 1);
      }
    }
  }
}

// The entrance blurs the plate's layer every frame on a half-size copy once
// the blur is wide enough: each step of it, shown at that step's opacity,
// looks as the full-size blur did, within a few levels of 255, on a plate
// with its text, mark and shadows at one and at two pixels per point.
TEST(OverlayScene, EntranceBlurOnASmallerCopyLooksAsTheFullOne) {
  ASSERT_TRUE(overlay_testing::ensureGuiApplication());
  const PlateStyle style;
  const Content content = Content::translation("The pharmacy closes at 19:00 on Fridays.", {});
  const PlateView view{content, style, platform::Size{260, 64}, OverlayModel::CopySign::offered};
  for (const double scale : {1.0, 2.0}) {
    const double reach = PlateView::shadowReach;
    QImage layer = overlay_testing::transparentImage(260 + 2 * reach, 64 + 2 * reach, scale);
    {
      QPainter painter(&layer);
      painter.setRenderHint(QPainter::Antialiasing);
      view.paint(painter, QPointF(reach, reach));
    }
    for (const double entrance : {0.0, 0.1, 0.2, 0.26, 0.3, 0.45, 0.55, 0.6}) {
      const PlateAppear::Effect effect = PlateAppear{false, entrance, false}.effect(QRectF(0, 0, 260, 64));
      const double sigma = effect.blurRadius / 2 * effect.scale * scale;
      SCOPED_TRACE("scale " + std::to_string(scale) + ", sigma " + std::to_string(sigma));
      QImage full = layer;
      gaussianBlur(full, sigma, std::numeric_limits<double>::infinity());
      QImage shrunk = layer;
      gaussianBlur(shrunk, sigma, PlateAppear::blurShrinkFrom);
      const auto difference = overlay_testing::differenceOf(full, shrunk);
      const int worst = difference.most;
      const double mean = difference.mean;
      EXPECT_LE(worst * effect.opacity, 12) << worst;
      EXPECT_LE(mean * effect.opacity, 0.4) << mean;
      // Even unfaded the two stay close.
      EXPECT_LE(worst, 24);
      EXPECT_LE(mean, 1);
      if (entrance == (scale == 1 ? 0.2 : 0.6)) {
        const std::string name = "scene-entrance-blur@" + std::to_string(static_cast<int>(scale)) + "x";
        overlay_testing::saveRender(full, name + "-full");
        overlay_testing::saveRender(shrunk, name + "-halved");
      }
    }
  }
}

// Narrower than that, the entrance blurs only the card and its near
// shadow: each such step looks as the whole layer blurred, within a level or
// two, at one and at two pixels per point.
TEST(OverlayScene, EntranceBlurOfTheCardAloneLooksAsTheWholeLayers) {
  ASSERT_TRUE(overlay_testing::ensureGuiApplication());
  const PlateStyle style;
  const Content content = Content::translation("The pharmacy closes at 19:00 on Fridays.", {});
  const PlateView view{content, style, platform::Size{260, 64}, OverlayModel::CopySign::offered};
  for (const double scale : {1.0, 2.0}) {
    const double reach = PlateView::shadowReach;
    QImage layer = overlay_testing::transparentImage(260 + 2 * reach, 64 + 2 * reach, scale);
    {
      QPainter painter(&layer);
      painter.setRenderHint(QPainter::Antialiasing);
      view.paint(painter, QPointF(reach, reach));
    }
    for (const double sigma : {0.6, 0.9, 1.3, 1.69}) {
      SCOPED_TRACE("scale " + std::to_string(scale) + ", sigma " + std::to_string(sigma));
      QImage whole = layer;
      gaussianBlur(whole, sigma, PlateAppear::blurShrinkFrom);
      QImage card = layer;
      const double margin = std::ceil(3 * sigma) + PlateAppear::nearShadowReach * scale;
      const QRect only = QRectF(reach * scale, reach * scale, 260 * scale, 64 * scale)
                             .adjusted(-margin, -margin, margin, margin)
                             .toAlignedRect();
      gaussianBlur(card, sigma, PlateAppear::blurShrinkFrom, only);
      const int worst = overlay_testing::differenceOf(whole, card).most;
      EXPECT_LE(worst, 2);
    }
  }
}

// A plate that gets a longer text glides to its new size by whole pixels,
// the old text fading out as it rested and the new one fading in as it will
// rest; once it rests it looks as a plate drawn afresh with that text.
TEST(OverlayScene, AChangedPlateGlidesAndThenLooksAsIfDrawnAfresh) {
  ASSERT_TRUE(overlay_testing::ensureGuiApplication());
  Stage stage;
  const auto start = stage.clock.monotonicNow();
  const OverlayScene scene(stage.controller->model());
  const auto paint = [&](const OverlayScene& s, platform::MonotonicTime now) {
    QImage image = overlay_testing::transparentImage(panelWidth, panelHeight, 2);
    QPainter painter(&image);
    s.paint(painter, now);
    return image;
  };
  stage.controller->show(Content::translation("Closed on Friday.", {}), Anchor::textFrame(textFrame));
  paint(scene, start + 1s);
  stage.scheduler.advance(1s);
  const auto changed = stage.clock.monotonicNow();
  stage.controller->show(Content::translation("Residents are asked to pay the arnona for the second half of the "
                                              "year by 15 March.",
                                              {GlossaryTerm{"arnona", "municipal property tax"}}),
                         Anchor::textFrame(textFrame));
  for (const auto after : {16ms, 48ms, 96ms, 160ms}) {
    const QImage frame = paint(scene, changed + after);
    EXPECT_GT(maxAlpha(frame), 200);
    overlay_testing::saveRender(frame, "scene-glide-" + std::to_string(after.count()) + "ms@2x");
  }
  const QImage rested = paint(scene, changed + 2s);
  EXPECT_FALSE(stage.controller->model().isAnimating(changed + 2s));
  const OverlayScene fresh(stage.controller->model());
  EXPECT_EQ(rested, paint(fresh, changed + 2s));
}

// A resting ring is drawn once and kept: frames after the first show the
// same pixels, and they are the ring's own look, glow included, also while
// it fades out.
// A ring gliding to a new text is put together from a small ring's
// picture: each frame of the glide looks as the ring's view drawn afresh
// in that frame, within a couple of levels, in every theme, at one and at
// two pixels per point, growing and shrinking.
TEST(OverlayScene, AGlidingRingLooksAsItsViewDrawsIt) {
  ASSERT_TRUE(overlay_testing::ensureGuiApplication());
  for (const PlateTheme& theme : PlateTheme::presets()) {
    for (const double scale : {1.0, 2.0}) {
      for (const auto& [from, to] : {std::pair{Rect{40, 40, 120, 24}, Rect{200, 120, 300, 70}},
                                     std::pair{Rect{200, 120, 300, 70}, Rect{60, 30.5, 90.5, 41}}}) {
        Stage stage;
        PlateStyle style;
        style.theme = theme;
        stage.controller->apply(style);
        stage.controller->showRing(from);
        stage.scheduler.advance(1s);
        stage.controller->showRing(to);
        const auto start = stage.clock.monotonicNow();
        const OverlayScene scene(stage.controller->model());
        for (const auto after : {30ms, 90ms, 160ms}) {
          SCOPED_TRACE(theme.id + " " + std::to_string(scale) + "x to " + std::to_string(to.width) + ", " +
                       std::to_string(after.count()) + " ms");
          const std::vector<OverlayModel::RingMoment> rings = stage.controller->model().ringsAt(start + after);
          ASSERT_EQ(rings.size(), 1u);
          ASSERT_NE(rings.front().frame, rings.front().ring.frame);
          QImage got = overlay_testing::transparentImage(panelWidth, panelHeight, scale);
          {
            QPainter painter(&got);
            scene.paint(painter, start + after);
          }
          // Where the scene drew it: its frame moved to whole pixels.
          const Rect f = rings.front().frame;
          const auto snap = [&](double v) { return std::round(v * scale) / scale; };
          const QRectF shown(QPointF(snap(f.x), snap(f.y)), QPointF(snap(f.x + f.width), snap(f.y + f.height)));
          QImage want = overlay_testing::transparentImage(panelWidth, panelHeight, scale);
          {
            QPainter painter(&want);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setOpacity(rings.front().opacity);
            RingView{theme, 1}.paint(painter, shown);
          }
          int most = 0;
          for (int y = 0; y < want.height(); ++y) {
            for (int x = 0; x < want.width(); ++x) {
              const QRgb a = got.pixel(x, y);
              const QRgb b = want.pixel(x, y);
              most = std::max({most, std::abs(qAlpha(a) - qAlpha(b)), std::abs(qRed(a) - qRed(b)),
                               std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))});
            }
          }
          EXPECT_LE(most, 2);
          if (after == 90ms && scale == 2) {
            overlay_testing::saveRender(got, "scene-gliding-ring-" + theme.id + "@2x");
          }
        }
      }
    }
  }
}

TEST(OverlayScene, AKeptRingLooksAsItsViewDrawsIt) {
  ASSERT_TRUE(overlay_testing::ensureGuiApplication());
  Stage stage;
  const auto start = stage.clock.monotonicNow();
  stage.controller->showRing(textFrame);
  const Rect ring = stage.controller->model().ring()->frame;
  const OverlayScene scene(stage.controller->model());
  const auto paint = [&](platform::MonotonicTime now) {
    QImage image = overlay_testing::transparentImage(panelWidth, panelHeight, 2);
    QPainter painter(&image);
    scene.paint(painter, now);
    return image;
  };
  const QImage first = paint(start + 1s);
  EXPECT_EQ(paint(start + 2s), first);

  QImage direct = overlay_testing::transparentImage(panelWidth, panelHeight, 2);
  {
    QPainter painter(&direct);
    painter.setRenderHint(QPainter::Antialiasing);
    RingView{PlateTheme::enamel(), 1}.paint(painter, QRectF(ring.x, ring.y, ring.width, ring.height));
  }
  int most = 0;
  for (int y = 0; y < direct.height(); ++y) {
    for (int x = 0; x < direct.width(); ++x) {
      const QRgb a = first.pixel(x, y);
      const QRgb b = direct.pixel(x, y);
      most = std::max({most, std::abs(qAlpha(a) - qAlpha(b)), std::abs(qRed(a) - qRed(b)),
                       std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))});
    }
  }
  EXPECT_LE(most, 2);
  overlay_testing::saveRender(first, "scene-kept-ring@2x");

  // Fading out, the kept ring shows fainter, and then not at all.
  stage.scheduler.advance(1s);
  stage.controller->clearRing(Animation::easeOut(140ms));
  const auto cleared = stage.clock.monotonicNow();
  const QImage fading = paint(cleared + 40ms);
  EXPECT_LT(maxAlpha(fading), maxAlpha(first));
  EXPECT_GT(maxAlpha(fading), 0);
  EXPECT_EQ(maxAlpha(paint(cleared + 1s)), 0);
}

TEST(OverlayScene, UnderReduceMotionThePlateOnlyFadesIn) {
  ASSERT_TRUE(overlay_testing::ensureGuiApplication());
  for (const bool reduce : {false, true}) {
    SCOPED_TRACE(reduce ? "Reduce Motion" : "full motion");
    Stage stage;
    stage.motion.setReduceMotion(reduce);
    const auto start = stage.clock.monotonicNow();
    stage.controller->show(Content::notice("Couldn't translate this text."), Anchor::textFrame(textFrame));
    const Rect plate = stage.controller->model().plate()->frame;
    const QImage early = stage.paint(60ms, start);
    overlay_testing::saveRender(early, std::string("scene-notice-60ms-") + (reduce ? "reduced" : "full") + "@2x");
    // 3 points above the plate's bottom edge, right of its text.
    const QColor nearBottom = at(early, plate.x + plate.width - 10, plate.y + plate.height - 3);
    if (reduce) {
      // In place and whole, only not yet opaque.
      EXPECT_TRUE(near(nearBottom, toQColor(PlateTheme::enamel().surfaceColors()[2]), 12));
      EXPECT_GT(nearBottom.alpha(), 150);
      EXPECT_LT(nearBottom.alpha(), 250);
    } else {
      // Still smaller and 8 points nearer the text above it: its bottom edge
      // has not come down that far.
      EXPECT_LT(nearBottom.alpha(), 100);
    }
  }
}

// Another application may report a text frame far larger than any screen:
// the ring is drawn as far as it shows, without images of its whole size.
TEST(OverlayScene, ARingFarLargerThanThePanelDrawsWhatShows) {
  ASSERT_TRUE(overlay_testing::ensureGuiApplication());
  Stage stage;
  stage.motion.setReduceMotion(true);  // drawn at once
  stage.controller->showRing(Rect{-1e12, -1e12, 2e12, 2e12});
  ASSERT_TRUE(stage.controller->model().ring());
  const QImage image = stage.paint(0ms, stage.clock.monotonicNow());
  overlay_testing::saveRender(image, "scene-giant-ring@2x");
  // Everywhere only the faint fill: no outline, no glow inside the panel.
  for (const QPointF p : {QPointF(1, 1), QPointF(panelWidth / 2, panelHeight / 2), QPointF(panelWidth - 1, 120)}) {
    EXPECT_NEAR(at(image, p.x(), p.y()).alphaF(), 0.1, 0.01) << p.x() << "," << p.y();
  }
}

TEST(OverlayScene, LoadingPlateAndARemovedPlateFading) {
  ASSERT_TRUE(overlay_testing::ensureGuiApplication());
  Stage stage;
  stage.controller->show(Content::loading(), Anchor::pointer({60, 200}));
  stage.scheduler.advance(1s);
  const auto shown = stage.clock.monotonicNow();
  overlay_testing::saveRender(stage.paint(0ms, shown), "scene-loading@2x");
  const Rect plate = stage.controller->model().plate()->frame;
  EXPECT_EQ(plate.width, 58);
  EXPECT_EQ(plate.height, 40);

  stage.controller->dismiss();
  const QImage fading = stage.paint(70ms, shown);
  const QColor middle = at(fading, plate.x + plate.width - 5, plate.y + plate.height / 2);
  EXPECT_GT(middle.alpha(), 0);
  EXPECT_LT(middle.alpha(), 128);
  EXPECT_EQ(maxAlpha(stage.paint(140ms, shown)), 0);
}

// While only the copy mark comes and then changes to "Copied", the mark is
// drawn over the card as it rested without one: each frame looks as the
// plate drawn afresh with the mark at that moment, within a level or two,
// at one and at two pixels per point.
TEST(OverlayScene, AComingMarkOverTheRestingCardLooksAsThePlateDrawnAfresh) {
  ASSERT_TRUE(overlay_testing::ensureGuiApplication());
  for (const double scale : {1.0, 2.0}) {
    SCOPED_TRACE(::testing::Message() << scale << " px per point");
    Stage stage;
    const OverlayScene scene(stage.controller->model());
    stage.controller->show(Content::translation("Residents are asked to pay the arnona by 15 March.",
                                                {GlossaryTerm{"arnona", "municipal property tax"}}),
                           Anchor::textFrame(textFrame));
    stage.scheduler.advance(1s);
    stage.paint(0ms, stage.clock.monotonicNow(), scale);
    const Rect plate = stage.controller->model().plate()->frame;
    const platform::Point onPlate{plate.x + 20, panelHeight - plate.y - plate.height / 2};
    const auto compare = [&](platform::Duration after, const std::string& name) {
      const auto now = stage.clock.monotonicNow() + after;
      QImage got = overlay_testing::transparentImage(panelWidth, panelHeight, scale);
      {
        QPainter painter(&got);
        scene.paint(painter, now);
      }
      const OverlayModel& model = stage.controller->model();
      const OverlayModel::PlateMoment moment = model.platesAt(now).front();
      ASSERT_LT(moment.copySign.progress, 1);
      QImage fresh = overlay_testing::transparentImage(panelWidth, panelHeight, scale);
      {
        QPainter painter(&fresh);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::TextAntialiasing);
        const PlateView view{moment.plate.content, model.style(), platform::Size{plate.width, plate.height},
                             moment.copySign.to};
        PlateView::Motion motion;
        motion.copySign = moment.copySign;
        view.paint(painter, QPointF(plate.x, plate.y), motion);
      }
      const int worst = overlay_testing::differenceOf(got, fresh).most;
      EXPECT_LE(worst, 2) << name;
      if (scale == 2) overlay_testing::saveRender(got, "scene-mark-" + name + "@2x");
    };
    stage.controller->pointerMoved(onPlate);
    compare(40ms, "coming");
    compare(90ms, "coming-late");
    stage.scheduler.advance(1s);
    stage.controller->copyTranslation(onPlate);
    compare(60ms, "copied");
  }
}

// A panel that draws again only where the scene says its look changed
// shows, frame after frame through a whole look-up, what a scene drawing
// each frame whole shows; a resting ring under a plate coming in is not
// among the changes, and a frame that looks as the last changes nothing.
TEST(OverlayScene, DrawingOnlyWhatChangedShowsTheWholeFrame) {
  ASSERT_TRUE(overlay_testing::ensureGuiApplication());
  for (const PlateTheme& theme : PlateTheme::presets()) {
    SCOPED_TRACE(theme.id);
    Stage stage;
    PlateStyle style;
    style.theme = theme;
    stage.controller->apply(style);
    const QRectF panel(0, 0, panelWidth, panelHeight);
    const OverlayScene partial(stage.controller->model());
    const OverlayScene whole(stage.controller->model());
    QImage shown = overlay_testing::transparentImage(panelWidth, panelHeight, 2);
    int frames = 0;
    int drawn = 0;
    // Lets `span` pass frame by frame; the frame `saveAt` frames in is kept
    // as a picture to look at.
    const auto runFor = [&](platform::Duration span, const std::string& saveAs = "", int saveAt = -1) {
      int step = 0;
      for (platform::Duration passed{}; passed < span; passed += 16ms, ++step) {
        stage.scheduler.advance(16ms);
        const auto now = stage.clock.monotonicNow();
        const std::vector<QRectF> changed = partial.changedAreas(now);
        {
          // Band by band of what changed: whatever is kept while drawing
          // one part serves the others whole.
          QRegion dirty;
          for (const QRectF& area : changed) dirty += (area & panel).toAlignedRect();
          QPainter painter(&shown);
          for (const QRect& rect : dirty) {
            painter.save();
            painter.setClipRect(rect);
            painter.setCompositionMode(QPainter::CompositionMode_Source);
            painter.fillRect(rect, Qt::transparent);
            painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
            partial.paint(painter, now);
            painter.restore();
          }
        }
        ++frames;
        if (!changed.empty()) ++drawn;
        QImage expected = overlay_testing::transparentImage(panelWidth, panelHeight, 2);
        {
          QPainter painter(&expected);
          whole.paint(painter, now);
        }
        int most = 0;
        for (int y = 0; y < shown.height(); ++y) {
          const auto* a = reinterpret_cast<const QRgb*>(shown.constScanLine(y));
          const auto* b = reinterpret_cast<const QRgb*>(expected.constScanLine(y));
          for (int x = 0; x < shown.width(); ++x) {
            most = std::max({most, std::abs(qAlpha(a[x]) - qAlpha(b[x])), std::abs(qRed(a[x]) - qRed(b[x])),
                             std::abs(qGreen(a[x]) - qGreen(b[x])), std::abs(qBlue(a[x]) - qBlue(b[x]))});
          }
        }
        ASSERT_LE(most, 2) << "frame " << frames;
        if (step == saveAt) overlay_testing::saveRender(shown, "scene-" + saveAs + "-" + theme.id + "@2x");
      }
    };

    stage.controller->showRing(textFrame);
    runFor(500ms, "ring-tracing", 6);
    const QRectF ring = [&] {
      const Rect r = stage.controller->model().ring()->frame;
      return QRectF(r.x, r.y, r.width, r.height);
    }();
    stage.controller->show(Content::loading(), Anchor::textFrame(textFrame));
    runFor(250ms);
    stage.controller->show(
        Content::translation("The pharmacy closes at 19:00 on Fridays.", {GlossaryTerm{"kupat holim", "health fund"}}),
        Anchor::textFrame(textFrame));
    // The plate glides and cross-fades while the ring rests under it.
    stage.scheduler.advance(16ms);
    for (const QRectF& area : partial.changedAreas(stage.clock.monotonicNow())) {
      EXPECT_FALSE(area.contains(ring)) << "the resting ring is drawn again";
    }
    runFor(900ms, "glide", 4);
    EXPECT_TRUE(partial.changedAreas(stage.clock.monotonicNow()).empty());

    const Rect plate = stage.controller->model().plate()->frame;
    const platform::Point onPlate{plate.x + 20, panelHeight - plate.y - plate.height / 2};
    stage.controller->pointerMoved(onPlate);
    runFor(400ms, "mark-coming", 3);
    stage.controller->copyTranslation(onPlate);
    runFor(600ms);
    // The pointer hops to a text higher up: the ring glides there, leaving
    // where it was.
    stage.controller->showRing(Rect{40, 200, 160, 20});
    runFor(600ms);
    stage.controller->pointerMoved({5, 5});
    stage.controller->dismiss();
    runFor(600ms, "leaving", 3);
    // Resting frames drew nothing.
    EXPECT_LT(drawn, frames);
    EXPECT_GT(drawn, 0);
  }
}

}  // namespace

namespace {

// What a screen reader hears of the panel, for each plate and copy mark.
// The outline for a screen without a compositor is made again only when
// something in it moved: resting, the very same path comes back, and it is
// the one a scene drawing for the first time makes; a ring that moves on
// changes it.
TEST(OverlayScene, TheSolidShapeComesBackWhileNothingMoves) {
  ASSERT_TRUE(overlay_testing::ensureGuiApplication());
  Stage stage;
  const auto start = stage.clock.monotonicNow();
  const QRectF area(0, 0, panelWidth, panelHeight);
  stage.controller->showRing(textFrame);
  stage.controller->show(Content::loading(), Anchor::textFrame(textFrame));
  const OverlayScene scene(stage.controller->model());
  const QPainterPath coming = scene.solidShape(start + 50ms, area);
  const QPainterPath resting = scene.solidShape(start + 2s, area);
  EXPECT_NE(coming, resting);
  EXPECT_EQ(scene.solidShape(start + 3s, area), resting);
  EXPECT_EQ(OverlayScene(stage.controller->model()).solidShape(start + 3s, area), resting);
  stage.scheduler.advance(3s);
  stage.controller->showRing(Rect{40, 100, 220, 20});
  const QPainterPath moved = scene.solidShape(stage.clock.monotonicNow() + 2s, area);
  EXPECT_NE(moved, resting);
  EXPECT_EQ(moved, OverlayScene(stage.controller->model()).solidShape(stage.clock.monotonicNow() + 2s, area));
}

TEST(OverlayScene, SpokenNamesThePlatesWordsAndWhatAClickDoes) {
  using Sign = OverlayModel::CopySign;
  using Spoken = OverlayScene::Spoken;
  const auto plate = [](Content content) { return std::optional(OverlayModel::Plate{1, std::move(content), {}}); };
  struct Case {
    const char* name;
    std::optional<OverlayModel::Plate> plate;
    Sign sign;
    Spoken spoken;
  };
  const std::vector<Case> cases = {
      {"nothing shows", std::nullopt, Sign::hidden, {}},
      {"waiting", plate(Content::loading()), Sign::hidden, {"Translating", ""}},
      {"a notice", plate(Content::notice("No Hebrew text under the pointer.")), Sign::hidden,
       {"No Hebrew text under the pointer.", ""}},
      {"a translation", plate(Content::translation("Hello", {})), Sign::hidden, {"Hello", ""}},
      {"copy offered", plate(Content::translation("Hello", {})), Sign::offered,
       {"Hello", "Click to copy the translation"}},
      {"copied", plate(Content::translation("Hello", {})), Sign::done, {"Hello", "Translation copied"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Spoken spoken = OverlayScene::spoken(c.plate, c.sign);
    EXPECT_EQ(spoken.name, c.spoken.name);
    EXPECT_EQ(spoken.description, c.spoken.description);
  }
}

}  // namespace
