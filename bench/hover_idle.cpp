// What the pointer monitor costs while nothing happens: the real monitor on
// the X11 pointer and the Qt event loop, the pointer resting on a spot it has
// already looked up (the readers find nothing there), then gliding (moved by
// another process 20 times a second through the input stream, never resting
// long enough for a look-up), then the monitor switched off. While the
// monitor is idle its tick stops until the pointer changes, so "ticks" counts
// only the ticks that ran. Prints ticks, CPU time of this process per minute, its share
// of one core, CPU time per tick, and the X server's CPU time per minute.
//
//     bench_hover_idle [seconds per phase, default 60] [--display :N]
//
// Without --display it starts a private Xvfb and measures there.

#include <QGuiApplication>
#include <QTimer>

#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>

#include "app/lookup/HoverMonitor.h"
#include "app/Preferences.h"
#include "core/HebrewTranslator.h"
#include "platform/Clock.h"
#include "platform/DefaultsStore.h"
#include "platform/linux/qt/QtMainThread.h"
#include "platform/linux/qt/QtScheduler.h"
#include "platform/linux/qt/QtScreens.h"
#include "platform/linux/x11/X11ActiveApplications.h"
#include "platform/linux/x11/X11Pointer.h"
#include "platform/linux/x11/X11SyntheticPointer.h"
#include "platform/linux/tests/x11/XvfbDesktop.h"
#include "platform/sim/SimTranslationService.h"

namespace {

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
  long count = 0;

 private:
  platform::Pointer& inner_;
};

class NothingReader final : public HoverMonitor::Reader {
 public:
  void read(platform::Point, std::uint64_t, bool, platform::Executor& deliverTo,
            std::function<void(HoverMonitor::Reading)> done) override {
    ++reads;
    deliverTo.post([done = std::move(done)] { done({}); });
  }
  void prepare(const platform::RunningApplication&) override {}
  long reads = 0;
};

class NoPictures final : public HoverMonitor::Pictures {
 public:
  std::optional<ocr::OCRModel> activeModel() const override { return std::nullopt; }
  void read(platform::Point, const ocr::OCRModel&, platform::Executor& deliverTo,
            std::function<void(std::optional<HoverMonitor::Hit>)> done) override {
    deliverTo.post([done = std::move(done)] { done(std::nullopt); });
  }
};

class EmptyOverlay final : public HoverMonitor::Overlay {
 public:
  void pointerMoved(platform::Point) override {}
  bool isShowing() const override { return false; }
  bool isPointOverPlate(platform::Point, double) const override { return false; }
  void show(const HoverMonitor::Content&, const HoverMonitor::Anchor&) override {}
  void showRing(platform::Rect) override {}
  void hidePlate() override {}
  void clearRing(bool) override {}
  void dismiss() override {}
  bool isRingShown() const override { return false; }
  std::uint64_t panelWindowNumber() const override { return 0; }
  void apply(const PlateStyle&) override {}
};

