// Reads the held-out pictures of tests/fixtures/heldout (typefaces and looks
// the reading models never trained on; make.py there draws them, and
// capture_apps.py captures applications showing them: the "app" look) with
// every shipped reading model and with Tesseract, and prints side by side:
//
//   CER        character error rate: edit distance over the length of the true lines
//   words      share of the true words read exactly
//   numbers    share of the true numbers, times, dates and prices read exactly
//   exact      share of lines read exactly, word order included
//   latin      Latin-only lines read exactly, of all Latin-only lines
//   ms         reading time of all pictures (see below)
//
// then the character error rate by look, the lines with brackets and with a
// prefix joined by a hyphen to a number or Latin word, the application
// captures by application (CER and exact lines), and for each model
// where its reading time goes, with what running the recogniser on fewer,
// wider batches would cost and change.
//
// Reading time. A model's time is that of OCREngine::readAll on each picture,
// its sessions opened and warmed up beforehand. Tesseract runs as a child
// process (`tesseract PICTURE stdout -l heb+eng`, its page mode left at the
// default fully automatic one); every picture's wall time has the median wall
// time of reading an empty picture of the same size taken off, which is what
// starting the process and loading its language data costs. Tesseract gets
// as many threads as the models' runtime (OMP_THREAD_LIMIT) unless
// --tesseract-threads says otherwise, and its threads sleep while they wait
// (OMP_WAIT_POLICY=PASSIVE): spinning ones take minutes over one picture on
// a busy machine.
//
//   build/bench/bench_ocr_heldout [--models folder] [--model id]... [--no-tesseract]
//                                 [--tesseract-threads n] [--scale s] [--verbose] [--picture file]
//                                 [--exact] [--work-threads n]
//
// --scale is the picture pixels per screen point the engine is told (1 unless
// given: pictures of a screen at its own size, which detection reads at twice
// that; `hovra --read-picture` tells 2, which detection reads as it is).
//
// --picture reads one picture of any kind and prints the lines each reader
// gives, without scoring.
//
// --work-threads sets how many threads the engine keeps busy besides the
// runtime's (OCREngine::setWorkThreads; unless given, as many as the runtime
// has threads per run, as in the application).
//
// --exact prints, for every picture of the held-out set and of
// tests/fixtures/screens, what each model makes of it to the last bit: the
// word boxes, every word's text and confidence (as hex floats), the lines of
// readAll and, for a point on each word, readBlock's text. Two builds read
// alike when their outputs are equal.

#include "bench/BenchTiming.h"
#include "bench/ReadingScore.h"
#include "ocr/BlockReader.h"
#include "ocr/OCREngine.h"
#include "ocr/ort/OCROrtSession.h"
#include "ocr/OCRResample.h"
#include "ocr/ort/OrtRuntime.h"
#include "ocr/ReadingOrder.h"

#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QTemporaryDir>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

using namespace ocr;
using bench::Clock;
using bench::millisecondsSince;
using bench::score::Tally;
using bench::score::TrueLine;

namespace {

struct Picture {
  std::string file;
  std::string look;
  std::string typeface;
  int pixels = 0;
  std::string application;  // the application a capture shows, without its version; empty for drawn pictures
  std::vector<TrueLine> lines;
};

std::vector<Picture> readSet(const std::filesystem::path& folder) {
  std::vector<Picture> pictures;
  std::map<std::string, std::size_t> index;
  {
    std::ifstream in(folder / "manifest.tsv");
    std::string line;
    while (std::getline(in, line)) {
      if (line.empty() || line.front() == '#') continue;
      const auto f = bench::score::splitTabs(line);
      if (f.size() != 5 && f.size() != 6) continue;
      index[f[0]] = pictures.size();
      std::string application = f.size() == 6 ? f[5].substr(0, f[5].find(' ')) : std::string();
      pictures.push_back({f[0], f[1], f[2], std::stoi(f[4]), std::move(application), {}});
    }
  }
  std::ifstream in(folder / "truth.tsv");
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line.front() == '#') continue;
    const auto f = bench::score::splitTabs(line);
    if (f.size() != 3 || !index.contains(f[0])) continue;
    pictures[index[f[0]]].lines.push_back({f[1], f[2]});
  }
  return pictures;
}

