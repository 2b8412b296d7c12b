// --read-picture and --download-model as a person runs them: the built
// executable with no display, the toy reading model installed as the
// catalog's quick model, and pictures of toy words.

#include <sys/stat.h>

#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <QImage>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "app/pictures/tests/PictureTestSupport.h"
#include "app/selftest/tests/SelfTestHarness.h"
#include "app/selftest/tests/ToyQuickModel.h"
#include "ocr/OCRModelCatalog.h"
#include "platform/testing/TestFolder.h"

namespace {

using selftest_testing::Outcome;
using selftest_testing::PrivateHome;
using testing::ContainsRegex;
using testing::ElementsAre;
using testing::MatchesRegex;
using Lines = std::vector<std::string>;

// The CRC of PNG chunks (ISO 3309), for the made-up picture below.
std::uint32_t crc32(std::string_view bytes) {
  // The register starts with all bits set and is inverted at the end, as the PNG checksum
  // requires; both steps are part of the result, and a reader that checks it would reject the
  // chunk without them.
  std::uint32_t crc = 0xFFFFFFFFu;
  for (const unsigned char byte : bytes) {
    crc ^= byte;
    // Handles one bit a round, lowest first. Subtracting the low bit from 0u gives a mask of all
    // ones when it is 1 and zero when it is 0, so the constant is mixed in only for a set bit,
    // without a branch.
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return crc ^ 0xFFFFFFFFu;
}

// Overwrites four bytes that must already be there; the string does not grow. The highest byte
// goes first: 60000 is 0xEA60, written as 00 00 EA 60.
void putBigEndian(std::string& bytes, std::size_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>((value >> (24 - 8 * i)) & 0xFF);
}

// A well-formed PNG that says it is 60000 by 60000 pixels: more than the
// picture reader allows itself.
std::string hugePicture(const std::filesystem::path& scratch) {
  // A real one-pixel picture supplies every chunk, so only the header has to be altered. It goes
  // through the scratch file, which stays behind in the caller's folder.
  QImage small(1, 1, QImage::Format_RGB888);
  small.fill(Qt::white);
  small.save(QString::fromStdString(scratch.string()), "PNG");
  std::string bytes = selftest_testing::readWhole(scratch);
  // Signature (8), then the IHDR chunk: length (4), type (4), width, height.
  putBigEndian(bytes, 16, 60000);
  // The width stands at 8 + 4 + 4 = 16 and takes four bytes, which puts the height at 20.
  putBigEndian(bytes, 20, 60000);
  // Must come after both sizes are written, since they are part of what is summed. The sum covers
  // the chunk's type and data but not its length: 4 + 13 = 17 bytes from offset 12, so it is
  // stored at 12 + 17 = 29.
  putBigEndian(bytes, 29, crc32(std::string_view(bytes).substr(12, 17)));
  return bytes;
}

// Gives each test its own home, model store and saved page, since the framework builds a new
// fixture object for every test. The tests start the executable through run or read and judge it
// by the lines it prints.
class PictureCommandsExecutable : public ::testing::Test {
 protected:
  void SetUp() override {
    pictures_test::ensureApp();
    selftest_testing::installToyAsQuick(store());
    // A fatal failure here keeps the test body from running, so no test goes on to read a page
    // that was not saved.
    ASSERT_TRUE(page.save(picture()));
  }

  std::filesystem::path store() const { return folder.path() / "models"; }
  std::filesystem::path picture() const { return folder.path() / "page.png"; }

  Outcome run(std::vector<std::string> arguments) const {
    return selftest_testing::runWithoutDisplay(std::move(arguments), home);
  }

  // --read-picture with the values, reading from the toy store.
  Outcome read(std::vector<std::string> values, std::filesystem::path models = {}) const {
    // The store option has to stand before --read-picture, which takes everything after it as its
    // own values. An empty `models` selects the toy store.
    std::vector<std::string> arguments{"--models-dir", (models.empty() ? store() : models).string(),
                                       "--read-picture"};
    arguments.insert(arguments.end(), values.begin(), values.end());
    return run(arguments);
  }

  PrivateHome home;
  platform::testing::TestFolder folder;
  selftest_testing::ToyPage page;
};

// Times differ between runs, so just their form is checked. MatchesRegex wants the whole line to
// fit, not a part of it.
const char* const kTiming = "model quick: loaded in [0-9]+ ms, read in [0-9]+ ms";

TEST_F(PictureCommandsExecutable, ReadsTheWholePictureWithoutAUsablePoint) {
  const std::string path = picture().string();
  // No point, half a point, a word for a number, and a decimal comma: none is an error, and each
  // call reads the whole page as if no point had been given.
  const std::vector<std::vector<std::string>> calls{{path}, {path, "10"}, {path, "x", "20"}, {path, "10", "20,5"}};
  for (const auto& values : calls) {
    SCOPED_TRACE(testing::PrintToString(values));
    const Outcome outcome = read(values);
    selftest_testing::expectEndedCleanly(outcome);
    // Fatal, because the lines are indexed next.
    ASSERT_EQ(outcome.lines.size(), 3u) << testing::PrintToString(outcome.lines);
    EXPECT_EQ(outcome.lines[0], page.lines[0]);
    EXPECT_EQ(outcome.lines[1], page.lines[1]);
    EXPECT_THAT(outcome.lines[2], MatchesRegex(kTiming));
  }
}

TEST_F(PictureCommandsExecutable, ReadsTheParagraphUnderAPoint) {
  const std::string path = picture().string();
  {
    SCOPED_TRACE("a point on the first word, given with fractions");
    // The fractions are cut off in the report, not rounded: 10.7 is printed as 10.
    const Outcome outcome = read({path, "10.7", "20.2"});
    selftest_testing::expectEndedCleanly(outcome);
    ASSERT_EQ(outcome.lines.size(), 3u) << testing::PrintToString(outcome.lines);
    // The box is given in whole numbers, hence the .0 endings. Its size comes from the detector,
    // so the figures themselves are left open.
    EXPECT_THAT(outcome.lines[0], MatchesRegex("paragraph at 10,20 box \\([0-9]+\\.0, [0-9]+\\.0, "
                                               "[0-9]+\\.0, [0-9]+\\.0\\):"));
    EXPECT_EQ(outcome.lines[1], page.lines[0]);
    EXPECT_THAT(outcome.lines[2], MatchesRegex(kTiming));
  }
  {
    SCOPED_TRACE("a point on white, far from every word");
    // Finding nothing is a normal result: the command still ends cleanly and prints its timing,
    // because the picture was read.
    const Outcome outcome = read({path, "330", "90"});
    selftest_testing::expectEndedCleanly(outcome);
    ASSERT_EQ(outcome.lines.size(), 2u) << testing::PrintToString(outcome.lines);
    EXPECT_EQ(outcome.lines[0], "no Hebrew at 330,90");
    EXPECT_THAT(outcome.lines[1], MatchesRegex(kTiming));
  }
}

TEST_F(PictureCommandsExecutable, RefusesPointsThatCannotPrintAsWholeNumbers) {
  const std::string path = picture().string();
  // Unlike "x" these do read as numbers, so they lead to a refusal and not to reading the whole
  // page. One bad coordinate is enough: 1e300 is finite but far above 2 to the 63rd, about 9.2e18.
  // The refusal repeats the text as typed and is the only line.
  const std::vector<std::pair<std::string, std::string>> points{{"inf", "20"}, {"10", "1e300"}, {"nan", "-inf"}};
  for (const auto& [x, y] : points) {
    SCOPED_TRACE(x + " " + y);
    const Outcome outcome = read({path, x, y});
    selftest_testing::expectEndedCleanly(outcome);
    EXPECT_THAT(outcome.lines, ElementsAre("point refused: " + x + "," + y +
                                           " (coordinates must be finite and within the 64-bit "
                                           "whole-number range)"));
  }
}

TEST_F(PictureCommandsExecutable, SaysWhatKeptItFromReading) {
  const platform::testing::TestFolder other;
  const auto emptyStore = other.path() / "empty";
  std::filesystem::create_directories(emptyStore);
  const auto text = other.write("notes.png", "not a picture at all");
  const auto huge = other.write("huge.png", hugePicture(other.path() / "small.png"));
  const auto missing = other.path() / "missing.png";
  const auto fifo = other.path() / "pipe.png";
  // Opening a FIFO to read normally waits for a writer, and none ever comes here, so the command
  // has to recognise it without waiting.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const auto zeros = other.path() / "zeros.png";
  // The device never reaches an end, so reading it whole would not finish. The link bears a
  // picture's name, which shows that the name does not decide.
  std::filesystem::create_symlink("/dev/zero", zeros);
  const auto broken = other.path() / "broken";
  // The detector has the expected size, so the store counts the model as installed and the failure
  // comes only when it is used.
  selftest_testing::installToyAsQuick(broken, selftest_testing::ToyDetector::notAModel);

  struct Case {
    const char* name;
    std::vector<std::string> values;
    std::filesystem::path models;
    std::string line;
    // The second line expected, with the cause; left empty where the command prints one line only.
    std::string reason = {};
  };
  const std::vector<Case> cases{
      {"an empty store", {picture().string()}, emptyStore,
       "no reading model is downloaded (looked in " + emptyStore.string() + ")"},
      {"a missing file", {missing.string()}, {}, "could not open " + missing.string()},
      {"a file that is no picture", {text.string()}, {}, "could not open " + text.string()},
      {"a picture too large to open", {huge.string()}, {}, "could not open " + huge.string()},
      {"a FIFO", {fifo.string()}, {}, "could not open " + fifo.string(),
       "  " + fifo.string() + " is not a regular file (it is a FIFO)"},
      {"a link to a device", {zeros.string()}, {}, "could not open " + zeros.string(),
       "  " + zeros.string() + " is not a regular file (it is a symbolic link to a device)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome outcome = read(c.values, c.models);
    selftest_testing::expectEndedCleanly(outcome);
    if (c.reason.empty()) {
      EXPECT_THAT(outcome.lines, ElementsAre(c.line));
    } else {
      EXPECT_THAT(outcome.lines, ElementsAre(c.line, c.reason));
    }
  }

  // Kept out of the table because the text after the prefix is not fixed; it is only required that
  // some follows.
  SCOPED_TRACE("a detector of the right size that is no model");
  const Outcome outcome = read({picture().string()}, broken);
  selftest_testing::expectEndedCleanly(outcome);
  ASSERT_EQ(outcome.lines.size(), 1u) << testing::PrintToString(outcome.lines);
  EXPECT_THAT(outcome.lines[0], testing::StartsWith("read FAILED: "));
  EXPECT_GT(outcome.lines[0].size(), std::string("read FAILED: ").size());
}

TEST_F(PictureCommandsExecutable, DownloadModelNamesItsModelAndItsStore) {
  const platform::testing::TestFolder other;
  const auto empty = other.path() / "empty";
  const ocr::OCRModel& quick = ocr::OCRModelCatalog::quick();
  {
    SCOPED_TRACE("an id in another case");
    // Ids are compared with their letter case, so "Accurate" is unknown, and the answer lists the
    // ids that would work.
    const Outcome outcome = run({"--models-dir", store().string(), "--download-model", "Accurate"});
    selftest_testing::expectEndedCleanly(outcome);
    EXPECT_THAT(outcome.lines, ElementsAre("no such model: Accurate. Known: accurate, compact, quick"));
  }
  {
    SCOPED_TRACE("a model already in the store");
    // The toy files have the catalog's sizes, which is what counts as installed, so 0 bytes remain
    // to be fetched.
    const Outcome outcome = run({"--models-dir", store().string(), "--download-model", "quick"});
    selftest_testing::expectEndedCleanly(outcome);
    ASSERT_EQ(outcome.lines.size(), 2u) << testing::PrintToString(outcome.lines);
    EXPECT_EQ(outcome.lines[0], "Quick: 0 bytes to fetch into " + store().string());
    EXPECT_THAT(outcome.lines[1], MatchesRegex("downloaded and checked in [0-9]+\\.[0-9] s; installed: true"));
  }
  {
    SCOPED_TRACE("a missing model, installed from the application folder's own copy");
    // The folder is not created beforehand, so the command has to make it. With nothing there, the
    // announced amount is the model's full size, taken from the catalog so that the test follows
    // it.
    const Outcome outcome = run({"--models-dir", empty.string(), "--download-model", "quick"});
    selftest_testing::expectEndedCleanly(outcome);
    ASSERT_EQ(outcome.lines.size(), 2u) << testing::PrintToString(outcome.lines);
    EXPECT_EQ(outcome.lines[0],
              "Quick: " + std::to_string(quick.totalBytes()) + " bytes to fetch into " + empty.string());
    EXPECT_THAT(outcome.lines[1], MatchesRegex("downloaded and checked in [0-9]+\\.[0-9] s; installed: true"));
  }
}

}  // namespace
