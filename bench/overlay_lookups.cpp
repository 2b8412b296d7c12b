// What the overlay costs the main thread per look-up, in CPU time: the
// controller, the scene and the panel's frames, as the pointer monitor drives
// them. Time is virtual; the panel is stood in for by a screen-sized image
// drawn the way the X11 panel draws: once after each change of the model and
// then every 16 ms for as long as anything moves, each frame clearing and
// drawing again only where the scene's look changed (everywhere it draws
// after a change of the model), with the outline a screen without a
// compositor needs. Frames count those that drew anything.
//
// A look-up: the ring comes, the waiting dots after 0.4 s, the translation
// 0.25 s later, the pointer goes onto the plate (the copy mark), a click
// (the "Copied" flash), then the plate is dismissed and fades out. Each
// theme with a short, a middling and a long translation. Then the pointer
// hopping to a new text every 1.2 s, as the CPU share of one core.
//
//   build/bench/bench_overlay_lookups [repeats] [--scale S]

#include <QApplication>
#include <QImage>
#include <QObject>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>

#include <time.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

#include "app/overlay/OverlayController.h"
#include "app/overlay/OverlayModel.h"
#include "app/overlay/OverlayScene.h"
#include "core/PlateTheme.h"
#include "core/fonts/ThemeFonts.h"
#include "platform/sim/SimClipboard.h"
#include "platform/sim/SimFloatingPanel.h"
#include "platform/sim/SimMotionPreference.h"
#include "platform/sim/SimScreens.h"
#include "platform/sim/VirtualTime.h"

using namespace std::chrono_literals;
using Content = OverlayController::Content;
using Anchor = OverlayController::Anchor;

namespace {

// CPU time of the whole process, in milliseconds.
double cpuMilliseconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

constexpr platform::Duration frame = 16ms;

// The panel's drawing, in virtual time.
class Panel {
 public:
  Panel(OverlayController& controller, platform::sim::VirtualScheduler& scheduler,
        const platform::sim::VirtualClock& clock, const platform::Rect& screen, double scale)
      : model_(controller.model()),
        scheduler_(scheduler),
        clock_(clock),
        scene_(model_),
        screen_(0, 0, screen.width, screen.height),
        image_(static_cast<int>(screen.width * scale), static_cast<int>(screen.height * scale),
               QImage::Format_ARGB32_Premultiplied) {
    image_.setDevicePixelRatio(scale);
    image_.fill(Qt::transparent);
    const auto changed = [this] { changed_ = true; };
    QObject::connect(&model_, &OverlayModel::ringChanged, changed);
    QObject::connect(&model_, &OverlayModel::plateChanged, changed);
    QObject::connect(&model_, &OverlayModel::styleChanged, changed);
    QObject::connect(&model_, &OverlayModel::copySignChanged, changed);
  }

  // Lets `span` of virtual time pass, drawing the frames the panel would.
  void run(platform::Duration span) {
    for (platform::Duration passed{}; passed < span; passed += frame) {
      scheduler_.advance(frame);
      const platform::MonotonicTime now = clock_.monotonicNow();
      if (changed_ || animating_) draw(now, changed_);
      changed_ = false;
      animating_ = model_.isAnimating(now);
    }
  }

  int frames() const { return frames_; }
  const QImage& image() const { return image_; }

 private:
  void draw(platform::MonotonicTime now, bool whole) {
    // The outline of a window on a screen without a compositor, set again
    // only when it changed (as the panel does).
    const QPainterPath solid = scene_.solidShape(now, screen_);
    if (!(solid == solid_)) {
      volatile auto polygons = solid.toFillPolygons().size();
      (void)polygons;
      solid_ = solid;
    }
    // After a change of the model, wherever anything is or was drawn;
    // between frames of an animation, only where the look changed.
    const QRectF area = scene_.drawnArea(now);
    const std::vector<QRectF> changed = scene_.changedAreas(now);
    const auto onScreen = [&](const QRectF& r) {
      const QRectF local = r & screen_;
      return local.isEmpty() ? QRect() : local.toAlignedRect().adjusted(-1, -1, 1, 1);
    };
    QRegion dirty;
    if (whole) {
      dirty += onScreen(area | drawnArea_);
    } else {
      for (const QRectF& r : changed) dirty += onScreen(r);
    }
    drawnArea_ = area;
    if (dirty.isEmpty()) return;
    ++frames_;
    // As the panel's paint event: cut to the bounds of what changed.
    const QRect rect = dirty.boundingRect();
    QPainter painter(&image_);
    painter.setClipRect(rect);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(rect, Qt::transparent);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    scene_.paint(painter, now);
  }

