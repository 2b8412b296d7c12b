// What finding the window under the pointer costs the main thread on a
// crowded desktop: a private Xvfb where another client maps many small
// windows (announcing no process, as plain X clients do), with a larger
// window of an application that does announce one under the probe point.
// Prints, for each way the look-up can ask, the time per look-up.
//
//     bench_crowded_desktop [windows, default 2000] [look-ups, default 40]

#include <unistd.h>
#include <xcb/shape.h>
#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/BenchTiming.h"
#include "platform/linux/atspi/LinuxAccessibility.h"
#include "platform/linux/tests/x11/XvfbDesktop.h"
#include "platform/linux/x11/X11Connection.h"

namespace {

namespace x11 = platform::linux_qt::x11;

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

xcb_window_t makeWindow(xcb_connection_t* c, xcb_screen_t* screen, int x, int y, int w, int h,
                        std::optional<std::uint32_t> pid, xcb_atom_t pidAtom) {
  const xcb_window_t window = xcb_generate_id(c);
  const std::uint32_t values[] = {screen->white_pixel, 1};
  xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, static_cast<std::int16_t>(x),
                    static_cast<std::int16_t>(y), static_cast<std::uint16_t>(w), static_cast<std::uint16_t>(h), 0,
                    XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT,
                    values);
  if (pid) xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, pidAtom, XCB_ATOM_CARDINAL, 32, 1, &*pid);
  xcb_map_window(c, window);
  return window;
}

}  // namespace

int main(int argc, char** argv) {
  const int count = argc > 1 ? std::atoi(argv[1]) : 2000;
  const int lookUps = argc > 2 ? std::atoi(argv[2]) : 40;
  const auto program = xvfb_testing::findXvfb();
  if (!program) {
    std::fprintf(stderr, "Xvfb is not installed\n");
    return 1;
  }
  xvfb_testing::XvfbServer server(*program, kWidth, kHeight, 24);
  if (!server.running()) {
    std::fprintf(stderr, "Xvfb did not start: %s\n", server.error().c_str());
    return 1;
  }

  // The crowd, from a client of its own that stays connected.
  auto crowdConnection = x11::Connection::open(server.display());
  if (!crowdConnection) {
    std::fprintf(stderr, "%s\n", crowdConnection.error().c_str());
    return 1;
  }
  xcb_connection_t* crowd = crowdConnection->get();
  xcb_screen_t* screen = crowdConnection->screen();
  const xcb_atom_t pidAtom = crowdConnection->atom("_NET_WM_PID");
  // An application window under the probe point, below the crowd.
  makeWindow(crowd, screen, 600, 300, 700, 500, 4242u, pidAtom);
  for (int i = 0; i < count; ++i) {
    makeWindow(crowd, screen, (i * 37) % (kWidth - 24), (i * 53) % (kHeight - 24), 24, 24, std::nullopt, pidAtom);
  }
  // A plate on top of them all at the probe point, which a look-up looks
  // through: the search must walk down the whole crowd to the application.
  const xcb_window_t plate = makeWindow(crowd, screen, 1200, 700, 300, 200, std::nullopt, pidAtom);
  crowdConnection->sync();

  platform::linux_qt::LinuxAccessibility ax(
      [] { return std::vector<platform::linux_qt::X11ScreenCaptureService::Display>{{1, 0, 0, kWidth, kHeight, 1}}; },
      server.display());
  // A point inside the application's window that no small window covers.
  const platform::Point probe{1299, 799};

  std::printf("%d small windows and one application window on a private Xvfb\n", count);
  std::vector<double> whole;
  std::vector<double> atPoint;
  std::vector<double> throughPlate;
  std::size_t listed = 0;
  std::size_t found = 0;
  std::size_t foundThrough = 0;
  for (int i = 0; i < lookUps; ++i) {
    auto start = bench::Clock::now();
    listed = ax.onScreenWindows().size();
    whole.push_back(bench::millisecondsSince(start));
    start = bench::Clock::now();
    found = ax.onScreenWindowsAt(probe, std::nullopt).size();
    atPoint.push_back(bench::millisecondsSince(start));
    start = bench::Clock::now();
    foundThrough = ax.onScreenWindowsAt(probe, plate).size();
    throughPlate.push_back(bench::millisecondsSince(start));
  }
  std::printf("every window with its owner (the whole list, which a look-up no longer asks for): %zu windows\n",
              listed);
  bench::report("  whole window list", whole);
  std::printf("a look-up's question on the main thread, the window at its point: %zu windows\n", found);
  bench::report("  window at the point", atPoint);
  std::printf("the same through a plate on top that takes clicks there, walking down the crowd: %zu windows\n", foundThrough);
  bench::report("  window at the point, plate on top", throughPlate);

  // As the plate's window is away from its plate: it lets clicks through
  // (an empty input shape), and the server looks through it.
  xcb_shape_rectangles(crowd, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_INPUT, XCB_CLIP_ORDERING_UNSORTED, plate, 0, 0, 0,
                       nullptr);
  crowdConnection->sync();
  std::vector<double> clickThrough;
  for (int i = 0; i < lookUps; ++i) {
    const auto start = bench::Clock::now();
    foundThrough = ax.onScreenWindowsAt(probe, plate).size();
    clickThrough.push_back(bench::millisecondsSince(start));
  }
  std::printf("the same with the plate letting clicks through there: %zu windows\n", foundThrough);
  bench::report("  window at the point, through the plate", clickThrough);
  return 0;
}
