// The reading models that come with the build, as a person uses them: the
// built executable installs "accurate" from the copy inside its application
// folder, reads a captured screenshot of Hebrew, and reads the window of a
// real editor on a private X server.
//
// What these tests ask of the model is what any working model must do: read
// the sentences of a large, clear capture exactly, in logical order.

#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/selftest/tests/SelfTestHarness.h"
#include "ocr/OCRModelCatalog.h"
#include "ocr/OCRModelStore.h"
#include "platform/linux/tests/x11/AccessibilityBus.h"
#include "platform/linux/tests/x11/PrivateSessionBus.h"
#include "platform/testing/TestFolder.h"

namespace {

using selftest_testing::Outcome;
using selftest_testing::PrivateHome;
using selftest_testing::TestDesktop;
using testing::Contains;
using testing::MatchesRegex;
using Lines = std::vector<std::string>;

const std::filesystem::path kScreens = HOVRA_SCREENS_DIR;

// The lines every capture shows, as typed.
Lines capturedLines() {
  Lines lines;
  std::ifstream in(kScreens / "lines.txt");
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line.front() == '#') continue;
    lines.push_back(line.substr(line.find('\t') + 1));
  }
  return lines;
}

Lines wordsOf(const std::string& text) {
  Lines words;
  std::istringstream in(text);
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

class ShippedModelsExecutable : public ::testing::Test {
 protected:
  std::filesystem::path store() const { return folder.path() / "models"; }

  Outcome downloadAccurate() const {
    return selftest_testing::runWithoutDisplay({"--models-dir", store().string(), "--download-model", "accurate"},
                                               home);
  }

  PrivateHome home;
  platform::testing::TestFolder folder;
};

TEST_F(ShippedModelsExecutable, InstallsAccurateFromItsOwnFolderAndReadsACapturedScreen) {
  const ocr::OCRModel& accurate = ocr::OCRModelCatalog::accurate();
  {
    SCOPED_TRACE("the download, from the copy inside the application folder");
    const Outcome outcome = downloadAccurate();
    selftest_testing::expectEndedCleanly(outcome);
    ASSERT_EQ(outcome.lines.size(), 2u) << testing::PrintToString(outcome.lines);
    EXPECT_EQ(outcome.lines[0],
              "Accurate: " + std::to_string(accurate.totalBytes()) + " bytes to fetch into " + store().string());
    EXPECT_THAT(outcome.lines[1], MatchesRegex("downloaded and checked in [0-9]+\\.[0-9] s; installed: true"));
    for (const ocr::OCRModelFile& file : accurate.files())
      EXPECT_EQ(ocr::OCRModelStore::sha256(store() / file.path), file.sha256) << file.path;
  }

  const Lines expected = capturedLines();
  ASSERT_GE(expected.size(), 2u);
  {
    SCOPED_TRACE("Chromium's large dark capture, read whole");
    const Outcome outcome = selftest_testing::runWithoutDisplay(
        {"--models-dir", store().string(), "--read-picture", (kScreens / "chromium-noto-28px-dark.png").string()},
        home);
    selftest_testing::expectEndedCleanly(outcome);
    ASSERT_FALSE(outcome.lines.empty());
    EXPECT_THAT(outcome.lines.back(), MatchesRegex("model accurate: loaded in [0-9]+ ms, read in [0-9]+ ms"));
    // A Hebrew sentence comes out first word first, and so does one with a
    // time in it.
    EXPECT_THAT(outcome.lines, Contains(expected[0])) << testing::PrintToString(outcome.lines);
    EXPECT_THAT(outcome.lines, Contains(expected[1])) << testing::PrintToString(outcome.lines);
  }
}

TEST_F(ShippedModelsExecutable, ReadsTheWindowOfARealEditor) {
  const auto mousepad = bus_testing::findProgram("mousepad");
  if (!mousepad) GTEST_SKIP() << "mousepad is not installed";
  const TestDesktop desktop(TestDesktop::Kind::xServer);
  if (!desktop.error().empty()) GTEST_SKIP() << desktop.error();
  ASSERT_TRUE(downloadAccurate().lines.back().ends_with("installed: true"));

  // Two long paragraphs that wrap, so that text fills the window wherever
  // the probe looks, drawn in the editor's own typeface at its own size.
  const Lines lines = capturedLines();
  std::string first, second;
  for (std::size_t i = 0; i < lines.size(); ++i) (i % 2 == 0 ? first : second) += lines[i] + " ";
  const auto editorHome = folder.path() / "editor";
  std::filesystem::create_directories(editorHome / "config" / "glib-2.0" / "settings");
  const auto document = editorHome / "notes.txt";
  std::ofstream(document) << first << "\n\n" << second << "\n";
  std::ofstream(editorHome / "config" / "glib-2.0" / "settings" / "keyfile")
      << "[org/xfce/mousepad/preferences/view]\nword-wrap=true\n"
      << "[org/xfce/mousepad/state/window]\nwidth=640\nheight=480\n";
  auto environment = desktop.environment();
  environment["HOME"] = editorHome.string();
  environment["XDG_CONFIG_HOME"] = (editorHome / "config").string();
  environment["XDG_DATA_HOME"] = (editorHome / "data").string();
  environment["XDG_CACHE_HOME"] = (editorHome / "cache").string();
  environment["GSETTINGS_BACKEND"] = "keyfile";
  environment["GTK_THEME"] = "Adwaita";
  environment["NO_AT_BRIDGE"] = "1";
  bus_testing::ChildProcess editor({*mousepad, document.string()}, environment);
  ASSERT_TRUE(editor.started());

  // The window shows a while after the program starts (on a loaded machine
  // its first start can take long), and is drawn a moment after it shows:
  // probe until the window is found, at most two minutes after the start, and
  // then until a reading comes back, at most a minute after the window was
  // first found.
  selftest_testing::Launch launch;
  launch.arguments = {"--models-dir", store().string(), "--probe-picture-window", "mousepad", "--show"};
  Outcome outcome;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  bool windowFound = false;
  for (;;) {
    outcome = selftest_testing::run(launch, home, desktop);
    if (!windowFound && !outcome.lines.empty() && outcome.lines[0].starts_with("window ")) {
      windowFound = true;
      deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    }
    const bool read = std::ranges::any_of(outcome.lines, [](const std::string& l) { return l.starts_with("read "); });
    if (read || outcome.overran || std::chrono::steady_clock::now() > deadline) break;
    // A second instance hands its files to a first one on the same bus and
    // ends: say so rather than wait for a window that never comes.
    ASSERT_FALSE(editor.wait(std::chrono::milliseconds(0)))
        << "mousepad ended before its window was read; the last probe said "
        << testing::PrintToString(outcome.lines);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
  }
  selftest_testing::expectEndedCleanly(outcome);
  ASSERT_FALSE(outcome.lines.empty());
  EXPECT_THAT(outcome.lines[0], MatchesRegex("window [0-9]+x[0-9]+ at [0-9]+,[0-9]+"));

  // Every Hebrew-bearing line shown after a "read" line is text of the
  // window; the words read must be the document's, seven in ten of them exactly.
  const Lines documentWords = wordsOf(first + " " + second);
  std::size_t readWords = 0, knownWords = 0;
  bool shown = false;
  for (const std::string& line : outcome.lines) {
    if (line.starts_with("read ")) {
      EXPECT_THAT(line, MatchesRegex("read [0-9]+ characters, [0-9]+ Hebrew letters, frame .*"));
      shown = true;
      continue;
    }
    if (!shown || line.starts_with("nothing read at ") || line.starts_with("window ") ||
        line.starts_with("app text: "))
      continue;
    for (const std::string& word : wordsOf(line)) {
      ++readWords;
      if (std::ranges::find(documentWords, word) != documentWords.end()) ++knownWords;
    }
  }
  ASSERT_TRUE(shown) << testing::PrintToString(outcome.lines);
  EXPECT_GE(readWords, 10u) << testing::PrintToString(outcome.lines);
  EXPECT_GE(knownWords * 10, readWords * 7) << testing::PrintToString(outcome.lines);
}

}  // namespace