// A network whose runs are timed and counted; runs may come from several
// threads at once.
class TimedSession : public OCRSession {
 public:
  explicit TimedSession(std::unique_ptr<OCRSession> inner) : inner_(std::move(inner)) {}

  const std::vector<std::string>& inputNames() const override { return inner_->inputNames(); }
  const std::vector<std::string>& outputNames() const override { return inner_->outputNames(); }

  std::expected<std::optional<OCRTensor>, OCREngineFailure> run(
      const std::string& inputName, std::span<float> data, std::span<const std::int64_t> shape,
      const std::string& outputName) override {
    const auto start = Clock::now();
    auto answer = inner_->run(inputName, data, shape, outputName);
    count(shape, millisecondsSince(start));
    return answer;
  }
  std::expected<std::optional<OCRTensorView>, OCREngineFailure> runInPlace(
      const std::string& inputName, std::span<float> data, std::span<const std::int64_t> shape,
      const std::string& outputName) override {
    const auto start = Clock::now();
    auto answer = inner_->runInPlace(inputName, data, shape, outputName);
    count(shape, millisecondsSince(start));
    return answer;
  }

  double milliseconds = 0;
  std::size_t runs = 0;
  std::size_t items = 0;    // first dimension summed over the runs
  std::size_t columns = 0;  // items times the last dimension

  void reset() {
    const std::lock_guard lock(mutex_);
    milliseconds = 0, runs = 0, items = 0, columns = 0;
  }

 private:
  void count(std::span<const std::int64_t> shape, double ms) {
    const std::lock_guard lock(mutex_);
    milliseconds += ms;
    ++runs;
    if (shape.size() == 4) {
      items += static_cast<std::size_t>(shape[0]);
      columns += static_cast<std::size_t>(shape[0] * shape[3]);
    }
  }
  std::unique_ptr<OCRSession> inner_;
  std::mutex mutex_;
};

struct Reader {
  std::string name;
  std::unique_ptr<OCREngine> engine;  // none for Tesseract
  TimedSession* detector = nullptr;
  TimedSession* recognizer = nullptr;
  double loadMilliseconds = 0;  // opening both networks and the character list
};

// Where a read goes, summed over the pictures.
struct Stages {
  double detection = 0;     // detect(): picture into the tensor, the network, the boxes
  double recognition = 0;   // recognize() as the engine runs it, its batches at once
  double detectorNet = 0;   // the detector network alone
  double cropPrep = 0;      // crop rectangles, scaling to 48 pixels, inversion, batch values
  double recognizerNet = 0; // the recogniser network
  double decoding = 0;      // greedy decoding and clean-up of every crop
  double ordering = 0;      // rows, reading order, lines
  std::size_t crops = 0;
  std::size_t runs = 0;
  std::size_t columns = 0;  // canvas columns sent to the recogniser
  std::size_t drawn = 0;    // of which the crops' own
  // The same crops in fewer runs: sorted by width and batched while the
  // widest canvas stays within a quarter of the narrowest crop's.
  double mergedNet = 0;
  std::size_t mergedRuns = 0;
  std::size_t mergedColumns = 0;
  std::size_t mergedChanged = 0;  // crops whose text came out otherwise
};

