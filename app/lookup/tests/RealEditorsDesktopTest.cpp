// Reading text editors as users run them: mousepad (GTK 3) with two Hebrew
// files in tabs, FeatherPad (Qt 5) and a Qt 6 plain text view of our own,
// each with a Hebrew document of several paragraphs, on a private X server
// and accessibility bus. At points on words of several paragraphs (the first
// and last word of a line, a time, a number, a Latin word) the reading is the
// paragraph under the point, never the other tab's text nor the whole
// document, and its frame holds the point. mousepad and the Qt 6 view also
// read the same paragraphs at the top of a 5000-line document, which the
// reader asks for only in windows around the point. FeatherPad and the Qt 6
// view also read paragraphs far down a document of thirty one-line
// paragraphs, whose places the reader stacks up from the first one, and,
// with a view font that has no Hebrew (so the Hebrew is drawn by a fallback
// face at a pitch of its own), every line shown of a forty-paragraph
// document, unscrolled and scrolled to the middle and the end. FeatherPad
// reads every line shown of the long document, whose lines are drawn by
// faces of different heights, and the Qt 6 view every line shown when
// scrolled a thousand paragraphs down. A program that is not installed skips
// its test.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/lookup/AccessibilityReader.h"
#include "app/tests/AccessibilityDesktop.h"
#include "unicode/Text.h"

using namespace std::chrono_literals;
using bus_testing::ChildProcess;
using platform::Rect;

