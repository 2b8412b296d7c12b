// How long one look-up read takes in real editors, from the pointer's point
// to the reading: mousepad (GTK 3, two files in tabs), FeatherPad (Qt 5) and
// our Qt 6 plain text view, each with a Hebrew document of four paragraphs
// and again with the same four at the top of a 5000-line document, on a
// private X server and accessibility bus. Prints, per editor, the median
// and the worst time of a read over points on words of every paragraph (the
// first read of each editor, which prepares it, apart), and how many of the
// reads gave the paragraph under the point, how many gave nothing and how
// many gave another text (the worst fault: a wrong text read as if right),
// with the first words of each such text, and the libatspi calls a read
// makes (median and most). Then the time from starting the
// application's executable to its first window, median and worst.
//
//     bench_reading_editors [reads per point, default 5] [starts, default 7]
//                           [only the editors whose name holds this]
//
// An editor that is not installed is left out.

#include <QApplication>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/lookup/AccessibilityReader.h"
#include "app/lookup/DesktopAccessibility.h"
#include "bench/PrivateDesktop.h"
#include "platform/linux/atspi/LinuxAccessibility.h"
#include "platform/linux/qt/QtMainThread.h"
#include "platform/linux/qt/QtScreens.h"
#include "platform/linux/x11/X11Connection.h"
#include "platform/linux/x11/X11Windows.h"
#include "platform/linux/tests/x11/AccessibilityBus.h"
#include "platform/linux/tests/x11/XvfbDesktop.h"
#include "unicode/Text.h"

using namespace std::chrono_literals;
using bus_testing::ChildProcess;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int screenWidth = 1024;
constexpr int screenHeight = 768;

const std::vector<std::string> kParagraphs = {
    "בוקר טוב לכל החברים בצוות",
    "הפגישה נקבעה לשעה 10:30 בחדר 42",
    "נא להביא את המחשב Hovra לפגישה",
    "תודה רבה ונתראה בקרוב",
};

std::string document() {
  std::string text;
  for (const std::string& p : kParagraphs) text += p + "\n";
  return text;
}

// The same four paragraphs at the top of a long document: 5000 lines, the
// ones below them with a character outside the BMP each (so that a toolkit
// counting scalars and one counting UTF-16 units disagree on every offset
// past them).
std::string longDocument() {
  std::string text = document();
  for (int i = kParagraphs.size(); i < 5000; ++i) {
    text += "שורה " + std::to_string(i) + " של המסמך הארוך \U0001F642 ועוד כמה מילים אחריה\n";
  }
  return text;
}

// Offsets (UTF-16) of the second and the next-to-last character of every
// paragraph, with the paragraph's number.
std::vector<std::pair<std::int64_t, std::size_t>> probes() {
  std::vector<std::pair<std::int64_t, std::size_t>> out;
  std::int64_t start = 0;
  for (std::size_t i = 0; i < kParagraphs.size(); ++i) {
    const auto length = std::int64_t(unicode::toUtf16(kParagraphs[i]).size());
    out.emplace_back(start + 1, i);
    out.emplace_back(start + length - 2, i);
    start += length + 1;
  }
  return out;
}

struct Desk {
  platform::linux_qt::QtScreens* screens = nullptr;
  platform::linux_qt::LinuxAccessibility* accessibility = nullptr;
  AccessibilityReader* reader = nullptr;
  bus_testing::AccessibilityBus* bus = nullptr;
  std::filesystem::path folder;

  std::map<std::string, std::optional<std::string>> environment() const {
    return bus->environmentWithHome(folder);
  }

  template <class T>
  T onWorker(std::function<T()> work) {
    std::promise<T> result;
    accessibility->worker().post([&] { result.set_value(work()); });
    return result.get_future().get();
  }

  std::optional<platform::Rect> windowOf(pid_t pid) {
    const auto deadline = Clock::now() + 20s;
    while (Clock::now() < deadline) {
      for (const auto& w : accessibility->onScreenWindows()) {
        if (w.ownerPID == pid && w.bounds && w.bounds->width > 100) return *w.bounds;
      }
      std::this_thread::sleep_for(50ms);
    }
    return std::nullopt;
  }

