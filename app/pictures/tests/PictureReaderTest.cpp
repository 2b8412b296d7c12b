// The picture reader end to end on the toy reading model: simulated screens
// holding toy words, real inference, the engine's lifetime in virtual time.

#include <gtest/gtest.h>

#include <QImage>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/pictures/PictureReader.h"
#include "app/pictures/tests/PictureTestSupport.h"
#include "ocr/ort/OCROrtSession.h"
#include "ocr/ort/OrtRuntime.h"
#include "ocr/tests/ToyReadingModel.h"
#include "platform/sim/ManualExecutor.h"
#include "platform/sim/SimScreenCapture.h"
#include "platform/sim/SimScreens.h"
#include "platform/sim/VirtualTime.h"

using namespace std::chrono_literals;
using platform::Point;
using platform::Rect;
using Hit = AccessibilityReader::Hit;
using pictures_test::PictureLog;

namespace {

constexpr platform::ProcessID kSelf = 4321;
constexpr auto kPatience = 60s;

// Holds the capture of the picture reader's worker while closed, so a test
// can keep the worker busy. A capture never waits longer than kPatience, so a
// failing test ends instead of hanging.
class GatedCapture final : public platform::ScreenCaptureService {
 public:
  explicit GatedCapture(platform::ScreenCaptureService& inner) : inner_(inner) {}

  void close() {
    std::lock_guard lock(mutex_);
    closed_ = true;
  }
  void open() {
    {
      std::lock_guard lock(mutex_);
      closed_ = false;
    }
    changed_.notify_all();
  }
  // Waits until a capture waits at the closed gate.
  bool waitUntilHeld() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, kPatience, [this] { return held_ > 0; });
  }
  bool gaveUp() const {
    std::lock_guard lock(mutex_);
    return gaveUp_;
  }

  std::expected<platform::ShareableContent, platform::ScreenCaptureServiceError> shareableContent()
      override {
    {
      std::unique_lock lock(mutex_);
      ++held_;
      changed_.notify_all();
      if (!changed_.wait_for(lock, kPatience, [this] { return !closed_; })) gaveUp_ = true;
      --held_;
    }
    return inner_.shareableContent();
  }
  std::expected<platform::Bitmap, platform::ScreenCaptureServiceError> capture(
      const platform::CaptureRequest& request) override {
    return inner_.capture(request);
  }

 private:
  platform::ScreenCaptureService& inner_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool closed_ = false;
  int held_ = 0;
  bool gaveUp_ = false;
};

// The threads that ran inference, engine creation, ...
class ThreadLog {
 public:
  void add() {
    std::lock_guard lock(mutex_);
    threads_.insert(std::this_thread::get_id());
  }
  std::set<std::thread::id> threads() const {
    std::lock_guard lock(mutex_);
    return threads_;
  }

 private:
  mutable std::mutex mutex_;
  std::set<std::thread::id> threads_;
};

// A network that records the thread of every run and passes it on.
class RecordingSession final : public ocr::OCRSession {
 public:
  RecordingSession(std::unique_ptr<ocr::OCRSession> inner, ThreadLog& log, std::atomic<int>& live)
      : inner_(std::move(inner)), log_(log), live_(live) {
    ++live_;
  }
  ~RecordingSession() override { --live_; }

  const std::vector<std::string>& inputNames() const override { return inner_->inputNames(); }
  const std::vector<std::string>& outputNames() const override { return inner_->outputNames(); }
  std::expected<std::optional<ocr::OCRTensor>, ocr::OCREngineFailure> run(
      const std::string& inputName, std::span<float> data, std::span<const std::int64_t> shape,
      const std::string& outputName) override {
    log_.add();
    return inner_->run(inputName, data, shape, outputName);
  }

 private:
  std::unique_ptr<ocr::OCRSession> inner_;
  ThreadLog& log_;
  std::atomic<int>& live_;
};

