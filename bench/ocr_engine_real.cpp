// Times the reading engine on real-size networks (a 4.8 MB detector and a
// 10.8 MB recogniser of 6625 classes, fetched by bench/fetch-real-models.sh)
// and shows where a read spends its time: inside the networks' runs, which
// is the floor, or in the engine's own work around them (preparing the
// picture, crops, decoding, boxes and reading order).
//
// It draws a 2000 x 880 picture of eight lines of Latin text (a 1000 x 440
// point capture at 2 pixels per point) and prints medians of engine
// creation, a full read and a block read at a point on a line, each split
// into the time inside the model runs and outside them; then the peak memory,
// the text read (so a change that alters the result shows at once), and the
// detection of a dense picture with the merging of many box fragments.
//
//   bench/fetch-real-models.sh
//   build/bench/bench_ocr_engine_real [runs] [--models folder]

#include "bench/BenchTiming.h"
#include "ocr/OCREngine.h"
#include "ocr/ort/OCROrtSession.h"
#include "ocr/ort/OrtRuntime.h"

#include <QFont>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <sys/resource.h>
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

using namespace ocr;
using bench::Clock;
using bench::median;
using bench::millisecondsSince;

namespace {

constexpr int kPictureWidth = 2000;
constexpr int kPictureHeight = 880;
constexpr double kScale = 2;  // picture pixels per point, as a Retina capture

double threadMilliseconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// What the networks were asked and how long they took.
struct Meter {
  double wall = 0;    // milliseconds inside the runs
  double thread = 0;  // CPU milliseconds of the calling thread inside the runs
  // FNV-1a over the bytes of every input, while `digesting`.
  bool digesting = false;
  std::uint64_t digest = 14695981039346656037ull;

  void take(std::span<const float> input) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(input.data());
    for (std::size_t i = 0; i < input.size_bytes(); ++i) {
      digest = (digest ^ bytes[i]) * 1099511628211ull;
    }
  }
};

// Passes every run on to a network and measures it.
class TimedSession final : public OCRSession {
 public:
  TimedSession(std::unique_ptr<OCRSession> network, Meter& meter)
      : network_(std::move(network)), meter_(meter) {}

  const std::vector<std::string>& inputNames() const override { return network_->inputNames(); }
  const std::vector<std::string>& outputNames() const override {
    return network_->outputNames();
  }

  std::expected<std::optional<OCRTensor>, OCREngineFailure> run(
      const std::string& inputName, std::span<float> data, std::span<const std::int64_t> shape,
      const std::string& outputName) override {
    return timed([&] { return network_->run(inputName, data, shape, outputName); }, data);
  }

  std::expected<std::optional<OCRTensorView>, OCREngineFailure> runInPlace(
      const std::string& inputName, std::span<float> data, std::span<const std::int64_t> shape,
      const std::string& outputName) override {
    return timed([&] { return network_->runInPlace(inputName, data, shape, outputName); }, data);
  }

 private:
  template <typename Run>
  std::invoke_result_t<Run> timed(Run run, std::span<const float> data) {
    if (meter_.digesting) meter_.take(data);
    const double thread = threadMilliseconds();
    const auto start = Clock::now();
    auto answer = run();
    meter_.wall += millisecondsSince(start);
    meter_.thread += threadMilliseconds() - thread;
    return answer;
  }

  std::unique_ptr<OCRSession> network_;
  Meter& meter_;
};

// Time of one call: all of it, the part inside the networks' runs, and the
// processor time of the calling thread outside them.
struct Split {
  double total = 0;
  double inside = 0;
  double outsideThread = 0;
};

template <typename Call>
Split measure(Meter& meter, Call call) {
  meter.wall = 0;
  meter.thread = 0;
  const double thread = threadMilliseconds();
  const auto start = Clock::now();
  call();
  const double total = millisecondsSince(start);
  return Split{total, meter.wall, threadMilliseconds() - thread - meter.thread};
}

void printHeader() {
  std::printf("%-26s %4s %11s %14s %11s %8s %14s\n", "median of runs", "runs", "total",
              "in model runs", "outside", "outside", "outside (CPU)");
}