namespace {

using ax_testing::Desktop;
using ax_testing::screenHeight;

// Four paragraphs of one line each.
const std::vector<std::string> kParagraphs = {
    "בוקר טוב לכל החברים בצוות",
    "הפגישה נקבעה לשעה 10:30 בחדר 42",
    "נא להביא את המחשב Hovra לפגישה",
    "תודה רבה ונתראה בקרוב",
};
const std::string kHiddenTab = "שורה ראשונה של הקובץ בלשונית הנסתרת\nושורה שנייה בה\n";

std::string document() {
  std::string text;
  for (const std::string& p : kParagraphs) text += p + "\n";
  return text;
}

// Thirty one-line paragraphs, each told apart by its number: the paragraphs
// are placed by stacking from the first, so an error in a line's height
// grows line by line down the document.
std::vector<std::string> manyParagraphs() {
  std::vector<std::string> paragraphs;
  for (int i = 0; i < 30; ++i) paragraphs.push_back(kParagraphs[i % kParagraphs.size()] + " " + std::to_string(i));
  return paragraphs;
}
std::string documentOf(const std::vector<std::string>& paragraphs) {
  std::string text;
  for (const std::string& p : paragraphs) text += p + "\n";
  return text;
}
// The UTF-16 offset where each paragraph starts.
std::vector<std::int64_t> startsOf(const std::vector<std::string>& paragraphs) {
  std::vector<std::int64_t> starts;
  std::int64_t at = 0;
  for (const std::string& p : paragraphs) {
    starts.push_back(at);
    at += std::int64_t(unicode::toUtf16(p).size()) + 1;
  }
  return starts;
}
// One past the last character of paragraph i (UTF-16 offset).
std::int64_t endOf(const std::vector<std::string>& paragraphs, const std::vector<std::int64_t>& starts, std::size_t i) {
  return starts[i] + std::int64_t(unicode::toUtf16(paragraphs[i]).size());
}

// Forty one-line paragraphs, each told apart by its number.
std::vector<std::string> fortyParagraphs() {
  std::vector<std::string> paragraphs;
  for (int i = 0; i < 40; ++i) paragraphs.push_back(kParagraphs[i % kParagraphs.size()] + " " + std::to_string(i));
  return paragraphs;
}

// Where a view is scrolled to: the first line it is asked to show, and how
// FeatherPad is asked (the line its cursor goes to, counted from 1; "+"
// for the end).
struct Scrolled {
  const char* what;
  int top;
  const char* cursor;
};
const std::vector<Scrolled> kScrolled = {{"unscrolled", 0, "+1"}, {"scrolled to the middle", 14, "+34"},
                                         {"scrolled to the end", 40, "+"}};

// Far down the document: these paragraphs, where the view shows them, and
// the last one it shows whole.
const std::vector<std::size_t> kFarParagraphs = {12, 20, 28};

// A place in the document: a character of a word of a paragraph.
struct Spot {
  const char* what;
  std::size_t paragraph;
  std::string word;
  std::size_t character;  // within the word, in UTF-16 units
};

const std::vector<Spot> kSpots = {
    {"first word of a line", 0, "בוקר", 1},  {"last word of a line", 0, "בצוות", 2},
    {"a time", 1, "10:30", 2},               {"a number", 1, "42", 0},
    {"a Latin word", 2, "Hovra", 2},         {"first word of the last line", 3, "תודה", 1},
    {"last word of the last line", 3, "בקרוב", 2},
};

// The UTF-16 offset of a spot's character in the document.
std::int64_t offsetOf(const Spot& spot) {
  std::u16string before;
  for (std::size_t i = 0; i < spot.paragraph; ++i) before += unicode::toUtf16(kParagraphs[i]) + u"\n";
  const std::u16string paragraph = unicode::toUtf16(kParagraphs[spot.paragraph]);
  return std::int64_t(before.size() + paragraph.find(unicode::toUtf16(spot.word)) + spot.character);
}

std::filesystem::path rendersFolder() {
  std::filesystem::create_directories(HOVRA_RENDERS_DIR);
  return HOVRA_RENDERS_DIR;
}

// What our Qt 6 test view says of itself before "ready": where it draws
// characters ("at offset x y") and which paragraph it shows first in which
// area ("shown first x y w h").
struct ViewReport {
  std::map<std::int64_t, QPoint> glyphs;
  QRect area;
  int first = -1;
};

ViewReport readViewReport(ChildProcess& view, std::chrono::seconds wait) {
  ViewReport report;
  for (auto line = view.readLine(wait); line && *line != "ready"; line = view.readLine(wait)) {
    std::istringstream words(*line);
    std::string kind;
    words >> kind;
    if (kind == "shown") {
      int x = 0, y = 0, w = 0, h = 0;
      words >> report.first >> x >> y >> w >> h;
      report.area = QRect(x, y, w, h);
    }
    std::int64_t at = 0;
    int x = 0;
    int y = 0;
    if (kind == "at" && words >> at >> x >> y) report.glyphs[at] = QPoint(x, y);
  }
  return report;
}

class RealEditorsDesktopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Desktop& d = Desktop::shared();
    if (!d.missing.empty()) GTEST_SKIP() << d.missing;
    ASSERT_TRUE(d.problem.empty()) << d.problem;
    desktop = &d;
    folder = std::filesystem::temp_directory_path() / ("hovra-editors-" + std::to_string(::getpid()));
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
  }
  void TearDown() override { std::filesystem::remove_all(folder); }

  std::filesystem::path write(const std::string& name, const std::string& text) {
    const auto path = folder / name;
    std::ofstream(path) << text;
    return path;
  }

  // A home of its own for the editor, so that no earlier session or setting
  // of the machine changes what it shows.
  std::map<std::string, std::optional<std::string>> environment() {
    auto environment = desktop->bus->environmentWithHome(folder);
    environment["QT_ACCESSIBILITY"] = "1";
    return environment;
  }

  // The process's window on screen (top-left points), waiting for it.
  std::optional<Rect> windowOf(pid_t pid) {
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < deadline) {
      for (const auto& w : desktop->accessibility->onScreenWindows()) {
        if (w.ownerPID == pid && w.bounds && w.bounds->width > 100) return *w.bounds;
      }
      std::this_thread::sleep_for(100ms);
    }
    return std::nullopt;
  }

  // Runs on the accessibility worker, where the backend's requests go.
  template <class T>
  T onWorker(std::function<T()> work) {
    std::promise<T> result;
    desktop->accessibility->worker().post([&] { result.set_value(work()); });
    return result.get_future().get();
  }

  // The text element at a point whose value holds `text`, waiting until the
  // application shows it on the bus (a bus that did not answer the first
  // connection is tried again after 30 s).
  platform::AXElement textElementAt(platform::Point topLeft, const std::string& text) {
    auto& ax = *desktop->accessibility;
    const auto deadline = std::chrono::steady_clock::now() + 75s;
    while (std::chrono::steady_clock::now() < deadline) {
      auto element = onWorker<platform::AXElement>([&]() -> platform::AXElement {
        auto found = ax.elementAtPoint(topLeft, std::nullopt);
        // Qt's text views hold their text one up from the viewport the hit
        // test ends in.
        for (platform::AXElement at = found ? *found : nullptr; at; at = ax.parentOf(at)) {
          const auto value = ax.text(at);
          if (value && value->find(text) != std::string::npos) return at;
          if (at != *found) break;
        }
        return nullptr;
      });
      if (element) return element;
      std::this_thread::sleep_for(200ms);
    }
    return nullptr;
  }

  // The rectangle the element's application gives for one character, moved
  // onto its glyph where the toolkit places it beside.
  std::optional<Rect> reportedBox(const platform::AXElement& element, std::int64_t offset) {
    return onWorker<std::optional<Rect>>([&]() -> std::optional<Rect> {
      return desktop->reader->boundsOfRange(platform::TextRange{offset, 1}, element);
    });
  }

  AccessibilityReader::Reading readAt(QPoint topLeft) {
    std::optional<AccessibilityReader::Reading> reading;
    desktop->reader->read({double(topLeft.x()), double(screenHeight - topLeft.y())}, std::nullopt, true,
                          [&](AccessibilityReader::Reading r) { reading = r; });
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (!reading && std::chrono::steady_clock::now() < deadline) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    EXPECT_TRUE(reading) << "no reading came back";
    return reading.value_or(AccessibilityReader::Reading{});
  }

  // The text element of the program with process `pid` that holds
  // `paragraph`, found at the middle of its window (none when either never
  // comes).
  platform::AXElement textInWindowOf(pid_t pid, const std::string& paragraph) {
    const auto window = windowOf(pid);
    if (!window) {
      ADD_FAILURE() << "the program showed no window";
      return {};
    }
    return textElementAt({window->x + window->width / 2, window->y + window->height / 2}, paragraph);
  }

  void saveScreen(const std::string& name) {
    const QPixmap screen = QGuiApplication::primaryScreen()->grabWindow(0);
    EXPECT_TRUE(screen.save(QString::fromStdString((rendersFolder() / (name + ".png")).string())));
  }

  // Reads at a point and checks the paragraph and its frame.
  void expectParagraphAt(QPoint point, const std::string& paragraph) {
    const auto reading = readAt(point);
    ASSERT_TRUE(reading.hit) << "at " << point.x() << "," << point.y();
    EXPECT_EQ(reading.hit->text, paragraph) << "at " << point.x() << "," << point.y();
    ASSERT_TRUE(reading.hit->frame);
    const Rect f = *reading.hit->frame;
    const QRectF frame(f.x, screenHeight - f.y - f.height, f.width, f.height);
    EXPECT_TRUE(frame.adjusted(-1, -1, 1, 1).contains(point))
        << "frame " << AccessibilityReader::rectText(f) << " (bottom-left), point " << point.x() << "," << point.y();
  }

  // Reads at each spot and checks the paragraph and its frame.
  void expectParagraphsAt(const std::map<const Spot*, QPoint>& points) {
    for (const Spot& spot : kSpots) {
      SCOPED_TRACE(spot.what);
      const auto point = points.find(&spot);
      ASSERT_NE(point, points.end());
      expectParagraphAt(point->second, kParagraphs[spot.paragraph]);
    }
  }

  // The element's frame on screen (top-left points).
  std::optional<Rect> frameOf(const platform::AXElement& element) {
    return onWorker<std::optional<Rect>>([&]() -> std::optional<Rect> {
      auto& ax = *desktop->accessibility;
      const auto box = ax.extents(element);
      if (!box || !*box) return std::nullopt;
      return **box;
    });
  }

  // Where the lines of a text view are drawn, from the screen itself: the
  // rows of the view that hold dark pixels, one run of rows per line, as
  // [first, last] in screen pixels.
  std::vector<std::pair<int, int>> linesOnScreen(const Rect& frame) {
    const QImage view = QGuiApplication::primaryScreen()
                            ->grabWindow(0, int(frame.x), int(frame.y), int(frame.width), int(frame.height))
                            .toImage();
    std::vector<std::pair<int, int>> lines;
    int runStart = -1;  // the first row of the line being crossed, if any
    // Leave out the view's edges and the scroll bar's column.
    for (int y = 2; y < view.height() - 2; ++y) {
      // Two dark pixels at least: a blinking caret, one pixel wide, is no
      // letter and would join two lines into one.
      int dark = 0;
      for (int x = 4; x < view.width() - 24 && dark < 2; ++x) dark += qGray(view.pixel(x, y)) < 180 ? 1 : 0;
      const bool ink = dark >= 2;
      if (ink && runStart < 0) runStart = y;
      if (!ink && runStart >= 0) {
        lines.emplace_back(int(frame.y) + runStart, int(frame.y) + y - 1);
        runStart = -1;
      }
    }
    return lines;
  }

  // A fontconfig of its own for a program: the view's typeface without
  // Hebrew (DejaVu Sans Mono) as every generic family, and the Hebrew in a
  // face of other proportions (Noto Sans Hebrew), which the toolkit falls
  // back to. Empty when that face is not installed.
  std::optional<std::filesystem::path> fontsWithoutHebrewInTheViewFont() {
    const std::filesystem::path hebrew = "/usr/share/fonts/truetype/noto/NotoSansHebrew-Regular.ttf";
    if (!std::filesystem::exists(hebrew)) return std::nullopt;
    const auto fonts = folder / "fonts";
    std::filesystem::create_directories(fonts);
    std::filesystem::copy_file(std::filesystem::path(HOVRA_TEST_FONTS_FALLBACK) / "DejaVuSansMono.ttf",
                               fonts / "DejaVuSansMono.ttf", std::filesystem::copy_options::overwrite_existing);
    std::filesystem::copy_file(hebrew, fonts / "NotoSansHebrew-Regular.ttf",
                               std::filesystem::copy_options::overwrite_existing);
    std::string aliases;
    for (const char* family : {"sans-serif", "serif", "monospace", "Monospace", "Sans"}) {
      aliases += std::string("<alias binding=\"same\"><family>") + family +
                 "</family><prefer><family>DejaVu Sans Mono</family></prefer></alias>\n";
    }
    const auto config = folder / "fonts.conf";
    std::ofstream(config) << "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"urn:fontconfig:fonts.dtd\">\n"
                          << "<fontconfig>\n<dir>" << fonts.string() << "</dir>\n<cachedir>"
                          << (folder / "font-cache").string() << "</cachedir>\n"
                          << aliases << "</fontconfig>\n";
    return config;
  }

  // The value of the vertical scroll bar of a text view (0 when it shows
  // none), as its application reports it.
  std::int64_t scrollValueOf(const platform::AXElement& view) {
    return onWorker<std::int64_t>([&]() -> std::int64_t {
      auto& ax = *desktop->accessibility;
      std::vector<platform::AXElement> queue{view};
      for (std::size_t i = 0; i < queue.size() && i < 40; ++i) {
        const auto role = ax.role(queue[i]);
        const auto box = ax.extents(queue[i]);
        const auto states = ax.states(queue[i]);
        const bool onScreen = !states || !states->reported || states->onScreen();
        if (role == platform::Role::scrollBar && box && *box && (*box)->height > (*box)->width && onScreen) {
          const auto number = ax.currentValue(queue[i]);
          return number ? std::int64_t(std::llround(*number)) : 0;
        }
        if (const auto children = ax.children(queue[i])) {
          queue.insert(queue.end(), children->begin(), children->end());
        }
      }
      return 0;
    });
  }

  // Waits until a text view has settled: the lines it draws and its scroll
  // bar unchanged over two looks a moment apart. An editor told to go
  // to a line scrolls there after its text is already on the bus, and on a
  // loaded machine it may paint well after that.
  void waitUntilSettled(const platform::AXElement& view) {
    const auto frame = frameOf(view);
    if (!frame) return;
    // The lines drawn, not the whole picture: the caret blinks.
    const auto look = [&] { return std::make_pair(linesOnScreen(*frame), scrollValueOf(view)); };
    auto before = look();
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    int still = 0;
    while (still < 2 && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(400ms);
      auto now = look();
      still = now == before ? still + 1 : 0;
      before = std::move(now);
    }
  }

  Desktop* desktop = nullptr;
  std::filesystem::path folder;
};