// Makes real toy engines whose networks record where they run, and counts
// the engines made.
class EngineMaker {
 public:
  PictureReader::EngineFactory factory() {
    return [this](const ocr::OCRModel& model,
                  const ocr::OCRModelStore& store) -> PictureReader::EngineResult {
      creations.add();
      if (!store.isInstalled(model)) return std::unexpected(ocr::OCREngineError::modelNotInstalled);
      auto sessions =
          ocr::openOrtSessions(store.url(model.detector.path), store.url(model.recognizer.path));
      if (!sessions) return std::unexpected(sessions.error());
      sessions->detector = std::make_unique<RecordingSession>(std::move(sessions->detector),
                                                              inference, liveSessions);
      sessions->recognizer = std::make_unique<RecordingSession>(std::move(sessions->recognizer),
                                                                inference, liveSessions);
      std::ifstream charset(store.url(model.charset.path), std::ios::binary);
      const std::string text{std::istreambuf_iterator<char>(charset), {}};
      auto engine = ocr::OCREngine::create(model, std::move(*sessions),
                                           ocr::OCREngine::vocabularyFromCharset(text));
      if (engine) ++made;
      return engine;
    };
  }

  std::atomic<int> made = 0;
  std::atomic<int> liveSessions = 0;
  ThreadLog creations;
  ThreadLog inference;
};

// Toy glyphs measured in points: bars 13 points wide and apart, 19 high.
ocr::toy::Glyphs glyphsAt(double scale) {
  const auto px = [scale](int points) { return static_cast<int>(points * scale); };
  return {px(13), px(13), px(19), px(2)};
}

const ocr::toy::Word kShalom{{ocr::toy::kShin, ocr::toy::kLamed, ocr::toy::kVav,
                              ocr::toy::kFinalMem}};

platform::Bitmap bitmapOf(const ocr::OCRPicture& picture) {
  platform::Bitmap bitmap(picture.width, picture.height);
  for (int y = 0; y < picture.height; ++y) {
    for (int x = 0; x < picture.width; ++x) {
      const std::uint8_t* p = picture.pixel(x, y);
      bitmap.setPixel(x, y, 0xff000000u | std::uint32_t(p[0]) << 16 | std::uint32_t(p[1]) << 8 | p[2]);
    }
  }
  return bitmap;
}

class PictureReaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    pictures_test::ensureApp();
    ort::setLibraryPath(HOVRA_ORT_LIBRARY);
    layOut({{1, Rect{0, 0, 1440, 900}, Rect{0, 0, 1440, 875}, 1.0}});
  }
  void TearDown() override { gate.open(); }

  // White screens, display id i + 1 for screens[i].
  void layOut(const std::vector<platform::Screen>& list) {
    screens.setScreens(list);
    pictures.clear();
    for (const platform::Screen& screen : list) {
      const auto width = static_cast<int>(screen.frame.width * screen.backingScale);
      const auto height = static_cast<int>(screen.frame.height * screen.backingScale);
      pictures[*screen.displayID] = ocr::toy::white(width, height);
      sim.addDisplay(*screen.displayID, bitmapOf(pictures[*screen.displayID]), screen.backingScale);
    }
  }

  // Draws the word with its top-left corner at `topLeft` (global points) on
  // the screen that holds that corner; returns where it is in global points.
  Rect drawWord(const ocr::toy::Word& word, Point topLeft) {
    for (const platform::Screen& screen : screens.screens()) {
      if (!screen.frame.contains(topLeft)) continue;
      const double scale = screen.backingScale;
      ocr::OCRPicture& picture = pictures[*screen.displayID];
      const ocr::OCRRect drawn =
          ocr::toy::draw(picture, word, static_cast<int>((topLeft.x - screen.frame.minX()) * scale),
                         static_cast<int>((screen.frame.maxY() - topLeft.y) * scale), glyphsAt(scale));
      sim.addDisplay(*screen.displayID, bitmapOf(picture), scale);
      return {topLeft.x, topLeft.y - drawn.height / scale, drawn.width / scale, drawn.height / scale};
    }
    ADD_FAILURE() << "no screen at " << topLeft.x << "," << topLeft.y;
    return {};
  }

  std::optional<Hit> readAt(Point point, const ocr::OCRModel& model) {
    std::optional<std::optional<Hit>> answer;
    reader->read(point, model, store, [&](std::optional<Hit> hit) { answer = std::move(hit); });
    EXPECT_TRUE(main.runUntil([&] { return answer.has_value(); }, kPatience)) << "no answer";
    return answer.value_or(std::nullopt);
  }

  // Reads and returns how many engines were made so far.
  int readAndCount(Point point, const ocr::OCRModel& model) {
    readAt(point, model);
    return maker.made;
  }

  const std::thread::id testThread = std::this_thread::get_id();
  const ocr::OCRModel first = pictures_test::firstToy();
  const ocr::OCRModel second = pictures_test::secondToy();
  const ocr::OCRModelStore store{ocr::toy::kFolder};

  platform::sim::SimScreens screens;
  platform::sim::SimScreenCapture sim;
  GatedCapture gate{sim};
  const ScreenCapture::System system{sim, screens, gate, kSelf};
  std::map<platform::DisplayID, ocr::OCRPicture> pictures;

  platform::sim::ManualExecutor main;
  platform::sim::VirtualClock clock;
  platform::sim::VirtualScheduler scheduler{clock};
  EngineMaker maker;
  PictureLog log;
  // Last: destroyed first, while everything it uses still exists.
  std::unique_ptr<PictureReader> reader =
      std::make_unique<PictureReader>(system, main, scheduler, maker.factory());
};

TEST_F(PictureReaderTest, ReadsTheWordUnderThePointWhereverItIsDrawn) {
  struct Case {
    const char* name;
    std::vector<platform::Screen> screens;
    Point wordTopLeft;
  };
  const platform::Screen mainAt1{1, Rect{0, 0, 1440, 900}, Rect{0, 0, 1440, 875}, 1.0};
  const platform::Screen mainAt2{1, Rect{0, 0, 1440, 900}, Rect{0, 0, 1440, 875}, 2.0};
  // A second screen to the right, its bottom 100 points above the main one's.
  const platform::Screen rightAt2{2, Rect{1440, 100, 1280, 800}, Rect{1440, 100, 1280, 800}, 2.0};
  const Case cases[] = {
      {"scale 1", {mainAt1}, {600, 500}},
      {"scale 2", {mainAt2}, {600, 500}},
      {"near the left edge, only part of the area on screen", {mainAt2}, {30, 300}},
      {"a second screen", {mainAt1, rightAt2}, {2000, 650}},
  };
  std::optional<Rect> firstOffsets;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    layOut(c.screens);
    const Rect word = drawWord(kShalom, c.wordTopLeft);
    const auto hit = readAt(word.mid(), first);
    ASSERT_TRUE(hit.has_value());
    EXPECT_EQ(hit->text, kShalom.text());
    EXPECT_EQ(hit->role, "Picture");
    EXPECT_EQ(hit->processID, 0);
    ASSERT_TRUE(hit->frame.has_value());
    const Rect frame = *hit->frame;
    EXPECT_LE(frame.minX(), word.minX());
    EXPECT_LE(frame.minY(), word.minY());
    EXPECT_GE(frame.maxX(), word.maxX());
    EXPECT_GE(frame.maxY(), word.maxY());

    // The frame's margins around the word, the same on every screen.
    const Rect offsets{frame.minX() - word.minX(), frame.minY() - word.minY(),
                       frame.maxX() - word.maxX(), frame.maxY() - word.maxY()};
    if (!firstOffsets) firstOffsets = offsets;
    EXPECT_NEAR(offsets.x, firstOffsets->x, 1);
    EXPECT_NEAR(offsets.y, firstOffsets->y, 1);
    EXPECT_NEAR(offsets.width, firstOffsets->width, 1);
    EXPECT_NEAR(offsets.height, firstOffsets->height, 1);
  }
  EXPECT_TRUE(log.lines().empty());
}

