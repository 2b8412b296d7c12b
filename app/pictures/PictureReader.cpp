#include "app/pictures/PictureReader.h"

#include <cstring>
#include <utility>
#include <variant>

#include "core/HebrewText.h"
#include "ocr/OCRMemory.h"

PictureReader::PictureReader(const ScreenCapture::System& capture, platform::Executor& mainThread,
                             platform::Scheduler& scheduler, EngineFactory factory)
    : capture_(capture),
      mainThread_(mainThread),
      scheduler_(scheduler),
      factory_(std::move(factory)),
      worker_("pictures") {}

PictureReader::~PictureReader() { cancelIdleTimer(); }

PictureReader::EngineFactory PictureReader::defaultFactory() {
  return [](const ocr::OCRModel& model, const ocr::OCRModelStore& store) {
    return ocr::OCREngine::create(model, store);
  };
}

ocr::OCRPicture PictureReader::pictureOf(const QImage& image) {
  const QImage rgbx = image.convertToFormat(QImage::Format_RGBX8888);
  ocr::OCRPicture picture;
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

std::string PictureReader::describe(const ScreenCapture::Failure& failure) {
  if (const auto* own = std::get_if<ScreenCapture::CaptureError>(&failure)) {
    switch (*own) {
      case ScreenCapture::CaptureError::notPermitted:
        return "Hovra isn't allowed to record the screen.";
      case ScreenCapture::CaptureError::noDisplay:
        return "No screen shows the area around the pointer.";
    }
    return "The screen couldn't be captured.";
  }
  return std::string(platform::message(std::get<platform::ScreenCaptureServiceError>(failure)));
}

void PictureReader::read(platform::Point point, ocr::OCRModel model, ocr::OCRModelStore store,
                         ReadDone done) {
  worker_.call(
      [this, point, model = std::move(model), store = std::move(store)] {
        return readNow(point, model, store);
      },
      mainThread_, std::move(done));
}

void PictureReader::acquireEngine(ocr::OCRModel model, ocr::OCRModelStore store, EngineWork work) {
  worker_.post([this, model = std::move(model), store = std::move(store),
                work = std::move(work)] { work(acquire(model, store)); });
}

void PictureReader::releaseEngine() {
  worker_.post([this] { dropEngine(); });
}

std::optional<AccessibilityReader::Hit> PictureReader::readNow(platform::Point point,
                                                               const ocr::OCRModel& model,
                                                               const ocr::OCRModelStore& store) {
  auto shot = captureAround(point);
  if (!shot) {
    logFailure(describe(shot.error()));
    return std::nullopt;
  }
  return readShot(*shot, point, model, store);
}

void PictureReader::probe(platform::Point point, ocr::OCRModel model, ocr::OCRModelStore store,
                          const platform::Clock& clock, ProbeDone done) {
  worker_.call(
      [this, point, model = std::move(model), store = std::move(store), &clock] {
        Probe probe;
        auto shot = captureAround(point);
        probe.capturedAt = clock.monotonicNow();
        if (!shot) {
          logFailure(describe(shot.error()));
          return probe;
        }
        probe.captured = true;
        // Taken here only to time it: readShot finds the same engine kept.
        if (!shot->rect.isEmpty() && !shot->image.isNull() && mayHoldText(*shot, point)) {
          if (auto engine = acquire(model, store); !engine) {
            logFailure(ocr::description(engine.error()));
            return probe;
          }
          probe.engineReadyAt = clock.monotonicNow();
        }
        probe.hit = readShot(*shot, point, model, store);
        return probe;
      },
      mainThread_, std::move(done));
}

std::expected<ScreenCapture::Shot, ScreenCapture::Failure> PictureReader::captureAround(
    platform::Point point) const {
  const platform::Rect asked = askedAround(point);
  // Blocks this worker for the few milliseconds the capture takes; nothing
  // else needs the reader meanwhile.
  return ScreenCapture::capture(asked, capture_);
}

std::optional<AccessibilityReader::Hit> PictureReader::readShot(const ScreenCapture::Shot& shot,
                                                                platform::Point point,
                                                                const ocr::OCRModel& model,
                                                                const ocr::OCRModelStore& store) {
  const platform::Rect r = shot.rect;
  // Nothing captured, nothing to read. A picture without pixels would make
  // the scales below zero, so it counts the same.
  if (r.isEmpty() || shot.image.isNull()) return std::nullopt;

  const double sx = shot.image.width() / r.width;
  const double sy = shot.image.height() / r.height;
  const ocr::OCRPoint at{(point.x - r.minX()) * sx, (r.maxY() - point.y) * sy};
  const ocr::OCRPicture picture = pictureOf(shot.image);
  // A rest on a flat desktop or a smooth ground reads nothing whatever the
  // engine: it is not loaded (nor kept longer) for one.
  if (!ocr::OCREngine::mayHoldText(picture, at, sx)) return std::nullopt;

  auto engine = acquire(model, store);
  if (!engine) {
    logFailure(ocr::description(engine.error()));
    return std::nullopt;
  }
  auto block = engine->get().readBlock(picture, at, sx, cutEdges(point, r));
  if (!block) {
    logFailure(ocr::description(block.error()));
    return std::nullopt;
  }
  if (!*block) return std::nullopt;

  const ocr::OCRRect& box = (*block)->box;
  return AccessibilityReader::Hit{
      HebrewText::normalized((*block)->text, textLimit),
      pictureRole,
      0,
      platform::Rect{r.minX() + box.minX() / sx, r.maxY() - box.maxY() / sy, box.width / sx,
                     box.height / sy},
  };
}

bool PictureReader::mayHoldText(const ScreenCapture::Shot& shot, platform::Point point) {
  const platform::Rect r = shot.rect;
  const double sx = shot.image.width() / r.width;
  const double sy = shot.image.height() / r.height;
  return ocr::OCREngine::mayHoldText(pictureOf(shot.image),
                                     {(point.x - r.minX()) * sx, (r.maxY() - point.y) * sy}, sx);
}

ocr::OCREdges PictureReader::cutEdges(platform::Point point, const platform::Rect& captured) {
  const platform::Rect asked = askedAround(point);
  // Where the screen ended the capture, its edge is the screen's: nothing
  // lies beyond it. Elsewhere the capture's edge may cut through words. The
  // picture's top is the rectangle's greater y.
  constexpr double kSlack = 0.5;
  ocr::OCREdges cut;
  cut.left = captured.minX() <= asked.minX() + kSlack;
  cut.right = captured.maxX() >= asked.maxX() - kSlack;
  cut.top = captured.maxY() >= asked.maxY() - kSlack;
  cut.bottom = captured.minY() <= asked.minY() + kSlack;
  return cut;
}

platform::Rect PictureReader::askedAround(platform::Point point) {
  return platform::Rect{point.x - captureWidth / 2, point.y - captureHeight / 2, captureWidth,
                        captureHeight};
}

PictureReader::Engine PictureReader::acquire(const ocr::OCRModel& model,
                                             const ocr::OCRModelStore& store) {
  // Every acquisition, also one that fails, starts the idle countdown again.
  const std::uint64_t generation = ++idleGeneration_;
  mainThread_.post([this, alive = std::weak_ptr(alive_), generation] {
    if (alive.lock()) restartIdleTimer(generation);
  });

  if (engine_ && engine_->model().id == model.id) return std::ref(*engine_);
  // Loads both networks; the worker is busy until they are in.
  EngineResult made = factory_(model, store);
  if (!made) return std::unexpected(std::move(made.error()));
  engine_ = std::move(*made);
  return std::ref(*engine_);
}

void PictureReader::dropEngine() {
  engine_.reset();
  // The two networks' weights and buffers go back to the system.
  ocr::releaseFreeMemory();
  // Makes a pending idle release stale, then lets the main thread forget it.
  ++idleGeneration_;
  mainThread_.post([this, alive = std::weak_ptr(alive_)] {
    if (alive.lock()) cancelIdleTimer();
  });
}

void PictureReader::logFailure(const std::string& sentence) const {
  log_.error("picture read failed: " + sentence);
}

void PictureReader::restartIdleTimer(std::uint64_t generation) {
  cancelIdleTimer();
  idleTimer_ = scheduler_.runAfter(idleRelease, [this, generation] {
    idleTimer_ = 0;
    // Decided on the worker: an acquisition queued there before this job
    // has moved the generation on and keeps its engine.
    worker_.post([this, generation] {
      if (generation == idleGeneration_) dropEngine();
    });
  });
}

void PictureReader::cancelIdleTimer() {
  if (idleTimer_ != 0) scheduler_.cancel(idleTimer_);
  idleTimer_ = 0;
}
