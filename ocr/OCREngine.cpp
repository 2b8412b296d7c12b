#include "ocr/OCREngine.h"

#include "ocr/BlockReader.h"
#include "ocr/OCREngineDetail.h"
#include "ocr/OCRMemory.h"
#include "ocr/ort/OCROrtSession.h"
#include "ocr/OCRResample.h"

#include "platform/RegularFile.h"
#include "unicode/Text.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <new>
#include <utility>

namespace ocr {

namespace {

// The character list of a model: a line per character, a few KiB.
constexpr std::uint64_t kCharsetByteLimit = platform::kMiB;

// Whether `available` values cover the product of `dimensions`, each of which
// must be 0 or more.
bool covers(std::size_t available, std::initializer_list<std::int64_t> dimensions) {
  std::int64_t product = 1;
  for (const std::int64_t dimension : dimensions) {
    if (dimension < 0 || __builtin_mul_overflow(product, dimension, &product)) return false;
  }
  return static_cast<std::uint64_t>(product) <= available;
}

// Both networks are there and name at least one input and one output.
bool hasNames(const OCRSessions& sessions) {
  const auto named = [](const std::unique_ptr<OCRSession>& session) {
    return session && !session->inputNames().empty() && !session->outputNames().empty();
  };
  return named(sessions.detector) && named(sessions.recognizer);
}

// Well-formed UTF-8 comes back unchanged from a trip through UTF-16; any
// ill-formed sequence comes back as U+FFFD.
bool isUtf8(std::string_view text) { return unicode::toUtf8(unicode::toUtf16(text)) == text; }

std::expected<std::string, OCRFileError> readTextFile(const std::filesystem::path& path) {
  // A character list is a few KiB; only a regular file is read, and only so far.
  auto read = platform::readRegularFile(path, kCharsetByteLimit);
  if (!read) {
    const platform::FileReadError& error = read.error();
    const bool byErrno = error.kind == platform::FileReadError::Kind::missing ||
                         (error.kind == platform::FileReadError::Kind::unreadable && error.code);
    return std::unexpected(OCRFileError{
        path.string(), byErrno ? "Couldn't read " + path.string() + ": " + std::strerror(error.code.value()) + "."
                               : error.message + "."});
  }
  const std::string& text = *read;
  if (!isUtf8(text)) {
    return std::unexpected(
        OCRFileError{path.string(), "The file " + path.string() + " isn't UTF-8 text."});
  }
  return text;
}

}  // namespace

OCREngine::OCREngine(OCRModel model, OCRSessions sessions, std::vector<std::string> vocabulary)
    : model_(std::move(model)),
      detector_(std::move(sessions.detector)),
      recognizer_(std::move(sessions.recognizer)),
      detectorInput_(detector_->inputNames().front()),
      detectorOutput_(detector_->outputNames().front()),
      recognizerInput_(recognizer_->inputNames().front()),
      recognizerOutput_(recognizer_->outputNames().front()),
      vocabulary_(std::move(vocabulary)) {}

OCREngine::Result<std::unique_ptr<OCREngine>> OCREngine::create(const OCRModel& model,
                                                                const OCRModelStore& store) {
  // Nothing is opened for a model that is not fully downloaded.
  if (!store.isInstalled(model)) return std::unexpected(OCREngineError::modelNotInstalled);
  return create(model, OCREngineFiles{store.url(model.detector.path),
                                      store.url(model.recognizer.path),
                                      store.url(model.charset.path)});
}

OCREngine::Result<std::unique_ptr<OCREngine>> OCREngine::create(const OCRModel& model,
                                                                const OCREngineFiles& files) {
  auto sessions = openOrtSessions(files.detector, files.recognizer);
  if (!sessions) return std::unexpected(sessions.error());
  // The names are checked before the character list is read.
  if (!hasNames(*sessions)) return std::unexpected(OCREngineError::unexpectedOutput);
  auto charset = readTextFile(files.charset);
  if (!charset) return std::unexpected(charset.error());
  auto engine = create(model, std::move(*sessions), vocabularyFromCharset(*charset));
  // The runtime's sessions take runs from several threads at once.
  if (engine) (*engine)->setWorkThreads(intraOpThreadCount());
  return engine;
}

OCREngine::Result<std::unique_ptr<OCREngine>> OCREngine::create(
    const OCRModel& model, OCRSessions sessions, std::vector<std::string> vocabulary) {
  if (!hasNames(sessions)) return std::unexpected(OCREngineError::unexpectedOutput);
  return std::unique_ptr<OCREngine>(
      new OCREngine(model, std::move(sessions), std::move(vocabulary)));
}

std::vector<std::string> OCREngine::vocabularyFromCharset(std::string_view text) {
  std::vector<std::string> pieces;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = text.find('\n', start);
    pieces.emplace_back(text.substr(start, end == std::string_view::npos ? text.npos : end - start));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  // A final line feed ends the last line rather than starting an empty one.
  if (pieces.back().empty()) pieces.pop_back();

  std::vector<std::string> vocabulary;
  vocabulary.reserve(pieces.size() + 2);
  vocabulary.emplace_back();  // the blank
  for (auto& piece : pieces) {
    std::erase(piece, '\r');
    vocabulary.push_back(std::move(piece));
  }
  vocabulary.emplace_back(" ");
  return vocabulary;
}

std::vector<std::string> OCREngine::vocabularyForClasses(
    const std::vector<std::string>& vocabulary, int classes) {
  if (classes < 2 || static_cast<std::size_t>(classes) >= vocabulary.size() ||
      vocabulary.back() != " ") {
    return vocabulary;
  }
  std::vector<std::string> fitted(vocabulary.begin(), vocabulary.begin() + (classes - 1));
  fitted.emplace_back(" ");
  return fitted;
}

OCREngine::Result<std::vector<OCRRect>> OCREngine::detect(const OCRPicture& picture,
                                                         double scale) {
  return detectAt(picture, detectionScale(scale, detectionScaleOverride_));
}

OCREngine::Result<std::vector<OCRRect>> OCREngine::detectAt(const OCRPicture& picture,
                                                           double s) {
  const auto layout = detail::detectorLayout(picture, s);
  if (!layout) return std::unexpected(layout.error());
  // Every value is written, so the buffer is not cleared first.
  std::unique_ptr<float[]> values;
  try {
    values = std::make_unique_for_overwrite<float[]>(layout->valueCount());
    detail::writeDetectorInput(picture, *layout, values.get(), workThreads_);
  } catch (const std::bad_alloc&) {
    return std::unexpected(OCREngineError::unreadablePicture);
  }

  const std::int64_t shape[] = {1, 3, layout->height, layout->width};
  auto answer = detector_->runInPlace(
      detectorInput_, std::span<float>(values.get(), layout->valueCount()), shape,
      detectorOutput_);
  values.reset();
  if (!answer) return std::unexpected(answer.error());
  if (!answer->has_value()) return std::unexpected(OCREngineError::unexpectedOutput);
  const OCRTensorView& map = **answer;

  // The map is the last two dimensions; leading ones are ignored.
  if (!map.holdsFloats || map.shape.size() < 2) {
    return std::unexpected(OCREngineError::unexpectedOutput);
  }
  const std::int64_t rows = map.shape[map.shape.size() - 2];
  const std::int64_t columns = map.shape[map.shape.size() - 1];
  if (!covers(map.values.size(), {rows, columns})) {
    return std::unexpected(OCREngineError::unexpectedOutput);
  }

  const int width = static_cast<int>(std::min<std::int64_t>(columns, layout->drawnWidth));
  const int height = static_cast<int>(std::min<std::int64_t>(rows, layout->drawnHeight));
  std::vector<OCRRect> boxes;
  if (width >= 1 && height >= 1) {
    const auto regions = textRegions(map.values.first(static_cast<std::size_t>(rows * columns)),
                                     static_cast<int>(columns), width, height,
                                     model_.detectorThreshold);
    for (const auto& region : regions) {
      if (auto box = wordBox(region, model_.detectorUnclipRatio, layout->factor, picture.width,
                             picture.height)) {
        boxes.push_back(*box);
      }
    }
  }
  return mergeBoxes(std::move(boxes));
}

OCREngine::Result<std::vector<OCRWord>> OCREngine::recognize(std::span<const OCRRect> boxes,
                                                            const OCRPicture& picture) {
  std::vector<OCRWord> words;
  words.reserve(boxes.size());
  for (const auto& box : boxes) words.push_back(OCRWord{box, {}, 0});
  if (boxes.empty()) return words;
  if (!picture.isWellFormed()) return std::unexpected(OCREngineError::unreadablePicture);

  const OCRRect bounds{0, 0, static_cast<double>(picture.width),
                       static_cast<double>(picture.height)};
  const auto crops = cropRects(boxes, 0.25, 0.1, bounds);
  const auto groups = widthGroups(crops);
  constexpr int kHeight = kRecognizerHeight;

  // Runs of one bucket width, at most batchSize crops each, in bucket order.
  struct Batch {
    int width = 0;
    std::span<const std::size_t> indices;
  };
  std::vector<Batch> batches;
  for (const auto& [width, indices] : groups) {
    for (std::size_t first = 0; first < indices.size();
         first += static_cast<std::size_t>(batchSize_)) {
      const std::size_t n = std::min(indices.size() - first, static_cast<std::size_t>(batchSize_));
      batches.push_back(Batch{width, std::span(indices).subspan(first, n)});
    }
  }

  // Each batch writes only the words of its own crops. A recogniser of a
  // single crop keeps about one thread busy, so several batches may run at
  // once, then the widest (the longest) first so that none is left to run
  // alone at the end. The first batch in bucket order that failed gives the
  // error, as when they run one after another.
  std::vector<std::size_t> order(batches.size());
  for (std::size_t b = 0; b < order.size(); ++b) order[b] = b;
  if (workThreads_ > 1) {
    std::ranges::stable_sort(order, std::greater{}, [&](std::size_t b) { return batches[b].width; });
  }
  std::vector<std::optional<OCREngineFailure>> failures(batches.size());
  const auto runBatch = [&](std::size_t b) -> bool {
    const int width = batches[b].width;
    const std::span<const std::size_t> indices = batches[b].indices;
    const std::size_t n = indices.size();
    try {
      const std::size_t cropSize = 3 * static_cast<std::size_t>(kHeight) * width;
      const std::size_t canvasRow = static_cast<std::size_t>(width) * 4;
      std::vector<std::uint8_t> canvas(canvasRow * kHeight);
      // cropValues writes every value of each crop, so the batch is not
      // cleared first.
      auto batch = std::make_unique_for_overwrite<float[]>(n * cropSize);

      for (std::size_t a = 0; a < n; ++a) {
        const OCRRect& crop = crops[indices[a]];
        const OCRPixels source{
            picture.pixel(static_cast<int>(crop.x), static_cast<int>(crop.y)),
            static_cast<int>(crop.width), static_cast<int>(crop.height), picture.bytesPerRow};
        const int drawnWidth = std::max(std::min(width, scaledWidth(crop)), 1);
        // The crop covers the drawn part; only the margin right of it is
        // painted white.
        for (int y = 0; y < kHeight; ++y) {
          std::uint8_t* row = canvas.data() + static_cast<std::size_t>(y) * canvasRow;
          std::fill(row + static_cast<std::size_t>(drawnWidth) * 4, row + canvasRow,
                    std::uint8_t{255});
        }
        drawScaled(source, canvas.data(), canvasRow, drawnWidth, kHeight);
        // Light text on a dark ground is turned dark on light.
        const bool invert = borderLuminance(canvas.data(), static_cast<std::size_t>(width),
                                            drawnWidth, kHeight) < 0.45f;
        cropValues(canvas.data(), width, drawnWidth, invert, batch.get() + a * cropSize);
      }

      const std::int64_t shape[] = {static_cast<std::int64_t>(n), 3, kHeight, width};
      auto answer = recognizer_->runInPlace(
          recognizerInput_, std::span<float>(batch.get(), n * cropSize), shape, recognizerOutput_);
      batch.reset();
      if (!answer) {
        failures[b].emplace(std::move(answer).error());
        return false;
      }
      if (!answer->has_value()) {
        failures[b].emplace(OCREngineError::unexpectedOutput);
        return false;
      }
      const OCRTensorView& scores = **answer;
      if (!scores.holdsFloats || scores.shape.size() != 3 ||
          scores.shape[0] != static_cast<std::int64_t>(n) ||
          !covers(scores.values.size(), {scores.shape[0], scores.shape[1], scores.shape[2]})) {
        failures[b].emplace(OCREngineError::unexpectedOutput);
        return false;
      }
      const std::int64_t steps = scores.shape[1];
      const std::int64_t classes = scores.shape[2];
      if (steps == 0 || classes == 0) return true;

      // A network with fewer classes than the charset reads its last class
      // as the space. Fitted per batch: batches may run at once.
      std::vector<std::string> fitted;
      const std::vector<std::string>* vocabulary = &vocabulary_;
      if (static_cast<std::size_t>(classes) < vocabulary_.size()) {
        fitted = vocabularyForClasses(vocabulary_, static_cast<int>(classes));
        vocabulary = &fitted;
      }

      // Decoded where the network left the scores.
      const std::size_t perCrop = static_cast<std::size_t>(steps * classes);
      for (std::size_t a = 0; a < n; ++a) {
        auto decoded = decode(scores.values.subspan(a * perCrop, perCrop), static_cast<int>(steps),
                              static_cast<int>(classes), *vocabulary, minimumConfidence_);
        OCRWord& word = words[indices[a]];
        word.text = std::move(decoded.text);
        word.confidence = decoded.confidence;
      }
      return true;
    } catch (const std::bad_alloc&) {
      failures[b].emplace(OCREngineError::unreadablePicture);
      return false;
    }
  };
  // A failed batch stops the batches after it in bucket order only: one
  // before it, handed out later, may fail first.
  std::atomic<std::size_t> firstFailed{batches.size()};
  detail::forEachAtOnce(order.size(), workThreads_, [&](std::size_t i) {
    const std::size_t b = order[i];
    if (b > firstFailed.load()) return true;
    if (!runBatch(b)) {
      std::size_t seen = firstFailed.load();
      while (b < seen && !firstFailed.compare_exchange_weak(seen, b)) {
      }
    }
    return true;
  });
  for (auto& failure : failures) {
    if (failure) return std::unexpected(std::move(*failure));
  }
  return words;
}

OCREngine::Result<bool> OCREngine::wordNear(const OCRPicture& picture, OCRPoint point,
                                            const OCRRect& area, double drawScale) {
  const auto whole = detail::detectorLayout(picture, drawScale);
  if (!whole) return std::unexpected(whole.error());
  // The area is drawn as large as it would be within the whole picture, so
  // that the detector sees its text at the same size.
  OCRPicture part;
  part.width = static_cast<int>(area.width);
  part.height = static_cast<int>(area.height);
  part.bytesPerRow = static_cast<std::size_t>(part.width) * 4;
  try {
    part.pixels.resize(part.bytesPerRow * static_cast<std::size_t>(part.height));
  } catch (const std::bad_alloc&) {
    return std::unexpected(OCREngineError::unreadablePicture);
  }
  for (int y = 0; y < part.height; ++y) {
    std::memcpy(part.pixel(0, y),
                picture.pixel(static_cast<int>(area.x), static_cast<int>(area.y) + y),
                part.bytesPerRow);
  }
  auto boxes = detectAt(part, whole->factor);
  if (!boxes) return std::unexpected(std::move(boxes).error());
  const OCRPoint local{point.x - area.x, point.y - area.y};
  // Looser than the block's own reach: a word cut by the area's edge, or
  // seen without the rest of the picture around it, may come out smaller.
  return std::ranges::any_of(*boxes, [&](const OCRRect& box) {
    const double dx = std::max({box.minX() - local.x, 0.0, local.x - box.maxX()});
    const double dy = std::max({box.minY() - local.y, 0.0, local.y - box.maxY()});
    return std::hypot(dx, dy) <= box.height;
  });
}

OCREngine::Result<std::optional<OCRBlock>> OCREngine::readBlock(const OCRPicture& picture,
                                                                OCRPoint point, double scale,
                                                                OCREdges cutEdges) {
  if (!picture.isWellFormed() || picture.width < 1 || picture.height < 1) {
    return std::unexpected(OCREngineError::unreadablePicture);
  }
  const ReadMemoryRelease release;
  // Most rests land where there is no text at all: the desktop, a flat
  // ground, a photograph. Deciding that from a small area first spares the
  // detector's run over the whole picture, which costs about ten times more.
  if (!mayHoldText(picture, point, scale)) return std::optional<OCRBlock>{};
  const OCRRect area = nearArea(point, scale, picture.width, picture.height);
  const double drawScale = detectionScale(scale, detectionScaleOverride_);
  auto near = wordNear(picture, point, area, drawScale);
  if (!near) return std::unexpected(std::move(near).error());
  if (!*near) return std::optional<OCRBlock>{};

  auto boxes = detectAt(picture, drawScale);
  if (!boxes) return std::unexpected(std::move(boxes).error());
  *boxes = withoutCutWords(std::move(*boxes), cutEdges, picture.width, picture.height);
  return BlockReader::readBlock(*boxes, point, [&](std::span<const OCRRect> wanted) {
    return recognize(wanted, picture);
  });
}

OCREngine::Result<std::vector<std::string>> OCREngine::readAll(const OCRPicture& picture,
                                                              double scale) {
  const ReadMemoryRelease release;
  auto boxes = detect(picture, scale);
  if (!boxes) return std::unexpected(std::move(boxes).error());
  return BlockReader::readAll(*boxes, [&](std::span<const OCRRect> wanted) {
    return recognize(wanted, picture);
  });
}

}  // namespace ocr