TEST_F(PictureReaderTest, AFailedOrEmptyReadGivesNoHitAndLogsOnlyFailures) {
  // A word under the point, so that each read gets as far as the engine.
  const Point wordCorner{600, 500};
  const Point point = drawWord(kShalom, wordCorner).mid();
  const std::string missingFiles =
      "picture read failed: " + std::string(ocr::description(ocr::OCREngineError::modelNotInstalled));
  ocr::OCRModel missing = first;
  missing.id = "missing";
  missing.recognizer.path = "no_such_recognizer.onnx";

  struct Case {
    const char* name;
    std::function<void()> arrange;
    const ocr::OCRModel* model;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"no words", [&] { layOut({{1, Rect{0, 0, 1440, 900}, Rect{0, 0, 1440, 875}, 1.0}}); }, &first, {}},
      {"capture refused", [&] { sim.setGranted(false); }, &first,
       {"picture read failed: Hovra isn't allowed to record the screen."}},
      {"no screen under the area", [&] { layOut({}); }, &first,
       {"picture read failed: No screen shows the area around the pointer."}},
      {"the capture service fails",
       [&] { sim.failCapture(platform::ScreenCaptureServiceError::captureFailed); }, &first,
       {"picture read failed: " +
        std::string(platform::message(platform::ScreenCaptureServiceError::captureFailed))}},
      {"missing model files", [] {}, &missing, {missingFiles}},
  };
  // An engine of the first model is kept throughout.
  ASSERT_NE(readAt(point, first), std::nullopt);
  ASSERT_EQ(maker.made, 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.arrange();
    log.clear();
    EXPECT_EQ(readAt(point, *c.model), std::nullopt);
    std::vector<std::string> lines;
    for (const auto& line : log.lines()) {
      EXPECT_EQ(line.level, platform::LogLevel::error);
      lines.push_back(line.message);
    }
    EXPECT_EQ(lines, c.lines);

    sim.setGranted(true);
    sim.failCapture(std::nullopt);
    layOut({{1, Rect{0, 0, 1440, 900}, Rect{0, 0, 1440, 875}, 1.0}});
    drawWord(kShalom, wordCorner);
    // Still the first engine: a failed creation left it in place.
    EXPECT_NE(readAt(point, first), std::nullopt);
    EXPECT_EQ(maker.made, 1);
  }
}

TEST_F(PictureReaderTest, ARestWhereNothingTextLikeIsLoadsNoEngine) {
  ocr::OCRModel missing = first;
  missing.id = "missing";
  missing.recognizer.path = "no_such_recognizer.onnx";
  // A blank screen, and a smooth ramp without a sharp step.
  EXPECT_EQ(readAt({700, 450}, first), std::nullopt);
  EXPECT_EQ(readAt({700, 450}, missing), std::nullopt);
  platform::Bitmap ramp(1440, 900);
  for (int y = 0; y < 900; ++y) {
    for (int x = 0; x < 1440; ++x) {
      const auto v = static_cast<std::uint32_t>(x / 6 % 256);
      ramp.setPixel(x, y, 0xff000000u | v << 16 | v << 8 | v);
    }
  }
  sim.addDisplay(1, ramp, 1.0);
  EXPECT_EQ(readAt({700, 450}, first), std::nullopt);
  EXPECT_EQ(maker.made, 0);
  EXPECT_TRUE(log.lines().empty()) << "a model that cannot load is not even tried";
  EXPECT_EQ(scheduler.pendingCount(), 0u) << "no engine kept, no idle release";

  // A word under the point needs the engine.
  layOut({{1, Rect{0, 0, 1440, 900}, Rect{0, 0, 1440, 875}, 1.0}});
  const Rect word = drawWord(kShalom, {600, 500});
  ASSERT_NE(readAt(word.mid(), first), std::nullopt);
  EXPECT_EQ(maker.made, 1);
}