  // The text element at the window's middle (or one up, as in Qt's views).
  platform::AXElement textIn(const platform::Rect& window) {
    const platform::Point middle{window.x + window.width / 2, window.y + window.height / 2};
    const auto deadline = Clock::now() + 75s;
    while (Clock::now() < deadline) {
      auto element = onWorker<platform::AXElement>([&]() -> platform::AXElement {
        auto found = accessibility->elementAtPoint(middle, std::nullopt);
        if (!found || !*found) return nullptr;
        for (platform::AXElement at = *found; at; at = accessibility->parentOf(at)) {
          const auto value = accessibility->text(at);
          if (value && value->find(kParagraphs[1]) != std::string::npos) return at;
          if (at != *found) break;
        }
        return nullptr;
      });
      if (element) return element;
      std::this_thread::sleep_for(200ms);
    }
    return nullptr;
  }

  std::optional<platform::Rect> box(const platform::AXElement& element, std::int64_t offset) {
    return onWorker<std::optional<platform::Rect>>([&]() -> std::optional<platform::Rect> {
      return reader->boundsOfRange(platform::TextRange{offset, 1}, element);
    });
  }

  std::optional<platform::Rect> frame(const platform::AXElement& element) {
    return onWorker<std::optional<platform::Rect>>([&]() -> std::optional<platform::Rect> {
      const auto extents = accessibility->extents(element);
      return extents ? *extents : std::nullopt;
    });
  }

  // One read, timed from the call to the reading on the main thread.
  std::pair<double, std::optional<AccessibilityReader::Reading>> read(QPoint topLeft) {
    std::optional<AccessibilityReader::Reading> reading;
    const auto started = Clock::now();
    reader->read({double(topLeft.x()), double(screenHeight - topLeft.y())}, std::nullopt, true,
                 [&](AccessibilityReader::Reading r) { reading = r; });
    while (!reading && Clock::now() - started < 20s) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return {std::chrono::duration<double, std::milli>(Clock::now() - started).count(), reading};
  }
};

// The rows of a screen rectangle that hold dark pixels, one run per line.
std::vector<int> lineMiddles(const platform::Rect& area) {
  const QImage view =
      QGuiApplication::primaryScreen()->grabWindow(0, int(area.x), int(area.y), int(area.width), int(area.height)).toImage();
  std::vector<int> middles;
  int start = -1;  // the first inked row of the current run, or -1
  for (int y = 2; y < view.height() - 2; ++y) {
    bool ink = false;
    for (int x = 4; x < view.width() - 24 && !ink; ++x) ink = qGray(view.pixel(x, y)) < 180;
    if (ink && start < 0) start = y;
    if (!ink && start >= 0) {
      middles.push_back(int(area.y) + (start + y - 1) / 2);
      start = -1;
    }
  }
  return middles;
}

// What the reads at the points gave.
struct Outcomes {
  int right = 0;
  int nothing = 0;
  // The wrong texts read (their first words), with how often each.
  std::map<std::string, int> wrong;
  int total = 0;

  void add(const std::optional<AccessibilityReader::Reading>& reading, const std::string& expected) {
    ++total;
    if (!reading || !reading->hit) {
      ++nothing;
    } else if (reading->hit->text == expected) {
      ++right;
    } else {
      ++wrong[firstWords(reading->hit->text)];
    }
  }
  int wrongCount() const {
    int n = 0;
    for (const auto& [text, count] : wrong) n += count;
    return n;
  }
  static std::string firstWords(const std::string& text) {
    std::size_t end = 0;
    for (int words = 0; words < 4 && end != std::string::npos; ++words) end = text.find(' ', end + 1);
    std::string cut = text.substr(0, end);
    for (char& c : cut) {
      if (c == '\n') c = ' ';
    }
    return end == std::string::npos ? cut : cut + " ...";
  }
};

