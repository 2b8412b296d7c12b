// From the pointer's rest on a picture to the plate on the screen, along the
// application's own path: the pointer monitor on the X11 pointer, its dwell,
// the accessibility reading of the element under the point, the screen
// capture, the picture reader with a shipped reading model, the translation
// from a loopback test server, the overlay's plate in its X11 panel.
//
// On a private Xvfb and accessibility bus, another process (this program run
// with --show-picture) shows part of a screen capture of
// tests/fixtures/screens in a small window. The pointer is moved (as a mouse
// moves it) to a bare spot of the desktop, then onto a line of the picture;
// each rest on the picture is one look-up. For each, it notes the moment the
// dwell ended (the look-up's start), the accessibility reading's answer, the
// capture, the engine ready to read, the picture's text read, the plate asked
// for with the translation, and the first frame the panel painted with that
// plate; and prints the medians and the worst of each stage's share.
//
// Twice: at the start of a session (the reading engine not yet loaded, as
// for the first picture after the application starts or after the engine
// went idle) and with the engine kept from the read before. Each look-up
// translates anew (the target language changes between look-ups, which
// empties the translator's cache).
//
//   build/bench/bench_dwell_to_plate [look-ups per case, default 7] [--model id]

#include <QApplication>
#include <QEventLoop>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QScreen>
#include <QTimer>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/PlateStyle.h"
#include "app/Preferences.h"
#include "app/lookup/DesktopAccessibility.h"
#include "app/lookup/HoverMonitor.h"
#include "app/lookup/MonitorParts.h"
#include "app/overlay/DesktopOverlay.h"
#include "app/overlay/OverlayModel.h"
#include "app/pictures/PictureReader.h"
#include "app/pictures/ScreenCapture.h"
#include "bench/PrivateDesktop.h"
#include "core/HebrewTranslator.h"
#include "core/fonts/ThemeFonts.h"
#include "ocr/OCRModelCatalog.h"
#include "ocr/OCRModelStore.h"
#include "ocr/ort/OrtRuntime.h"
#include "platform/Clock.h"
#include "platform/DefaultsStore.h"
#include "platform/Process.h"
#include "platform/linux/qt/QtMainThread.h"
#include "platform/linux/qt/QtScheduler.h"
#include "platform/linux/qt/QtScreens.h"
#include "platform/linux/tests/x11/AccessibilityBus.h"
#include "platform/linux/tests/x11/XvfbDesktop.h"
#include "platform/linux/x11/LinuxScreenCapturePermission.h"
#include "platform/linux/x11/X11ActiveApplications.h"
#include "platform/linux/x11/X11Pointer.h"
#include "platform/linux/x11/X11ScreenCaptureService.h"
#include "platform/linux/x11/X11SyntheticPointer.h"
#include "platform/testing/LoopbackHttpServer.h"
#include "platform/translation/TranslationServiceChoice.h"

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Step = platform::testing::LoopbackHttpServer::Step;