TEST_F(PictureReaderTest, KeepsOneEngineWhileReadsComeAndDropsItAfterThreeHundredIdleSeconds) {
  // Each timer that fires queues its release on the worker before the read
  // that follows, so the count after each read shows whether it fired.
  const Point point = drawWord(kShalom, {600, 500}).mid();
  EXPECT_EQ(readAndCount(point, first), 1);
  EXPECT_EQ(readAndCount(point, first), 1);
  EXPECT_EQ(readAndCount(point, second), 2);
  EXPECT_EQ(readAndCount(point, first), 3);
  EXPECT_EQ(maker.liveSessions, 2) << "one engine at a time";

  scheduler.advance(299s);
  EXPECT_EQ(readAndCount(point, first), 3) << "kept after 299 idle seconds";
  scheduler.advance(299s);
  scheduler.advance(1s);
  EXPECT_EQ(readAndCount(point, first), 4) << "dropped after 300 idle seconds";

  reader->releaseEngine();
  EXPECT_EQ(readAndCount(point, first), 5) << "dropped at once when asked";
  EXPECT_EQ(scheduler.pendingCount(), 1u) << "one idle timer";
}

TEST_F(PictureReaderTest, AReadQueuedBeforeTheIdleReleaseFiresKeepsItsEngine) {
  const Point point = drawWord(kShalom, {600, 500}).mid();
  readAt(point, first);
  ASSERT_EQ(maker.made, 1);
  scheduler.advance(299s);

  // One read holds the worker in its capture, a second waits behind it; then
  // the idle release falls due and queues up behind both.
  gate.close();
  int answers = 0;
  reader->read(point, first, store, [&](std::optional<Hit>) { ++answers; });
  ASSERT_TRUE(gate.waitUntilHeld());
  reader->read(point, first, store, [&](std::optional<Hit>) { ++answers; });
  scheduler.advance(1s);
  gate.open();
  ASSERT_TRUE(main.runUntil([&] { return answers == 2; }, kPatience));

  EXPECT_EQ(readAndCount(point, first), 1);
}

TEST_F(PictureReaderTest, CaptureAndInferenceRunOffTheCallersThread) {
  const Rect word = drawWord(kShalom, {600, 500});
  gate.close();
  std::optional<std::optional<Hit>> answer;
  reader->read(word.mid(), first, store, [&](std::optional<Hit> hit) { answer = std::move(hit); });
  // read() came back while its capture is held on the worker.
  ASSERT_TRUE(gate.waitUntilHeld());
  main.runPending();
  EXPECT_FALSE(answer.has_value());

  gate.open();
  ASSERT_TRUE(main.runUntil([&] { return answer.has_value(); }, kPatience));
  EXPECT_FALSE(gate.gaveUp());
  ASSERT_TRUE(answer->has_value());
  EXPECT_EQ((*answer)->text, kShalom.text());

  const auto self = testThread;
  EXPECT_FALSE(maker.inference.threads().empty());
  EXPECT_FALSE(maker.inference.threads().contains(self));
  EXPECT_FALSE(maker.creations.threads().contains(self));
}

TEST_F(PictureReaderTest, AcquiredEngineIsLentOnTheWorkerAndRestartsTheIdleRelease) {
  // As a caller that runs the engine itself would, the work hands its
  // findings to the main thread.
  std::optional<std::string> modelID;
  reader->acquireEngine(first, store, [&](auto engine) {
    std::string id = engine ? engine->get().model().id : "failed";
    const bool onWorker = std::this_thread::get_id() != testThread;
    main.post([&, id, onWorker] { modelID = onWorker ? id : "on the caller's thread"; });
  });
  ASSERT_TRUE(main.runUntil([&] { return modelID.has_value(); }, kPatience));
  EXPECT_EQ(modelID, "first");
  EXPECT_EQ(scheduler.pendingCount(), 1u);

  // A read of the same model uses the lent engine.
  scheduler.advance(299s);
  EXPECT_EQ(readAndCount(Point{700, 450}, first), 1);
  scheduler.advance(299s);
  EXPECT_EQ(readAndCount(Point{700, 450}, first), 1);
}

