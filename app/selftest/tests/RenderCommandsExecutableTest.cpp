// The render commands as a person runs them: the built executable, in a
// private home, with no display. The pictures go to build/renders/ for a
// person to look at; the tests check their sizes and a few pixels.

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <QImage>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include "app/selftest/tests/SelfTestHarness.h"
#include "app/ui/tests/KitTestSupport.h"
#include "platform/testing/LoopbackHttpServer.h"
#include "platform/testing/TestFolder.h"

namespace {

using selftest_testing::Outcome;
using selftest_testing::PrivateHome;
using Lines = std::vector<std::string>;
using Step = platform::testing::LoopbackHttpServer::Step;

using selftest_testing::expectEndedCleanly;
using selftest_testing::runWithoutDisplay;

std::filesystem::path renderFile(const std::string& name) { return kit_testing::rendersFolder() / name; }

// A fresh file name in the renders folder: what an earlier run left there
// is removed first.
std::filesystem::path freshRenderFile(const std::string& name) {
  const std::filesystem::path file = renderFile(name);
  // Removing a file that isn't there is no error, so a first run gets through as well. Without the
  // removal, an earlier picture could satisfy the checks of a run that drew nothing, and the tests
  // that expect no file after a failure would trip over it.
  std::filesystem::remove(file);
  return file;
}

// A missing or undecodable file gives a null image rather than an exception, so callers assert on
// isNull() before they read a size or a pixel.
QImage pictureAt(const std::filesystem::path& file) { return QImage(QString::fromStdString(file.string())); }

// Read in binary so that whole pictures can be compared byte for byte. A file that can't be opened
// gives an empty string, and two of those would compare equal, so callers check first that the
// picture loads.
std::string bytesOf(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// ---- --render-window

struct WindowCase {
  // Passed to the command as it stands, expected back unchanged in the printed line, and used in
  // the picture's file name. Name and look together must stay unique in the table, since two equal
  // pairs in one batch would write the same file at the same time.
  std::string name;
  std::string look;  // "--light", "--dark" or empty
  // The size printed; empty for "any".
  std::string size;
};

TEST(RenderWindowExecutable, DrawsEveryWindowByNameAtItsSize) {
  // Some names are near misses. "About" and "setup-x" are expected at 733x560, the size of
  // "about", while "updates" and "update-x" are expected at the width of the update window.
  const std::vector<WindowCase> cases = {
      {"about", "--dark", "733x560"},       {"About", "--light", "733x560"},
      {"setup-x", "--light", "733x560"},    {"update", "--light", ""},
      {"update-x", "--dark", ""},           {"updates", "--light", ""},
      {"update-current", "--light", ""},    {"update-failed", "--light", ""},
      {"update-downloading", "--dark", ""}, {"update-current", "--dark", ""},
      {"update-failed", "--dark", ""},      {"update", "--dark", ""},
      {"setup", "--light", ""},             {"setup", "--dark", ""},
      {"acknowledgements", "--light", ""},  {"acknowledgements", "--dark", ""},
      {"trigger", "--light", "733x560"},    {"trigger", "--dark", "733x560"},
      {"appearance", "--light", "733x560"}, {"appearance", "--dark", "733x560"},
      {"pictures", "--light", "733x560"},   {"pictures", "--dark", "733x560"},
      {"general", "--light", "733x560"},    {"general", "--dark", "733x560"},
      {"about", "--light", "733x560"},
  };
  PrivateHome home;
  struct Run {
    // Points into cases, which is declared before the runs and not changed afterwards, so the
    // pointer stays good until the checks below.
    const WindowCase* c;
    std::filesystem::path file;
    std::future<Outcome> outcome;
  };
  // Declared after home and cases, so it is destroyed before them. The future of a std::async task
  // waits for that task when destroyed, so even an ASSERT that leaves the test early can't pull
  // the home from under a running command.
  std::vector<Run> runs;
  // A few at a time: each waits most of its time for its views to settle.
  for (std::size_t start = 0; start < cases.size(); start += 4) {
    std::vector<Run> batch;
    for (std::size_t i = start; i < std::min(cases.size(), start + 4); ++i) {
      const WindowCase& c = cases[i];
      const std::filesystem::path file = freshRenderFile("window-" + c.name + (c.look == "--dark" ? "-dark" : "-light") + ".png");
      // The task outlives this loop pass, so it takes its own copy of the file path. The
      // references to home and to the table's entry stay valid, as both live until the test ends.
      batch.push_back({&c, file, std::async(std::launch::async, [&home, &c, file] {
                         return runWithoutDisplay({"--render-window", c.name, file.string(), c.look}, home);
                       })});
    }
    // A future can't be copied, so the runs are moved out of the batch.
    for (Run& run : batch) runs.push_back(std::move(run));
    // Holds back the next batch until this one has ended; futures of earlier batches are ready and
    // return at once. It uses wait() and not get(), because get() works once per future and the
    // checks below need it. The 25 cases make six batches of four and a last one of a single run.
    for (Run& run : runs) run.outcome.wait();
  }
  // regex_match needs the whole line to fit, so extra text before or after fails. From "rendered
  // about 733x560" the parts are "about", "733" and "560".
  const std::regex success(R"(rendered (\S+) (\d+)x(\d+))");
  for (Run& run : runs) {
    const WindowCase& c = *run.c;
    SCOPED_TRACE(c.name + " " + c.look);
    const Outcome outcome = run.outcome.get();
    expectEndedCleanly(outcome);
    // Fatal, because the next steps index lines[0].
    ASSERT_EQ(outcome.lines.size(), 1u) << testing::PrintToString(outcome.lines);
    std::smatch parts;
    ASSERT_TRUE(std::regex_match(outcome.lines[0], parts, success)) << outcome.lines[0];
    EXPECT_EQ(parts[1], c.name);
    const std::string size = parts[2].str() + "x" + parts[3].str();
    if (!c.size.empty()) {
      EXPECT_EQ(size, c.size);
    }
    // Drawn at one pixel per point offscreen.
    const QImage picture = pictureAt(run.file);
    ASSERT_FALSE(picture.isNull());
    // Ties the printed size to the file itself, which also covers the cases whose expected size is
    // left empty in the table.
    EXPECT_EQ(std::to_string(picture.width()) + "x" + std::to_string(picture.height()), size);
    // The update window, the setup guide and the acknowledgements have widths of their own.
    const int width = c.name.starts_with("update") ? 460
                      : c.name == "setup"           ? 540
                      : c.name == "acknowledgements" ? 500
                                                     : 733;
    // The update width goes by prefix, so "updates" and "update-x" count as 460 wide. The setup
    // width needs the exact name, so "setup-x" falls through to 733.
    EXPECT_EQ(picture.width(), width);
  }
}

TEST(RenderWindowExecutable, DarkIsDarkerThanLightAndDarkWinsOverLight) {
  PrivateHome home;
  struct Look {
    std::vector<std::string> flags;
    std::string file;
  };
  // The order matters: the checks after the loop take index 0 as light, 1 as dark and 2 as both
  // flags together.
  const std::vector<Look> looks = {
      {{"--light"}, "look-light.png"}, {{"--dark"}, "look-dark.png"}, {{"--dark", "--light"}, "look-both.png"}};
  std::vector<int> lightness;
  for (const Look& look : looks) {
    SCOPED_TRACE(look.file);
    const std::filesystem::path file = freshRenderFile("window-update-" + look.file);
    std::vector<std::string> arguments = {"--render-window", "update-current", file.string()};
    arguments.insert(arguments.end(), look.flags.begin(), look.flags.end());
    const Outcome outcome = runWithoutDisplay(arguments, home);
    expectEndedCleanly(outcome);
    const QImage picture = pictureAt(file);
    ASSERT_FALSE(picture.isNull());
    // The window background at the bottom-left corner.
    lightness.push_back(picture.pixelColor(1, picture.height() - 2).lightness());
  }
  ASSERT_EQ(lightness.size(), 3u);
  EXPECT_LT(lightness[1], lightness[0]);
  // The two bounds, on a scale of 0 to 255, keep the comparison above from passing on two nearly
  // equal greys.
  EXPECT_LT(lightness[1], 100);
  EXPECT_GT(lightness[0], 150);
  // In the combined run --light comes last on the command line, so equality with the dark run
  // shows that the later flag does not win.
  EXPECT_EQ(lightness[2], lightness[1]);
}

// ---- --render-overlay

TEST(RenderOverlayExecutable, DrawsTheLightAndDarkColumnsInTheChosenLanguage) {
  PrivateHome home;
  struct Case {
    std::vector<std::string> language;
    std::string file;
  };
  const std::vector<Case> cases = {
      {{}, "overlay.png"}, {{"--language", "fr"}, "overlay-fr.png"}, {{"--language", "FR"}, "overlay-FR.png"},
      {{"--language", "ru"}, "overlay-ru.png"}};
  std::vector<std::string> pictures;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::filesystem::path file = freshRenderFile(c.file);
    std::vector<std::string> arguments = {"--render-overlay", file.string()};
    arguments.insert(arguments.end(), c.language.begin(), c.language.end());
    const Outcome outcome = runWithoutDisplay(arguments, home);
    expectEndedCleanly(outcome);
    const QImage picture = pictureAt(file);
    ASSERT_FALSE(picture.isNull());
    EXPECT_EQ(outcome.lines, (Lines{"rendered 2064x" + std::to_string(picture.height()) + " to " + file.string()}));
    EXPECT_EQ(picture.width(), 2064);
    EXPECT_GT(picture.height(), 1000);
    // The picture is two columns of 1032 pixels: the light one starts at x 0 and the dark one at x
    // 1032. With a width of 2064 the last pixel, at x 2063, belongs to the dark column too.
    EXPECT_EQ(picture.pixelColor(0, 0), QColor(255, 255, 255));
    EXPECT_EQ(picture.pixelColor(1032, 0), QColor(28, 28, 28));
    EXPECT_EQ(picture.pixelColor(2063, picture.height() - 1), QColor(28, 28, 28));
    // Read inside the loop, before the next case removes or writes a file. The names
    // overlay-fr.png and overlay-FR.png differ only in case, and a file system that ignores case
    // would treat them as one.
    pictures.push_back(bytesOf(file));
  }
  ASSERT_EQ(pictures.size(), 4u);
  EXPECT_NE(pictures[1], pictures[0]) << "French is drawn";
  // Equal bytes are expected here, so the check relies on the same drawing being encoded to the
  // same file each time.
  EXPECT_EQ(pictures[2], pictures[0]) << "FR is no language: English is drawn";
  EXPECT_NE(pictures[3], pictures[0]) << "Russian is drawn";
}

// A path in a folder that does not exist: the FAILED line with the reason,
// and no file (nor folder) appears.
TEST(RenderCommandsExecutable, AnUnwritablePathFailsAndLeavesNoFile) {
  PrivateHome home;
  platform::testing::TestFolder folder;
  const std::filesystem::path file = folder.path() / "missing" / "picture.png";
  const std::vector<std::vector<std::string>> commands = {
      {"--render-window", "about", file.string(), "--light"},
      {"--render-overlay", file.string()},
  };
  for (const auto& command : commands) {
    SCOPED_TRACE(command.front());
    const Outcome outcome = runWithoutDisplay(command, home);
    expectEndedCleanly(outcome);
    ASSERT_EQ(outcome.lines.size(), 1u) << testing::PrintToString(outcome.lines);
    EXPECT_TRUE(outcome.lines[0].starts_with("render FAILED: ")) << outcome.lines[0];
    EXPECT_NE(outcome.lines[0].find(file.string()), std::string::npos) << outcome.lines[0];
    // Looking at the folder covers both: if "missing" wasn't created, the picture can't be in it.
    EXPECT_FALSE(std::filesystem::exists(file.parent_path()));
  }
}

// A FIFO, or a link to a device, named as the output: refused with the
// reason, and left standing as it was.
TEST(RenderCommandsExecutable, AFifoOrADeviceAsTheOutputIsRefusedAndLeftInPlace) {
  PrivateHome home;
  platform::testing::TestFolder folder;
  const std::filesystem::path fifo = folder.path() / "picture.png";
  // Opening a FIFO for writing normally blocks until someone reads from it, and nothing here does.
  // A command that simply opened its output would hang instead of printing a reason.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::filesystem::path null = folder.path() / "null.png";
  std::filesystem::create_symlink("/dev/null", null);
  const std::pair<std::filesystem::path, std::string> outputs[] = {{fifo, "a FIFO"},
                                                                   {null, "a symbolic link to a device"}};
  for (const auto& [file, what] : outputs) {
    // symlink_status does not follow the link, so the second output counts as a link and not as
    // the device behind it. Replacing the link with a regular picture would therefore change the
    // type and fail the check after the run.
    const auto kind = std::filesystem::symlink_status(file).type();
    for (const std::vector<std::string>& command : {std::vector<std::string>{"--render-window", "about", file.string()},
                                                    std::vector<std::string>{"--render-overlay", file.string()}}) {
      SCOPED_TRACE(command.front() + " to " + what);
      const Outcome outcome = runWithoutDisplay(command, home);
      expectEndedCleanly(outcome);
      EXPECT_EQ(outcome.lines, (Lines{"render FAILED: could not write " + file.string() + ": " + file.string() +
                                      " is not a regular file (it is " + what + ")"}));
      EXPECT_EQ(std::filesystem::symlink_status(file).type(), kind);
    }
  }
  // Only the FIFO and the link may be in the folder after the four runs, so a leftover temporary
  // file would show up as a third entry.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), std::filesystem::directory_iterator()), 2);
}

// ---- --render-shot

// A translation server of the test's own, offering Hebrew to English.
class RenderShotExecutable : public ::testing::Test {
 protected:
  // The command learns of this server through the defaults seeded in the private home, so this has
  // to happen before the first shot. Tests that need another answer script "/translate" again in
  // their own body, and expect that answer to be used.
  void SetUp() override {
    server_.script("/languages", {Step::serve(R"([{"code":"he","name":"Hebrew","targets":["en"]}])")});
    server_.script("/translate", {Step::serve(R"({"translatedText":"The house committee wants 150 shekels."})")});
    home_.seedDefaults({{"translationServerURL", server_.baseURL()}});
  }