// The steps of readAll one by one, timed each: the engine's own public steps
// in the order and with the figures it uses them.
Stages stagesOf(Reader& reader, const OCRPicture& picture, double scale) {
  Stages s;
  OCREngine& engine = *reader.engine;
  reader.detector->reset();
  auto start = Clock::now();
  auto boxes = engine.detect(picture, scale);
  s.detection = millisecondsSince(start);
  s.detectorNet = reader.detector->milliseconds;
  if (!boxes || boxes->empty()) return s;
  start = Clock::now();
  (void)engine.recognize(*boxes, picture);
  s.recognition = millisecondsSince(start);

  std::vector<OCRWord> words;
  for (const auto& box : *boxes) words.push_back(OCRWord{box, {}, 0});
  const OCRRect bounds{0, 0, static_cast<double>(picture.width), static_cast<double>(picture.height)};
  start = Clock::now();
  const auto crops = OCREngine::cropRects(*boxes, 0.25, 0.1, bounds);
  const auto groups = OCREngine::widthGroups(crops);
  s.cropPrep += millisecondsSince(start);
  constexpr int kHeight = OCREngine::kRecognizerHeight;
  for (const auto& [width, indices] : groups) {
    const std::size_t cropSize = 3 * static_cast<std::size_t>(kHeight) * width;
    const std::size_t canvasRow = static_cast<std::size_t>(width) * 4;
    std::vector<std::uint8_t> canvas(canvasRow * kHeight);
    for (std::size_t first = 0; first < indices.size(); first += engine.batchSize()) {
      const std::size_t n = std::min(indices.size() - first, static_cast<std::size_t>(engine.batchSize()));
      start = Clock::now();
      std::vector<float> batch(n * cropSize);
      for (std::size_t a = 0; a < n; ++a) {
        const OCRRect& crop = crops[indices[first + a]];
        const OCRPixels source{picture.pixel(static_cast<int>(crop.x), static_cast<int>(crop.y)),
                               static_cast<int>(crop.width), static_cast<int>(crop.height), picture.bytesPerRow};
        const int drawnWidth = std::max(std::min(width, OCREngine::scaledWidth(crop)), 1);
        for (int y = 0; y < kHeight; ++y) {
          std::uint8_t* row = canvas.data() + static_cast<std::size_t>(y) * canvasRow;
          std::fill(row + static_cast<std::size_t>(drawnWidth) * 4, row + canvasRow, std::uint8_t{255});
        }
        drawScaled(source, canvas.data(), canvasRow, drawnWidth, kHeight);
        const bool invert =
            OCREngine::borderLuminance(canvas.data(), static_cast<std::size_t>(width), drawnWidth, kHeight) < 0.45f;
        OCREngine::cropValues(canvas.data(), width, drawnWidth, invert, batch.data() + a * cropSize);
        s.drawn += static_cast<std::size_t>(drawnWidth);
      }
      s.cropPrep += millisecondsSince(start);
      s.columns += n * static_cast<std::size_t>(width);
      s.crops += n;
      ++s.runs;

      const std::int64_t shape[] = {static_cast<std::int64_t>(n), 3, kHeight, width};
      start = Clock::now();
      auto answer = reader.recognizer->runInPlace(engine.recognizerInput(), std::span<float>(batch), shape,
                                                  engine.recognizerOutput());
      s.recognizerNet += millisecondsSince(start);
      if (!answer || !answer->has_value()) continue;
      const OCRTensorView& scores = **answer;
      if (scores.shape.size() != 3) continue;
      const auto steps = static_cast<int>(scores.shape[1]);
      const auto classes = static_cast<int>(scores.shape[2]);
      const std::size_t perCrop = static_cast<std::size_t>(steps) * classes;
      start = Clock::now();
      for (std::size_t a = 0; a < n; ++a) {
        auto decoded = OCREngine::decode(scores.values.subspan(a * perCrop, perCrop), steps, classes,
                                         engine.vocabulary(), engine.minimumConfidence());
        words[indices[first + a]].text = std::move(decoded.text);
      }
      s.decoding += millisecondsSince(start);
    }
  }
  start = Clock::now();
  (void)BlockReader::allLines(*boxes, words);
  s.ordering = millisecondsSince(start);

  // Fewer, wider runs: what merging nearby width buckets would save.
  std::vector<std::size_t> order;
  for (const auto& [width, indices] : groups) order.insert(order.end(), indices.begin(), indices.end());
  std::ranges::sort(order, {}, [&](std::size_t i) { return OCREngine::scaledWidth(crops[i]); });
  for (std::size_t first = 0; first < order.size();) {
    const int narrowest = OCREngine::bucketWidth(OCREngine::scaledWidth(crops[order[first]]));
    std::size_t last = first + 1;
    while (last < order.size() && last - first < static_cast<std::size_t>(engine.batchSize()) &&
           OCREngine::bucketWidth(OCREngine::scaledWidth(crops[order[last]])) <= narrowest * 5 / 4)
      ++last;
    const int width = OCREngine::bucketWidth(OCREngine::scaledWidth(crops[order[last - 1]]));
    const std::size_t n = last - first;
    const std::size_t cropSize = 3 * static_cast<std::size_t>(kHeight) * width;
    const std::size_t canvasRow = static_cast<std::size_t>(width) * 4;
    std::vector<std::uint8_t> canvas(canvasRow * kHeight);
    std::vector<float> batch(n * cropSize);
    for (std::size_t a = 0; a < n; ++a) {
      const OCRRect& crop = crops[order[first + a]];
      const OCRPixels source{picture.pixel(static_cast<int>(crop.x), static_cast<int>(crop.y)),
                             static_cast<int>(crop.width), static_cast<int>(crop.height), picture.bytesPerRow};
      const int drawnWidth = std::max(std::min(width, OCREngine::scaledWidth(crop)), 1);
      for (int y = 0; y < kHeight; ++y) {
        std::uint8_t* row = canvas.data() + static_cast<std::size_t>(y) * canvasRow;
        std::fill(row + static_cast<std::size_t>(drawnWidth) * 4, row + canvasRow, std::uint8_t{255});
      }
      drawScaled(source, canvas.data(), canvasRow, drawnWidth, kHeight);
      const bool invert =
          OCREngine::borderLuminance(canvas.data(), static_cast<std::size_t>(width), drawnWidth, kHeight) < 0.45f;
      OCREngine::cropValues(canvas.data(), width, drawnWidth, invert, batch.data() + a * cropSize);
    }
    const std::int64_t shape[] = {static_cast<std::int64_t>(n), 3, kHeight, width};
    start = Clock::now();
    auto answer = reader.recognizer->runInPlace(engine.recognizerInput(), std::span<float>(batch), shape,
                                                engine.recognizerOutput());
    s.mergedNet += millisecondsSince(start);
    ++s.mergedRuns;
    s.mergedColumns += n * static_cast<std::size_t>(width);
    if (answer && answer->has_value() && (**answer).shape.size() == 3) {
      const OCRTensorView& scores = **answer;
      const auto steps = static_cast<int>(scores.shape[1]);
      const auto classes = static_cast<int>(scores.shape[2]);
      const std::size_t perCrop = static_cast<std::size_t>(steps) * classes;
      for (std::size_t a = 0; a < n; ++a) {
        const auto decoded = OCREngine::decode(scores.values.subspan(a * perCrop, perCrop), steps, classes,
                                               engine.vocabulary(), engine.minimumConfidence());
        s.mergedChanged += decoded.text != words[order[first + a]].text ? 1 : 0;
      }
    }
    first = last;
  }
  return s;
}

