#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/lookup/AccessibilityReader.h"
#include "app/pictures/ScreenCapture.h"
#include "ocr/OCREngine.h"
#include "ocr/OCRModelCatalog.h"
#include "ocr/OCRModelStore.h"
#include "platform/Clock.h"
#include "platform/Executor.h"
#include "platform/Geometry.h"
#include "platform/Log.h"
#include "platform/Scheduler.h"
#include "platform/SerialWorker.h"
#include "platform/Time.h"

// Reads the Hebrew drawn inside a picture under a screen point: captures the
// screen around the point, finds the text block under it with a reading
// engine and returns it as the same kind of hit the accessibility reader
// gives, with the role "Picture".
//
// An actor: it keeps one reading engine (two loaded networks) on its own
// worker thread, and every capture, engine creation and recognition runs
// there, one call at a time, so two recognitions never overlap and nothing
// heavy touches the main thread. Answers reach the main thread through the
// executor given at construction.
//
// The engine is kept while reads keep coming and dropped after `idleRelease`
// without an acquisition, or at once on releaseEngine(); what it freed is
// then handed back to the system.
//
// Construct, call and destroy it on the main thread (the idle timer lives
// there). Destroying it waits for the call running on its worker; answers
// still owed are dropped.
class PictureReader {
 public:
  using EngineResult = std::expected<std::unique_ptr<ocr::OCREngine>, ocr::OCREngineFailure>;
  // Makes the engine for a model from its files in a store; runs on the worker.
  using EngineFactory =
      std::function<EngineResult(const ocr::OCRModel&, const ocr::OCRModelStore&)>;
  using ReadDone = std::function<void(std::optional<AccessibilityReader::Hit>)>;
  // Given the kept engine, or why none could be made; runs on the worker.
  using EngineWork =
      std::function<void(std::expected<std::reference_wrapper<ocr::OCREngine>,
                                       ocr::OCREngineFailure>)>;

  // One read() with what it tells nobody else: whether the picture was
  // taken, and when (on `clock`, once the shot was in), and when the engine
  // was ready to read it (loaded first when none was kept).
  struct Probe {
    bool captured = false;
    platform::MonotonicTime capturedAt{};
    std::optional<platform::MonotonicTime> engineReadyAt;
    std::optional<AccessibilityReader::Hit> hit;
  };
  using ProbeDone = std::function<void(Probe)>;

  // The size of the screen area read around the point, in points.
  static constexpr double captureWidth = 1000;
  static constexpr double captureHeight = 440;
  // The longest text a hit carries, in characters.
  static constexpr std::size_t textLimit = 1200;
  // How long an engine is kept after the last acquisition. Its networks'
  // working memory (a hundred megabytes and more after reading a large
  // picture) goes with it, and is handed back to the system; loading the
  // engine again costs about half a second, so a pause between pictures
  // should not pay for it.
  static constexpr platform::Duration idleRelease = std::chrono::seconds(300);
  // The role of every hit read from a picture.
  static constexpr const char* pictureRole = "Picture";

  // `capture`, `mainThread` and `scheduler` (timers on the main thread) must
  // outlive the reader.
  PictureReader(const ScreenCapture::System& capture, platform::Executor& mainThread,
                platform::Scheduler& scheduler, EngineFactory factory = defaultFactory());
  ~PictureReader();

  PictureReader(const PictureReader&) = delete;
  PictureReader& operator=(const PictureReader&) = delete;

  // OCREngine::create on the model's files in the store.
  static EngineFactory defaultFactory();

  // The text block under `point` (global points, origin at the bottom left of
  // the main display), read with `model` from `store`; none when the picture
  // holds no text there or anything fails (failures are logged). `done` runs
  // on the main thread. Returns at once.
  void read(platform::Point point, ocr::OCRModel model, ocr::OCRModelStore store, ReadDone done);

  // As read(), for a probe that reports how it went: the same capture, the
  // same kept engine and the same hit. `clock` must outlive the call.
  void probe(platform::Point point, ocr::OCRModel model, ocr::OCRModelStore store,
             const platform::Clock& clock, ProbeDone done);

  // Runs `work` on the worker with the engine for `model`: the kept one when
  // it serves that model, else a new one that replaces it. When creation
  // fails, `work` gets the error and the kept engine (of another model) stays.
  // Either way the idle release starts over. Engine and `work` share the
  // worker, so nothing else uses the engine meanwhile.
  void acquireEngine(ocr::OCRModel model, ocr::OCRModelStore store, EngineWork work);

  // Drops the kept engine and the pending idle release.
  void releaseEngine();

  // A picture as the reading engine takes it: red, green, blue and a
  // padding byte per pixel, rows packed.
  static ocr::OCRPicture pictureOf(const QImage& image);

  // The rectangle captured around `point`, in global points.
  static platform::Rect askedAround(platform::Point point);
  // Which edges of `captured`, the part of the rectangle around `point` that
  // lay on a screen, cut through what is drawn beyond them (those the screen
  // did not end).
  static ocr::OCREdges cutEdges(platform::Point point, const platform::Rect& captured);

  // The log line's sentence for a capture that gave no shot.
  static std::string describe(const ScreenCapture::Failure& failure);

 private:
  using Engine = std::expected<std::reference_wrapper<ocr::OCREngine>, ocr::OCREngineFailure>;

  // Worker only.
  std::optional<AccessibilityReader::Hit> readNow(platform::Point point,
                                                  const ocr::OCRModel& model,
                                                  const ocr::OCRModelStore& store);
  std::expected<ScreenCapture::Shot, ScreenCapture::Failure> captureAround(platform::Point point) const;
  std::optional<AccessibilityReader::Hit> readShot(const ScreenCapture::Shot& shot, platform::Point point,
                                                   const ocr::OCRModel& model,
                                                   const ocr::OCRModelStore& store);
  Engine acquire(const ocr::OCRModel& model, const ocr::OCRModelStore& store);
  // Whether the shot holds the contrast of text around the point (a shot
  // with pixels).
  static bool mayHoldText(const ScreenCapture::Shot& shot, platform::Point point);
  void dropEngine();
  void logFailure(const std::string& sentence) const;

  // Main thread only.
  void restartIdleTimer(std::uint64_t generation);
  void cancelIdleTimer();

  const ScreenCapture::System& capture_;
  platform::Executor& mainThread_;
  platform::Scheduler& scheduler_;
  EngineFactory factory_;
  platform::Logger log_{"com.tavrinlabs.hovra", "pictures"};

  // Worker state. The idle generation grows with every acquisition and every
  // release; an idle release fires only for the generation it was set for, so
  // a release that fires while a read waits on the worker finds a newer
  // generation and leaves that read's engine alone.
  std::unique_ptr<ocr::OCREngine> engine_;
  std::uint64_t idleGeneration_ = 0;

  // Main-thread state: the pending idle-release timer, 0 for none.
  platform::TimerId idleTimer_ = 0;
  // Jobs posted to the main thread hold this weakly, so that they do nothing
  // once the reader is gone.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

  // Last, so it stops before the state it works on goes away.
  platform::SerialWorker worker_;
};