  // Runs the command to its end with the options placed after the output path, so the picture and
  // the server's recorded requests can be examined as soon as it returns.
  Outcome shot(const std::filesystem::path& file, std::vector<std::string> options) {
    std::vector<std::string> arguments = {"--render-shot", file.string()};
    arguments.insert(arguments.end(), options.begin(), options.end());
    return runWithoutDisplay(arguments, home_);
  }

  platform::testing::LoopbackHttpServer server_;
  PrivateHome home_;
};

TEST_F(RenderShotExecutable, DrawsOneLabelledPlatePerChosenTheme) {
  struct Case {
    std::vector<std::string> options;
    std::string file;
  };
  const std::vector<Case> cases = {
      {{"--theme", "all"}, "shot-all.png"},
      {{"--theme", "night"}, "shot-night.png"},
      {{"--theme", "no-such-theme"}, "shot-unknown.png"},
      {{"--theme", "enamel"}, "shot-enamel.png"},
      {{"--theme", "all", "--light"}, "shot-all-light.png"},
  };
  std::vector<QImage> pictures;
  std::vector<std::string> bytes;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::filesystem::path file = freshRenderFile(c.file);
    const Outcome outcome = shot(file, c.options);
    expectEndedCleanly(outcome);
    const QImage picture = pictureAt(file);
    ASSERT_FALSE(picture.isNull());
    // The translation is printed ahead of the size line, and exactly these two lines are expected
    // whichever theme is chosen, even an unknown one.
    EXPECT_EQ(outcome.lines, (Lines{"English: The house committee wants 150 shekels.",
                                    "rendered 1032x" + std::to_string(picture.height()) + " to " + file.string()}));
    EXPECT_EQ(picture.width(), 1032);
    pictures.push_back(picture);
    bytes.push_back(bytesOf(file));
  }
  ASSERT_EQ(pictures.size(), cases.size());
  // Five labelled plates are five times one, less the padding drawn once.
  const int one = pictures[1].height() - 2 * 2 * 28;
  const int five = pictures[0].height() - 2 * 2 * 28;
  // Both heights have 112 rows of padding taken off first. Five plates have four gaps of 48 rows
  // between them, 192 in all. If one plate took 200 rows, five would take 1192, and the whole
  // picture would be 1304 high.
  EXPECT_EQ(five, 5 * one + 4 * 2 * 24);
  EXPECT_EQ(pictures[2].height(), pictures[1].height());
  // Index 2 is the unknown theme, not enamel itself. The next check makes the two equal, and only
  // together do they show that night differs from enamel.
  EXPECT_NE(bytes[1], bytes[2]) << "night is not enamel";
  EXPECT_EQ(bytes[2], bytes[3]) << "an unknown theme draws enamel";
  // The backdrop: dark unless --light.
  EXPECT_EQ(pictures[0].pixelColor(0, 0), QColor(28, 28, 28));
  EXPECT_EQ(pictures[4].pixelColor(0, 0), QColor(255, 255, 255));
  EXPECT_EQ(pictures[4].height(), pictures[0].height());
  // The text sent is the sample sentence, or the one --text gives.
  const auto sent = server_.requestsFor("/translate");
  ASSERT_FALSE(sent.empty());
  EXPECT_NE(sent.front().body.find("ועד הבית"), std::string::npos) << sent.front().body;
}

