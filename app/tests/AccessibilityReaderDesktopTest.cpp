#include <gtest/gtest.h>

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QCoreApplication>
#include <QTextBlock>
#include <QTextEdit>
#include <QTimer>
#include <QWindow>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <memory>
#include <sstream>
#include <thread>

#include "app/lookup/AccessibilityReader.h"
#include "platform/Process.h"
#include "platform/linux/atspi/LinuxAccessibility.h"
#include "platform/linux/qt/QtMainThread.h"
#include "platform/linux/qt/QtScreens.h"
#include "platform/linux/tests/x11/AccessibilityBus.h"
#include "platform/linux/tests/x11/XvfbDesktop.h"
#include "app/tests/AccessibilityDesktop.h"
#include "unicode/Text.h"

using namespace std::chrono_literals;
using bus_testing::AccessibilityBus;
using bus_testing::ChildProcess;
using platform::Point;
using platform::Rect;
using platform::linux_qt::LinuxAccessibility;
using platform::linux_qt::QtMainThread;
using Hint = AccessibilityReader::PictureHint;

namespace {

using ax_testing::screenHeight;
using ax_testing::screenWidth;

const std::string secondParagraph = "והנה הפסקה השנייה של המסמך";

// Where renders of the windows go: build/renders.
std::filesystem::path rendersFolder() {
  const auto folder = std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path() / "renders";
  std::filesystem::create_directories(folder);
  return folder;
}

using ax_testing::Desktop;

// Another application with Hebrew text, started on the desktop; it tells
// where its parts are (root pixels, which are points here).
struct OtherApplication {
  std::unique_ptr<ChildProcess> process;
  std::map<std::string, QRect> parts;
  pid_t pid = 0;

  bool start(const AccessibilityBus& bus) {
    auto environment = bus.environment();
    environment["QT_QPA_PLATFORM"] = "xcb";
    environment["QT_LINUX_ACCESSIBILITY_ALWAYS_ON"] = "1";
    process = std::make_unique<ChildProcess>(std::vector<std::string>{HOVRA_AXAPP}, environment);
    for (;;) {
      const auto line = process->readLine(20s);
      if (!line) return false;
      if (*line == "ready") return true;
      std::istringstream words(*line);
      std::string name;
      words >> name;
      if (name == "pid") {
        words >> pid;
        continue;
      }
      int x = 0, y = 0, w = 0, h = 0;
      words >> x >> y >> w >> h;
      parts[name] = QRect(x, y, w, h);
    }
  }

  // Waits for a line of its output.
  bool says(const std::string& expected) {
    for (auto line = process->readLine(20s); line; line = process->readLine(20s)) {
      if (*line == expected) return true;
    }
    return false;
  }
};

class AccessibilityReaderDesktopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Desktop& d = Desktop::shared();
    if (!d.missing.empty()) GTEST_SKIP() << d.missing;
    ASSERT_TRUE(d.problem.empty()) << d.problem;
    desktop = &d;
  }

  // read() at a top-left point, running the main thread until it answers.
  AccessibilityReader::Reading readAt(QPoint topLeft, int* mainThreadTurns = nullptr) {
    std::optional<AccessibilityReader::Reading> reading;
    desktop->reader->read({double(topLeft.x()), double(screenHeight - topLeft.y())}, std::nullopt, true,
                          [&](AccessibilityReader::Reading r) { reading = r; });
    QTimer turns;
    int count = 0;
    QObject::connect(&turns, &QTimer::timeout, [&] { ++count; });
    turns.start(5);
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (!reading && std::chrono::steady_clock::now() < deadline) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    if (mainThreadTurns) *mainThreadTurns = count;
    EXPECT_TRUE(reading) << "no reading came back";
    return reading.value_or(AccessibilityReader::Reading{});
  }

  // Reads until a hit comes (an application shows up on the bus a little
  // after its window, and a bus that did not answer the first connection is
  // tried again after 30 s), at most `limit`.
  AccessibilityReader::Reading readUntilHit(QPoint topLeft, std::chrono::seconds limit = 75s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    AccessibilityReader::Reading reading = readAt(topLeft);
    while (!reading.hit && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(100ms);
      reading = readAt(topLeft);
    }
    return reading;
  }

  // A hit's frame in top-left points.
  static QRectF topLeftFrame(const AccessibilityReader::Hit& hit) {
    const Rect f = *hit.frame;
    return QRectF(f.x, screenHeight - f.y - f.height, f.width, f.height);
  }

  Desktop* desktop = nullptr;
};