void report(const char* editor, std::vector<double> times, std::vector<std::size_t> requests, const Outcomes& outcomes,
            double first) {
  if (times.empty()) {
    std::printf("%-24s no reads\n", editor);
    return;
  }
  std::sort(times.begin(), times.end());
  std::sort(requests.begin(), requests.end());
  std::printf("%-24s median %6.1f ms  worst %6.1f ms  first (preparing) %6.1f ms  "
              "right %d, nothing %d, WRONG %d of %d  AT-SPI requests median %zu worst %zu\n",
              editor, times[times.size() / 2], times.back(), first, outcomes.right, outcomes.nothing,
              outcomes.wrongCount(), outcomes.total, requests[requests.size() / 2], requests.back());
  for (const auto& [text, count] : outcomes.wrong) std::printf("%-24s   wrong %dx: %s\n", "", count, text.c_str());
  std::fflush(stdout);
}

enum class Points { reported, screenLines, told };

void measureEditor(Desk& desk, const char* name, std::vector<std::string> command, Points kind, int reads) {
  ChildProcess editor(command, desk.environment());
  if (!editor.started()) {
    std::printf("%-24s did not start\n", name);
    return;
  }
  std::map<std::int64_t, QPoint> told;
  if (kind == Points::told) {
    for (auto line = editor.readLine(20s); line && *line != "ready"; line = editor.readLine(20s)) {
      std::istringstream words(*line);
      std::string what;
      std::int64_t at = 0;
      int x = 0;
      int y = 0;
      if (words >> what >> at >> x >> y && what == "at") told[at] = QPoint(x, y);
    }
  }
  const auto window = desk.windowOf(editor.pid());
  if (!window) {
    std::printf("%-24s showed no window\n", name);
    return;
  }
  const auto text = desk.textIn(*window);
  if (!text) {
    std::printf("%-24s its text did not come up on the accessibility bus\n", name);
    return;
  }
  std::this_thread::sleep_for(500ms);
  std::vector<int> lines;
  if (kind == Points::screenLines) {
    if (const auto area = desk.frame(text)) lines = lineMiddles(*area);
    // A long document fills the view below the paragraphs measured.
    if (lines.size() < kParagraphs.size()) {
      std::printf("%-24s its lines could not be found on the screen\n", name);
      return;
    }
  }
  std::vector<std::pair<QPoint, std::size_t>> points;
  for (const auto& [offset, paragraph] : probes()) {
    if (kind == Points::told) {
      points.emplace_back(told[offset], paragraph);
      continue;
    }
    const auto b = desk.box(text, offset);
    if (!b) continue;
    const int y = kind == Points::reported ? int(b->y + b->height / 2) : lines[paragraph];
    points.emplace_back(QPoint(int(b->x + b->width / 2), y), paragraph);
  }
  std::vector<double> times;
  // The libatspi calls of each read: one read at a time, so all of them
  // are that read's.
  std::vector<std::size_t> requests;
  Outcomes outcomes;
  const double first = points.empty() ? 0 : desk.read(points.front().first).first;
  for (int round = 0; round < reads; ++round) {
    for (const auto& [point, paragraph] : points) {
      const std::size_t before = desk.accessibility->atspiRequestCount();
      const auto [ms, reading] = desk.read(point);
      requests.push_back(desk.accessibility->atspiRequestCount() - before);
      times.push_back(ms);
      outcomes.add(reading, kParagraphs[paragraph]);
    }
  }
  report(name, times, requests, outcomes, first);
}