void add(Stages& to, const Stages& s) {
  to.detection += s.detection, to.recognition += s.recognition, to.detectorNet += s.detectorNet, to.cropPrep += s.cropPrep;
  to.recognizerNet += s.recognizerNet, to.decoding += s.decoding, to.ordering += s.ordering;
  to.crops += s.crops, to.runs += s.runs, to.columns += s.columns, to.drawn += s.drawn;
  to.mergedNet += s.mergedNet, to.mergedRuns += s.mergedRuns, to.mergedColumns += s.mergedColumns;
  to.mergedChanged += s.mergedChanged;
}

// --- Tesseract ---------------------------------------------------------------

QString tesseractProgram() { return QStandardPaths::findExecutable("tesseract"); }

int tesseractThreads = 0;

// Runs Tesseract on a picture file: its lines and the wall time of the run.
std::optional<std::pair<std::vector<std::string>, double>> runTesseract(const QString& file) {
  QProcess process;
  auto environment = QProcessEnvironment::systemEnvironment();
  environment.insert("OMP_THREAD_LIMIT", QString::number(tesseractThreads));
  environment.insert("OMP_WAIT_POLICY", "PASSIVE");
  process.setProcessEnvironment(environment);
  const auto start = Clock::now();
  process.start(tesseractProgram(), {file, "stdout", "-l", "heb+eng"});
  if (!process.waitForStarted(30000) || !process.waitForFinished(300000)) {
    process.kill();
    process.waitForFinished(5000);
    return std::nullopt;
  }
  const double ms = millisecondsSince(start);
  if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) return std::nullopt;
  std::vector<std::string> lines;
  std::stringstream out(process.readAllStandardOutput().toStdString());
  std::string line;
  while (std::getline(out, line)) {
    while (!line.empty() && (line.back() == ' ' || line.back() == '\r')) line.pop_back();
    if (!line.empty()) lines.push_back(line);
  }
  return std::pair{lines, ms};
}