TEST_F(AccessibilityReaderDesktopTest, ReadsTheParagraphAndTheLineOfAnotherApplicationButNotItsPassword) {
  OtherApplication other;
  ASSERT_TRUE(other.start(*desktop->bus)) << "the test application did not come up";
  ASSERT_TRUE(other.process->write("render " + (rendersFolder() / "axapp.png").string()));
  ASSERT_TRUE(other.says("rendered"));

  // The second paragraph alone, though the first one starts with characters
  // outside the BMP.
  const QPoint inParagraph = other.parts["paragraph2letters"].center();
  const auto paragraph = readUntilHit(inParagraph);
  ASSERT_TRUE(paragraph.hit);
  EXPECT_EQ(paragraph.hit->text, secondParagraph);
  EXPECT_EQ(paragraph.hit->role, "multi-line text");
  EXPECT_EQ(paragraph.hit->processID, other.pid);
  ASSERT_TRUE(paragraph.hit->frame);
  const QRectF frame = topLeftFrame(*paragraph.hit);
  // The frame covers every letter of the paragraph as it is drawn, and
  // reaches no further than those letters and what the application's own
  // accessibility says its characters cover (Qt places right-to-left letters
  // a letter off where it draws them, by an amount that follows the font; the
  // reader moves them back onto their glyphs).
  const QRectF letters = QRectF(other.parts["paragraph2letters"]);
  const QRectF extents = QRectF(other.parts["paragraph2extents"]);
  ASSERT_FALSE(extents.isEmpty());
  ASSERT_FALSE(letters.isEmpty());
  const auto shown = [](const QRectF& r) {
    std::ostringstream out;
    out << r.x() << "," << r.y() << " " << r.width() << "x" << r.height();
    return out.str();
  };
  EXPECT_TRUE(frame.left() <= letters.left() + 1 && frame.right() >= letters.right() - 1)
      << shown(frame) << " leaves out letters of " << shown(letters);
  EXPECT_TRUE((letters | extents).adjusted(-1, -1, 1, 1).contains(frame))
      << shown(frame) << " reaches beyond " << shown(letters) << " and " << shown(extents);
  EXPECT_TRUE(frame.adjusted(-1, -1, 1, 1).contains(QRectF(frame.left(), extents.top(), frame.width(), extents.height())))
      << shown(frame) << " is not the height of " << shown(extents);
  EXPECT_TRUE(frame.contains(inParagraph));

  const auto line = readAt(other.parts["linefield"].center());
  ASSERT_TRUE(line.hit);
  EXPECT_EQ(line.hit->text, "שורה אחת בשדה");
  EXPECT_EQ(line.hit->role, "text");

  EXPECT_EQ(readAt(other.parts["password"].center()), (AccessibilityReader::Reading{std::nullopt, Hint::none}));
}

TEST_F(AccessibilityReaderDesktopTest, AFrozenApplicationGivesNoHitWhileTheMainThreadGoesOn) {
  OtherApplication other;
  ASSERT_TRUE(other.start(*desktop->bus)) << "the test application did not come up";
  const QPoint inParagraph = other.parts["paragraph2letters"].center();
  ASSERT_TRUE(readUntilHit(inParagraph).hit);

  ASSERT_TRUE(other.process->write("freeze 3000"));
  ASSERT_TRUE(other.says("frozen"));
  const auto started = std::chrono::steady_clock::now();
  int turns = 0;
  const auto reading = readAt(inParagraph, &turns);
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
  EXPECT_FALSE(reading.hit);
  EXPECT_EQ(reading.picture, Hint::fallback);
  // The answer did not wait for the application to wake up, and the main
  // thread kept turning meanwhile.
  EXPECT_LT(took, 3000ms);
  EXPECT_GT(turns, 0);
  RecordProperty("frozen_read_ms", static_cast<int>(took.count()));
  ASSERT_TRUE(other.says("thawed"));
}