// The runtime library is loaded once per process, so its absence is tried in
// a process of its own.
TEST(PictureReaderWithoutRuntimeTest, LogsTheEnginesFailureAndGivesNoHit) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const auto readWithoutRuntime = [] {
    ort::setLibraryPath("/nonexistent/libonnxruntime.so.1");
    platform::sim::SimScreens screens({{1, Rect{0, 0, 1440, 900}, Rect{0, 0, 1440, 875}, 1.0}});
    platform::sim::SimScreenCapture sim;
    // Black bars under the point: the contrast of text, so the read needs
    // an engine.
    platform::Bitmap white(1440, 900, 0xffffffff);
    for (int y = 440; y < 460; ++y) {
      for (int x = 690; x < 710; x += 3) white.setPixel(x, y, 0xff000000);
    }
    sim.addDisplay(1, white, 1.0);
    const ScreenCapture::System system{sim, screens, sim, kSelf};
    platform::sim::ManualExecutor main;
    platform::sim::VirtualClock clock;
    platform::sim::VirtualScheduler scheduler{clock};
    PictureLog log;
    std::optional<std::optional<Hit>> answer;
    {
      PictureReader reader(system, main, scheduler);
      reader.read({700, 450}, pictures_test::firstToy(), ocr::OCRModelStore(ocr::toy::kFolder),
                  [&](std::optional<Hit> hit) { answer = std::move(hit); });
      if (!main.runUntil([&] { return answer.has_value(); }, kPatience)) std::_Exit(10);
    }
    if (answer->has_value()) std::_Exit(11);
    const auto lines = log.lines();
    if (lines.size() != 1 || lines[0].level != platform::LogLevel::error) std::_Exit(12);
    std::fputs(lines[0].message.c_str(), stderr);
    std::_Exit(0);
  };
  EXPECT_EXIT(readWithoutRuntime(), ::testing::ExitedWithCode(0),
              "picture read failed: Couldn't load ONNX Runtime");
}

}  // namespace

TEST_F(PictureReaderTest, AProbeReadsAsAReadDoesAndTellsWhetherThePictureWasTaken) {
  const Rect word = drawWord(kShalom, {600, 500});
  clock.advance(std::chrono::seconds(7));
  const auto probeAt = [&](Point point) {
    std::optional<PictureReader::Probe> answer;
    reader->probe(point, first, store, clock, [&](PictureReader::Probe probe) { answer = std::move(probe); });
    EXPECT_TRUE(main.runUntil([&] { return answer.has_value(); }, kPatience)) << "no answer";
    return answer.value_or(PictureReader::Probe{});
  };

  const PictureReader::Probe onWord = probeAt(word.mid());
  EXPECT_TRUE(onWord.captured);
  EXPECT_EQ(onWord.capturedAt, clock.monotonicNow());
  EXPECT_EQ(onWord.hit, readAt(word.mid(), first));
  ASSERT_TRUE(onWord.hit.has_value());
  EXPECT_EQ(onWord.hit->text, kShalom.text());

  const PictureReader::Probe onWhite = probeAt({100, 100});
  EXPECT_TRUE(onWhite.captured);
  EXPECT_FALSE(onWhite.hit.has_value());

  sim.setGranted(false);
  const PictureReader::Probe refused = probeAt(word.mid());
  EXPECT_FALSE(refused.captured);
  EXPECT_FALSE(refused.hit.has_value());
}
