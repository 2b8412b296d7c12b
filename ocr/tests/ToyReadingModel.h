#pragma once

// The toy reading model of tests/fixtures/ocr (see make_toy_reading_models.py)
// and pictures of its alphabet: coloured bars on white, one per letter, the
// bars of a word joined by a thin black line along their feet.

#include "ocr/OCRModelCatalog.h"
#include "ocr/OCRPicture.h"
#include "ocr/OCRRect.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace ocr::toy {

inline const std::filesystem::path kFolder = std::filesystem::path(HOVRA_FIXTURES_DIR) / "ocr";

struct Letter {
  std::string_view text;  // UTF-8
  std::array<std::uint8_t, 3> colour;
};

inline constexpr Letter kShin{"\u05E9", {255, 0, 0}};
inline constexpr Letter kLamed{"\u05DC", {0, 255, 0}};
inline constexpr Letter kVav{"\u05D5", {0, 0, 255}};
inline constexpr Letter kFinalMem{"\u05DD", {0, 0, 0}};

// Sizes of the glyphs in picture pixels.
struct Glyphs {
  int barWidth = 16;
  int gap = 16;
  int barHeight = 24;
  int line = 3;

  Glyphs scaled(double factor) const {
    const auto s = [factor](int v) { return static_cast<int>(v * factor + 0.5); };
    return {s(barWidth), s(gap), s(barHeight), std::max(s(line), 1)};
  }
};

// The letters in the order they stand from left to right, and their text.
struct Word {
  std::vector<Letter> letters;

  std::string text() const {
    std::string result;
    for (const auto& letter : letters) result += letter.text;
    return result;
  }
};

inline void fill(OCRPicture& picture, int x, int y, int width, int height,
                 std::array<std::uint8_t, 3> colour) {
  for (int row = y; row < y + height; ++row) {
    for (int column = x; column < x + width; ++column) {
      std::uint8_t* p = picture.pixel(column, row);
      p[0] = colour[0];
      p[1] = colour[1];
      p[2] = colour[2];
    }
  }
}

// Draws `word` with its top-left corner at (x, y); returns the rectangle it
// covers.
inline OCRRect draw(OCRPicture& picture, const Word& word, int x, int y, const Glyphs& glyphs) {
  const int count = static_cast<int>(word.letters.size());
  const int width = count * glyphs.barWidth + (count - 1) * glyphs.gap;
  for (int i = 0; i < count; ++i) {
    fill(picture, x + i * (glyphs.barWidth + glyphs.gap), y, glyphs.barWidth, glyphs.barHeight,
         word.letters[static_cast<std::size_t>(i)].colour);
  }
  fill(picture, x, y + glyphs.barHeight - glyphs.line, width, glyphs.line, {0, 0, 0});
  return OCRRect{double(x), double(y), double(width), double(glyphs.barHeight)};
}

inline OCRPicture white(int width, int height) { return OCRPicture::filled(width, height, 255); }

// A model of the catalog's kind whose files are the toy ones.
inline OCRModel model(std::string_view detector = "toy_detector.onnx",
                      std::string_view recognizer = "toy_recognizer.onnx") {
  const auto file = [](std::string_view name) {
    const auto path = kFolder / name;
    return OCRModelFile{std::string(name),
                        static_cast<std::int64_t>(std::filesystem::file_size(path)), ""};
  };
  OCRModel m;
  m.id = "toy";
  m.name = "Toy";
  m.summary = "Coloured bars read as Hebrew letters.";
  m.detector = file(detector);
  m.recognizer = file(recognizer);
  m.charset = file("toy_charset.txt");
  m.detectorThreshold = 0.4f;
  m.detectorUnclipRatio = 1.3f;
  return m;
}

}  // namespace ocr::toy