TEST_F(RealEditorsDesktopTest, MousepadWithTwoTabsReadsTheShownTabAtThePoint) {
  const auto mousepad = bus_testing::findProgram("mousepad");
  if (!mousepad) GTEST_SKIP() << "mousepad is not installed";
  const auto hidden = write("hidden.txt", kHiddenTab);
  const auto shown = write("shown.txt", document());
  // The file named last is the tab shown; the other one's page stays behind it.
  ChildProcess editor({*mousepad, hidden.string(), shown.string()}, environment());
  ASSERT_TRUE(editor.started());
  const auto text = textInWindowOf(editor.pid(), kParagraphs[1]);
  ASSERT_TRUE(text) << "mousepad's shown tab did not come up on the accessibility bus";
  saveScreen("mousepad-two-tabs");

  std::map<const Spot*, QPoint> points;
  for (const Spot& spot : kSpots) {
    const auto box = reportedBox(text, offsetOf(spot));
    ASSERT_TRUE(box) << spot.what;
    points[&spot] = QPointF(box->x + box->width / 2, box->y + box->height / 2).toPoint();
  }
  expectParagraphsAt(points);
}

// The four paragraphs at the top of a document of 5000 lines; the lines below
// them hold a character outside the BMP each, so that every offset past them
// differs between UTF-16 units and scalars.
std::string fillerLine(int i) { return "שורה " + std::to_string(i) + " של המסמך הארוך \U0001F642 ועוד מילים"; }
std::string longDocument() {
  std::string text = document();
  for (int i = int(kParagraphs.size()); i < 5000; ++i) text += fillerLine(i) + "\n";
  return text;
}

