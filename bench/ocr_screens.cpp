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
#include "bench/ReadingScore.h"
#include "ocr/OCREngine.h"
#include "ocr/ort/OrtRuntime.h"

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
using namespace bench::score;

namespace {

struct Capture {
  std::string file;
  std::string application;
  std::string typeface;
  int pixels = 0;
  std::string theme;
};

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
