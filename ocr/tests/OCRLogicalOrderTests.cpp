#include "ocr/OCREngine.h"
#include "ocr/OCRLogicalOrder.h"
#include "ocr/ort/OrtRuntime.h"
#include "unicode/Text.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace ocr {
namespace {

struct Case {
  const char* name;
  std::string read;      // as the recogniser's graph gives it
  std::string expected;  // in logical order
};

TEST(OCRLogicalOrder, BracketsOutsideLeftToRightRunsTakeTheSideTheirPlaceSays) {
  const Case cases[] = {
      // Read as drawn: both mirrored.
      {"drawn pair around Hebrew", ")עברית(", "(עברית)"},
      {"drawn pair inside a line", "השפה )עברית( יפה", "השפה (עברית) יפה"},
      // Read as meant: left alone.
      {"meant pair", "הפגישה (בחדר הישיבות) נדחתה", "הפגישה (בחדר הישיבות) נדחתה"},
      // The closing one after a number's run, read as drawn.
      {"closing after a percentage", "ההנחה (עד 30%( תקפה", "ההנחה (עד 30%) תקפה"},
      {"square brackets around a number", "סעיף ]2[ בתקנון", "סעיף [2] בתקנון"},
      {"braces", "}שם{", "{שם}"},
      {"closing before a full stop", "זה )חשוב(.", "זה (חשוב)."},
      {"list item letter, read as drawn", "א( פריט", "א) פריט"},
      {"list item letter, read as meant", "א) פריט", "א) פריט"},
      // Pairs that mirror without being brackets to the bidi algorithm.
      {"guillemets", "»ציטוט« חשוב", "«ציטוט» חשוב"},
      {"angle brackets", ">שם<", "<שם>"},
      // Inside a Latin run brackets are as drawn and meant at once.
      {"function call in a Hebrew line", "הנוסחה f(x) כאן", "הנוסחה f(x) כאן"},
      {"Latin in brackets", "קובץ (PDF) חדש", "קובץ (PDF) חדש"},
      // Text or space on both sides: nothing says which side, left as read.
      {"between two words", "א ) ב", "א ) ב"},
      {"inside a word", "א)ב", "א)ב"},
      // No Hebrew: the crop is read left to right as a whole, left alone.
      {"Latin line", "Total: $1,249.00 (tax included)", "Total: $1,249.00 (tax included)"},
      {"reference number", "[1]", "[1]"},
      {"drawn-looking Latin", ")x(", ")x("},
  };
  for (const auto& c : cases) EXPECT_EQ(LogicalOrder::ofCrop(c.read), c.expected) << c.name;
}

TEST(OCRLogicalOrder, LamedReadAsSevenBeforeAJoinedNumberComesFirst) {
  const Case cases[] = {
      {"time", "הדיון נדחה 13:00-7 מחר", "הדיון נדחה ל-13:00 מחר"},
      {"number at the crop's end", "הטמפרטורה תעלה 31-7", "הטמפרטורה תעלה ל-31"},
      {"alone but Hebrew elsewhere", "מחר 13:00-7", "מחר ל-13:00"},
      // Already right: the lamed read as a letter stays first.
      {"read right", "הדיון נדחה ל-13:00 מחר", "הדיון נדחה ל-13:00 מחר"},
      {"maqaf", "נדחה ל\u05BE13:00", "נדחה ל\u05BE13:00"},
      // Not the pattern: left alone.
      {"range ending in another digit", "בין 13:00-8 מחר", "בין 13:00-8 מחר"},
      {"seven ends a longer number", "מספר 13-17 כאן", "מספר 13-17 כאן"},
      // Ranges up to seven are common and read as they stand.
      {"range from one digit", "בין 3-7 ימים", "בין 3-7 ימים"},
      {"range at the crop's end", "שעות הפעילות 1-7", "שעות הפעילות 1-7"},
      {"decimal number", "מחיר 2.5-7 כאן", "מחיר 2.5-7 כאן"},
      {"seven after Latin", "דגם A-7 חדש", "דגם A-7 חדש"},
      {"no Hebrew in the crop", "13:00-7", "13:00-7"},
      {"run does not stand alone", "א13:00-7", "א13:00-7"},
  };
  for (const auto& c : cases) EXPECT_EQ(LogicalOrder::ofCrop(c.read), c.expected) << c.name;
}

TEST(OCRLogicalOrder, LeftToRightRunsFollowTheRecognisersRule) {
  const auto runs = [](std::string_view text) {
    std::string marks;
    for (bool b : LogicalOrder::leftToRightRuns(unicode::scalars(text))) marks += b ? 'L' : '.';
    return marks;
  };
  // Letters and digits; a neutral between two Latin letters or a letter and
  // a digit; a separator alone between two digits; a terminator touching a
  // digit. Hebrew and what stands between Hebrew and a number never.
  EXPECT_EQ(runs("ab cd"), "LLLLL");
  EXPECT_EQ(runs("a 1"), "LLL");
  EXPECT_EQ(runs("1 2"), "L.L");
  EXPECT_EQ(runs("12:30"), "LLLLL");
  EXPECT_EQ(runs("1::2"), "L..L");
  EXPECT_EQ(runs("30%"), "LLL");
  EXPECT_EQ(runs("ל-13"), "..LL");
  EXPECT_EQ(runs("(a)"), ".L.");
}

TEST(OCRLogicalOrder, SidesOfPairedCharactersComeFromUnicode) {
  EXPECT_EQ(LogicalOrder::sideOf(U'('), LogicalOrder::Side::opening);
  EXPECT_EQ(LogicalOrder::sideOf(U']'), LogicalOrder::Side::closing);
  EXPECT_EQ(LogicalOrder::sideOf(U'\u2329'), LogicalOrder::Side::opening);  // left angle bracket
  EXPECT_EQ(LogicalOrder::sideOf(U'\u00BB'), LogicalOrder::Side::closing);
  EXPECT_EQ(LogicalOrder::sideOf(U'-'), LogicalOrder::Side::none);
  EXPECT_EQ(LogicalOrder::sideOf(U'\u05D0'), LogicalOrder::Side::none);
}

// Decoding hands each crop's text through the pass: a crop whose classes read
// ")אב(" comes out with its brackets in logical order.
TEST(OCRLogicalOrder, DecodingPutsTheCropInLogicalOrder) {
  const std::vector<std::string> vocabulary{"", "(", ")", "א", "ב", " "};
  const int classes = 6;
  std::vector<float> scores;
  for (int best : {2, 0, 3, 4, 0, 1}) {
    for (int c = 0; c < classes; ++c) scores.push_back(c == best ? 0.95f : 0.01f);
  }
  const auto decoded = OCREngine::decode(scores, 6, classes, vocabulary, 0.3f);
  EXPECT_EQ(decoded.text, "(אב)");
  EXPECT_FLOAT_EQ(decoded.confidence, 0.95f);
}

// A binary grey map (P5) as an opaque picture.
std::optional<OCRPicture> readGreyMap(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  int width = 0, height = 0, maximum = 0;
  in >> magic >> width >> height >> maximum;
  in.get();
  if (!in || magic != "P5" || maximum != 255 || width <= 0 || height <= 0) return std::nullopt;
  std::vector<char> grey(static_cast<std::size_t>(width) * height);
  in.read(grey.data(), static_cast<std::streamsize>(grey.size()));
  if (!in) return std::nullopt;
  OCRPicture picture = OCRPicture::filled(width, height, 255);
  for (std::size_t i = 0; i < grey.size(); ++i) {
    for (int c = 0; c < 3; ++c) picture.pixels[4 * i + c] = static_cast<std::uint8_t>(grey[i]);
  }
  return picture;
}

// Lines drawn by Qt's text layout (tests/fixtures/ocr/make_order_picture.py),
// read whole by every shipped model: the closing parenthesis after "30%" and
// the lamed joined to "13:00", which the larger recogniser reads as drawn and
// as a 7, come out as typed.
TEST(OCRLogicalOrder, ShippedModelsReadDrawnLinesInLogicalOrder) {
  ort::setLibraryPath(HOVRA_ORT_LIBRARY);
  const std::filesystem::path fixtures = std::filesystem::path(HOVRA_FIXTURES_DIR) / "ocr";
  const auto picture = readGreyMap(fixtures / "order_lines.pgm");
  ASSERT_TRUE(picture);
  std::vector<std::string> typed;
  std::ifstream in(fixtures / "order_lines.txt");
  for (std::string line; std::getline(in, line);) typed.push_back(line);
  ASSERT_EQ(typed.size(), 3u);

  const std::filesystem::path models = HOVRA_SHIPPED_MODELS;
  for (const OCRModel& model : OCRModelCatalog::models()) {
    SCOPED_TRACE(model.id);
    auto engine = OCREngine::create(model, OCREngineFiles{models / model.detector.path,
                                                          models / model.recognizer.path,
                                                          models / model.charset.path});
    ASSERT_TRUE(engine) << description(engine.error());
    const auto lines = (*engine)->readAll(*picture, 1.0);
    ASSERT_TRUE(lines) << description(lines.error());
    EXPECT_EQ(*lines, typed);
  }
}

}  // namespace
}  // namespace ocr
