#pragma once

// Scoring of lines read from pictures against their true text, shared by the
// reading benchmarks: edit distances over code points, words and numbers
// read exactly, lines read exactly.

#include "ocr/OCRPicture.h"

#include <QImage>
#include <QList>
#include <QString>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

namespace bench::score {

struct TrueLine {
  std::string kind;  // he, mixed or latin
  std::string text;
};

inline std::vector<std::string> splitTabs(const std::string& line) {
  std::vector<std::string> fields;
  std::stringstream in(line);
  std::string field;
  while (std::getline(in, field, '\t')) fields.push_back(field);
  return fields;
}

inline std::u32string codePoints(const std::string& text) {
  const QList<uint> ucs4 = QString::fromStdString(text).toUcs4();
  return std::u32string(ucs4.begin(), ucs4.end());
}

template <typename Sequence>
std::size_t editDistance(const Sequence& a, const Sequence& b) {
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

inline std::vector<std::string> words(const std::string& text) {
  std::vector<std::string> out;
  std::stringstream in(text);
  std::string word;
  while (in >> word) out.push_back(word);
  return out;
}

inline bool hasDigit(const std::string& word) {
  return std::ranges::any_of(word, [](char c) { return c >= '0' && c <= '9'; });
}

// The digits of a word with what stands between them (a colon, a point).
inline std::string numberPart(const std::string& word) {
  const auto first = word.find_first_of("0123456789");
  const auto last = word.find_last_of("0123456789");
  return word.substr(first, last - first + 1);
}

// Sums over a group of lines.
struct Tally {
  std::size_t errors = 0;
  std::size_t characters = 0;
  std::size_t wordsRight = 0;
  std::size_t wordsTotal = 0;
  std::size_t numbersRight = 0;
  std::size_t numbersTotal = 0;
  std::size_t exact = 0;
  std::size_t lines = 0;

  void add(const TrueLine& truth, const std::string& read) {
    const std::u32string want = codePoints(truth.text);
    errors += editDistance(want, codePoints(read));
    characters += want.size();
    std::vector<std::string> got = words(read);
    std::vector<std::string> gotNumbers;
    for (const std::string& w : got)
      if (hasDigit(w)) gotNumbers.push_back(numberPart(w));
    for (const std::string& w : words(truth.text)) {
      ++wordsTotal;
      if (auto at = std::ranges::find(got, w); at != got.end()) {
        ++wordsRight;
        got.erase(at);
      }
      if (hasDigit(w)) {
        ++numbersTotal;
        if (auto at = std::ranges::find(gotNumbers, numberPart(w)); at != gotNumbers.end()) {
          ++numbersRight;
          gotNumbers.erase(at);
        }
      }
    }
    exact += read == truth.text ? 1 : 0;
    ++lines;
  }

  std::string cer() const { return percent(errors, characters); }
  static std::string percent(std::size_t part, std::size_t whole) {
    if (whole == 0) return "-";
    char text[32];
    std::snprintf(text, sizeof text, "%.1f%%", 100.0 * static_cast<double>(part) / static_cast<double>(whole));
    return text;
  }
};

inline ocr::OCRPicture pictureOf(const QImage& image) {
  const QImage rgba = image.convertToFormat(QImage::Format_RGBA8888);
  ocr::OCRPicture picture;
  picture.width = rgba.width();
  picture.height = rgba.height();
  picture.bytesPerRow = static_cast<std::size_t>(rgba.width()) * 4;
  picture.pixels.resize(picture.bytesPerRow * static_cast<std::size_t>(rgba.height()));
  for (int y = 0; y < rgba.height(); ++y)
    std::memcpy(picture.pixels.data() + picture.bytesPerRow * static_cast<std::size_t>(y), rgba.constScanLine(y),
                picture.bytesPerRow);
  return picture;
}

// The read line nearest to `truth`; empty when none is nearer than reading nothing.
inline std::string nearest(const TrueLine& truth, const std::vector<std::string>& read) {
  const std::u32string want = codePoints(truth.text);
  std::string best;
  std::size_t bestDistance = want.size();
  for (const std::string& line : read) {
    const std::size_t distance = editDistance(want, codePoints(line));
    if (distance < bestDistance) {
      bestDistance = distance;
      best = line;
    }
  }
  return best;
}

}  // namespace bench::score