// What starting Tesseract and loading its data costs: the median wall time
// of reading an empty white picture of the given size.
double tesseractStartCost(const QString& folder, int width, int height) {
  const QString file = folder + QString("/empty-%1x%2.png").arg(width).arg(height);
  if (!QFile::exists(file)) {
    QImage empty(width, height, QImage::Format_RGB32);
    empty.fill(Qt::white);
    empty.save(file);
  }
  std::vector<double> times;
  for (int i = 0; i < 3; ++i)
    if (auto run = runTesseract(file)) times.push_back(run->second);
  return bench::median(times);
}

// --- Scoring -----------------------------------------------------------------

// A hyphen between a Hebrew letter and a digit or Latin letter: a joined prefix.
bool hasJoinedPrefix(const std::string& line) {
  const std::u32string s = bench::score::codePoints(line);
  for (std::size_t i = 1; i + 1 < s.size(); ++i) {
    if (s[i] != U'-' && s[i] != U'\u05BE') continue;
    const bool hebrew = s[i - 1] >= U'\u05D0' && s[i - 1] <= U'\u05EA';
    const char32_t next = s[i + 1];
    if (hebrew && ((next >= U'0' && next <= U'9') || (next < 0x80 && std::isalpha(static_cast<int>(next)))))
      return true;
  }
  return false;
}

bool hasBracket(const std::string& line) { return line.find_first_of("()[]{}<>") != std::string::npos; }

struct Score {
  Tally all;
  std::size_t latinExact = 0, latinLines = 0;
  std::map<std::string, Tally> byLook;
  std::map<std::string, Tally> byApplication;
  Tally brackets, prefixes;
  double milliseconds = 0;
  std::size_t failed = 0;
  Stages stages;
  bool hasStages = false;
};

void scorePicture(Score& score, const Picture& picture, const std::vector<std::string>& read, bool verbose,
                  const std::string& who) {
  for (const TrueLine& line : picture.lines) {
    const std::string got = bench::score::nearest(line, read);
    score.all.add(line, got);
    score.byLook[picture.look].add(line, got);
    if (!picture.application.empty()) score.byApplication[picture.application].add(line, got);
    if (line.kind == "latin") {
      ++score.latinLines;
      score.latinExact += got == line.text ? 1 : 0;
    }
    if (hasBracket(line.text)) score.brackets.add(line, got);
    if (hasJoinedPrefix(line.text)) score.prefixes.add(line, got);
    if (verbose && got != line.text)
      std::printf("  %-10s %-34s\n    want %s\n    read %s\n", who.c_str(), picture.file.c_str(), line.text.c_str(),
                  got.c_str());
  }
}

int workThreads = 0;  // the engine's own threads; 0: as in the application

std::vector<Reader> openReaders(const std::filesystem::path& models, const std::vector<std::string>& ids) {
  std::vector<Reader> readers;
  for (const std::string& id : ids) {
    auto model = OCRModelCatalog::model(id);
    if (!model) {
      std::printf("no such model: %s\n", id.c_str());
      continue;
    }
    const auto loadStart = Clock::now();
    auto sessions = openOrtSessions(models / model->detector.path, models / model->recognizer.path);
    if (!sessions) {
      std::printf("%s: could not be opened\n", id.c_str());
      continue;
    }
    auto detector = std::make_unique<TimedSession>(std::move(sessions->detector));
    auto recognizer = std::make_unique<TimedSession>(std::move(sessions->recognizer));
    Reader reader{id, nullptr, detector.get(), recognizer.get()};
    std::ifstream charset(models / model->charset.path);
    std::stringstream text;
    text << charset.rdbuf();
    auto engine = OCREngine::create(*model, OCRSessions{std::move(detector), std::move(recognizer)},
                                    OCREngine::vocabularyFromCharset(text.str()));
    if (!engine) {
      std::printf("%s: could not be loaded: %s\n", id.c_str(), description(engine.error()).c_str());
      continue;
    }
    // As an engine opened from the model's files.
    (*engine)->setWorkThreads(workThreads > 0 ? workThreads : intraOpThreadCount());
    reader.loadMilliseconds = millisecondsSince(loadStart);
    reader.engine = std::move(*engine);
    readers.push_back(std::move(reader));
  }
  return readers;
}

