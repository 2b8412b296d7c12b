#pragma once

// Test support for the pointer monitor: stand-ins for the reader, the picture
// side and the overlay, and a fixture that runs the monitor in virtual time on
// simulated backends with the real translator.

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <chrono>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/lookup/HoverMonitor.h"
#include "app/Preferences.h"
#include "core/HebrewTranslator.h"
#include "platform/DefaultsStore.h"
#include "platform/KeyModifiers.h"
#include "platform/Log.h"
#include "platform/sim/ManualExecutor.h"
#include "platform/sim/SimActiveApplications.h"
#include "platform/sim/SimPointer.h"
#include "platform/sim/SimTranslationService.h"
#include "platform/sim/VirtualTime.h"

namespace hover_testing {

using namespace std::chrono_literals;
using platform::Point;
using platform::Rect;
using Hit = AccessibilityReader::Hit;
using Reading = AccessibilityReader::Reading;
using PictureHint = AccessibilityReader::PictureHint;
using Content = OverlayController::Content;
using Anchor = OverlayController::Anchor;

// Preferences need an application object. It is never destroyed: at exit it
// would outlive Qt's own globals that it still uses.
inline void ensureQtApplication() {
  static int argc = 1;
  static char name[] = "hover-tests";
  static char* argv[] = {name, nullptr};
  if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
}

// Answers readings as the test scripts them: at once (on the executor it is
// given) while `answer` is set, else held until the test answers.
class StandInReader final : public HoverMonitor::Reader {
 public:
  struct Call {
    Point point;
    std::uint64_t leaveOut = 0;
    bool pictures = false;
  };

  std::optional<Reading> answer = Reading{};
  std::vector<Call> calls;
  std::vector<platform::RunningApplication> prepared;

  void read(Point point, std::uint64_t leaveOut, bool pictures, platform::Executor& deliverTo,
            std::function<void(Reading)> done) override {
    calls.push_back({point, leaveOut, pictures});
    if (answer) {
      deliverTo.post([done = std::move(done), reading = *answer] { done(reading); });
    } else {
      held_.push_back({&deliverTo, std::move(done)});
    }
  }
  void prepare(const platform::RunningApplication& application) override { prepared.push_back(application); }

  std::size_t heldCount() const { return held_.size(); }
  // Answers the oldest held reading.
  void answerHeld(Reading reading) {
    ASSERT_FALSE(held_.empty());
    auto [deliverTo, done] = std::move(held_.front());
    held_.pop_front();
    deliverTo->post([done = std::move(done), reading = std::move(reading)] { done(reading); });
  }

 private:
  std::deque<std::pair<platform::Executor*, std::function<void(Reading)>>> held_;
};

class StandInPictures final : public HoverMonitor::Pictures {
 public:
  struct Call {
    Point point;
    std::string modelID;
  };

  std::optional<ocr::OCRModel> model;
  std::optional<Hit> answer;
  mutable std::size_t modelQueries = 0;
  std::vector<Call> calls;

  std::optional<ocr::OCRModel> activeModel() const override {
    ++modelQueries;
    return model;
  }
  void read(Point point, const ocr::OCRModel& m, platform::Executor& deliverTo,
            std::function<void(std::optional<Hit>)> done) override {
    calls.push_back({point, m.id});
    deliverTo.post([done = std::move(done), hit = answer] { done(hit); });
  }
};

// What the real overlay would show, kept as plain state, with every call in
// order as text for sequence checks.
class StandInOverlay final : public HoverMonitor::Overlay {
 public:
  struct Plate {
    Content content;
    Anchor anchor;
    bool operator==(const Plate&) const = default;
  };

  std::optional<Rect> ring;
  std::optional<Plate> plate;
  // Where a plate lies on screen while one shows (global points).
  Rect plateFrame{400, 100, 200, 60};
  std::vector<Plate> shown;  // every show(), in order
  std::vector<std::string> calls;
  std::size_t dismissCount = 0;

  void pointerMoved(Point) override {}
  bool isShowing() const override { return ring || plate; }
  bool isPointOverPlate(Point p, double margin) const override {
    if (!plate || plate->content.kind != Content::Kind::translation) return false;
    const Rect grown{plateFrame.x - margin, plateFrame.y - margin, plateFrame.width + 2 * margin,
                     plateFrame.height + 2 * margin};
    return grown.contains(p);
  }
  void show(const Content& content, const Anchor& anchor) override {
    plate = Plate{content, anchor};
    shown.push_back(*plate);
    calls.push_back(content.kind == Content::Kind::loading ? "show loading"
                    : content.kind == Content::Kind::notice ? "show notice"
                                                             : "show translation");
  }
  void showRing(Rect frame) override {
    ring = frame;
    calls.push_back("showRing");
  }
  void hidePlate() override {
    plate.reset();
    calls.push_back("hidePlate");
  }
  void clearRing(bool animated) override {
    ring.reset();
    calls.push_back(animated ? "clearRing animated" : "clearRing");
  }
  void dismiss() override {
    ring.reset();
    plate.reset();
    ++dismissCount;
    calls.push_back("dismiss");
  }
  bool isRingShown() const override { return ring.has_value(); }
  std::uint64_t panelWindowNumber() const override { return 77; }
  void apply(const PlateStyle&) override {}

  bool showsKind(Content::Kind kind) const { return plate && plate->content.kind == kind; }
  std::size_t countShown(Content::Kind kind) const {
    std::size_t n = 0;
    for (const Plate& p : shown) n += p.content.kind == kind;
    return n;
  }
};

// Collects log lines for one test, debug lines included.
class LogCapture {
 public:
  struct Line {
    platform::LogLevel level;
    std::string category;
    std::string message;
  };

