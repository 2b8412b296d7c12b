// A browser as most users start it: Chromium without its accessibility
// flag, which shows only its window on the accessibility bus until someone
// asks for more. The first look-up in such a fresh browser reads the
// paragraph under the point (or nothing), never the window's title; the
// next ones read their paragraphs too. Skipped when Chromium is not
// installed.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include "app/lookup/AccessibilityReader.h"
#include "app/tests/AccessibilityDesktop.h"

using namespace std::chrono_literals;
using bus_testing::ChildProcess;
using platform::Rect;

namespace {

using ax_testing::Desktop;
using ax_testing::screenHeight;

const std::string kTitle = "עדכון לצוות";
const std::string kFirst = "הפגישה נקבעה לשעה 10:30 בחדר 42";
const std::string kSecond = "נא להביא את המחשב לפגישה ותודה רבה";

// The page: a pale yellow background, so that its place on screen can be
// found, and two paragraphs at fixed places within it.
std::string page() {
  return "<!DOCTYPE html><html lang=\"he\" dir=\"rtl\"><head><meta charset=\"utf-8\"><title>" + kTitle +
         "</title><style>html,body{margin:0;background:#ffffc0;height:100%}"
         "p{position:absolute;right:40px;margin:0;font:28px 'DejaVu Sans';line-height:40px;color:#000}"
         "#a{top:60px}#b{top:200px}</style></head><body><p id=\"a\">" +
         kFirst + "</p><p id=\"b\">" + kSecond + "</p></body></html>";
}

class ChromiumDesktopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Desktop& d = Desktop::shared();
    if (!d.missing.empty()) GTEST_SKIP() << d.missing;
    ASSERT_TRUE(d.problem.empty()) << d.problem;
    desktop = &d;
    folder = std::filesystem::temp_directory_path() / ("hovra-chromium-" + std::to_string(::getpid()));
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
  }
  void TearDown() override { std::filesystem::remove_all(folder); }

  AccessibilityReader::Reading readAt(QPoint topLeft) {
    std::optional<AccessibilityReader::Reading> reading;
    desktop->reader->read({double(topLeft.x()), double(screenHeight - topLeft.y())}, std::nullopt, true,
                          [&](AccessibilityReader::Reading r) { reading = r; });
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (!reading && std::chrono::steady_clock::now() < deadline) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    EXPECT_TRUE(reading) << "no reading came back";
    return reading.value_or(AccessibilityReader::Reading{});
  }

  // The top-left corner of the page on screen: the first pixel of its
  // background, scanning down the middle column; none until it is drawn.
  std::optional<QPoint> pageCorner() {
    const QImage screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
    for (int y = 0; y < screen.height(); ++y) {
      for (int x = 0; x < screen.width(); x += 4) {
        if (screen.pixel(x, y) != qRgb(0xff, 0xff, 0xc0)) continue;
        int left = x;
        while (left > 0 && screen.pixel(left - 1, y) == qRgb(0xff, 0xff, 0xc0)) --left;
        int right = x;
        while (right + 1 < screen.width() && screen.pixel(right + 1, y) == qRgb(0xff, 0xff, 0xc0)) ++right;
        // The page is wide; a few yellow pixels elsewhere are not it.
        if (right - left > 300) return QPoint(left, y);
      }
    }
    return std::nullopt;
  }

  // Whether the page's text is drawn: dark pixels in the first paragraph's row.
  bool textDrawn(QPoint corner, int right) {
    const QImage screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
    for (int x = corner.x(); x < right && x < screen.width(); ++x) {
      if (qGray(screen.pixel(x, corner.y() + 80)) < 100) return true;
    }
    return false;
  }

  Desktop* desktop = nullptr;
  std::filesystem::path folder;
};

TEST_F(ChromiumDesktopTest, TheFirstLookUpInAFreshBrowserReadsTheParagraphNeverTheTitle) {
  std::optional<std::string> chromium = bus_testing::findProgram("chromium");
  if (!chromium) chromium = bus_testing::findProgram("chromium-browser");
  if (!chromium) GTEST_SKIP() << "chromium is not installed";
  const auto file = folder / "page.html";
  std::ofstream(file) << page();
  auto environment = desktop->bus->environmentWithHome(folder);
  // Without --force-renderer-accessibility, as most users start it.
  ChildProcess browser({*chromium, "--no-sandbox", "--no-first-run", "--no-default-browser-check",
                        "--test-type", "--disable-gpu", "--disable-extensions", "--disable-features=Translate",
                        "--password-store=basic",
                        "--user-data-dir=" + (folder / "profile").string(), "--window-position=0,0",
                        "--window-size=900,600", "--app=file://" + file.string()},
                       environment);
  ASSERT_TRUE(browser.started());

  std::optional<QPoint> corner;
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while (std::chrono::steady_clock::now() < deadline) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    corner = pageCorner();
    if (corner && textDrawn(*corner, corner->x() + 880)) break;
    corner.reset();
    std::this_thread::sleep_for(200ms);
  }
  ASSERT_TRUE(corner) << "the browser showed no page";
  // Let the window settle.
  std::this_thread::sleep_for(1s);
  const QImage screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
  int right = corner->x();
  while (right + 1 < screen.width() && screen.pixel(right + 1, corner->y()) == qRgb(0xff, 0xff, 0xc0)) ++right;
  std::filesystem::create_directories(HOVRA_RENDERS_DIR);
  EXPECT_TRUE(screen.save(QString::fromStdString((std::filesystem::path(HOVRA_RENDERS_DIR) / "chromium-fresh.png").string())));

  // Right-aligned paragraphs, 40 points in from the page's right edge; the
  // middle of each one's line of text.
  const QPoint first(right - 120, corner->y() + 60 + 20);
  const QPoint second(right - 120, corner->y() + 200 + 20);
  const auto reading = readAt(first);
  ASSERT_TRUE(reading.hit) << "the first look-up read nothing";
  EXPECT_EQ(reading.hit->text, kFirst);
  EXPECT_EQ(reading.hit->text.find(kTitle), std::string::npos) << "the window's title was read";

  const auto next = readAt(second);
  ASSERT_TRUE(next.hit);
  EXPECT_EQ(next.hit->text, kSecond);
}

}  // namespace
