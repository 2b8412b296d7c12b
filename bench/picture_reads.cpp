// What one rest on a picture costs the reading engine, as the picture reader
// runs it: a 1000 x 440 point capture around the pointer (cut where the
// picture ends, as a capture is cut where the screen ends), turned into the
// engine's pixels and read for the block under the pointer.
//
// It prints, for a shipped reading model ("accurate" unless told):
//   - the processor time of a read where nothing text-like lies (a flat
//     desktop, a smooth gradient, a photograph-like picture without text),
//   - the processor time and wall time of reads on text (the held-out screen
//     captures of tests/fixtures/screens, at points on their lines), split
//     into detection, recognition and the rest,
//   - the resident memory before the engine, after loading it, after 1 and
//     15 text reads, the most it reached while reading, what the tensor pool
//     held at its fullest during a read, the memory once reads have stopped
//     for a while (the engine still loaded), after the engine is dropped, and
//     again a few seconds on.
//
// Processor time is the whole process's (every runtime thread included).
//
//   build/bench/bench_picture_reads [--models folder] [--model id] [--settle seconds]

#include "bench/BenchTiming.h"
#include "ocr/OCREngine.h"
#include "ocr/OCRMemory.h"
#include "ocr/ort/OrtRuntime.h"
#include "ocr/ort/OrtTensorMemory.h"

#include <QImage>
#include <QString>

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

using namespace ocr;
using bench::Clock;
using bench::millisecondsSince;

namespace {

constexpr int kCaptureWidth = 1000;
constexpr int kCaptureHeight = 440;
constexpr int kLoads = 5;

double processCpuMilliseconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

double statusMegabytes(std::string_view field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.starts_with(field)) return std::stod(line.substr(field.size())) / 1024.0;
  }
  return 0;
}

double residentMegabytes() { return statusMegabytes("VmRSS:"); }
// The most resident memory since the process began, or since the last reset.
double peakResidentMegabytes() { return statusMegabytes("VmHWM:"); }
void resetPeakResident() { std::ofstream("/proc/self/clear_refs") << "5"; }

double megabytes(std::size_t bytes) { return static_cast<double>(bytes) / (1024.0 * 1024.0); }

OCRPicture pictureOf(const QImage& image) {
  const QImage rgbx = image.convertToFormat(QImage::Format_RGBX8888);
  OCRPicture picture;
  picture.width = rgbx.width();
  picture.height = rgbx.height();
  picture.bytesPerRow = static_cast<std::size_t>(picture.width) * 4;
  picture.pixels.resize(picture.bytesPerRow * static_cast<std::size_t>(picture.height));
  for (int y = 0; y < picture.height; ++y) {
    std::memcpy(picture.pixels.data() + static_cast<std::size_t>(y) * picture.bytesPerRow,
                rgbx.constScanLine(y), picture.bytesPerRow);
  }
  return picture;
}

// A capture of `image` around `point`, cut where the image ends, with the
// point in the capture's pixels and the capture's edges that cut the picture.
struct Capture {
  QImage image;
  OCRPoint point;
  OCREdges cutEdges;
};

Capture captureAround(const QImage& image, int x, int y) {
  const QRect asked(x - kCaptureWidth / 2, y - kCaptureHeight / 2, kCaptureWidth, kCaptureHeight);
  const QRect shot = asked.intersected(image.rect());
  OCREdges cut;
  cut.left = shot.left() == asked.left();
  cut.right = shot.right() == asked.right();
  cut.top = shot.top() == asked.top();
  cut.bottom = shot.bottom() == asked.bottom();
  return {image.copy(shot), OCRPoint{double(x - shot.left()), double(y - shot.top())}, cut};
}