namespace {

constexpr int screenWidth = 1024;
constexpr int screenHeight = 768;

// The part of the capture shown, and where its window stands on the screen.
constexpr const char* kPicture = "mousepad-noto-11pt-dark.png";
constexpr int kCropX = 700, kCropY = 50, kCropWidth = 400, kCropHeight = 370;
constexpr int kWindowX = 300, kWindowY = 150;
// Points on words of the picture (its own pixels), and a bare spot of the
// desktop far from the window.
constexpr int kWords[][2] = {{1000, 108}, {980, 318}, {1040, 150}, {900, 276}};
constexpr int kAwayX = 120, kAwayY = 650;

// The child process: shows the part of the picture in a frameless window
// and says "ready" once it is mapped.
int showPicture(int argc, char** argv) {
  QApplication app(argc, argv);
  const QImage image(argv[2]);
  if (image.isNull()) return 1;
  QLabel label;
  label.setWindowFlag(Qt::FramelessWindowHint);
  label.setPixmap(QPixmap::fromImage(image.copy(kCropX, kCropY, kCropWidth, kCropHeight)));
  label.setAccessibleName("Picture");
  label.setGeometry(kWindowX, kWindowY, kCropWidth, kCropHeight);
  label.show();
  QTimer::singleShot(500, [] {
    std::printf("ready\n");
    std::fflush(stdout);
  });
  return app.exec();
}

double ms(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

Clock::time_point steady(platform::MonotonicTime at) {
  return Clock::time_point(std::chrono::duration_cast<Clock::duration>(at));
}

// The moments of one look-up.
struct Moments {
  std::optional<Clock::time_point> moved, lookUp, reading, pictureAsked, captured, engineReady,
      pictureRead, ring, translationAsked, plateAsked, firstFrame;
  std::string text;
  void clear() { *this = Moments{}; }
};

Moments* current = nullptr;
// When the translation server last took a request (its own thread).
std::atomic<Clock::rep> translationAskedAt{0};
void note(std::optional<Clock::time_point> Moments::*field) {
  if (current && !(current->*field)) current->*field = Clock::now();
}

// The accessibility reader as the application hands it to the monitor,
// noting when the look-up starts and when its reading comes back.
class TimedReader final : public HoverMonitor::Reader {
 public:
  explicit TimedReader(HoverMonitor::Reader& inner) : inner_(inner) {}
  void read(platform::Point point, std::uint64_t leaveOut, bool pictures, platform::Executor& deliverTo,
            std::function<void(HoverMonitor::Reading)> done) override {
    note(&Moments::lookUp);
    inner_.read(point, leaveOut, pictures, deliverTo, [done = std::move(done)](HoverMonitor::Reading reading) {
      note(&Moments::reading);
      done(std::move(reading));
    });
  }
  void prepare(const platform::RunningApplication& application) override { inner_.prepare(application); }

 private:
  HoverMonitor::Reader& inner_;
};

// The picture reader as the application's adapter calls it, through the
// probe that also says when the shot was in and the engine ready.
class TimedPictures final : public HoverMonitor::Pictures {
 public:
  TimedPictures(PictureReader& reader, ocr::OCRModel model, ocr::OCRModelStore store, const platform::Clock& clock)
      : reader_(reader), model_(std::move(model)), store_(std::move(store)), clock_(clock) {}
  std::optional<ocr::OCRModel> activeModel() const override { return model_; }
  void read(platform::Point point, const ocr::OCRModel& model, platform::Executor& deliverTo,
            std::function<void(std::optional<HoverMonitor::Hit>)> done) override {
    note(&Moments::pictureAsked);
    reader_.probe(point, model, store_, clock_, [&deliverTo, done = std::move(done)](PictureReader::Probe probe) {
      if (current) {
        if (probe.captured) current->captured = steady(probe.capturedAt);
        if (probe.engineReadyAt) current->engineReady = steady(*probe.engineReadyAt);
        current->pictureRead = Clock::now();
        if (probe.hit) current->text = probe.hit->text;
      }
      deliverTo.post([done = std::move(done), hit = std::move(probe.hit)] { done(hit); });
    });
  }

 private:
  PictureReader& reader_;
  ocr::OCRModel model_;
  ocr::OCRModelStore store_;
  const platform::Clock& clock_;
};

// The overlay as the application's adapter drives it, noting the ring and
// the translation's plate.
class TimedOverlay final : public HoverMonitor::Overlay {
 public:
  explicit TimedOverlay(HoverMonitor::Overlay& inner) : inner_(inner) {}
  void pointerMoved(platform::Point point) override { inner_.pointerMoved(point); }
  bool isShowing() const override { return inner_.isShowing(); }
  bool isPointOverPlate(platform::Point point, double margin) const override {
    return inner_.isPointOverPlate(point, margin);
  }
  void show(const HoverMonitor::Content& content, const HoverMonitor::Anchor& anchor) override {
    if (content.kind == OverlayController::Content::Kind::translation && current) {
      note(&Moments::plateAsked);
      if (const Clock::rep asked = translationAskedAt.load(); asked != 0) {
        current->translationAsked = Clock::time_point(Clock::duration(asked));
      }
    }
    inner_.show(content, anchor);
  }
  void showRing(platform::Rect frame) override {
    note(&Moments::ring);
    inner_.showRing(frame);
  }
  void hidePlate() override { inner_.hidePlate(); }
  void clearRing(bool animated) override { inner_.clearRing(animated); }
  void dismiss() override { inner_.dismiss(); }
  bool isRingShown() const override { return inner_.isRingShown(); }
  std::uint64_t panelWindowNumber() const override { return inner_.panelWindowNumber(); }
  void apply(const PlateStyle& style) override { inner_.apply(style); }

 private:
  HoverMonitor::Overlay& inner_;
};

// Notes the end of the first paint of the panel's window after the plate
// with the translation was asked for: the event loop's next turn, once the
// frame went to the X server.
class FrameWatch final : public QObject {
 public:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint && current && current->plateAsked && !current->firstFrame && !pending_) {
      pending_ = true;
      QTimer::singleShot(0, this, [this] {
        pending_ = false;
        note(&Moments::firstFrame);
      });
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  bool pending_ = false;
};

// Runs the event loop until `until` holds or `limit` has passed. It sleeps
// between events, so that it takes no processor time from the read it
// waits for; the moments are noted by the handlers themselves.
void pump(QApplication&, const std::function<bool()>& until, std::chrono::milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  QEventLoop loop;
  QTimer check;
  check.setInterval(10);
  QObject::connect(&check, &QTimer::timeout, &loop, [&] {
    if (Clock::now() >= deadline || (until && until())) loop.quit();
  });
  check.start();
  loop.exec();
}

struct Stage {
  const char* name;
  std::optional<Clock::time_point> Moments::*from;
  std::optional<Clock::time_point> Moments::*to;
};

void report(const char* title, const std::vector<Moments>& runs) {
  std::vector<Moments> done;
  for (const Moments& m : runs) {
    if (m.lookUp && m.firstFrame) done.push_back(m);
  }
  std::printf("%s: %zu of %zu look-ups showed their plate\n", title, done.size(), runs.size());
  if (done.empty()) return;
  const Stage stages[] = {
      {"accessibility reading", &Moments::lookUp, &Moments::reading},
      {"hand-over to the picture reader", &Moments::reading, &Moments::pictureAsked},
      {"capture", &Moments::pictureAsked, &Moments::captured},
      {"engine ready (loading it)", &Moments::captured, &Moments::engineReady},
      {"picture read", &Moments::engineReady, &Moments::pictureRead},
      {"back to the monitor, ring", &Moments::pictureRead, &Moments::ring},
      {"translation request sent", &Moments::ring, &Moments::translationAsked},
      {"translation answered, plate asked", &Moments::translationAsked, &Moments::plateAsked},
      {"plate's first frame", &Moments::plateAsked, &Moments::firstFrame},
  };
  const auto medianOf = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };
  std::vector<double> whole, dwell;
  for (const Moments& m : done) {
    whole.push_back(ms(*m.lookUp, *m.firstFrame));
    if (m.moved) dwell.push_back(ms(*m.moved, *m.lookUp));
  }
  const double wholeMedian = medianOf(whole);
  std::printf("  pointer moved -> dwell ended     median %7.1f ms (the 0.6 s rest, read at the 50 ms tick)\n",
              dwell.empty() ? 0.0 : medianOf(dwell));
  std::printf("  dwell ended -> plate's 1st frame median %7.1f ms  worst %7.1f ms  best %7.1f ms\n", wholeMedian,
              *std::max_element(whole.begin(), whole.end()), *std::min_element(whole.begin(), whole.end()));
  for (const Stage& stage : stages) {
    std::vector<double> times;
    for (const Moments& m : done) {
      if (m.*stage.from && m.*stage.to) times.push_back(ms(*(m.*stage.from), *(m.*stage.to)));
    }
    if (times.empty()) {
      std::printf("    %-34s (not seen)\n", stage.name);
      continue;
    }
    const double median = medianOf(times);
    std::printf("    %-34s median %7.1f ms  worst %7.1f ms  (%4.1f %% of the median whole)\n", stage.name, median,
                *std::max_element(times.begin(), times.end()), 100.0 * median / wholeMedian);
  }
  // The first words, cut where a character begins.
  std::string shown = done.back().text.substr(0, done.back().text.find('\n'));
  if (shown.size() > 60) {
    std::size_t cut = 60;
    while (cut > 0 && (static_cast<unsigned char>(shown[cut]) & 0xC0) == 0x80) --cut;
    shown = shown.substr(0, cut) + "...";
  }
  std::printf("  text read: %s\n", shown.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 2 && std::strcmp(argv[1], "--show-picture") == 0) return showPicture(argc, argv);
  int lookUps = 7;
  std::string id = "accurate";
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--model") == 0 && i + 1 < argc) {
      id = argv[++i];
    } else if (const int n = std::atoi(argv[i]); n > 0) {
      lookUps = n;
    } else {
      std::fprintf(stderr, "usage: %s [look-ups per case] [--model id]\n", argv[0]);
      return 2;
    }
  }
  const auto model = ocr::OCRModelCatalog::model(id);
  if (!model) {
    std::fprintf(stderr, "no such model: %s\n", id.c_str());
    return 1;
  }
  const ocr::OCRModelStore store{std::filesystem::path(HOVRA_SHIPPED_MODELS)};
  if (!store.isInstalled(*model)) {
    std::fprintf(stderr, "the model %s is not in %s\n", id.c_str(), HOVRA_SHIPPED_MODELS);
    return 1;
  }
  ort::setLibraryPath(HOVRA_ORT_LIBRARY);

  bench::PrivateDesktop privateDesktop(screenWidth, screenHeight);
  if (!privateDesktop.running()) {
    std::fprintf(stderr, "%s\n", privateDesktop.error().c_str());
    return 1;
  }
  auto& server = privateDesktop.server();
  auto& bus = privateDesktop.bus();

  auto environment = bus.environment();
  environment["QT_QPA_PLATFORM"] = "xcb";
  environment["QT_LINUX_ACCESSIBILITY_ALWAYS_ON"] = "1";
  const std::string picture = (std::filesystem::path(HOVRA_FIXTURES_DIR) / "screens" / kPicture).string();
  bus_testing::ChildProcess shower({argv[0], "--show-picture", picture}, environment);
  bool ready = false;
  while (const auto line = shower.readLine(60s)) {
    if (*line == "ready") {
      ready = true;
      break;
    }
  }
  if (!ready) {
    std::fprintf(stderr, "the picture's window did not come up\n");
    return 1;
  }

  // A translation server of our own on loopback.
  platform::testing::LoopbackHttpServer translationServer;
  translationServer.script("/languages",
                           {Step::serve(R"([{"code":"he","name":"Hebrew","targets":["en","ru","fr"]}])")});
  // One English line for each Hebrew line asked, at once; notes when the
  // request came.
  translationServer.answerBy("/translate", [](const platform::testing::LoopbackHttpServer::Request& request) {
    translationAskedAt.store(Clock::now().time_since_epoch().count());
    const nlohmann::json asked = nlohmann::json::parse(request.body, nullptr, false);
    const std::string line = "Hello everyone, the meeting was moved to tomorrow morning.";
    nlohmann::json lines = nlohmann::json::array();
    if (asked.is_object() && asked.contains("q") && asked["q"].is_array()) {
      for (std::size_t i = 0; i < asked["q"].size(); ++i) lines.push_back(line);
    }
    return Step::serve(nlohmann::json{{"translatedText", lines.empty() ? nlohmann::json(line) : lines}}.dump());
  });

  QApplication app(argc, argv);
  Theme::registerFonts(HOVRA_FONTS_DIR);

  // The application's parts, made as it makes them.
  const platform::SystemClock clock;
  platform::linux_qt::QtMainThread mainThread;
  platform::linux_qt::QtScheduler scheduler;
  platform::MemoryDefaultsStore defaults;
  defaults.set("hasCompletedSetup", true);
  defaults.set("targetLanguage", std::string("en"));
  defaults.set("translationServerURL", translationServer.baseURL());
  defaults.set("readsPictures", true);
  defaults.set("pictureModelID", id);
  const std::vector<std::string> languages{"en"};
  Preferences preferences(defaults, languages);
  platform::linux_qt::QtScreens captureScreens;
  platform::linux_qt::X11ScreenCaptureService captureService([&] { return captureScreens.x11Displays(); });
  platform::linux_qt::LinuxScreenCapturePermission capturePermission;
  const ScreenCapture::System screenCapture{capturePermission, captureScreens, captureService,
                                            platform::currentProcessID()};
  DesktopAccessibility desktop(mainThread);
  const auto pointer = platform::linux_qt::makeSessionPointer([&] { return desktop.screens.x11Displays(); });
  platform::linux_qt::X11ActiveApplications applications;
  DesktopOverlay overlay(scheduler, clock);
  const auto translationService = platform::makeTranslationService(defaults);
  HebrewTranslator translator(TargetLanguage::english, *translationService);
  PictureReader pictureReader(screenCapture, mainThread, scheduler);

  MonitorOverlay monitorOverlay(overlay.controller());
  MonitorReader monitorReader(desktop.reader);
  TimedOverlay timedOverlay(monitorOverlay);
  TimedReader timedReader(monitorReader);
  TimedPictures timedPictures(pictureReader, *model, store, clock);
  FrameWatch frames;
  overlay.panel().window().installEventFilter(&frames);

  HoverMonitor monitor(HoverMonitor::Services{preferences, translator, timedOverlay, timedPictures, timedReader,
                                              [] { return true; }, *pointer, applications, clock, scheduler,
                                              mainThread});
  monitor.start();
  if (monitor.unavailable()) {
    std::fprintf(stderr, "%s\n", std::string(platform::message(*monitor.unavailable())).c_str());
    return 1;
  }
  auto mouse = platform::linux_qt::X11SyntheticPointer::open(server.display());
  if (!mouse) {
    std::fprintf(stderr, "no synthetic pointer on the private display\n");
    return 1;
  }

  std::printf("dwell to plate on a picture (%s, model %s, hover delay %.1f s), %d look-ups per case\n", kPicture,
              id.c_str(), preferences.hoverDelay(), lookUps);
  std::vector<Moments> cold, warm;
  Moments moments;
  const auto away = [&] {
    current = nullptr;
    (*mouse)->moveTo({kAwayX, kAwayY});
    // Long enough for the plate to go and the rest on the bare desktop to
    // be looked up and found empty.
    pump(app, nullptr, 1500ms);
  };
  int round = 0;
  const auto lookUpOnce = [&](std::vector<Moments>& into, bool withoutEngine) {
    away();
    if (withoutEngine) {
      // The engine goes as it does after the idle release (the rest on the
      // desktop may have loaded it).
      pictureReader.releaseEngine();
      pump(app, nullptr, 300ms);
    }
    // Each look-up translates anew: a new target empties the cache.
    translator.setTarget(round % 2 == 0 ? TargetLanguage::french : TargetLanguage::english);
    const int* word = kWords[round % std::size(kWords)];
    ++round;
    moments.clear();
    translationAskedAt.store(0);
    current = &moments;
    moments.moved = Clock::now();
    (*mouse)->moveTo({double(kWindowX + word[0] - kCropX), double(kWindowY + word[1] - kCropY)});
    pump(app, [&] { return moments.firstFrame.has_value(); }, 15s);
    into.push_back(moments);
    current = nullptr;
  };
  // The first look-up of the process also pays for what comes in once: the
  // runtime's library, the accessibility connection, the fonts.
  std::vector<Moments> first;
  lookUpOnce(first, true);
  for (int i = 0; i < lookUps; ++i) lookUpOnce(cold, true);
  for (int i = 0; i < lookUps; ++i) lookUpOnce(warm, false);
  // The screen as the last plate rests on it, to look at.
  pump(app, nullptr, 600ms);
  if (QGuiApplication::primaryScreen()->grabWindow(0).save(HOVRA_BENCH_SHOT)) {
    std::printf("the last plate on the screen: %s\n", HOVRA_BENCH_SHOT);
  }
  away();

  report("first look-up of the process", first);
  report("start of a session (the engine loaded by the read)", cold);
  report("engine kept from the read before", warm);
  std::printf("translation requests served: %zu\n", translationServer.requestsFor("/translate").size());
  return 0;
}
