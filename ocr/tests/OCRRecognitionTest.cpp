#include "ocr/OCREngine.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>

namespace ocr {
namespace {

using ::testing::ElementsAre;
using ::testing::Pair;

TEST(OCRVocabulary, OneEntryPerLineBetweenBlankAndSpace) {
  struct Case {
    std::string_view charset;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"a\nb\n", {"", "a", "b", " "}},
      {"a\r\nb", {"", "a", "b", " "}},
      {"a\n\nb\n", {"", "a", "", "b", " "}},
      {"a\n\n", {"", "a", "", " "}},  // only one final empty piece is dropped
      {"", {"", " "}},
      {"\xD7\xA9\r\n\xD7\x9C\n", {"", "\xD7\xA9", "\xD7\x9C", " "}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(OCREngine::vocabularyFromCharset(c.charset), c.expected) << c.charset;
  }
}

TEST(OCRCropRects, ReachAroundTheWordButNotIntoANeighbour) {
  const OCRRect bounds{0, 0, 1000, 1000};
  // Alone: 0.25 x 20 = 5 to each side, 2 above and below.
  EXPECT_THAT(OCREngine::cropRects(std::vector<OCRRect>{{100, 100, 100, 20}}, 0.25, 0.1, bounds),
              ElementsAre(OCRRect{95, 98, 110, 24}));

  struct Case {
    const char* name;
    OCRRect neighbour;
    OCRRect expected;  // crop of the box (100, 100, 100, 20)
  };
  const Case cases[] = {
      {"3 pixels to the left", {50, 100, 47, 20}, {97, 98, 108, 24}},
      {"3 pixels to the right", {203, 100, 40, 20}, {95, 98, 108, 24}},
      {"overlapping on the left", {50, 100, 60, 20}, {100, 98, 105, 24}},
      {"touching on the right", {200, 100, 40, 20}, {95, 98, 105, 24}},
      {"far away", {300, 100, 40, 20}, {95, 98, 110, 24}},
      // Shifted down by more than half the height: another line.
      {"next line", {50, 111, 47, 20}, {95, 98, 110, 24}},
      {"half the height down still counts", {50, 110, 47, 20}, {97, 98, 108, 24}},
  };
  for (const auto& c : cases) {
    const std::vector<OCRRect> boxes{{100, 100, 100, 20}, c.neighbour};
    EXPECT_EQ(OCREngine::cropRects(boxes, 0.25, 0.1, bounds)[0], c.expected) << c.name;
  }
}

TEST(OCRCropRects, FractionalMarginsGrowToWholePixelsAndStayInThePicture) {
  const std::vector<OCRRect> boxes{{2, 1, 30, 15}, {90, 40, 10, 10}};
  // 3.75 to each side, 1.5 above and below, then clipped to 100 x 50.
  EXPECT_THAT(OCREngine::cropRects(boxes, 0.25, 0.1, OCRRect{0, 0, 100, 50}),
              ElementsAre(OCRRect{0, 0, 36, 18}, OCRRect{87, 39, 13, 11}));
}

TEST(OCRWidthBuckets, ScaledWidthIsPaddedToMultiplesOf16Within32And1280) {
  EXPECT_EQ(OCREngine::scaledWidth(OCRRect{0, 0, 110, 24}), 220);
  EXPECT_EQ(OCREngine::scaledWidth(OCRRect{0, 0, 3, 96}), 2);  // 1.5 rounds up
  EXPECT_EQ(OCREngine::scaledWidth(OCRRect{0, 0, 5, 96}), 3);  // 2.5 rounds up

  struct Case {
    int scaled, bucket;
  };
  const Case cases[] = {{1, 32}, {16, 32}, {32, 32}, {33, 48}, {220, 224},
                        {1280, 1280}, {1281, 1280}, {1300, 1280}};
  for (const auto& c : cases) EXPECT_EQ(OCREngine::bucketWidth(c.scaled), c.bucket) << c.scaled;
}

TEST(OCRWidthBuckets, GroupsKeepOrderAndSkipTinyCrops) {
  const std::vector<OCRRect> crops{
      {0, 0, 110, 24},  // 220 -> 224
      {0, 0, 10, 48},   // 10 -> 32
      {0, 0, 1, 48},    // too narrow
      {0, 0, 112, 24},  // 224 -> 224
      {0, 0, 50, 1},    // too low
      {0, 0, 2, 2},     // 48 -> 48
  };
  EXPECT_THAT(OCREngine::widthGroups(crops),
              ElementsAre(Pair(32, ElementsAre(1u)), Pair(48, ElementsAre(5u)),
                          Pair(224, ElementsAre(0u, 3u))));
}

// A canvas of `width` x 48 pixels, every byte `fill`.
std::vector<std::uint8_t> canvas(int width, std::uint8_t fill) {
  return std::vector<std::uint8_t>(static_cast<std::size_t>(width) * 48 * 4, fill);
}

void paint(std::vector<std::uint8_t>& pixels, int width, int x, int y,
           std::array<std::uint8_t, 3> rgb) {
  std::uint8_t* p = pixels.data() + (static_cast<std::size_t>(y) * width + x) * 4;
  p[0] = rgb[0];
  p[1] = rgb[1];
  p[2] = rgb[2];
}

TEST(OCRBorderLuminance, AveragesTheBorderOfTheDrawnPart) {
  auto white = canvas(64, 255);
  EXPECT_FLOAT_EQ(OCREngine::borderLuminance(white.data(), 64, 40, 48), 1.0f);
  auto black = canvas(64, 0);
  EXPECT_FLOAT_EQ(OCREngine::borderLuminance(black.data(), 64, 40, 48), 0.0f);
  EXPECT_FLOAT_EQ(OCREngine::borderLuminance(black.data(), 64, 0, 48), 1.0f);

  // Black drawn part with a white inside: only the border counts; the white
  // margin beyond the drawn width does not.
  auto framed = canvas(64, 255);
  for (int y = 0; y < 48; ++y) {
    for (int x = 0; x < 10; ++x) {
      if (y == 0 || y == 47 || x == 0 || x == 9) paint(framed, 64, x, y, {0, 0, 0});
    }
  }
  EXPECT_FLOAT_EQ(OCREngine::borderLuminance(framed.data(), 64, 10, 48), 0.0f);

  // Pure red counts (77 x 255) / 256 = 76 per sample.
  auto red = canvas(32, 0);
  for (int y = 0; y < 48; ++y) {
    for (int x = 0; x < 32; ++x) paint(red, 32, x, y, {255, 0, 0});
  }
  EXPECT_FLOAT_EQ(OCREngine::borderLuminance(red.data(), 32, 32, 48), 76.0f / 255.0f);
}

TEST(OCRCropValues, PlanesBlueGreenRedAndInversionOfTheDrawnPartOnly) {
  const int width = 32;
  auto pixels = canvas(width, 255);
  // The drawn part, 20 wide: white text (one pixel) on black.
  for (int y = 0; y < 48; ++y) {
    for (int x = 0; x < 20; ++x) paint(pixels, width, x, y, {0, 0, 0});
  }
  paint(pixels, width, 5, 7, {255, 255, 255});
  paint(pixels, width, 6, 7, {255, 0, 51});  // red 255, green 0, blue 51
  ASSERT_LT(OCREngine::borderLuminance(pixels.data(), width, 20, 48), 0.45f);

  std::vector<float> out(3 * 48 * width, 9);
  const auto at = [&](int plane, int x, int y) {
    return out[static_cast<std::size_t>(plane) * 48 * width + static_cast<std::size_t>(y) * width +
               x];
  };
  OCREngine::cropValues(pixels.data(), width, 20, true, out.data());
  for (int plane = 0; plane < 3; ++plane) {
    EXPECT_FLOAT_EQ(at(plane, 0, 0), 1.0f);    // black ground turned white
    EXPECT_FLOAT_EQ(at(plane, 5, 7), -1.0f);   // white text turned black
    EXPECT_FLOAT_EQ(at(plane, 25, 7), 1.0f);   // margin stays white
    EXPECT_FLOAT_EQ(at(plane, 31, 47), 1.0f);
  }
  // Inverted (0, 255, 204): blue first, then green, then red.
  EXPECT_FLOAT_EQ(at(0, 6, 7), 204 / 127.5f - 1);
  EXPECT_FLOAT_EQ(at(1, 6, 7), 1.0f);
  EXPECT_FLOAT_EQ(at(2, 6, 7), -1.0f);

  OCREngine::cropValues(pixels.data(), width, 20, false, out.data());
  EXPECT_FLOAT_EQ(at(0, 0, 0), -1.0f);
  EXPECT_FLOAT_EQ(at(0, 6, 7), 51 / 127.5f - 1);
  EXPECT_FLOAT_EQ(at(2, 6, 7), 1.0f);
  EXPECT_FLOAT_EQ(at(1, 25, 7), 1.0f);
}

// Scores for a sequence of best classes: each step puts `best` on its class
// and shares the rest evenly, as probabilities.
std::vector<float> probabilities(const std::vector<int>& best, int classes, float top) {
  std::vector<float> scores;
  for (int b : best) {
    for (int c = 0; c < classes; ++c) {
      scores.push_back(c == b ? top : (1 - top) / static_cast<float>(classes - 1));
    }
  }
  return scores;
}

const std::vector<std::string> kVocabulary{"", "a", "b", "c", "d", "e", "f", "g", " "};

TEST(OCRDecode, GreedyDecodingCollapsesRunsAndDropsBlanks) {
  const auto scores = probabilities({0, 5, 5, 0, 5, 7, 7}, 9, 0.9f);
  const auto decoded = OCREngine::decode(scores, 7, 9, kVocabulary, 0.3f);
  EXPECT_EQ(decoded.text, "eeg");
  EXPECT_FLOAT_EQ(decoded.confidence, 0.9f);
}

TEST(OCRDecode, ClassesBeyondTheVocabularyEmitNothing) {
  const std::vector<std::string> shortVocabulary{"", "a", "b"};
  const auto scores = probabilities({1, 4, 2}, 5, 0.8f);
  EXPECT_EQ(OCREngine::decode(scores, 3, 5, shortVocabulary, 0.3f).text, "ab");
  // One class only: always the blank.
  const std::vector<float> single{1, 1, 1};
  EXPECT_EQ(OCREngine::decode(single, 3, 1, kVocabulary, 0.3f), OCRDecoded{});
}

TEST(OCRDecode, MeanProbabilityBelowTheFloorLeavesTheWordEmpty) {
  // Probabilities (they sum to 1); the best score is the character's.
  EXPECT_EQ(OCREngine::decode(std::vector<float>{0.24f, 0.24f, 0.23f, 0.29f}, 1, 4, kVocabulary,
                              0.3f),
            OCRDecoded{});
  EXPECT_EQ(OCREngine::decode(std::vector<float>{0.24f, 0.23f, 0.23f, 0.30f}, 1, 4, kVocabulary,
                              0.3f),
            (OCRDecoded{"c", 0.30f}));
  // A tie goes to the lower class.
  EXPECT_EQ(OCREngine::decode(std::vector<float>{0.2f, 0.2f, 0.3f, 0.3f}, 1, 4, kVocabulary, 0.3f),
            (OCRDecoded{"b", 0.3f}));
}

TEST(OCRDecode, FirstStepDecidesBetweenProbabilitiesAndLogits) {
  struct Case {
    const char* name;
    std::vector<float> firstStep;
    float expectedConfidence;
  };
  // Class 1 is best in every case; its softmax probability over (s0, s1) is
  // 1 / (1 + e^(s0 - s1)).
  const Case cases[] = {
      {"sums to 1.02: probabilities", {0.3f, 0.72f}, 0.72f},
      {"sums to 0.96: probabilities", {0.3f, 0.66f}, 0.66f},
      {"sums to 1.06: logits", {0.3f, 0.76f}, 1 / (1 + std::exp(0.3f - 0.76f))},
      {"negative score: logits", {-0.1f, 1.1f}, 1 / (1 + std::exp(-0.1f - 1.1f))},
  };
  for (const auto& c : cases) {
    const auto decoded = OCREngine::decode(c.firstStep, 1, 2, kVocabulary, 0.3f);
    EXPECT_EQ(decoded.text, "a") << c.name;
    EXPECT_NEAR(decoded.confidence, c.expectedConfidence, 1e-6) << c.name;
  }
  // A second step that looks like probabilities is still read as logits.
  const std::vector<float> mixed{-1.0f, 1.0f, 0.0f, 0.1f, 0.0f, 0.9f};
  const auto decoded = OCREngine::decode(mixed, 2, 3, kVocabulary, 0.0f);
  EXPECT_EQ(decoded.text, "ab");
  const float first = 1 / (std::exp(-2.0f) + 1 + std::exp(-1.0f));
  const float second = 1 / (std::exp(0.1f - 0.9f) + std::exp(-0.9f) + 1);
  EXPECT_NEAR(decoded.confidence, (first + second) / 2, 1e-6);
}

// The signs of everyday screens, one a line of the character list after the
// letters, come back out of decoding as themselves, alone, beside a Latin
// word and inside a Hebrew line.
TEST(OCRVocabulary, ScreenSignsRoundTripThroughTheCharsetAndDecoding) {
  const std::vector<std::string> signs{"°", "©", "®", "™", "…", "№", "§", "±", "×", "÷", "£", "•",
                                       "·", "—", "~", "^", "{", "}", "<", ">", "\\", "«", "»", "`"};
  std::string charset = "\xD7\xA9\na\n";  // shin, a
  for (const auto& sign : signs) charset += sign + "\n";
  const auto vocabulary = OCREngine::vocabularyFromCharset(charset);
  ASSERT_EQ(vocabulary.size(), signs.size() + 4);
  const int classes = static_cast<int>(vocabulary.size());
  constexpr int kShin = 1, kA = 2;
  for (std::size_t i = 0; i < signs.size(); ++i) {
    const int sign = static_cast<int>(i) + 3;
    SCOPED_TRACE(signs[i]);
    EXPECT_EQ(vocabulary[static_cast<std::size_t>(sign)], signs[i]);
    EXPECT_EQ(OCREngine::decode(probabilities({0, sign, sign, 0}, classes, 0.9f), 4, classes,
                                vocabulary, 0.3f)
                  .text,
              signs[i]);
    EXPECT_EQ(OCREngine::decode(probabilities({kA, 0, sign}, classes, 0.9f), 3, classes,
                                vocabulary, 0.3f)
                  .text,
              "a" + signs[i]);
    // The recogniser gives Hebrew lines in logical order already.
    EXPECT_EQ(OCREngine::decode(probabilities({kShin, 0, sign, 0, kShin}, classes, 0.9f), 5,
                                classes, vocabulary, 0.3f)
                  .text,
              "\xD7\xA9" + signs[i] + "\xD7\xA9");
  }
}

// A recogniser trained before signs were added to the list has fewer
// classes than the list: its last class is still the space.
TEST(OCRVocabulary, ANetworkWithFewerClassesKeepsItsSpace) {
  const std::vector<std::string> longer{"", "a", "b", "c", "d", " "};
  using V = std::vector<std::string>;
  EXPECT_EQ(OCREngine::vocabularyForClasses(longer, 4), (V{"", "a", "b", " "}));
  EXPECT_EQ(OCREngine::vocabularyForClasses(longer, 6), longer);
  EXPECT_EQ(OCREngine::vocabularyForClasses(longer, 8), longer);
  EXPECT_EQ(OCREngine::vocabularyForClasses(longer, 1), longer);
  const V noSpace{"", "a", "b", "c"};
  EXPECT_EQ(OCREngine::vocabularyForClasses(noSpace, 3), noSpace);

  // Read by the older network: "ab a" with the space on its last class.
  const auto fitted = OCREngine::vocabularyForClasses(longer, 4);
  EXPECT_EQ(OCREngine::decode(probabilities({1, 2, 3, 1}, 4, 0.9f), 4, 4, fitted, 0.3f).text,
            "ab a");
}

TEST(OCRCleanText, QuotationMarksBecomePlainQuotes) {
  struct Case {
    std::string_view text;
    std::string_view expected;
  };
  // U+05D0 alef, U+05DE mem, U+05E6 tsadi, U+05DC lamed.
  const Case cases[] = {
      {"\xD7\x90\xD7\x9E\xD7\xB4\xD7\xA6", "\xD7\x90\xD7\x9E\"\xD7\xA6"},  // gershayim
      {"\xD7\x9C\xD7\xB3", "\xD7\x9C'"},                                   // geresh
      {"\xE2\x80\x9Cx\xE2\x80\x9D \xE2\x80\x98y\xE2\x80\x99", "\"x\" 'y'"},
      {"\xD7\x90\xD7\x9E''\xD7\xA6", "\xD7\x90\xD7\x9E\"\xD7\xA6"},  // between two letters
      {"\xD7\x90\xD7\x9E''", "\xD7\x90\xD7\x9E\""},                  // at the end
      {"\xD7\x90\xD7\x9E'' x", "\xD7\x90\xD7\x9E\" x"},              // before white space
      {"\xD7\x90\xD7\x9E''.", "\xD7\x90\xD7\x9E\"."},                // before punctuation
      {"\xD7\x90\xD7\x9E''a", "\xD7\x90\xD7\x9E''a"},                // before a Latin letter
      {"ab''", "ab''"},                                              // after a Latin letter
      {"''\xD7\x90", "''\xD7\x90"},
      {"\xD7\x90\xE2\x80\x99\xE2\x80\x99\xD7\x91", "\xD7\x90\"\xD7\x91"},  // curly, then joined
  };
  for (const auto& c : cases) EXPECT_EQ(OCREngine::cleanText(c.text), c.expected) << c.text;

  EXPECT_EQ(OCREngine::normalizeQuotes("\xD7\x90''\xD7\x91"), "\xD7\x90''\xD7\x91");
}

TEST(OCREngineErrorText, EachCaseHasItsSentence) {
  EXPECT_EQ(description(OCREngineError::modelNotInstalled), "The reading model isn't downloaded.");
  EXPECT_EQ(description(OCREngineError::unreadablePicture),
            "The picture couldn't be prepared for reading.");
  EXPECT_EQ(description(OCREngineFailure{OCREngineError::unexpectedOutput}),
            "The reading model answered in a form Hovra doesn't understand.");
  EXPECT_EQ(description(OCREngineFailure{ort::Error{3, "Load model from x failed"}}),
            "Load model from x failed");
}

}  // namespace
}  // namespace ocr