TEST_F(RealEditorsDesktopTest, MousepadReadsTheParagraphAtThePointOfALongDocument) {
  const auto mousepad = bus_testing::findProgram("mousepad");
  if (!mousepad) GTEST_SKIP() << "mousepad is not installed";
  const std::string text = longDocument();
  const auto file = write("long.txt", text);
  ChildProcess editor({*mousepad, file.string()}, environment());
  ASSERT_TRUE(editor.started());
  const auto element = textInWindowOf(editor.pid(), kParagraphs[1]);
  ASSERT_TRUE(element) << "mousepad's text did not come up on the accessibility bus";
  saveScreen("mousepad-long-document");

  std::map<const Spot*, QPoint> points;
  for (const Spot& spot : kSpots) {
    // No character outside the BMP comes before these: both counts agree.
    const auto box = reportedBox(element, offsetOf(spot));
    ASSERT_TRUE(box) << spot.what;
    points[&spot] = QPointF(box->x + box->width / 2, box->y + box->height / 2).toPoint();
  }
  expectParagraphsAt(points);

  // A line below several characters outside the BMP: GTK counts scalars.
  const int line = 12;
  const std::u16string units = unicode::toUtf16(text);
  const auto lineAt = units.find(unicode::toUtf16(fillerLine(line)));
  ASSERT_NE(lineAt, std::u16string::npos);
  const auto scalarOffset = std::int64_t(unicode::scalarIndex(units, lineAt + 2));
  const auto box = reportedBox(element, scalarOffset);
  ASSERT_TRUE(box);
  const QPoint point = QPointF(box->x + box->width / 2, box->y + box->height / 2).toPoint();
  const auto reading = readAt(point);
  ASSERT_TRUE(reading.hit) << "at " << point.x() << "," << point.y();
  EXPECT_EQ(reading.hit->text, fillerLine(line));
  ASSERT_TRUE(reading.hit->frame);
  const Rect f = *reading.hit->frame;
  EXPECT_TRUE(QRectF(f.x, screenHeight - f.y - f.height, f.width, f.height).adjusted(-1, -1, 1, 1).contains(point))
      << AccessibilityReader::rectText(f);
}