double processCpuMs() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// The process at the other end of a local X connection.
std::optional<pid_t> serverProcess(const std::string& display) {
  xvfb_testing::XClient client(display);
  if (!client.connected()) return std::nullopt;
  ucred credentials{};
  socklen_t length = sizeof credentials;
  if (getsockopt(xcb_get_file_descriptor(client.connection()), SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0 ||
      credentials.pid <= 0) {
    return std::nullopt;
  }
  return credentials.pid;
}

// User and system CPU time of a process, from /proc.
std::optional<double> processCpuMs(pid_t pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(file, line)) return std::nullopt;
  const auto close = line.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::istringstream fields(line.substr(close + 2));
  std::string field;
  unsigned long long utime = 0, stime = 0;
  // After the name: state is field 3; utime and stime are fields 14 and 15.
  for (int index = 3; index <= 15 && fields >> field; ++index) {
    if (index == 14) utime = std::stoull(field);
    if (index == 15) stime = std::stoull(field);
  }
  return static_cast<double>(utime + stime) * 1e3 / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Another process that moves the pointer along a circle, one step every
// 50 ms, with synthetic device motion (XTEST), until it is stopped.
pid_t glide(const std::string& display) {
  const pid_t parent = ::getpid();
  const pid_t child = ::fork();
  if (child != 0) return child;
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (::getppid() != parent) ::_exit(1);
  // Motion through the input stream, as a mouse gives it: a warp sends no
  // input event and would not wake a monitor waiting for one.
  auto mouse = platform::linux_qt::X11SyntheticPointer::open(display);
  if (!mouse) ::_exit(1);
  for (int step = 0;; ++step) {
    const double angle = step * 0.05;
    (*mouse)->moveTo({640 + std::round(300 * std::cos(angle)), 400 + std::round(300 * std::sin(angle))});
    ::usleep(50000);
  }
}

void runFor(QGuiApplication& app, int seconds) {
  QTimer::singleShot(seconds * 1000, &app, [&app] { app.quit(); });
  app.exec();
}

void measure(const char* phase, QGuiApplication& app, int seconds, const long& tickCount,
             std::optional<pid_t> server) {
  const long ticksBefore = tickCount;
  const double cpuBefore = processCpuMs();
  const auto serverBefore = server ? processCpuMs(*server) : std::nullopt;
  runFor(app, seconds);
  const long ticks = tickCount - ticksBefore;
  const double cpu = processCpuMs() - cpuBefore;
  const auto serverAfter = server ? processCpuMs(*server) : std::nullopt;
  const double perMinute = cpu * 60.0 / seconds;
  std::printf("%s, %d s\n", phase, seconds);
  std::printf("  ticks:                 %ld\n", ticks);
  std::printf("  CPU per minute:        %.1f ms\n", perMinute);
  std::printf("  share of one core:     %.3f %%\n", cpu / (seconds * 1000.0) * 100.0);
  std::printf("  CPU per tick:          %.1f us\n", ticks > 0 ? cpu * 1000.0 / static_cast<double>(ticks) : 0.0);
  if (serverBefore && serverAfter) {
    std::printf("  X server CPU per min:  %.1f ms\n", (*serverAfter - *serverBefore) * 60.0 / seconds);
  } else {
    std::printf("  X server CPU per min:  unknown (not a local server of ours to read)\n");
  }
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  int seconds = 60;
  std::string display;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--display" && i + 1 < argc) {
      display = argv[++i];
    } else if (const int n = std::atoi(arg.c_str()); n > 0) {
      seconds = n;
    } else {
      std::fprintf(stderr, "usage: %s [seconds per phase] [--display :N]\n", argv[0]);
      return 2;
    }
  }

  std::unique_ptr<xvfb_testing::XvfbServer> xvfb;
  if (display.empty()) {
    const auto program = xvfb_testing::findXvfb();
    if (!program) {
      std::fprintf(stderr, "Xvfb is not installed; name a display with --display\n");
      return 1;
    }
    xvfb = std::make_unique<xvfb_testing::XvfbServer>(*program, 1280, 800, 24);
    if (!xvfb->running()) {
      std::fprintf(stderr, "%s\n", xvfb->error().c_str());
      return 1;
    }
    display = xvfb->display();
    xvfb_testing::XClient(display).warpPointer(400, 300);
  }
  setenv("DISPLAY", display.c_str(), 1);
  setenv("QT_QPA_PLATFORM", "xcb", 1);
  // The event loop the application runs: its own, not GLib's (main.cpp).
  setenv("QT_NO_GLIB", "1", 1);
  QGuiApplication app(argc, argv);

  platform::linux_qt::QtScreens screens;
  platform::linux_qt::X11Pointer x11Pointer([&screens] { return screens.x11Displays(); }, display);
  if (!x11Pointer.connected()) {
    std::fprintf(stderr, "cannot reach the X display %s\n", display.c_str());
    return 1;
  }
  CountingPointer pointer(x11Pointer);
  platform::linux_qt::X11ActiveApplications applications(display);

  platform::MemoryDefaultsStore defaults;
  const std::vector<std::string> languages{"en"};
  Preferences preferences(defaults, languages);
  platform::sim::SimTranslationService service;
  HebrewTranslator translator(TargetLanguage::english, service);
  EmptyOverlay overlay;
  NoPictures pictures;
  NothingReader reader;

  const platform::SystemClock clock;
  platform::linux_qt::QtScheduler scheduler;
  platform::linux_qt::QtMainThread mainThread;
  auto monitor = std::make_unique<HoverMonitor>(HoverMonitor::Services{preferences, translator, overlay, pictures, reader, [] { return true; }, pointer,
                        applications, clock, scheduler, mainThread});
  monitor->start();
  if (monitor->unavailable()) {
    std::fprintf(stderr, "%s\n", std::string(platform::message(*monitor->unavailable())).c_str());
    return 1;
  }
  // The pointer rests: after its look-up (0.6 s) nothing more is read.
  runFor(app, 1);
  if (reader.reads != 1) std::fprintf(stderr, "expected one look-up before measuring, saw %ld\n", reader.reads);

  const auto server = serverProcess(display);
  std::printf("pointer monitor at rest on display %s\n", display.c_str());
  measure("switched on, pointer resting after its look-up", app, seconds, pointer.count, server);
  const pid_t glider = glide(display);
  measure("switched on, pointer gliding", app, seconds, pointer.count, server);
  ::kill(glider, SIGKILL);
  ::waitpid(glider, nullptr, 0);
  const long readsGliding = reader.reads - 1;
  if (readsGliding > 0) std::printf("  (the gliding pointer was read %ld times)\n", readsGliding);
  preferences.setIsEnabled(false);
  measure("switched off", app, seconds, pointer.count, server);


  // What any timer waking the event loop as often costs on this machine,
  // without the monitor: the floor under the figures above.
  monitor.reset();
  long wakeUps = 0;
  const platform::TimerId empty =
      scheduler.runEvery(HoverMonitor::tickInterval, [&wakeUps] { ++wakeUps; });
  measure("for comparison: an empty timer at the same rate", app, seconds, wakeUps, server);
  scheduler.cancel(empty);
  return 0;
}
