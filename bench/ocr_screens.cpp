// Reads the held-out screen captures of tests/fixtures/screens (Hebrew shown
// by mousepad, FeatherPad and Chromium, in several typefaces and sizes, light
// and dark; see capture.py there) with each reading model, and prints how
// well and how fast it reads them:
//
//   CER       character error rate: edit distance over the length of the true line
//   words     share of the true words read exactly
//   numbers   share of the true numbers, times, dates and prices read exactly
//   exact     share of lines read exactly, word order included
//
// split into Hebrew-only, mixed (Hebrew with numbers or Latin) and Latin
// lines, and by text size (13 px and more, 10 to 12 px), then the time of a
// whole read divided by the lines the picture holds.
//
// Each true line is matched with the line read that is nearest to it; lines
// read from the applications' own menus and bars match nothing and count
// for nothing.
//
//   build/bench/bench_ocr_screens [--models folder] [--model id]... [--verbose]
//                                 [--threshold t] [--unclip-ratio r]
//
// --threshold and --unclip-ratio try the detector with other figures than
// the catalog's.
//
// The folder holds the catalog's files at their repository paths (models/ by
// default; /work/... drops of new models work the same).

#include "bench/BenchTiming.h"
#include "ocr/OCREngine.h"
#include "ocr/OrtRuntime.h"

#include <QGuiApplication>
#include <QImage>
#include <QString>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

using namespace ocr;
using bench::Clock;
using bench::millisecondsSince;

namespace {

struct TrueLine {
  std::string kind;  // he, mixed or latin
  std::string text;
};

struct Capture {
  std::string file;
  std::string application;
  std::string typeface;
  int pixels = 0;
  std::string theme;
};

std::vector<std::string> splitTabs(const std::string& line) {
  std::vector<std::string> fields;
  std::stringstream in(line);
  std::string field;
  while (std::getline(in, field, '\t')) fields.push_back(field);
  return fields;
}

std::vector<TrueLine> readTruth(const std::filesystem::path& file) {
  std::vector<TrueLine> lines;
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line.front() == '#') continue;
    const auto fields = splitTabs(line);
    if (fields.size() == 2) lines.push_back({fields[0], fields[1]});
  }
  return lines;
}

std::vector<Capture> readManifest(const std::filesystem::path& file) {
  std::vector<Capture> captures;
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line.front() == '#') continue;
    const auto fields = splitTabs(line);
    if (fields.size() == 5) captures.push_back({fields[0], fields[1], fields[2], std::stoi(fields[3]), fields[4]});
  }
  return captures;
}