TEST_F(RealEditorsDesktopTest, FeatherPadReadsTheParagraphAtThePoint) {
  const auto featherpad = bus_testing::findProgram("featherpad");
  if (!featherpad) GTEST_SKIP() << "featherpad is not installed";
  const auto file = write("document.txt", document());
  ChildProcess editor({*featherpad, "--standalone", file.string()}, environment());
  ASSERT_TRUE(editor.started());
  const auto text = textInWindowOf(editor.pid(), kParagraphs[1]);
  ASSERT_TRUE(text) << "FeatherPad's text did not come up on the accessibility bus";
  // Let the window settle before its picture is taken and measured.
  std::this_thread::sleep_for(500ms);
  saveScreen("featherpad");

  // Qt's rectangles are wrong in height for every paragraph but the first,
  // so where each line is drawn comes from the screen itself.
  const auto frame = frameOf(text);
  ASSERT_TRUE(frame);
  const auto lines = linesOnScreen(*frame);
  ASSERT_EQ(lines.size(), kParagraphs.size()) << "lines of text found on the screen";

  std::map<const Spot*, QPoint> points;
  for (const Spot& spot : kSpots) {
    // Across the line Qt's rectangles are right (give or take a letter).
    const auto box = reportedBox(text, offsetOf(spot));
    ASSERT_TRUE(box) << spot.what;
    const auto& [top, bottom] = lines[spot.paragraph];
    points[&spot] = QPoint(int(box->x + box->width / 2), (top + bottom) / 2);
  }
  expectParagraphsAt(points);
}

TEST_F(RealEditorsDesktopTest, FeatherPadReadsParagraphsFarDownADocumentOfOneLineParagraphs) {
  const auto featherpad = bus_testing::findProgram("featherpad");
  if (!featherpad) GTEST_SKIP() << "featherpad is not installed";
  const auto paragraphs = manyParagraphs();
  const auto starts = startsOf(paragraphs);
  const auto file = write("many.txt", documentOf(paragraphs));
  ChildProcess editor({*featherpad, "--standalone", file.string()}, environment());
  ASSERT_TRUE(editor.started());
  const auto text = textInWindowOf(editor.pid(), paragraphs[1]);
  ASSERT_TRUE(text) << "FeatherPad's text did not come up on the accessibility bus";
  std::this_thread::sleep_for(500ms);
  saveScreen("featherpad-many-paragraphs");

  const auto frame = frameOf(text);
  ASSERT_TRUE(frame);
  const auto lines = linesOnScreen(*frame);
  // The lowest line may be cut off by the view's edge: it is left out.
  ASSERT_GE(lines.size(), 9u) << "lines of text found on the screen";
  const std::size_t whole = lines.size() - 1;
  std::vector<std::size_t> checked;
  for (const std::size_t i : kFarParagraphs) {
    if (i < whole - 1) checked.push_back(i);
  }
  checked.push_back(whole - 1);
  for (const std::size_t i : checked) {
    SCOPED_TRACE("paragraph " + std::to_string(i));
    const auto box = reportedBox(text, starts[i] + 3);
    ASSERT_TRUE(box);
    const auto& [top, bottom] = lines[i];
    expectParagraphAt(QPoint(int(box->x + box->width / 2), (top + bottom) / 2), paragraphs[i]);
  }
}

TEST_F(RealEditorsDesktopTest, FeatherPadReadsEveryLineShownOfALongDocumentWithLinesOfOtherFaces) {
  // The four paragraphs hold Hebrew, digits and a Latin word, the lines below
  // them an emoji each: lines drawn by different faces are drawn at heights
  // of their own, so no even pitch places them.
  const auto featherpad = bus_testing::findProgram("featherpad");
  if (!featherpad) GTEST_SKIP() << "featherpad is not installed";
  const std::string document = longDocument();
  const auto file = write("long.txt", document);
  ChildProcess editor({*featherpad, "--standalone", file.string()}, environment());
  ASSERT_TRUE(editor.started());
  const auto text = textInWindowOf(editor.pid(), kParagraphs[1]);
  ASSERT_TRUE(text) << "FeatherPad's text did not come up on the accessibility bus";
  waitUntilSettled(text);
  saveScreen("featherpad-long-document");
  const auto frame = frameOf(text);
  ASSERT_TRUE(frame);
  const auto lines = linesOnScreen(*frame);
  ASSERT_GE(lines.size(), 8u) << "lines of text found on the screen";
  const std::u16string units = unicode::toUtf16(document);
  int read = 0;
  // The lowest run may be a line cut off by the view's edge: left out.
  for (std::size_t j = 0; j + 1 < lines.size(); ++j) {
    const std::string paragraph = j < kParagraphs.size() ? kParagraphs[j] : fillerLine(int(j));
    SCOPED_TRACE("line " + std::to_string(j));
    const auto start = std::int64_t(units.find(unicode::toUtf16(paragraph)));
    const auto end = start + std::int64_t(unicode::toUtf16(paragraph).size());
    const auto& [top, bottom] = lines[j];
    for (const std::int64_t at : {start + 1, end - 2}) {
      const auto box = reportedBox(text, at);
      ASSERT_TRUE(box);
      const QPoint point(int(box->x + box->width / 2), (top + bottom) / 2);
      if (j < kParagraphs.size()) {
        expectParagraphAt(point, paragraph);
        continue;
      }
      // Further down, a line reads itself or, where nothing is sure,
      // nothing: never a neighbour.
      const auto reading = readAt(point);
      if (!reading.hit) continue;
      EXPECT_EQ(reading.hit->text, paragraph) << "at " << point.x() << "," << point.y();
      ++read;
    }
  }
  EXPECT_GT(read, 0) << "no line below the four paragraphs was read";
}

