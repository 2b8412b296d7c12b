#pragma once

// Test support for the picture commands: the toy reading model installed in
// a store as the catalog's quick model (its files at the quick model's paths,
// each exactly the catalog's size), and PNG pictures of toy words.

#include <QImage>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "ocr/OCRModelCatalog.h"
#include "ocr/OCRPicture.h"
#include "ocr/tests/ToyReadingModel.h"

namespace selftest_testing {

inline std::string readWhole(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void writeWhole(const std::filesystem::path& file, std::string_view bytes) {
  std::filesystem::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::size_t varintLength(std::uint64_t value) {
  std::size_t length = 1;
  while (value >= 0x80) {
    value >>= 7;
    ++length;
  }
  return length;
}

inline void appendVarint(std::string& out, std::uint64_t value) {
  while (value >= 0x80) {
    out.push_back(static_cast<char>((value & 0x7F) | 0x80));
    value >>= 7;
  }
  out.push_back(static_cast<char>(value));
}

// An ONNX model grown to exactly `size` bytes by a trailing doc_string
// (field 6 of the model, length-delimited), which the runtime reads and
// ignores.
inline std::string paddedModel(std::string model, std::int64_t size) {
  const auto base = static_cast<std::int64_t>(model.size());
  for (std::size_t lengthBytes = 1; lengthBytes <= 10; ++lengthBytes) {
    const std::int64_t text = size - base - 1 - static_cast<std::int64_t>(lengthBytes);
    if (text < 0 || varintLength(static_cast<std::uint64_t>(text)) != lengthBytes) continue;
    model.push_back(static_cast<char>((6 << 3) | 2));
    appendVarint(model, static_cast<std::uint64_t>(text));
    model.append(static_cast<std::size_t>(text), ' ');
    return model;
  }
  throw std::runtime_error("no doc_string makes the model that size");
}

// The character list grown to `size` bytes by carriage returns at the end of
// its last line, which the engine drops.
inline std::string paddedCharset(std::string charset, std::int64_t size) {
  const auto extra = size - static_cast<std::int64_t>(charset.size());
  if (extra < 0 || charset.empty() || charset.back() != '\n') throw std::runtime_error("cannot pad the list");
  charset.insert(charset.size() - 1, static_cast<std::size_t>(extra), '\r');
  return charset;
}

// What to install in place of the toy files.
enum class ToyDetector {
  working,
  notAModel,  // bytes of the right size that are no ONNX file
};

// Installs the toy model into the store folder `store` as the catalog's
// quick model.
inline void installToyAsQuick(const std::filesystem::path& store, ToyDetector detector = ToyDetector::working) {
  const ocr::OCRModel& quick = ocr::OCRModelCatalog::quick();
  writeWhole(store / quick.charset.path,
             paddedCharset(readWhole(ocr::toy::kFolder / "toy_charset.txt"), quick.charset.bytes));
  writeWhole(store / quick.recognizer.path,
             paddedModel(readWhole(ocr::toy::kFolder / "toy_recognizer.onnx"), quick.recognizer.bytes));
  writeWhole(store / quick.detector.path,
             detector == ToyDetector::working
                 ? paddedModel(readWhole(ocr::toy::kFolder / "toy_detector.onnx"), quick.detector.bytes)
                 : std::string(static_cast<std::size_t>(quick.detector.bytes), 'x'));
}

inline QImage imageOf(const ocr::OCRPicture& picture) {
  QImage image(picture.width, picture.height, QImage::Format_RGB888);
  for (int y = 0; y < picture.height; ++y) {
    for (int x = 0; x < picture.width; ++x) {
      const std::uint8_t* p = picture.pixel(x, y);
      image.setPixel(x, y, qRgb(p[0], p[1], p[2]));
    }
  }
  return image;
}

inline const ocr::toy::Word kShalom{{ocr::toy::kShin, ocr::toy::kLamed, ocr::toy::kVav, ocr::toy::kFinalMem}};
inline const ocr::toy::Word kLosh{{ocr::toy::kLamed, ocr::toy::kVav, ocr::toy::kShin}};
inline const ocr::toy::Word kSham{{ocr::toy::kShin, ocr::toy::kFinalMem}};

// Two lines of toy words on white, 400 by 200 pixels: kShalom at (4, 12)
// with kLosh to its right at (146, 12), and kSham alone at (4, 130).
struct ToyPage {
  ocr::OCRPicture picture = ocr::toy::white(400, 200);
  // Each line's text in reading order (the right word first).
  std::vector<std::string> lines;

  ToyPage() {
    const ocr::toy::Glyphs glyphs;
    ocr::toy::draw(picture, kShalom, 4, 12, glyphs);
    ocr::toy::draw(picture, kLosh, 146, 12, glyphs);
    ocr::toy::draw(picture, kSham, 4, 130, glyphs);
    lines = {kLosh.text() + " " + kShalom.text(), kSham.text()};
  }

  // Writes the page as a PNG file.
  bool save(const std::filesystem::path& file) const {
    return imageOf(picture).save(QString::fromStdString(file.string()), "PNG");
  }
};

}  // namespace selftest_testing