// Every result of `engine` on `picture`, to the last bit.
void printExact(OCREngine& engine, const OCRPicture& picture, double scale) {
  const auto boxes = engine.detect(picture, scale);
  if (!boxes) {
    std::printf("  detect failed: %s\n", description(boxes.error()).c_str());
    return;
  }
  const auto words = engine.recognize(*boxes, picture);
  if (!words) {
    std::printf("  recognize failed: %s\n", description(words.error()).c_str());
    return;
  }
  for (const OCRWord& word : *words) {
    std::printf("  box %a %a %a %a  %a  %s\n", word.box.x, word.box.y, word.box.width, word.box.height,
                static_cast<double>(word.confidence), word.text.c_str());
  }
  if (const auto lines = engine.readAll(picture, scale)) {
    for (const std::string& line : *lines) std::printf("  line %s\n", line.c_str());
  } else {
    std::printf("  readAll failed: %s\n", description(lines.error()).c_str());
  }
  for (const OCRRect& box : *boxes) {
    const auto block = engine.readBlock(picture, OCRPoint{box.midX(), box.midY()}, scale);
    if (!block) {
      std::printf("  block failed: %s\n", description(block.error()).c_str());
    } else if (*block) {
      std::printf("  block %a %a %a %a  %s\n", (*block)->box.x, (*block)->box.y, (*block)->box.width,
                  (*block)->box.height, (*block)->text.c_str());
    } else {
      std::printf("  block none\n");
    }
  }
}