TEST_F(RealEditorsDesktopTest, AQt6PlainTextViewReadsTheParagraphAtThePoint) {
  // The short document, and the same paragraphs at the top of a long one,
  // which is read in windows.
  for (const bool isLong : {false, true}) {
    SCOPED_TRACE(isLong ? "5000 lines" : "four paragraphs");
    const std::string text = isLong ? longDocument() : document();
    const auto file = write("document.txt", text);
    ChildProcess view({HOVRA_AXPLAIN, file.string()}, environment());
    ASSERT_TRUE(view.started());
    // Where the view draws each character, as it tells.
    std::map<std::int64_t, QPoint> glyphs;
    for (auto line = view.readLine(30s); line && *line != "ready"; line = view.readLine(30s)) {
      std::istringstream words(*line);
      std::string kind;
      std::int64_t at = 0;
      int x = 0;
      int y = 0;
      if (words >> kind >> at >> x >> y && kind == "at") glyphs[at] = QPoint(x, y);
    }
    ASSERT_FALSE(glyphs.empty()) << "the plain text view did not come up";
    const auto element = textElementAt(
        {double(glyphs.begin()->second.x()), double(glyphs.begin()->second.y())}, kParagraphs[1]);
    ASSERT_TRUE(element) << "the plain text view did not come up on the accessibility bus";
    saveScreen(isLong ? "qt6-plain-text-view-long" : "qt6-plain-text-view");

    std::map<const Spot*, QPoint> points;
    for (const Spot& spot : kSpots) {
      ASSERT_TRUE(glyphs.contains(offsetOf(spot))) << spot.what;
      points[&spot] = glyphs[offsetOf(spot)];
    }
    expectParagraphsAt(points);
  }
}

TEST_F(RealEditorsDesktopTest, AQt6PlainTextViewReadsParagraphsFarDownADocumentOfOneLineParagraphs) {
  const auto paragraphs = manyParagraphs();
  const auto starts = startsOf(paragraphs);
  const auto file = write("many.txt", documentOf(paragraphs));
  ChildProcess view({HOVRA_AXPLAIN, file.string()}, environment());
  ASSERT_TRUE(view.started());
  std::map<std::int64_t, QPoint> glyphs;
  for (auto line = view.readLine(30s); line && *line != "ready"; line = view.readLine(30s)) {
    std::istringstream words(*line);
    std::string kind;
    std::int64_t at = 0;
    int x = 0;
    int y = 0;
    if (words >> kind >> at >> x >> y && kind == "at") glyphs[at] = QPoint(x, y);
  }
  ASSERT_FALSE(glyphs.empty()) << "the plain text view did not come up";
  const auto element =
      textElementAt({double(glyphs.begin()->second.x()), double(glyphs.begin()->second.y())}, paragraphs[1]);
  ASSERT_TRUE(element) << "the plain text view did not come up on the accessibility bus";
  waitUntilSettled(element);
  saveScreen("qt6-plain-text-view-many-paragraphs");

  // The paragraphs the view shows whole, from where it says it draws them.
  const auto frame = frameOf(element);
  ASSERT_TRUE(frame);
  const int pitch = glyphs[starts[1] + 3].y() - glyphs[starts[0] + 3].y();
  ASSERT_GT(pitch, 0);
  std::size_t whole = 0;
  while (whole < paragraphs.size() && glyphs[starts[whole] + 3].y() + pitch / 2 <= frame->y + frame->height) ++whole;
  ASSERT_GE(whole, 8u) << "paragraphs shown whole";
  std::vector<std::size_t> checked;
  for (const std::size_t i : kFarParagraphs) {
    if (i < whole - 1) checked.push_back(i);
  }
  checked.push_back(whole - 1);
  for (const std::size_t i : checked) {
    SCOPED_TRACE("paragraph " + std::to_string(i));
    expectParagraphAt(glyphs[starts[i] + 3], paragraphs[i]);
  }
}