// Pictures without text: a flat desktop, a smooth gradient, and a
// photograph-like picture (soft shapes, fine grain, a few hard edges).
std::vector<std::pair<const char*, QImage>> emptyPictures() {
  std::vector<std::pair<const char*, QImage>> pictures;
  QImage flat(kCaptureWidth, kCaptureHeight, QImage::Format_RGB32);
  flat.fill(QColor(0x2e, 0x34, 0x40));
  pictures.emplace_back("flat desktop", flat);

  QImage gradient(kCaptureWidth, kCaptureHeight, QImage::Format_RGB32);
  for (int y = 0; y < gradient.height(); ++y) {
    auto* row = reinterpret_cast<QRgb*>(gradient.scanLine(y));
    for (int x = 0; x < gradient.width(); ++x) row[x] = qRgb(20 + x / 8, 60 + y / 4, 140 - x / 10);
  }
  pictures.emplace_back("gradient", gradient);

  QImage photo(kCaptureWidth, kCaptureHeight, QImage::Format_RGB32);
  std::mt19937 random(7);
  std::normal_distribution<double> grain(0, 6);
  for (int y = 0; y < photo.height(); ++y) {
    auto* row = reinterpret_cast<QRgb*>(photo.scanLine(y));
    for (int x = 0; x < photo.width(); ++x) {
      // Sky over hills with a dark tree trunk: soft light, some hard edges.
      const double hill = 260 + 40 * std::sin(x / 90.0) + 15 * std::sin(x / 23.0);
      double r, g, b;
      if (y < hill) {
        r = 120 + y / 4.0; g = 160 + y / 5.0; b = 220 - y / 10.0;
        r += 25 * std::sin(x / 140.0 + y / 60.0);
      } else {
        r = 60 + 30 * std::sin(x / 37.0) * std::cos(y / 29.0); g = 110 + (y - hill) / 3; b = 50;
      }
      if (x > 640 && x < 700 + (y / 20)) { r = 50; g = 35; b = 25; }
      const double n = grain(random);
      row[x] = qRgb(std::clamp(int(r + n), 0, 255), std::clamp(int(g + n), 0, 255),
                    std::clamp(int(b + n), 0, 255));
    }
  }
  pictures.emplace_back("photograph", photo);
  return pictures;
}

struct Timed {
  double cpu = 0;
  double wall = 0;
  bool found = false;
  std::string text;
};

Timed timedRead(OCREngine& engine, const Capture& capture) {
  const double cpu = processCpuMilliseconds();
  const auto start = Clock::now();
  const OCRPicture picture = pictureOf(capture.image);
  auto block = engine.readBlock(picture, capture.point, 1.0, capture.cutEdges);
  Timed timed;
  timed.wall = millisecondsSince(start);
  timed.cpu = processCpuMilliseconds() - cpu;
  if (block && *block) {
    timed.found = true;
    timed.text = (*block)->text;
  }
  return timed;
}

}  // namespace