std::u32string codePoints(const std::string& text) {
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

std::vector<std::string> words(const std::string& text) {
  std::vector<std::string> out;
  std::stringstream in(text);
  std::string word;
  while (in >> word) out.push_back(word);
  return out;
}

bool hasDigit(const std::string& word) {
  return std::ranges::any_of(word, [](char c) { return c >= '0' && c <= '9'; });
}

// The digits of a word with what hangs on to them (a prefix letter, a colon).
std::string numberPart(const std::string& word) {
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

OCRPicture pictureOf(const QImage& image) {
  const QImage rgba = image.convertToFormat(QImage::Format_RGBA8888);
  OCRPicture picture;
  picture.width = rgba.width();
  picture.height = rgba.height();
  picture.bytesPerRow = static_cast<std::size_t>(rgba.width()) * 4;
  picture.pixels.resize(picture.bytesPerRow * static_cast<std::size_t>(rgba.height()));
  for (int y = 0; y < rgba.height(); ++y)
    std::memcpy(picture.pixels.data() + picture.bytesPerRow * static_cast<std::size_t>(y), rgba.constScanLine(y),
                picture.bytesPerRow);
  return picture;
}

// The read line nearest to `truth`.
std::string nearest(const TrueLine& truth, const std::vector<std::string>& read) {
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

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  ort::setLibraryPath(HOVRA_ORT_LIBRARY);

  std::filesystem::path models = HOVRA_SHIPPED_MODELS;
  std::vector<std::string> ids;
  bool verbose = false;
  std::optional<float> threshold, unclipRatio;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--models") == 0 && i + 1 < argc) {
      models = argv[++i];
    } else if (std::strcmp(argv[i], "--model") == 0 && i + 1 < argc) {
      ids.push_back(argv[++i]);
    } else if (std::strcmp(argv[i], "--threshold") == 0 && i + 1 < argc) {
      threshold = std::stof(argv[++i]);
    } else if (std::strcmp(argv[i], "--unclip-ratio") == 0 && i + 1 < argc) {
      unclipRatio = std::stof(argv[++i]);
    } else if (std::strcmp(argv[i], "--verbose") == 0) {
      verbose = true;
    } else {
      std::fprintf(stderr,
                   "usage: %s [--models folder] [--model id]... [--verbose] [--threshold t] [--unclip-ratio r]\n",
                   argv[0]);
      return 2;
    }
  }
  if (ids.empty())
    for (const OCRModel& m : OCRModelCatalog::models()) ids.push_back(m.id);

  const std::filesystem::path screens = std::filesystem::path(HOVRA_FIXTURES_DIR) / "screens";
  const std::vector<TrueLine> truth = readTruth(screens / "lines.txt");
  const std::vector<Capture> captures = readManifest(screens / "manifest.tsv");
  std::printf("%zu captures of %zu lines each, models from %s\n", captures.size(), truth.size(),
              models.c_str());
  if (threshold || unclipRatio)
    std::printf("detector threshold %.2f, unclip ratio %.2f\n",
                threshold.value_or(OCRModelCatalog::accurate().detectorThreshold),
                unclipRatio.value_or(OCRModelCatalog::accurate().detectorUnclipRatio));

  for (const std::string& id : ids) {
    auto model = OCRModelCatalog::model(id);
    if (!model) {
      std::printf("no such model: %s\n", id.c_str());
      continue;
    }
    if (threshold) model->detectorThreshold = *threshold;
    if (unclipRatio) model->detectorUnclipRatio = *unclipRatio;
    auto engine = OCREngine::create(*model, OCREngineFiles{models / model->detector.path,
                                                           models / model->recognizer.path,
                                                           models / model->charset.path});
    if (!engine) {
      std::printf("%s: could not be loaded: %s\n", id.c_str(), description(engine.error()).c_str());
      continue;
    }

    // One untimed read first, so that the first picture does not pay for
    // the sessions' warm-up.
    if (!captures.empty()) {
      const QImage first(QString::fromStdString((screens / captures.front().file).string()));
      if (!first.isNull()) (void)(*engine)->readAll(pictureOf(first), 1.0);
    }

    std::map<std::string, Tally> byKind;
    Tally large, small, all;
    double milliseconds = 0;
    std::size_t lines = 0;
    for (const Capture& capture : captures) {
      const QImage image(QString::fromStdString((screens / capture.file).string()));
      if (image.isNull()) {
        std::printf("  %s: could not open\n", capture.file.c_str());
        continue;
      }
      const OCRPicture picture = pictureOf(image);
      const auto start = Clock::now();
      auto read = (*engine)->readAll(picture, 1.0);
      milliseconds += millisecondsSince(start);
      lines += truth.size();
      if (!read) {
        // A failed read counts as reading nothing at all.
        std::printf("  %s: read FAILED: %s\n", capture.file.c_str(), description(read.error()).c_str());
        read = std::vector<std::string>{};
      }
      Tally one;
      for (const TrueLine& line : truth) {
        const std::string got = nearest(line, *read);
        one.add(line, got);
        all.add(line, got);
        byKind[line.kind].add(line, got);
        (capture.pixels >= 13 ? large : small).add(line, got);
        if (verbose && got != line.text)
          std::printf("    want %s\n    read %s\n", line.text.c_str(), got.c_str());
      }
      std::printf("  %-34s %2d px %-5s CER %6s words %6s exact %zu/%zu\n", capture.file.c_str(), capture.pixels,
                  capture.theme.c_str(), one.cer().c_str(), Tally::percent(one.wordsRight, one.wordsTotal).c_str(),
                  one.exact, one.lines);
    }
    std::printf("%s: CER %s (13 px+ %s, 10-12 px %s), words %s, numbers %s, exact lines %s, %.1f ms per line\n",
                id.c_str(), all.cer().c_str(), large.cer().c_str(), small.cer().c_str(),
                Tally::percent(all.wordsRight, all.wordsTotal).c_str(),
                Tally::percent(all.numbersRight, all.numbersTotal).c_str(),
                Tally::percent(all.exact, all.lines).c_str(), lines ? milliseconds / static_cast<double>(lines) : 0.0);
    for (const auto& [kind, tally] : byKind)
      std::printf("  %-6s CER %6s words %6s numbers %6s exact %s\n", kind.c_str(), tally.cer().c_str(),
                  Tally::percent(tally.wordsRight, tally.wordsTotal).c_str(),
                  Tally::percent(tally.numbersRight, tally.numbersTotal).c_str(),
                  Tally::percent(tally.exact, tally.lines).c_str());
  }
  return 0;
}