TEST_F(RealEditorsDesktopTest, AQt6PlainTextViewWithoutHebrewInItsFontReadsEveryLineShown) {
  const auto fonts = fontsWithoutHebrewInTheViewFont();
  if (!fonts) GTEST_SKIP() << "Noto Sans Hebrew (fonts-noto-core) is not installed";
  const auto paragraphs = fortyParagraphs();
  const auto starts = startsOf(paragraphs);
  const auto file = write("forty.txt", documentOf(paragraphs));
  for (const Scrolled& scrolled : kScrolled) {
    SCOPED_TRACE(scrolled.what);
    auto env = environment();
    env["FONTCONFIG_FILE"] = fonts->string();
    ChildProcess view({HOVRA_AXPLAIN, file.string(), "--font", "DejaVu Sans Mono", "--top",
                       std::to_string(scrolled.top)},
                      env);
    ASSERT_TRUE(view.started());
    auto [glyphs, area, first] = readViewReport(view, 30s);
    ASSERT_FALSE(glyphs.empty()) << "the plain text view did not come up";
    ASSERT_FALSE(area.isEmpty());
    if (scrolled.top > 0) {
      EXPECT_GT(first, 0) << "the view did not scroll";
    }
    // A point of a line the view shows whole. The pitch from two lines
    // shown (lines scrolled away may be told at one place).
    const auto pitch = std::max(glyphs[starts[1] + 3].y() - glyphs[starts[0] + 3].y(),
                                glyphs[starts[39] + 3].y() - glyphs[starts[38] + 3].y());
    ASSERT_GT(pitch, 0);
    const auto shownWhole = [&](std::size_t i) {
      const QPoint g = glyphs[starts[i] + 3];
      return g.y() - pitch / 2 >= area.top() && g.y() + pitch / 2 <= area.bottom();
    };
    std::size_t firstShown = 0;
    while (firstShown < paragraphs.size() && !shownWhole(firstShown)) ++firstShown;
    ASSERT_LT(firstShown, paragraphs.size());
    const auto element = textElementAt({double(glyphs[starts[firstShown] + 3].x()),
                                        double(glyphs[starts[firstShown] + 3].y())},
                                       paragraphs[1]);
    ASSERT_TRUE(element) << "the plain text view did not come up on the accessibility bus";
    // "ready" comes once the view has scrolled; on a loaded machine the X
    // server may show its lines a good while later.
    waitUntilSettled(element);
    saveScreen(std::string("qt6-plain-text-view-fallback-") + std::to_string(scrolled.top));
    int read = 0;
    for (std::size_t i = firstShown; i < paragraphs.size() && shownWhole(i); ++i) {
      SCOPED_TRACE("paragraph " + std::to_string(i));
      // The first and the last letter of the line, and one in its middle.
      for (const std::int64_t at : {starts[i], starts[i] + 3, endOf(paragraphs, starts, i) - 1}) {
        expectParagraphAt(glyphs[at], paragraphs[i]);
        ++read;
      }
    }
    EXPECT_GE(read, 3 * 12) << "lines shown whole";
  }
}

TEST_F(RealEditorsDesktopTest, AQt6PlainTextViewScrolledAThousandParagraphsDownReadsEveryLineShown) {
  // Far more paragraphs above the view than the reader asks the rectangles
  // of: those are counted, and the lines drawn confirm where they end.
  std::vector<std::string> paragraphs;
  for (int i = 0; i < 1100; ++i) {
    paragraphs.push_back(kParagraphs[std::size_t(i) % kParagraphs.size()] + " " + std::to_string(i));
  }
  const auto starts = startsOf(paragraphs);
  const auto file = write("thousand.txt", documentOf(paragraphs));
  ChildProcess view({HOVRA_AXPLAIN, file.string(), "--top", "1000"}, environment());
  ASSERT_TRUE(view.started());
  auto [glyphs, area, first] = readViewReport(view, 60s);
  ASSERT_FALSE(glyphs.empty()) << "the plain text view did not come up";
  ASSERT_EQ(first, 1000) << "the view did not scroll";
  const int pitch = glyphs[starts[1001] + 3].y() - glyphs[starts[1000] + 3].y();
  ASSERT_GT(pitch, 0);
  const auto element =
      textElementAt({double(glyphs[starts[1000] + 3].x()), double(glyphs[starts[1000] + 3].y())}, paragraphs[1]);
  ASSERT_TRUE(element) << "the plain text view did not come up on the accessibility bus";
  waitUntilSettled(element);
  saveScreen("qt6-plain-text-view-scrolled-1000");
  int read = 0;
  for (std::size_t i = 1000; i < paragraphs.size(); ++i) {
    const QPoint g = glyphs[starts[i] + 3];
    if (g.y() + pitch / 2 > area.bottom()) break;
    SCOPED_TRACE("paragraph " + std::to_string(i));
    for (const std::int64_t at : {starts[i] + 1, endOf(paragraphs, starts, i) - 2}) {
      expectParagraphAt(glyphs[at], paragraphs[i]);
      ++read;
    }
  }
  EXPECT_GE(read, 2 * 10) << "lines shown whole";
}