TEST_F(AccessibilityReaderDesktopTest, OurOwnTextAreaIsReadOnTheMainThreadWithoutTheBus) {
  QTextEdit own;
  own.setPlainText(QString::fromUtf8("פסקה ראשונה שלנו\nפסקה שנייה שלנו"));
  QFont font = own.font();
  font.setPixelSize(20);
  own.setFont(font);
  own.setGeometry(700, 420, 300, 200);
  own.show();
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (!(own.windowHandle() && own.windowHandle()->isExposed()) && std::chrono::steady_clock::now() < deadline) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  ASSERT_TRUE(own.windowHandle()->isExposed());
  own.grab().save(QString::fromStdString((rendersFolder() / "own-text-area.png").string()));

  // A point on the second paragraph: its first line's middle.
  const QTextBlock second = own.document()->findBlockByNumber(1);
  const QRectF block = own.document()->documentLayout()->blockBoundingRect(second);
  const QPoint point = own.viewport()->mapToGlobal(block.center().toPoint());

  const std::size_t before = desktop->accessibility->atspiRequestCount();
  const auto reading = readAt(point);
  ASSERT_TRUE(reading.hit);
  EXPECT_EQ(reading.hit->text, "פסקה שנייה שלנו");
  EXPECT_EQ(reading.hit->role, "multi-line text");
  EXPECT_EQ(reading.hit->processID, platform::currentProcessID());
  EXPECT_EQ(reading.picture, Hint::none);
  EXPECT_EQ(desktop->accessibility->atspiRequestCount(), before);
}