// From exec to the first mapped window of the process, for each start.
void measureStart(Desk& desk, const std::string& display, int starts) {
  xvfb_testing::XClient client(display);
  const xcb_atom_t pidAtom = platform::linux_qt::x11::internAtom(client.connection(), "_NET_WM_PID");
  std::vector<double> times;
  for (int i = 0; i < starts; ++i) {
    const auto home = desk.folder / ("start-" + std::to_string(i));
    std::filesystem::create_directories(home);
    auto environment = desk.environment();
    environment["HOME"] = home.string();
    environment["XDG_CONFIG_HOME"] = (home / "config").string();
    environment["XDG_DATA_HOME"] = (home / "data").string();
    environment["XDG_CACHE_HOME"] = (home / "cache").string();
    environment["XDG_RUNTIME_DIR"] = home.string();
    const auto started = Clock::now();
    ChildProcess app({HOVRA_APP_EXECUTABLE}, environment);
    std::optional<double> shown;
    while (!shown && Clock::now() - started < 20s) {
      for (const auto& w : platform::linux_qt::x11::mappedTopWindows(client.connection(), client.root(), pidAtom)) {
        if (w.owner && *w.owner == app.pid()) shown = std::chrono::duration<double, std::milli>(Clock::now() - started).count();
      }
      if (!shown) std::this_thread::sleep_for(2ms);
    }
    ::kill(app.pid(), SIGTERM);
    app.wait(10s);
    if (shown) times.push_back(*shown);
  }
  if (times.empty()) {
    std::printf("start to first window: no window came up\n");
    return;
  }
  std::sort(times.begin(), times.end());
  std::printf("start to first window    median %6.1f ms  worst %6.1f ms  best %6.1f ms  (%zu starts)\n",
              times[times.size() / 2], times.back(), times.front(), times.size());
}

}  // namespace

int main(int argc, char** argv) {
  const int reads = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  const int starts = argc > 2 ? std::max(1, std::atoi(argv[2])) : 7;
  const std::string only = argc > 3 ? argv[3] : "";
  const auto wanted = [&only](const std::string& name) { return name.find(only) != std::string::npos; };
  bench::PrivateDesktop privateDesktop(screenWidth, screenHeight);
  if (!privateDesktop.running()) {
    std::fprintf(stderr, "%s\n", privateDesktop.error().c_str());
    return 1;
  }
  auto& server = privateDesktop.server();
  auto& bus = privateDesktop.bus();
  QApplication app(argc, argv);
  platform::linux_qt::QtScreens screens;
  platform::linux_qt::QtMainThread mainThread;
  platform::linux_qt::LinuxAccessibility ax([&screens] { return screens.x11Displays(); }, server.display());
  AccessibilityReader::System system{ax, screens, ax.worker(), mainThread,
                                     [] { return platform::linux_qt::QtMainThread::isCurrent(); },
                                     [&ax](platform::Duration duration) { ax.sleep(duration); }};
  system.captureScreen = DesktopAccessibility::screenCapture(screens, server.display());
  AccessibilityReader reader(std::move(system));

  Desk desk{&screens, &ax, &reader, &bus,
            std::filesystem::temp_directory_path() / ("hovra-bench-editors-" + std::to_string(::getpid()))};
  std::filesystem::remove_all(desk.folder);
  std::filesystem::create_directories(desk.folder);
  const auto write = [&](const std::string& name, const std::string& text) {
    std::ofstream(desk.folder / name) << text;
    return (desk.folder / name).string();
  };
  const std::string hidden = write("hidden.txt", "שורה ראשונה של הקובץ בלשונית הנסתרת\nושורה שנייה בה\n");
  const std::string shown = write("shown.txt", document());
  const std::string longer = write("long.txt", longDocument());

  std::printf("one look-up read, from the point to the reading (%d reads per point)\n", reads);
  const auto measure = [&](const char* name, std::vector<std::string> command, Points kind) {
    if (wanted(name)) measureEditor(desk, name, std::move(command), kind, reads);
  };
  if (const auto mousepad = bus_testing::findProgram("mousepad")) {
    measure("mousepad (two tabs)", {*mousepad, hidden, shown}, Points::reported);
    measure("mousepad, 5000 lines", {*mousepad, longer}, Points::reported);
  } else {
    std::printf("%-24s not installed\n", "mousepad");
  }
  if (const auto featherpad = bus_testing::findProgram("featherpad")) {
    measure("FeatherPad", {*featherpad, "--standalone", shown}, Points::screenLines);
    measure("FeatherPad, 5000 lines", {*featherpad, "--standalone", longer}, Points::screenLines);
  } else {
    std::printf("%-24s not installed\n", "FeatherPad");
  }
  measure("Qt 6 plain text view", {HOVRA_AXPLAIN, shown}, Points::told);
  measure("Qt 6 view, 5000 lines", {HOVRA_AXPLAIN, longer}, Points::told);

  if (only.empty()) measureStart(desk, server.display(), starts);
  std::filesystem::remove_all(desk.folder);
  return 0;
}