TEST_F(RealEditorsDesktopTest, FeatherPadWithoutHebrewInItsFontReadsEveryLineShown) {
  const auto featherpad = bus_testing::findProgram("featherpad");
  if (!featherpad) GTEST_SKIP() << "featherpad is not installed";
  const auto fonts = fontsWithoutHebrewInTheViewFont();
  if (!fonts) GTEST_SKIP() << "Noto Sans Hebrew (fonts-noto-core) is not installed";
  const auto paragraphs = fortyParagraphs();
  const auto starts = startsOf(paragraphs);
  const auto file = write("forty.txt", documentOf(paragraphs));
  for (const Scrolled& scrolled : kScrolled) {
    SCOPED_TRACE(scrolled.what);
    auto env = environment();
    env["FONTCONFIG_FILE"] = fonts->string();
    ChildProcess editor({*featherpad, "--standalone", scrolled.cursor, file.string()}, env);
    ASSERT_TRUE(editor.started());
    const auto text = textInWindowOf(editor.pid(), paragraphs[1]);
    ASSERT_TRUE(text) << "FeatherPad's text did not come up on the accessibility bus";
    waitUntilSettled(text);
    saveScreen(std::string("featherpad-fallback-") + (scrolled.top ? std::to_string(scrolled.top) : "0"));
    // The first line shown is the scroll bar's value: one line to a
    // paragraph here. Where each line is drawn comes from the screen.
    const std::int64_t firstShown = scrollValueOf(text);
    if (scrolled.top > 0) {
      EXPECT_GT(firstShown, 0) << "the view did not scroll";
    }
    const auto frame = frameOf(text);
    ASSERT_TRUE(frame);
    const auto lines = linesOnScreen(*frame);
    ASSERT_GE(lines.size(), 8u) << "lines of text found on the screen";
    // The lowest run may be a line cut off by the view's edge: left out.
    for (std::size_t j = 0; j + 1 < lines.size(); ++j) {
      const std::size_t i = std::size_t(firstShown) + j;
      if (i >= paragraphs.size()) break;
      SCOPED_TRACE("paragraph " + std::to_string(i));
      const auto& [top, bottom] = lines[j];
      for (const std::int64_t at : {starts[i] + 1, endOf(paragraphs, starts, i) - 2}) {
        const auto box = reportedBox(text, at);
        ASSERT_TRUE(box);
        expectParagraphAt(QPoint(int(box->x + box->width / 2), (top + bottom) / 2), paragraphs[i]);
      }
    }
  }
}

TEST_F(RealEditorsDesktopTest, FeatherPadRingsAWrappedParagraphWholeWhenItsFontHasNoHebrew) {
  const auto featherpad = bus_testing::findProgram("featherpad");
  if (!featherpad) GTEST_SKIP() << "featherpad is not installed";
  const auto fonts = fontsWithoutHebrewInTheViewFont();
  if (!fonts) GTEST_SKIP() << "Noto Sans Hebrew (fonts-noto-core) is not installed";
  // A paragraph that FeatherPad wraps over several lines, between two short ones.
  std::string wrapped;
  for (int i = 0; i < 12; ++i) wrapped += (i ? " " : "") + kParagraphs[std::size_t(i) % kParagraphs.size()];
  const std::vector<std::string> paragraphs = {kParagraphs[0], wrapped, kParagraphs[3]};
  const auto file = write("wrapped.txt", documentOf(paragraphs));
  auto env = environment();
  env["FONTCONFIG_FILE"] = fonts->string();
  ChildProcess editor({*featherpad, "--standalone", file.string()}, env);
  ASSERT_TRUE(editor.started());
  const auto text = textInWindowOf(editor.pid(), kParagraphs[0]);
  ASSERT_TRUE(text) << "FeatherPad's text did not come up on the accessibility bus";
  std::this_thread::sleep_for(800ms);
  saveScreen("featherpad-wrapped-paragraph");
  const auto frame = frameOf(text);
  ASSERT_TRUE(frame);
  const auto lines = linesOnScreen(*frame);
  ASSERT_GE(lines.size(), 4u) << "the long paragraph is not wrapped";
  const std::size_t last = lines.size() - 2;  // the wrapped paragraph's last line
  for (std::size_t j = 1; j <= last; ++j) {
    SCOPED_TRACE("line " + std::to_string(j) + " of the screen");
    const auto& [top, bottom] = lines[j];
    // Right-aligned lines: a point near the right edge is on letters.
    const QPoint point(int(frame->x + frame->width - 50), (top + bottom) / 2);
    const auto reading = readAt(point);
    ASSERT_TRUE(reading.hit);
    EXPECT_EQ(reading.hit->text, wrapped);
    ASSERT_TRUE(reading.hit->frame);
    // The ring holds every line of the paragraph as drawn.
    const Rect f = *reading.hit->frame;
    const double frameTop = screenHeight - f.y - f.height;
    const double frameBottom = screenHeight - f.y;
    EXPECT_LE(frameTop, lines[1].first) << AccessibilityReader::rectText(f);
    EXPECT_GE(frameBottom, lines[last].second + 1) << AccessibilityReader::rectText(f);
    EXPECT_LT(frameBottom, lines[last + 1].first + 2) << "the ring takes in the next paragraph";
  }
}

}  // namespace