TEST_F(RenderShotExecutable, TranslatesTheGivenText) {
  const std::filesystem::path file = freshRenderFile("shot-text.png");
  const Outcome outcome = shot(file, {"--text", "שלום עולם", "--light"});
  expectEndedCleanly(outcome);
  ASSERT_EQ(outcome.lines.size(), 2u) << testing::PrintToString(outcome.lines);
  EXPECT_TRUE(outcome.lines[0].starts_with("English: The house committee wants 150 shekels")) << outcome.lines[0];
  const auto sent = server_.requestsFor("/translate");
  // The server is new for each test, so one run must account for exactly one translation request.
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_NE(sent.front().body.find("שלום עולם"), std::string::npos) << sent.front().body;
}

// An answer of about a mebibyte, with direction controls in it: the plate
// shows it cut at a word, bounded by the source's length, without them.
TEST_F(RenderShotExecutable, AHugeAnswerIsDrawnCutAtAWordWithoutDirectionControls) {
  std::string huge = "\u202EThe\u202C house \u2067committee\u2069 ";
  while (huge.size() < 1000000) huge += "wants more ";
  server_.script("/translate", {Step::serve(nlohmann::json{{"translatedText", huge}}.dump())});
  const std::filesystem::path file = freshRenderFile("shot-huge-answer.png");
  const auto started = std::chrono::steady_clock::now();
  const Outcome outcome = shot(file, {"--text", "ועד הבית רוצה עוד", "--theme", "enamel", "--light"});
  // The time taken is only recorded in the test report; no check depends on it.
  RecordProperty("huge_answer_ms", static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                         std::chrono::steady_clock::now() - started)
                                                         .count()));
  expectEndedCleanly(outcome);
  ASSERT_EQ(outcome.lines.size(), 2u) << testing::PrintToString(outcome.lines);
  const std::string& shown = outcome.lines[0];
  EXPECT_TRUE(shown.starts_with("English: The house committee wants more wants more")) << shown.substr(0, 80);
  // The text repeats two words, so a cut between words can leave only one of these endings. A cut
  // inside a word would leave something like "wan…".
  EXPECT_TRUE(shown.ends_with(" wants…") || shown.ends_with(" more…")) << shown.substr(shown.size() - 30);
  // The limit is in bytes. The source has 17 characters, and 17 * 5 / 2 is 42 in whole numbers, so
  // the text may take 80 + 42 bytes, plus 3 for the ellipsis in UTF-8. With the 9 bytes of
  // "English: " that makes 134.
  EXPECT_LE(shown.size(), std::string("English: ").size() + 80 + 17 * 5 / 2 + 3);
  const QImage picture = pictureAt(file);
  ASSERT_FALSE(picture.isNull());
  EXPECT_LT(picture.height(), 600);
}

