// The pointer monitor on a private X server with the real pointer, timers and
// event loop: once the resting pointer's spot is looked up the tick stops, and
// synthetic device motion wakes it to follow the pointer to the next spot.

#include <gtest/gtest.h>

#include <QGuiApplication>

#include "app/lookup/tests/HoverMonitorHarness.h"
#include "platform/Clock.h"
#include "platform/linux/qt/QtMainThread.h"
#include "platform/linux/qt/QtScheduler.h"
#include "platform/linux/x11/X11Pointer.h"
#include "platform/linux/x11/X11SyntheticPointer.h"
#include "platform/linux/tests/x11/QtEventLoop.h"
#include "platform/linux/tests/x11/QtOnXvfb.h"

namespace hover_testing {
namespace {

using Desktop = xvfb_testing::QtOnXvfb<QGuiApplication>;

// Counts the questions to the pointer: one per tick.
class CountingPointer final : public platform::Pointer {
 public:
  explicit CountingPointer(platform::Pointer& inner) : inner_(inner) {}
  std::expected<platform::PointerState, platform::PointerError> state() override {
    ++count;
    return inner_.state();
  }
  bool wakeOnChange(std::function<void()> woken) override { return inner_.wakeOnChange(std::move(woken)); }
  void stopWaking() override { inner_.stopWaking(); }
  int count = 0;

 private:
  platform::Pointer& inner_;
};

TEST(HoverWakeXvfbTest, DeviceMotionWakesTheStoppedTick) {
  Desktop& desktop = Desktop::shared(640, 480);
  if (!desktop.problem.empty()) GTEST_SKIP() << desktop.problem;
  ASSERT_TRUE(desktop.server->running()) << desktop.server->error();
  const std::string display = desktop.server->display();
  auto mouse = platform::linux_qt::X11SyntheticPointer::open(display);
  ASSERT_TRUE(mouse.has_value()) << platform::linux_qt::X11SyntheticPointer::reason(mouse.error());
  (*mouse)->warpTo({100, 100});

  platform::linux_qt::X11Pointer x11({}, display);
  ASSERT_TRUE(x11.connected());
  CountingPointer pointer(x11);
  platform::MemoryDefaultsStore defaults;
  Preferences preferences(defaults, englishOnly());
  platform::sim::SimTranslationService service;
  HebrewTranslator translator(TargetLanguage::english, service);
  StandInOverlay overlay;
  StandInPictures pictures;
  StandInReader reader;  // finds nothing
  platform::sim::SimActiveApplications applications;
  const platform::SystemClock clock;
  platform::linux_qt::QtScheduler scheduler;
  platform::linux_qt::QtMainThread mainThread;
  HoverMonitor monitor({preferences, translator, overlay, pictures, reader, [] { return true; }, pointer, applications,
                        clock, scheduler, mainThread});
  monitor.start();

  ASSERT_TRUE(qt_testing::processEventsUntil([&] { return reader.calls.size() == 1 && monitor.isSuspended(); }))
      << "the resting pointer's spot was not looked up, or the tick did not stop after it";
  // No root layout: global y counts up from the bottom of the 480-pixel root.
  EXPECT_EQ(reader.calls[0].point, (Point{100, 380}));
  const int asked = pointer.count;
  qt_testing::processEventsFor(400);
  EXPECT_EQ(pointer.count, asked) << "the stopped tick asked the pointer";

  (*mouse)->moveTo({300, 200});
  ASSERT_TRUE(qt_testing::processEventsUntil([&] { return reader.calls.size() == 2 && monitor.isSuspended(); }))
      << "the motion did not wake the tick to look up the new spot";
  EXPECT_EQ(reader.calls[1].point, (Point{300, 280}));
}

}  // namespace
}  // namespace hover_testing