TEST_F(AccessibilityReaderDesktopTest, MousepadAnswersTheParagraphAtAPoint) {
  const auto mousepad = bus_testing::findProgram("mousepad");
  if (!mousepad) GTEST_SKIP() << "mousepad is not installed";
  const auto folder = std::filesystem::temp_directory_path() / ("hovra-mousepad-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  const auto file = folder / "hebrew.txt";
  const std::string paragraphs[] = {"שורה ראשונה של הקובץ", "הפסקה השנייה בקובץ", "שורה שלישית"};
  std::ofstream(file) << paragraphs[0] << "\n" << paragraphs[1] << "\n" << paragraphs[2] << "\n";

  auto environment = desktop->bus->environment();
  environment["HOME"] = folder.string();
  environment["XDG_CONFIG_HOME"] = (folder / "config").string();
  environment["XDG_DATA_HOME"] = (folder / "data").string();
  environment["XDG_CACHE_HOME"] = (folder / "cache").string();
  environment["GTK_THEME"] = "Adwaita";
  ChildProcess editor({*mousepad, file.string()}, environment);
  ASSERT_TRUE(editor.started());

  // Its window, and the text view inside it, found through the interface.
  LinuxAccessibility& ax = *desktop->accessibility;
  std::optional<QRect> window;
  const auto windowDeadline = std::chrono::steady_clock::now() + 20s;
  while (!window && std::chrono::steady_clock::now() < windowDeadline) {
    for (const auto& w : ax.onScreenWindows()) {
      if (w.ownerPID == editor.pid() && w.bounds) {
        window = QRect(int(w.bounds->x), int(w.bounds->y), int(w.bounds->width), int(w.bounds->height));
      }
    }
    std::this_thread::sleep_for(100ms);
  }
  ASSERT_TRUE(window) << "mousepad showed no window";

  // Where the second paragraph's fourth character is, asked on the worker.
  const auto locate = [&]() -> std::optional<QPoint> {
    std::promise<std::optional<QPoint>> found;
    ax.worker().post([&] {
      const QPoint middle = window->center();
      auto element = ax.elementAtPoint({double(middle.x()), double(middle.y())}, std::nullopt);
      std::optional<QPoint> point;
      if (element && *element) {
        const auto text = ax.text(*element);
        if (text && text->find(paragraphs[1]) != std::string::npos) {
          const std::size_t before = unicode::toUtf16(text->substr(0, text->find(paragraphs[1]))).size();
          const auto bounds = ax.characterExtents(*element, std::int64_t(before) + 3);
          if (const Rect* rect = bounds ? &*bounds : nullptr) {
            point = QRectF(rect->x, rect->y, rect->width, rect->height).center().toPoint();
          }
        }
      }
      found.set_value(point);
    });
    return found.get_future().get();
  };
  std::optional<QPoint> point;
  // On a loaded machine the accessibility bus may not answer the first
  // connection; the backend tries again after 30 s, so wait out two tries.
  const auto textDeadline = std::chrono::steady_clock::now() + 75s;
  while (!(point = locate()) && std::chrono::steady_clock::now() < textDeadline) {
    std::this_thread::sleep_for(100ms);
  }
  ASSERT_TRUE(point) << "mousepad's text did not show up on the accessibility bus";

  const auto reading = readAt(*point);
  ASSERT_TRUE(reading.hit);
  EXPECT_EQ(reading.hit->text, paragraphs[1]);
  EXPECT_EQ(reading.hit->role, "multi-line text");
  EXPECT_EQ(reading.hit->processID, editor.pid());
  std::filesystem::remove_all(folder);
}

// No accessibility bus (or, in a Wayland session, no X window under the
// point): one error line, and reads that find nothing and leave the picture
// to be read.
TEST(AccessibilityReaderNoBusTest, AProcessWithoutABusLogsOneLineAndReadsNothing) {
  const auto xvfb = xvfb_testing::findXvfb();
  if (!xvfb) GTEST_SKIP() << "Xvfb is not installed";
  xvfb_testing::XvfbServer server(*xvfb, 320, 240, 24);
  ASSERT_TRUE(server.running()) << server.error();
  xvfb_testing::XClient client(server.display());
  ASSERT_TRUE(client.connected());
  client.window(0, 0, 160, 240, 0x336699, 4242);

  const struct {
    const char* what;
    const char* wayland;
    const char* x;
    const char* logged;
  } cases[] = {
      {"no bus", nullptr, "50", "accessibility bus cannot be reached"},
      {"Wayland, no X window at the point", "wayland-0", "250", "Wayland session"},
  };
  for (const auto& c : cases) {
    std::map<std::string, std::optional<std::string>> environment = {
        {"DISPLAY", server.display()},
        {"QT_QPA_PLATFORM", "xcb"},
        {"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/hovra-test-bus"},
        {"AT_SPI_BUS_ADDRESS", std::nullopt},
        {"WAYLAND_DISPLAY", c.wayland ? std::optional<std::string>(c.wayland) : std::nullopt},
        {"XDG_SESSION_TYPE", std::nullopt},
    };
    ChildProcess probe({HOVRA_AXPROBE, c.x, "50", "2"}, environment, ChildProcess::Errors::intoOutput);
    int readings = 0;
    int logged = 0;
    for (auto line = probe.readLine(20s); line; line = probe.readLine(20s)) {
      if (*line == "hit none picture fallback") ++readings;
      if (line->find("[com.tavrinlabs.hovra:accessibility] error:") != std::string::npos) {
        ++logged;
        EXPECT_NE(line->find(c.logged), std::string::npos) << *line;
        EXPECT_NE(line->find("pictures still can"), std::string::npos) << *line;
      }
    }
    EXPECT_EQ(probe.wait(20s), 0) << c.what;
    EXPECT_EQ(readings, 2) << c.what;
    EXPECT_EQ(logged, 1) << c.what;
  }
}

}  // namespace