// A server's own words about a failure, with direction controls that would
// turn the printed line around: they are left out.
TEST_F(RenderShotExecutable, AServerErrorIsPrintedWithoutDirectionControls) {
  server_.script("/translate",
                 {Step::respond(500, R"({"error":"\u202Eno model\u202C for \u2067he\u2069"})")});
  const std::filesystem::path file = freshRenderFile("shot-server-error.png");
  const Outcome outcome = shot(file, {});
  expectEndedCleanly(outcome);
  EXPECT_EQ(outcome.lines, (Lines{"render FAILED: The translation server at " + server_.baseURL() +
                                  " answered with status 500: no model for he"}));
  EXPECT_FALSE(std::filesystem::exists(file));
}

TEST_F(RenderShotExecutable, AMissingLanguagePairPrintsOnlyTheFailure) {
  // SetUp's language list offers only English as a target, and this reply refuses French as well.
  server_.script("/translate", {Step::respond(400, R"({"error":"fr is not supported as a target language"})")});
  const std::filesystem::path file = freshRenderFile("shot-missing-pair.png");
  const Outcome outcome = shot(file, {"--language", "fr"});
  expectEndedCleanly(outcome);
  // Unlike the status 500 case, the server's own words are not shown: a general sentence stands in
  // for them, and no "English: " line comes before it.
  EXPECT_EQ(outcome.lines,
            (Lines{"render FAILED: Translating between these languages isn't supported on this computer."}));
  EXPECT_FALSE(std::filesystem::exists(file));
}

}  // namespace