void printSplit(const char* what, const std::vector<Split>& samples) {
  std::vector<double> totals, insides, outsides, threads;
  for (const auto& s : samples) {
    totals.push_back(s.total);
    insides.push_back(s.inside);
    outsides.push_back(s.total - s.inside);
    threads.push_back(s.outsideThread);
  }
  const double total = median(totals);
  const double outside = median(outsides);
  std::printf("%-26s %4zu %8.1f ms %11.1f ms %8.1f ms %6.1f %% %11.1f ms\n", what,
              samples.size(), total, median(insides), outside,
              total > 0 ? 100 * outside / total : 0, median(threads));
}

double peakMemoryMB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024;  // kilobytes on Linux
}

std::expected<std::string, std::string> readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::unexpected("couldn't read " + path.string());
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

OCRPicture toPicture(const QImage& image) {
  const QImage rgbx = image.convertToFormat(QImage::Format_RGBX8888);
  OCRPicture picture;
  picture.width = rgbx.width();
  picture.height = rgbx.height();
  picture.bytesPerRow = static_cast<std::size_t>(rgbx.bytesPerLine());
  const auto* bits = rgbx.constBits();
  picture.pixels.assign(bits, bits + rgbx.sizeInBytes());
  return picture;
}

// The plate's text face when its file is there, else Qt's default.
QFont textFont(int pixelSize) {
  static const QString family = [] {
    const auto file =
        std::filesystem::path(HOVRA_FONTS_DIR) / "AtkinsonHyperlegibleNext_400Regular.ttf";
    const int id = QFontDatabase::addApplicationFont(QString::fromStdString(file.string()));
    const auto families = id >= 0 ? QFontDatabase::applicationFontFamilies(id) : QStringList{};
    return families.isEmpty() ? QString() : families.front();
  }();
  QFont font = family.isEmpty() ? QFont() : QFont(family);
  font.setPixelSize(pixelSize);
  return font;
}

// A white picture with `draw` painting in black.
OCRPicture drawnPicture(const std::function<void(QPainter&)>& draw) {
  QImage image(kPictureWidth, kPictureHeight, QImage::Format_RGBX8888);
  image.fill(Qt::white);
  QPainter painter(&image);
  painter.setPen(Qt::black);
  draw(painter);
  painter.end();
  return toPicture(image);
}

// Lines of text from the top, `step` pixels apart. `marker` gets a point on
// line `marked`, about its third word.
OCRPicture textPicture(const std::vector<std::string>& lines, int pixelSize, int top, int step,
                       std::size_t marked, OCRPoint& marker) {
  return drawnPicture([&](QPainter& painter) {
    const QFont font = textFont(pixelSize);
    painter.setFont(font);
    const QFontMetrics metrics(font);
    for (std::size_t i = 0; i < lines.size(); ++i) {
      const int baseline = top + static_cast<int>(i) * step + metrics.ascent();
      const QString text = QString::fromStdString(lines[i]);
      painter.drawText(40, baseline, text);
      if (i == marked) {
        marker = OCRPoint{40.0 + metrics.horizontalAdvance(text) / 5.0,
                          baseline - metrics.ascent() / 2.0};
      }
    }
  });
}

// Small print in columns far enough apart that every word is a box of its
// own, as in a table or a page of thumbnails with captions.
OCRPicture densePicture(int& words) {
  const char* texts[] = {"fox", "jam", "kit", "sky", "owl", "bay", "elm", "gum",
                         "hue", "ink", "jug", "log", "mud", "nap", "oak", "pod"};
  words = 0;
  return drawnPicture([&](QPainter& painter) {
    painter.setFont(textFont(14));
    for (int y = 20; y < kPictureHeight - 8; y += 22) {
      for (int x = 12; x + 40 < kPictureWidth; x += 64) {
        painter.drawText(x, y, texts[words++ % std::size(texts)]);
      }
    }
  });
}