int main(int argc, char** argv) {
  ort::setLibraryPath(HOVRA_ORT_LIBRARY);
  std::filesystem::path models = HOVRA_SHIPPED_MODELS;
  std::string id = "accurate";
  int settle = 5;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--models") == 0 && i + 1 < argc) {
      models = argv[++i];
    } else if (std::strcmp(argv[i], "--model") == 0 && i + 1 < argc) {
      id = argv[++i];
    } else if (std::strcmp(argv[i], "--settle") == 0 && i + 1 < argc) {
      settle = std::stoi(argv[++i]);
    } else {
      std::fprintf(stderr, "usage: %s [--models folder] [--model id] [--settle seconds]\n", argv[0]);
      return 2;
    }
  }
  const auto model = OCRModelCatalog::model(id);
  if (!model) {
    std::printf("no such model: %s\n", id.c_str());
    return 1;
  }

  // Pictures first, so that their memory is in the idle figure.
  const std::filesystem::path screens = std::filesystem::path(HOVRA_FIXTURES_DIR) / "screens";
  struct Source {
    const char* file;
    int x, y;
  };
  // Points on lines of the captures (the lines' right ends lie at x 1096).
  const Source sources[] = {
      {"featherpad-noto-10pt-light.png", 1000, 85},  {"mousepad-noto-11pt-dark.png", 990, 108},
      {"mousepad-noto-9pt-light.png", 1000, 80},     {"featherpad-dejavu-8pt-dark.png", 1010, 90},
      {"chromium-noto-13px-light.png", 900, 120},    {"mousepad-freesans-14pt-light.png", 960, 120},
      {"featherpad-simple-13pt-light.png", 980, 140}, {"chromium-dejavu-16px-dark.png", 900, 150},
  };
  std::vector<Capture> texts;
  for (const Source& source : sources) {
    const QImage image(QString::fromStdString((screens / source.file).string()));
    if (image.isNull()) continue;
    texts.push_back(captureAround(image, source.x, source.y));
  }
  std::vector<std::pair<const char*, Capture>> empties;
  for (auto& [name, image] : emptyPictures()) {
    empties.emplace_back(name, Capture{image, {kCaptureWidth / 2.0, kCaptureHeight / 2.0}, {}});
  }
  if (!ort::Runtime::shared()) {
    std::printf("ONNX Runtime could not be loaded\n");
    return 1;
  }
  releaseFreeMemory();
  const double idle = residentMegabytes();
  resetPeakResident();

  const OCREngineFiles files{models / model->detector.path, models / model->recognizer.path,
                             models / model->charset.path};
  const auto timedLoad = [&](double& wall, double& cpu) -> std::unique_ptr<OCREngine> {
    const double cpuBefore = processCpuMilliseconds();
    const auto loadStart = Clock::now();
    auto made = OCREngine::create(*model, files);
    if (!made) {
      std::printf("%s could not be loaded: %s\n", id.c_str(), description(made.error()).c_str());
      return nullptr;
    }
    wall = millisecondsSince(loadStart);
    cpu = processCpuMilliseconds() - cpuBefore;
    return std::move(*made);
  };
  // The first load in a process also pays for the runtime's own start; the
  // loads after it are timed at the end, once the memory figures are in.
  double firstLoadWall = 0, firstLoadCpu = 0;
  std::unique_ptr<OCREngine> engine = timedLoad(firstLoadWall, firstLoadCpu);
  if (!engine) return 1;
  std::printf("model %s: first load in the process %.0f ms wall, %.0f ms processor\n", id.c_str(),
              firstLoadWall, firstLoadCpu);
  const double loaded = residentMegabytes();

  // The first text read is the one after which memory is first looked at.
  std::vector<Timed> textReads;
  ort::TensorMemory& pool = ort::TensorMemory::shared();
  pool.takePeakInUse();
  textReads.push_back(timedRead(*engine, texts.front()));
  const double afterOne = residentMegabytes();

  for (auto& [name, capture] : empties) {
    std::vector<double> cpu, wall;
    bool found = false;
    for (int run = 0; run < 5; ++run) {
      const Timed t = timedRead(*engine, capture);
      cpu.push_back(t.cpu);
      wall.push_back(t.wall);
      found = found || t.found;
    }
    std::printf("empty read, %-14s processor %7.1f ms  wall %7.1f ms (medians of 5)%s\n", name,
                bench::median(cpu), bench::median(wall), found ? "  FOUND TEXT" : "");
  }

  for (std::size_t i = 1; textReads.size() < 15; ++i) {
    textReads.push_back(timedRead(*engine, texts[i % texts.size()]));
  }
  const double afterFifteen = residentMegabytes();
  const double peak = peakResidentMegabytes();
  const double poolPeak = megabytes(pool.takePeakInUse());

  std::vector<double> cpu, wall;
  for (std::size_t i = 0; i < textReads.size(); ++i) {
    // The first read pays for the sessions' warm-up; it counts only for memory.
    if (i > 0) {
      cpu.push_back(textReads[i].cpu);
      wall.push_back(textReads[i].wall);
    }
  }
  std::printf("text read                 processor %7.1f ms  wall %7.1f ms (medians of %zu; worst %.1f / %.1f)\n",
              bench::median(cpu), bench::median(wall), cpu.size(),
              *std::max_element(cpu.begin(), cpu.end()), *std::max_element(wall.begin(), wall.end()));
  for (std::size_t i = 0; i < texts.size() && i < textReads.size(); ++i) {
    std::printf("  %-34s %s\n", sources[i].file,
                textReads[i].found ? textReads[i].text.substr(0, textReads[i].text.find('\n')).c_str()
                                   : "(nothing)");
  }

  // Where a text read's time goes: the whole read for the block under the
  // pointer, the detector's run over the whole capture, recognising the
  // block's words alone; the rest is the look at the pointer's surroundings
  // (contrast, then the detector on a small area) and choosing the block.
  {
    const Capture& capture = texts.front();
    std::vector<double> prepare, whole, detect, recogniseBlock, recogniseAll;
    for (int run = 0; run < 5; ++run) {
      auto start = Clock::now();
      const OCRPicture picture = pictureOf(capture.image);
      prepare.push_back(millisecondsSince(start));
      start = Clock::now();
      auto block = engine->readBlock(picture, capture.point, 1.0, capture.cutEdges);
      whole.push_back(millisecondsSince(start));
      start = Clock::now();
      auto boxes = engine->detect(picture, 1.0);
      detect.push_back(millisecondsSince(start));
      if (!boxes || !block || !*block) break;
      std::vector<OCRRect> blockBoxes;
      for (const OCRWord& word : (*block)->words) blockBoxes.push_back(word.box);
      start = Clock::now();
      (void)engine->recognize(blockBoxes, picture);
      recogniseBlock.push_back(millisecondsSince(start));
      start = Clock::now();
      (void)engine->recognize(*boxes, picture);
      recogniseAll.push_back(millisecondsSince(start));
      // As a read ends.
      releaseReadMemory();
    }
    if (!recogniseAll.empty()) {
      std::printf("text read split (wall, medians): picture %.1f ms, whole read %.1f ms = "
                  "detection %.1f ms + recognising the block's words %.1f ms + the rest %.1f ms; "
                  "recognising every box of the capture %.1f ms\n",
                  bench::median(prepare), bench::median(whole), bench::median(detect),
                  bench::median(recogniseBlock),
                  bench::median(whole) - bench::median(detect) - bench::median(recogniseBlock),
                  bench::median(recogniseAll));
    }
  }
  const double afterSplit = residentMegabytes();
  // The C library's heaps go back once reads have stopped for a while.
  const auto quiet = kQuietBeforeTrim + std::chrono::seconds(2);
  std::this_thread::sleep_for(quiet);
  const double afterQuiet = residentMegabytes();

  engine.reset();
  releaseFreeMemory();
  const double released = residentMegabytes();
  std::this_thread::sleep_for(std::chrono::seconds(settle));
  const double settled = residentMegabytes();

  // Loading again (the files now in the page cache, the runtime started),
  // as after an idle release.
  std::vector<double> loadWall, loadCpu;
  for (int load = 0; load < kLoads; ++load) {
    double wall = 0, cpu = 0;
    if (!timedLoad(wall, cpu)) return 1;
    loadWall.push_back(wall);
    loadCpu.push_back(cpu);
  }
  std::printf("model %s: loaded again in %.0f ms wall (best %.0f), %.0f ms processor (medians of %d)\n",
              id.c_str(), bench::median(loadWall), *std::min_element(loadWall.begin(), loadWall.end()),
              bench::median(loadCpu), kLoads);

  std::printf("resident memory: idle %.0f MB, engine loaded %.0f MB, after 1 read %.0f MB, "
              "after 15 reads %.0f MB (%.0f MB after the split runs), at most %.0f MB while "
              "reading, %lld s after the last read %.0f MB, engine released %.0f MB, "
              "%d s later %.0f MB\n",
              idle, loaded, afterOne, afterFifteen, afterSplit, peak,
              static_cast<long long>(quiet.count()), afterQuiet, released, settle, settled);
  std::printf("tensor pool: at most %.0f MB in use during a read, %.0f MB mapped now\n", poolPeak,
              megabytes(pool.bytesInUse() + pool.bytesKept()));
  return 0;
}
