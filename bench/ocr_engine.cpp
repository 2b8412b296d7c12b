// Times the reading engine with the toy reading model: engine creation, and
// detection plus recognition of a 2000 x 880 picture (a 1000 x 440 point
// capture at 2 pixels per point) full of toy words.
//
//   build/bench/bench_ocr_engine [runs]

#include "bench/BenchTiming.h"
#include "ocr/OCREngine.h"
#include "ocr/ort/OCROrtSession.h"
#include "ocr/ort/OrtRuntime.h"
#include "ocr/tests/ToyReadingModel.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

using namespace ocr;
using bench::Clock;
using bench::millisecondsSince;
using bench::report;

namespace {

// Rows of toy words across the whole picture.
OCRPicture crowdedPicture(std::size_t& wordCount) {
  using namespace toy;
  const Word words[] = {
      Word{{kShin, kLamed, kVav, kFinalMem}}, Word{{kLamed, kVav, kShin}},
      Word{{kVav, kVav}}, Word{{kShin, kFinalMem}}, Word{{kFinalMem}},
  };
  auto picture = white(2000, 880);
  wordCount = 0;
  std::size_t next = 0;
  for (int y = 20; y + 40 < 880; y += 70) {
    int x = 20;
    while (true) {
      const Word& word = words[next % std::size(words)];
      const int width = static_cast<int>(word.letters.size()) * 32 - 16;
      if (x + width + 20 > 2000) break;
      draw(picture, word, x, y, Glyphs{});
      ++wordCount;
      ++next;
      x += width + 64;
    }
  }
  return picture;
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
  ort::setLibraryPath(HOVRA_ORT_LIBRARY);
  const OCRModelStore store(toy::kFolder);
  const OCRModel model = toy::model();
  std::printf("runtime threads per run: %d\n", intraOpThreadCount());

  // The first creation also loads the library and makes the environment.
  auto start = Clock::now();
  auto engine = OCREngine::create(model, store);
  const double first = millisecondsSince(start);
  if (!engine) {
    std::fprintf(stderr, "engine creation failed: %s\n", description(engine.error()).c_str());
    return 1;
  }
  std::printf("%-34s %8.2f ms\n", "first engine creation", first);

  std::vector<double> creations;
  for (int i = 0; i < runs; ++i) {
    start = Clock::now();
    auto again = OCREngine::create(model, store);
    creations.push_back(millisecondsSince(start));
    if (!again) return 1;
  }
  report("engine creation", creations);

  std::size_t drawnWords = 0;
  const OCRPicture picture = crowdedPicture(drawnWords);
  std::vector<double> detections, recognitions, totals;
  std::size_t boxes = 0, read = 0, confident = 0;
  for (int i = 0; i < runs; ++i) {
    start = Clock::now();
    auto found = (*engine)->detect(picture, 2);
    detections.push_back(millisecondsSince(start));
    if (!found) {
      std::fprintf(stderr, "detection failed: %s\n", description(found.error()).c_str());
      return 1;
    }
    const auto middle = Clock::now();
    auto words = (*engine)->recognize(*found, picture);
    recognitions.push_back(millisecondsSince(middle));
    totals.push_back(millisecondsSince(start));
    if (!words) {
      std::fprintf(stderr, "recognition failed: %s\n", description(words.error()).c_str());
      return 1;
    }
    boxes = found->size();
    read = static_cast<std::size_t>(std::count_if(
        words->begin(), words->end(), [](const OCRWord& w) { return !w.text.empty(); }));
    confident = 0;
    for (const auto& w : *words) confident += w.confidence > 0.9f;
  }
  std::printf("picture 2000 x 880: %zu words drawn, %zu boxes, %zu read (%zu above 0.9)\n",
              drawnWords, boxes, read, confident);
  report("detect", detections);
  report("recognize", recognitions);
  report("detect + recognize", totals);
  return 0;
}