  LogCapture() {
    platform::logging::setMinimumLevel(platform::LogLevel::debug);
    platform::logging::setSink([this](platform::LogLevel level, std::string_view, std::string_view category,
                                      std::string_view message) {
      std::lock_guard lock(mutex_);
      lines_.push_back({level, std::string(category), std::string(message)});
    });
  }
  ~LogCapture() {
    platform::logging::useStandardError();
    platform::logging::setMinimumLevel(platform::LogLevel::standard);
  }

  std::vector<Line> lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
  }
  std::vector<std::string> messages(platform::LogLevel level) const {
    std::vector<std::string> out;
    for (const Line& l : lines()) {
      if (l.level == level) out.push_back(l.message);
    }
    return out;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<Line> lines_;
};

// A catalog model as the picture side would name it; only its id matters here.
inline ocr::OCRModel modelNamed(std::string id) {
  ocr::OCRModel model;
  model.id = std::move(id);
  return model;
}

// The flag the desktop sets while Caps Lock is on; it never counts as a key held.
inline constexpr std::uint64_t kCapsLock = 0x10000;

inline const std::vector<std::string>& englishOnly() {
  static const std::vector<std::string> languages{"en"};
  return languages;
}

// Moves virtual time forward by `step` one due timer at a time, with
// `settle` (the main thread's work) run before each and at the end, so that
// what a timer posts runs at the virtual moment it fired.
template <class Settle>
void advanceInOrder(const platform::sim::VirtualClock& clock, platform::sim::VirtualScheduler& scheduler,
                    platform::Duration step, Settle settle) {
  const platform::MonotonicTime target = clock.monotonicNow() + step;
  for (;;) {
    settle();
    const auto next = scheduler.nextDue();
    if (!next || *next > target) break;
    scheduler.advance(*next - clock.monotonicNow());
  }
  scheduler.advance(target - clock.monotonicNow());
  settle();
}

// The monitor in virtual time. Everything the monitor posts to the main
// thread runs at the virtual moment it was posted; the translator works on its
// own thread, and the fixture waits for its answers before time moves on.
class HoverMonitorTest : public ::testing::Test {
 protected:
  HoverMonitorTest() : preferences(defaults, englishOnly()) {
    ensureQtApplication();
    preferences.setHasCompletedSetup(true);
    preferences.setTargetLanguage(TargetLanguage::english);
    service.setPack("en", platform::sim::LanguagePack::installed);
    service.setHolding(true);
    monitor = std::make_unique<HoverMonitor>(HoverMonitor::Services{
        preferences, translator, overlay, pictures, reader, [this] { return trusted; }, pointer, applications,
        clock, scheduler, mainThread});
    monitor->onTranslation = [this](const std::string& text) { translations.push_back(text); };
  }

  ~HoverMonitorTest() override {
    monitor.reset();
    service.releaseAll();
  }

  // Starts the monitor with the pointer at `p`; time 0 of the test. The first
  // tick comes at 50 ms and finds the pointer come to rest there.
  void startAt(Point p) {
    pointer.moveTo(p);
    start_ = clock.monotonicNow();
    monitor->start();
  }

  // Virtual time since startAt().
  platform::Duration elapsed() const { return clock.monotonicNow() - start_; }

  // Moves virtual time forward, running due timers and main-thread work in order.
  void advance(platform::Duration step) {
    advanceInOrder(clock, scheduler, step, [this] { settle(); });
  }
  void advanceTo(platform::Duration sinceStart) { advance(sinceStart - elapsed()); }

  // Runs main-thread work until nothing is left, including the translator's
  // answers; held translations are answered first while `autoTranslate` is on.
  void settle() {
    mainThread.runPending();
    roundTrip();
    if (autoTranslate && service.heldCount() > 0) {
      service.releaseAll();
      roundTrip();
    }
  }

  // Answers the held translations now and lets their results arrive.
  void releaseTranslations() {
    roundTrip();
    service.releaseAll();
    roundTrip();
  }

  // Hold-key mode with option, the keys held from now on.
  void holdOption() {
    preferences.setTriggerMode(Preferences::TriggerMode::holdKey);
    preferences.setHoldModifiers(platform::modifiers::option);
    pointer.setModifiers(platform::modifiers::option);
  }

  Reading hitReading(const std::string& text, std::optional<Rect> frame,
                     PictureHint hint = PictureHint::none) const {
    return Reading{Hit{text, "label", 4242, frame}, hint};
  }

  platform::sim::VirtualClock clock;
  platform::sim::VirtualScheduler scheduler{clock};
  platform::sim::ManualExecutor mainThread;
  platform::MemoryDefaultsStore defaults;
  Preferences preferences;
  platform::sim::SimTranslationService service;
  HebrewTranslator translator{TargetLanguage::english, service};
  StandInOverlay overlay;
  StandInPictures pictures;
  StandInReader reader;
  bool trusted = true;
  platform::sim::SimPointer pointer;
  platform::sim::SimActiveApplications applications;
  std::unique_ptr<HoverMonitor> monitor;
  std::vector<std::string> translations;
  bool autoTranslate = true;

 private:
  // Every job queued on the translator's worker so far has run, and what it
  // sent to the main thread has run too.
  void roundTrip() {
    bool done = false;
    translator.target(mainThread, [&done](TargetLanguage) { done = true; });
    ASSERT_TRUE(mainThread.runUntil([&] { return done; }, 20s)) << "the translator did not answer";
  }

  platform::MonotonicTime start_{};
};

}  // namespace hover_testing