int printExactAll(std::vector<Reader>& readers, double scale) {
  std::vector<std::filesystem::path> files;
  for (const char* set : {"heldout", "screens"}) {
    const std::filesystem::path folder = std::filesystem::path(HOVRA_FIXTURES_DIR) / set;
    std::vector<std::filesystem::path> found;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
      if (entry.path().extension() == ".png") found.push_back(entry.path());
    std::ranges::sort(found);
    files.insert(files.end(), found.begin(), found.end());
  }
  for (Reader& reader : readers) {
    if (!reader.engine) continue;
    for (const auto& file : files) {
      const QImage image(QString::fromStdString(file.string()));
      if (image.isNull()) continue;
      std::printf("%s %s\n", reader.name.c_str(), file.filename().c_str());
      printExact(*reader.engine, bench::score::pictureOf(image), scale);
    }
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  ort::setLibraryPath(HOVRA_ORT_LIBRARY);

  std::filesystem::path models = HOVRA_SHIPPED_MODELS;
  std::vector<std::string> ids;
  bool verbose = false, tesseract = true, exact = false;
  std::optional<std::string> single;
  double scale = 1.0;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--models") == 0 && i + 1 < argc) {
      models = argv[++i];
    } else if (std::strcmp(argv[i], "--model") == 0 && i + 1 < argc) {
      ids.push_back(argv[++i]);
    } else if (std::strcmp(argv[i], "--picture") == 0 && i + 1 < argc) {
      single = argv[++i];
    } else if (std::strcmp(argv[i], "--work-threads") == 0 && i + 1 < argc) {
      workThreads = std::max(std::atoi(argv[++i]), 1);
    } else if (std::strcmp(argv[i], "--exact") == 0) {
      exact = true;
    } else if (std::strcmp(argv[i], "--verbose") == 0) {
      verbose = true;
    } else if (std::strcmp(argv[i], "--scale") == 0 && i + 1 < argc) {
      scale = std::atof(argv[++i]);
    } else if (std::strcmp(argv[i], "--tesseract-threads") == 0 && i + 1 < argc) {
      tesseractThreads = std::max(std::atoi(argv[++i]), 1);
    } else if (std::strcmp(argv[i], "--no-tesseract") == 0) {
      tesseract = false;
    } else {
      std::fprintf(stderr,
                   "usage: %s [--models folder] [--model id]... [--no-tesseract] [--tesseract-threads n] "
                   "[--scale s] [--verbose] [--picture file] [--exact] [--work-threads n]\n",
                   argv[0]);
      return 2;
    }
  }
  if (ids.empty())
    for (const OCRModel& m : OCRModelCatalog::models()) ids.push_back(m.id);
  if (tesseractThreads == 0) tesseractThreads = intraOpThreadCount();
  if (tesseract && tesseractProgram().isEmpty()) {
    std::printf("tesseract is not installed (apt-get install tesseract-ocr tesseract-ocr-heb): left out\n");
    tesseract = false;
  }

  std::vector<Reader> readers = openReaders(models, ids);
  if (exact) return printExactAll(readers, scale);
  if (tesseract) readers.push_back(Reader{"tesseract", nullptr, nullptr, nullptr});

  if (single) {
    const QImage image(QString::fromStdString(*single));
    if (image.isNull()) {
      std::printf("cannot open %s\n", single->c_str());
      return 1;
    }
    for (Reader& reader : readers) {
      std::printf("%s:\n", reader.name.c_str());
      std::vector<std::string> lines;
      if (reader.engine) {
        if (auto read = reader.engine->readAll(bench::score::pictureOf(image), scale)) lines = *read;
      } else if (auto run = runTesseract(QString::fromStdString(*single))) {
        lines = run->first;
      }
      for (const std::string& line : lines) std::printf("  %s\n", line.c_str());
    }
    return 0;
  }

  const std::filesystem::path folder = std::filesystem::path(HOVRA_FIXTURES_DIR) / "heldout";
  const std::vector<Picture> pictures = readSet(folder);
  std::size_t lineCount = 0, captures = 0, captureLines = 0;
  std::vector<std::string> applications;
  for (const Picture& p : pictures) {
    lineCount += p.lines.size();
    if (p.application.empty()) continue;
    ++captures, captureLines += p.lines.size();
    if (std::ranges::find(applications, p.application) == applications.end()) applications.push_back(p.application);
  }
  std::printf("%zu held-out pictures, %zu lines", pictures.size(), lineCount);
  if (captures > 0) std::printf(" (of which %zu captures of applications, %zu lines)", captures, captureLines);
  std::printf(", models from %s, scale %.1f, models' threads %d, Tesseract's %d\n", models.c_str(), scale,
              intraOpThreadCount(), tesseractThreads);

  QTemporaryDir scratch;
  std::map<std::string, Score> scores;
  for (Reader& reader : readers) {
    Score& score = scores[reader.name];
    if (reader.engine && !pictures.empty()) {
      // One untimed read first, so that the first picture does not pay for
      // the sessions' warm-up.
      const QImage first(QString::fromStdString((folder / pictures.front().file).string()));
      (void)reader.engine->readAll(bench::score::pictureOf(first), scale);
    }
    std::map<std::pair<int, int>, double> startCost;
    for (const Picture& picture : pictures) {
      const QString file = QString::fromStdString((folder / picture.file).string());
      const QImage image(file);
      if (image.isNull()) {
        std::printf("  %s: could not open\n", picture.file.c_str());
        continue;
      }
      std::vector<std::string> read;
      if (reader.engine) {
        const OCRPicture ocrPicture = bench::score::pictureOf(image);
        const auto start = Clock::now();
        auto lines = reader.engine->readAll(ocrPicture, scale);
        score.milliseconds += millisecondsSince(start);
        if (lines) {
          read = std::move(*lines);
        } else {
          ++score.failed;
        }
        add(score.stages, stagesOf(reader, ocrPicture, scale));
        score.hasStages = true;
      } else {
        const auto size = std::pair{image.width(), image.height()};
        if (!startCost.contains(size)) startCost[size] = tesseractStartCost(scratch.path(), size.first, size.second);
        if (auto run = runTesseract(file)) {
          read = std::move(run->first);
          score.milliseconds += std::max(run->second - startCost[size], 0.0);
        } else {
          ++score.failed;
        }
      }
      scorePicture(score, picture, read, verbose, reader.name);
    }
  }

  std::printf("\n%-10s %7s %7s %8s %7s %9s %10s\n", "reader", "CER", "words", "numbers", "exact", "latin", "ms (all)");
  for (const Reader& reader : readers) {
    const Score& s = scores[reader.name];
    std::printf("%-10s %7s %7s %8s %7s %4zu of %-2zu %10.0f%s\n", reader.name.c_str(), s.all.cer().c_str(),
                Tally::percent(s.all.wordsRight, s.all.wordsTotal).c_str(),
                Tally::percent(s.all.numbersRight, s.all.numbersTotal).c_str(),
                Tally::percent(s.all.exact, s.all.lines).c_str(), s.latinExact, s.latinLines, s.milliseconds,
                s.failed ? " (some reads failed)" : "");
  }

  std::printf("\nCER by look, and lines with brackets / with a joined prefix read exactly\n%-10s", "reader");
  std::vector<std::string> looks;
  for (const Picture& p : pictures)
    if (std::ranges::find(looks, p.look) == looks.end()) looks.push_back(p.look);
  for (const std::string& look : looks) std::printf(" %8s", look.c_str());
  std::printf(" %9s %9s\n", "brackets", "prefix");
  for (const Reader& reader : readers) {
    Score& s = scores[reader.name];
    std::printf("%-10s", reader.name.c_str());
    for (const std::string& look : looks) std::printf(" %8s", s.byLook[look].cer().c_str());
    std::printf(" %4zu of %-2zu %3zu of %-2zu\n", s.brackets.exact, s.brackets.lines, s.prefixes.exact,
                s.prefixes.lines);
  }

  if (!applications.empty()) {
    std::printf("\nApplication captures by application: CER, and lines read exactly\n%-10s", "reader");
    for (const std::string& application : applications) std::printf(" %15s", application.c_str());
    std::printf("\n");
    for (const Reader& reader : readers) {
      Score& s = scores[reader.name];
      std::printf("%-10s", reader.name.c_str());
      for (const std::string& application : applications) {
        const Tally& t = s.byApplication[application];
        std::printf(" %6s %3zu of %-2zu", t.cer().c_str(), t.exact, t.lines);
      }
      std::printf("\n");
    }
  }

  std::printf("\nWhere a read goes, all pictures (steps timed one by one; ms)\n");
  std::printf("%-10s %9s %8s %9s %9s %8s %8s %7s %7s %9s %8s\n", "reader", "detection", "det.net", "crop prep",
              "rec.net", "decoding", "order", "crops", "runs", "padding", "ms/crop");
  for (const Reader& reader : readers) {
    const Score& s = scores[reader.name];
    if (!s.hasStages) continue;
    const Stages& t = s.stages;
    const double padding = t.columns ? 100.0 * (1.0 - static_cast<double>(t.drawn) / static_cast<double>(t.columns)) : 0;
    std::printf("%-10s %9.0f %8.0f %9.0f %9.0f %8.1f %8.1f %7zu %7zu %8.1f%% %8.2f\n", reader.name.c_str(),
                t.detection, t.detectorNet, t.cropPrep, t.recognizerNet, t.decoding, t.ordering, t.crops, t.runs,
                padding, t.crops ? t.recognizerNet / static_cast<double>(t.crops) : 0.0);
  }
  std::printf("(padding: share of the recogniser's canvas columns that are white margin right of the crops)\n");
  std::printf("\nAs the engine runs them: detection outside its network, recognize() with up to %d threads at once "
              "(ms), and opening the model\n",
              workThreads > 0 ? workThreads : intraOpThreadCount());
  std::printf("%-10s %12s %11s %8s %9s\n", "reader", "det.pre+post", "recognize", "ms/crop", "load ms");
  for (const Reader& reader : readers) {
    const Score& s = scores[reader.name];
    if (!s.hasStages) continue;
    const Stages& t = s.stages;
    std::printf("%-10s %12.0f %11.0f %8.2f %9.0f\n", reader.name.c_str(), t.detection - t.detectorNet, t.recognition,
                t.crops ? t.recognition / static_cast<double>(t.crops) : 0.0, reader.loadMilliseconds);
  }
  std::printf("\nThe same crops sorted by width, runs of up to 16 within a quarter of the narrowest's width\n");
  std::printf("%-10s %9s %7s %9s %9s\n", "reader", "rec.net", "runs", "padding", "changed");
  for (const Reader& reader : readers) {
    const Score& s = scores[reader.name];
    if (!s.hasStages) continue;
    const Stages& t = s.stages;
    const double padding =
        t.mergedColumns ? 100.0 * (1.0 - static_cast<double>(t.drawn) / static_cast<double>(t.mergedColumns)) : 0;
    std::printf("%-10s %9.0f %7zu %8.1f%% %5zu of %zu\n", reader.name.c_str(), t.mergedNet, t.mergedRuns, padding,
                t.mergedChanged, t.crops);
  }
  return 0;
}