  OverlayModel& model_;
  platform::sim::VirtualScheduler& scheduler_;
  const platform::sim::VirtualClock& clock_;
  OverlayScene scene_;
  QRectF screen_;
  QRectF drawnArea_;
  QPainterPath solid_;
  QImage image_;
  bool changed_ = false;
  bool animating_ = false;
  int frames_ = 0;
};

struct Text {
  const char* name;
  Content content;
  platform::Rect frame;  // the text read, global points
};

std::vector<Text> texts() {
  return {
      {"short", Content::translation("Closed on Friday.", {}), {420, 610, 140, 20}},
      {"middling",
       Content::translation("Residents are asked to pay the arnona for the second half of the year by 15 March.",
                            {GlossaryTerm{"arnona", "municipal property tax"}}),
       {300, 500, 420, 22}},
      {"long",
       Content::translation(
           "The building's house committee meets on Sunday evening in the lobby. On the agenda: repairs to the lift, "
           "the garden, and the yearly payment to the vaad bayit. Tenants who cannot come may send a neighbour "
           "with a signed note; decisions taken will bind everyone in the building.",
           {GlossaryTerm{"vaad bayit", "the house committee"}, GlossaryTerm{"arnona", "municipal property tax"},
            GlossaryTerm{"shabbat", "the day of rest"}}),
       {180, 380, 560, 66}},
  };
}

platform::Point centreOf(const platform::Rect& r) { return {r.x + r.width / 2, r.y + r.height / 2}; }

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  Theme::registerFonts(HOVRA_FONTS_DIR);
  int repeats = 5;
  double scale = 1;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--scale") == 0 && i + 1 < argc) {
      scale = std::atof(argv[++i]);
    } else {
      repeats = std::max(1, std::atoi(argv[i]));
    }
  }

  const platform::Rect screen{0, 0, 1440, 900};
  platform::sim::VirtualClock clock;
  platform::sim::VirtualScheduler scheduler(clock);
  platform::sim::SimScreens screens({platform::Screen{1, screen, screen, scale}});
  platform::sim::SimClipboard clipboard;
  platform::sim::SimMotionPreference motion;
  OverlayController controller({screens, scheduler, clock, clipboard, motion},
                               [](OverlayModel&) { return std::make_unique<platform::sim::SimFloatingPanel>(); });
  Panel panel(controller, scheduler, clock, screen, scale);
  const std::vector<Text> cases = texts();

  std::printf("overlay CPU per look-up with a plate shown, %.0f pixel(s) per point, median of %d\n", scale, repeats);
  std::printf("(ring, waiting dots, translation, copy mark, \"Copied\", dismissal and fade-out)\n\n");
  std::printf("%-10s", "theme");
  for (const Text& t : cases) std::printf("  %10s", t.name);
  std::printf("  %8s\n", "frames");

  std::vector<double> all;
  // Where a look-up's time goes, summed over every theme and text.
  std::array<double, 4> phases{};
  const auto phase = [&](int which, double& since) {
    const double now = cpuMilliseconds();
    phases[which] += now - since;
    since = now;
  };
  for (const PlateTheme& theme : PlateTheme::presets()) {
    PlateStyle style;
    style.theme = theme;
    controller.apply(style);
    panel.run(1s);
    std::printf("%-10s", theme.id.c_str());
    int frames = 0;
    for (const Text& text : cases) {
      std::vector<double> costs;
      for (int r = 0; r < repeats; ++r) {
        const int framesBefore = panel.frames();
        const double before = cpuMilliseconds();
        double since = before;
        controller.showRing(text.frame);
        controller.hidePlate();
        panel.run(400ms);
        controller.show(Content::loading(), Anchor::textFrame(text.frame));
        panel.run(250ms);
        phase(0, since);
        controller.show(text.content, Anchor::textFrame(text.frame));
        panel.run(900ms);
        phase(1, since);
        // Onto the plate: the copy mark; a click: "Copied" for a while.
        const platform::Point onPlate = [&] {
          const auto& plate = controller.model().plate();
          return plate ? platform::Point{screen.x + plate->frame.x + 20,
                                         screen.maxY() - plate->frame.y - plate->frame.height / 2}
                       : centreOf(text.frame);
        }();
        controller.pointerMoved(onPlate);
        panel.run(400ms);
        controller.copyTranslation(onPlate);
        panel.run(1500ms);
        phase(2, since);
        controller.pointerMoved({5, 5});
        controller.dismiss();
        panel.run(600ms);
        phase(3, since);
        costs.push_back(cpuMilliseconds() - before);
        frames = panel.frames() - framesBefore;
      }
      all.push_back(median(costs));
      std::printf("  %7.1f ms", median(costs));
    }
    std::printf("  %8d\n", frames);
  }
  const double lookUps = static_cast<double>(PlateTheme::presets().size() * cases.size()) * repeats;
  std::printf("\nmean over themes and texts: %.1f ms per look-up\n",
              std::accumulate(all.begin(), all.end(), 0.0) / static_cast<double>(all.size()));
  std::printf("of which, per look-up: ring and waiting dots %.1f ms, translation coming %.1f ms,\n"
              "  copy mark and \"Copied\" %.1f ms, dismissal and fade-out %.1f ms\n\n",
              phases[0] / lookUps, phases[1] / lookUps, phases[2] / lookUps, phases[3] / lookUps);

  // Hopping: a new text every 1.2 s; each hop moves the ring, replaces the
  // plate, shows the dots and then the translation.
  controller.apply(PlateStyle{});
  controller.dismiss();
  panel.run(1s);
  const int hops = 10 * repeats;
  const int framesBefore = panel.frames();
  const double before = cpuMilliseconds();
  for (int i = 0; i < hops; ++i) {
    const Text& text = cases[static_cast<std::size_t>(i) % cases.size()];
    platform::Rect frame = text.frame;
    frame.y += (i % 4) * 30;
    controller.showRing(frame);
    controller.hidePlate();
    panel.run(400ms);
    controller.show(Content::loading(), Anchor::textFrame(frame));
    panel.run(250ms);
    controller.show(text.content, Anchor::textFrame(frame));
    panel.run(550ms);
  }
  const double spent = cpuMilliseconds() - before;
  std::printf("hopping every 1.2 s: %d hops, %.1f ms CPU per hop, %.1f %% of a core, %d frames per hop\n", hops,
              spent / hops, 100 * spent / (hops * 1200.0), (panel.frames() - framesBefore) / hops);
  return 0;
}