const std::vector<std::string> kLines = {
    "The quick brown fox jumps over the lazy dog by the river.",
    "Pack my box with five dozen liquor jugs before noon today.",
    "Sphinx of black quartz, judge my vow and keep the receipt.",
    "How vexingly quick daft zebras jump across the wide field!",
    "Bright vixens jump; dozy fowl quack in the morning light.",
    "Jackdaws love my big sphinx of quartz on the garden wall.",
    "The five boxing wizards jump quickly at the town square.",
    "Waltz, bad nymph, for quick jigs vex the tired old man.",
};

// `count` fragments of words in lines across the picture: each word cut in
// three pieces a pixel apart, as a detector often leaves them.
std::vector<OCRRect> fragments(int count) {
  std::vector<OCRRect> boxes;
  std::mt19937 random(7);
  std::uniform_int_distribution<int> wordWidth(20, 60);
  double x = 0;
  double y = 0;
  while (static_cast<int>(boxes.size()) < count) {
    const double width = wordWidth(random);
    for (int piece = 0; piece < 3; ++piece) {
      boxes.push_back(OCRRect{x + piece * (width / 3 + 1), y, width / 3, 20});
    }
    x += width + 20;
    if (x > 2000) {
      x = 0;
      y += 26;
    }
  }
  boxes.resize(static_cast<std::size_t>(count));
  // Detection hands them over in raster order of their regions.
  std::shuffle(boxes.begin(), boxes.end(), random);
  return boxes;
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 7;
  std::filesystem::path folder = HOVRA_BENCH_MODELS_DIR;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--models") == 0 && i + 1 < argc) {
      folder = argv[++i];
    } else {
      runs = std::max(1, std::atoi(argv[i]));
    }
  }
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication application(argc, argv);

  const OCREngineFiles files{folder / "ch_PP-OCRv4_det_infer.onnx",
                             folder / "ch_PP-OCRv4_rec_infer.onnx",
                             folder / "ppocr_keys_v1.txt"};
  for (const auto& path : {files.detector, files.recognizer, files.charset}) {
    if (!std::filesystem::exists(path)) {
      std::fprintf(stderr, "%s is missing: run bench/fetch-real-models.sh first\n",
                   path.string().c_str());
      return 1;
    }
  }
  ort::setLibraryPath(HOVRA_ORT_LIBRARY);
  OCRModel model;
  model.id = "bench-real";
  model.detectorThreshold = 0.4f;
  model.detectorUnclipRatio = 1.3f;

  // The runtime's library and environment are made once per process; the
  // first opening pays for that and is left out.
  if (auto warm = openOrtSessions(files.detector, files.recognizer); !warm) {
    std::fprintf(stderr, "couldn't open the networks: %s\n", description(warm.error()).c_str());
    return 1;
  }

  std::printf("models: %s\n", folder.string().c_str());
  std::printf("runtime threads per run: %d\n", intraOpThreadCount());
  if (std::ifstream load("/proc/loadavg"); load) {
    double average = 0;
    load >> average;
    std::printf("load average when started: %.1f on %u cores\n", average,
                std::thread::hardware_concurrency());
  }
  std::printf("\n");
  printHeader();

  // Creation as OCREngine::create does it from files: opening both networks
  // (the runtime's own work), then the character list and the engine.
  Meter meter;
  std::unique_ptr<OCREngine> engine;
  std::vector<Split> creations;
  for (int i = 0; i < runs; ++i) {
    double opening = 0;
    double openingThread = 0;
    std::optional<OCREngine::Result<std::unique_ptr<OCREngine>>> made;
    Split split = measure(meter, [&] {
      const double thread = threadMilliseconds();
      const auto start = Clock::now();
      auto sessions = openOrtSessions(files.detector, files.recognizer);
      opening = millisecondsSince(start);
      openingThread = threadMilliseconds() - thread;
      if (!sessions) {
        made = std::unexpected(sessions.error());
        return;
      }
      auto charset = readFile(files.charset);
      if (!charset) {
        made = std::unexpected(OCRFileError{files.charset.string(), charset.error()});
        return;
      }
      OCRSessions timed{std::make_unique<TimedSession>(std::move(sessions->detector), meter),
                        std::make_unique<TimedSession>(std::move(sessions->recognizer), meter)};
      made = OCREngine::create(model, std::move(timed),
                               OCREngine::vocabularyFromCharset(*charset));
    });
    if (!*made) {
      std::fprintf(stderr, "engine creation failed: %s\n", description(made->error()).c_str());
      return 1;
    }
    split.inside = opening;
    split.outsideThread -= openingThread;
    creations.push_back(split);
    engine = std::move(**made);
  }
  printSplit("engine creation", creations);

  OCRPoint point;
  const OCRPicture picture = textPicture(kLines, 44, 40, 104, 3, point);

  // One read first, untimed: the runtime sets up its threads and memory on
  // the first runs of each shape. It also takes the digest of every input
  // the networks get, which shows any change to preparation or crops.
  meter.digesting = true;
  if (auto first = engine->readAll(picture, kScale); !first) {
    std::fprintf(stderr, "read failed: %s\n", description(first.error()).c_str());
    return 1;
  }
  meter.digesting = false;
  const std::uint64_t inputDigest = meter.digest;

  std::vector<std::string> lines;
  std::optional<OCRBlock> block;
  bool failed = false;
  std::vector<Split> fullReads, blockReads, detections;
  for (int i = 0; i < runs && !failed; ++i) {
    fullReads.push_back(measure(meter, [&] {
      auto all = engine->readAll(picture, kScale);
      if (all) lines = std::move(*all);
      failed |= !all;
    }));
    blockReads.push_back(measure(meter, [&] {
      auto found = engine->readBlock(picture, point, kScale);
      if (found) block = std::move(*found);
      failed |= !found;
    }));
    detections.push_back(measure(meter, [&] { failed |= !engine->detect(picture, kScale); }));
  }
  if (failed) {
    std::fprintf(stderr, "a read failed\n");
    return 1;
  }
  printSplit("full read (readAll)", fullReads);
  printSplit("block read (readBlock)", blockReads);
  printSplit("  of which detection", detections);
  std::printf("\npeak memory: %.0f MB\n", peakMemoryMB());

  std::printf("\ndigest of the networks' inputs in a full read: %016llx\n",
              static_cast<unsigned long long>(inputDigest));
  std::printf("text read, %zu lines:\n", lines.size());
  for (const auto& line : lines) std::printf("  %s\n", line.c_str());
  std::printf("block at (%.0f, %.0f): ", point.x, point.y);
  if (block) {
    std::printf("%zu words, \"%s\"\n", block->words.size(), block->text.c_str());
  } else {
    // The networks read Latin and Chinese, so a block never holds the
    // Hebrew a block needs; the time is that of reaching that answer.
    std::printf("none (no Hebrew)\n");
  }

  // A page of small print: many boxes for detection to merge.
  int denseWords = 0;
  const OCRPicture dense = densePicture(denseWords);
  std::vector<Split> denseDetections;
  std::size_t denseBoxes = 0;
  for (int i = 0; i < runs; ++i) {
    denseDetections.push_back(measure(meter, [&] {
      auto boxes = engine->detect(dense, kScale);
      failed |= !boxes;
      if (boxes) denseBoxes = boxes->size();
    }));
  }
  if (failed) return 1;
  std::printf("\ndense picture: %d small words in columns, %zu boxes\n", denseWords, denseBoxes);
  printHeader();
  printSplit("detection", denseDetections);

  std::printf("\nmerging fragments (mergeBoxes alone):\n");
  for (const int count : {1000, 4000, 16000, 64000}) {
    const auto boxes = fragments(count);
    std::vector<double> times;
    std::size_t merged = 0;
    for (int i = 0; i < 3; ++i) {
      const auto start = Clock::now();
      merged = OCREngine::mergeBoxes(boxes).size();
      times.push_back(millisecondsSince(start));
    }
    std::printf("  %6d fragments -> %6zu boxes  median %9.2f ms\n", count, merged, median(times));
  }
  return 0;
}
