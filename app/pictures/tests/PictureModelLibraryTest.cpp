// The model library against a loopback server that serves two toy models
// sharing their detector and character list.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "app/pictures/PictureModelLibrary.h"
#include "app/pictures/tests/PictureTestSupport.h"
#include "platform/testing/LoopbackHttpServer.h"
#include "ocr/tests/StoreTestFolder.h"
#include "platform/sim/ManualExecutor.h"
#include "platform/sim/SimScreenCapture.h"
#include "platform/sim/SimScreens.h"
#include "platform/sim/VirtualTime.h"

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using platform::testing::LoopbackHttpServer;
using ocr::testing::StoreTestFolder;
using State = PictureModelLibrary::State;
using Step = LoopbackHttpServer::Step;
using CallKind = platform::sim::SimScreenCapture::CallKind;

// Readable states in failure messages.
void PrintTo(const PictureModelLibrary::State& state, std::ostream* out) {
  // This overload sits outside the unnamed namespace because gtest looks for PrintTo in the
  // namespace of the printed type, which is the global one here.
  switch (state.kind) {
    case PictureModelLibrary::State::Kind::downloading: *out << "downloading " << state.fraction; break;
    case PictureModelLibrary::State::Kind::failed: *out << "failed: " << state.message; break;
    case PictureModelLibrary::State::Kind::notDownloaded: *out << "notDownloaded"; break;
    case PictureModelLibrary::State::Kind::downloaded: *out << "downloaded"; break;
  }
}

namespace {

// Real time, not virtual: it bounds each wait on a transfer or worker thread and is also the
// store's idle timeout. It has to be long enough that an answer paused on purpose does not time
// out before the test resumes or stops it.
constexpr auto kPatience = 60s;

// A network that names its input and output and answers nothing: enough for
// the reader to make engines the test can count, without the runtime.
class SilentSession final : public ocr::OCRSession {
 public:
  const std::vector<std::string>& inputNames() const override { return names_; }
  const std::vector<std::string>& outputNames() const override { return names_; }
  std::expected<std::optional<ocr::OCRTensor>, ocr::OCREngineFailure> run(
      const std::string&, std::span<float>, std::span<const std::int64_t>,
      const std::string&) override {
    // An empty optional inside a successful result: the run did not fail, it just gave no tensor.
    return std::nullopt;
  }

 private:
  // Serves as both the input and the output names. The getters hand out references to it, so it
  // has to live as long as the session.
  std::vector<std::string> names_{"x"};
};

// Downloads run on real threads against the loopback server, while work for the main thread waits
// in `main` until the test runs it. A state that depends on such work therefore cannot change
// between two lines of a test unless one of them drives `main`. The members are declared in
// dependency order, and destruction relies on the reverse of it.
class PictureModelLibraryTest : public ::testing::Test {
 protected:
  PictureModelLibraryTest() {
    pictures_test::ensureApp();
    for (const ocr::OCRModel& model : {first, second}) {
      for (const ocr::OCRModelFile& file : model.files()) {
        // Every file is served whole by default. A test that wants a stall or a refusal scripts
        // the same path again before it starts the download.
        server.script("/" + file.path, {Step::serve(fixture(file))});
      }
    }
  }
  // The body runs before any member is destroyed, so paused answers are let go before the
  // library's own destructor stops the downloads. Files that were never paused are resumed too.
  ~PictureModelLibraryTest() override {
    // Lets paused answers end, so the downloads' threads can finish.
    for (const ocr::OCRModel& model : {first, second}) {
      for (const ocr::OCRModelFile& file : model.files()) server.resume("/" + file.path);
    }
  }

  // The one source of a model's bytes: the server serves them and install() writes them, so an
  // installed model has the same contents as a downloaded one.
  static std::string fixture(const ocr::OCRModelFile& file) {
    return StoreTestFolder::readText(ocr::toy::kFolder / file.path);
  }

  // Reads the server's address, so `server` must be declared before the `store` member that is
  // initialised through here.
  ocr::OCRModelStore storeAt(const fs::path& directory) const {
    return ocr::OCRModelStore(directory, {.baseURL = server.baseURL(),
                                          .idleTimeout = std::chrono::milliseconds(kPatience),
                                          .allowPlainHTTP = true});
  }

  // Writes behind the library's back: a library already open learns of the files only at its next
  // refresh().
  void install(const ocr::OCRModel& model) {
    for (const ocr::OCRModelFile& file : model.files()) {
      StoreTestFolder::writeText(store.url(file.path), fixture(file));
    }
  }
  bool hasFile(const ocr::OCRModelFile& file) const { return fs::exists(store.url(file.path)); }

  // The library over the store as the test laid it out.
  PictureModelLibrary& open(std::vector<ocr::OCRModel> models = {}) {
    // An empty list stands for both toy models, in the order first, second; that order decides
    // which one is chosen when several are downloaded and no choice is set.
    if (models.empty()) models = {first, second};
    library = std::make_unique<PictureModelLibrary>(std::move(models), store, preferences, capture,
                                                    reader, main, nullptr);
    // Connected after construction, so `published` holds later changes and not what the
    // constructor did. Without a context object the handler runs at once in the emitting thread,
    // and it ends with the library, which is destroyed before `published`.
    QObject::connect(library.get(), &PictureModelLibrary::statesChanged, [this] {
      published.push_back(library->states());
    });
    return *library;
  }

  // Runs the main thread's work until the model's download has ended.
  void finish(const ocr::OCRModel& model) {
    // Ended covers success, failure and a stop alike, so callers check the state afterwards.
    // ASSERT_TRUE needs a void function and returns only from this one.
    ASSERT_TRUE(main.runUntil([&] { return !library->isDownloading(model); }, kPatience));
  }
  void downloadAndFinish(const ocr::OCRModel& model) {
    library->download(model);
    finish(model);
  }

  // The model's published states, in order, with repeats of the same state
  // (changes of other models) left out.
  std::vector<State> publishedFor(const ocr::OCRModel& model) const {
    std::vector<State> states;
    for (const auto& map : published) {
      const auto found = map.find(model.id);
      // A model with no entry in a published map counts as not downloaded.
      const State state = found == map.end() ? State::notDownloaded() : found->second;
      // Only the last kept state is compared, so a state that comes back later is listed again:
      // downloading 0, downloading 0, downloaded, downloading 0 gives three entries.
      if (states.empty() || states.back() != state) states.push_back(state);
    }
    return states;
  }

  // Waits until the file has `bytes` bytes (a transfer paused there).
  static bool waitForSize(const fs::path& file, std::int64_t bytes) {
    // Polls the disk on the real clock, because the transfer's thread writes the file. `main` is
    // not run meanwhile, so whatever the download posts there stays queued. The size must match
    // exactly; a file that grows past `bytes` would use up the whole wait.
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (ocr::OCRModelStore::fileSize(file) != bytes) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(5ms);
    }
    return true;
  }

  // Returns the running total of engines made, not the number made by this call. An unchanged
  // total means the reader still had its engine for the model; one more means it had to make a new
  // one. `done` is set by a job on `main`, so only the test's thread touches it.
  int acquireAndCount(const ocr::OCRModel& model) {
    bool done = false;
    reader.acquireEngine(model, store, [&](auto) { main.post([&] { done = true; }); });
    EXPECT_TRUE(main.runUntil([&] { return done; }, kPatience));
    return enginesMade;
  }

  const ocr::OCRModel first = pictures_test::firstToy();
  const ocr::OCRModel second = pictures_test::secondToy();

  // Declared ahead of the store, which needs its address, and so destroyed after the library that
  // downloads from it.
  LoopbackHttpServer server;
  StoreTestFolder folder;
  ocr::OCRModelStore store = storeAt(folder.path() / "models");

  platform::MemoryDefaultsStore defaults;
  Preferences preferences{defaults, std::vector<std::string>{"en-US"}};
  platform::sim::SimScreenCapture capture;
  platform::sim::SimScreens screens;
  // The simulated capture plays both the permission and the capture service. The struct holds
  // references and the reader keeps a reference to the struct, so all three must be declared
  // before `reader`.
  const ScreenCapture::System system{capture, screens, capture, 1};
  platform::sim::ManualExecutor main;
  platform::sim::VirtualClock clock;
  // No test here moves the clock, so the reader's 300 second idle release never fires and an
  // engine can only go because something released or replaced it.
  platform::sim::VirtualScheduler scheduler{clock};
  // Atomic because the factory counts on the reader's worker while the test reads it. Declared
  // before `reader`, whose destructor waits for that worker.
  std::atomic<int> enginesMade = 0;
  PictureReader reader{system, main, scheduler,
                       [this](const ocr::OCRModel& model, const ocr::OCRModelStore&) {
                         // The store is ignored, so an engine can be made whether or not the
                         // model's files are on disk.
                         ++enginesMade;
                         ocr::OCRSessions sessions{std::make_unique<SilentSession>(),
                                                   std::make_unique<SilentSession>()};
                         return ocr::OCREngine::create(model, std::move(sessions), {});
                       }};

  // One full copy of the state map for each change signal; publishedFor() picks a single model out
  // of them.
  std::vector<std::map<std::string, State, std::less<>>> published;
  // Last: destroyed first, stopping its downloads while the server still runs.
  std::unique_ptr<PictureModelLibrary> library;
};

TEST_F(PictureModelLibraryTest, DownloadsAModelOnceAndMakesItTheChosenOne) {
  open();
  EXPECT_EQ(library->state(first), State::notDownloaded());
  EXPECT_EQ(preferences.pictureModelID(), "");

  library->download(first);
  // A second request while the first is running must not start another transfer; the count of one
  // request per file below shows it.
  library->download(first);
  EXPECT_TRUE(library->isDownloading(first));
  finish(first);

  EXPECT_TRUE(store.isInstalled(first));
  EXPECT_EQ(library->state(first), State::downloaded());
  EXPECT_EQ(preferences.pictureModelID(), "first");
  for (const ocr::OCRModelFile& file : first.files()) {
    EXPECT_EQ(server.requestsFor("/" + file.path).size(), 1u) << file.path;
  }
  const auto states = publishedFor(first);
  // How many progress steps lie between depends on how the bytes arrive, so only the first state
  // and the last two are pinned.
  ASSERT_GE(states.size(), 3u);
  EXPECT_EQ(states.front(), State::downloading(0));
  EXPECT_EQ(states[states.size() - 2], State::downloading(1));
  EXPECT_EQ(states.back(), State::downloaded());
}

TEST_F(PictureModelLibraryTest, PublishesProgressInStepsOfAtLeastOnePercent) {
  // The first file stalls before its first byte, so only the reports below move the state.
  server.script("/" + first.charset.path, {Step::pause(fixture(first.charset), 0)});
  open();
  library->download(first);
  // Forgets the downloading 0 published at the start; the steps below are still measured from it.
  published.clear();
  // Each report is measured against the last published fraction, not the last reported one: 0.004
  // and 0.009 are under 0.01 away from 0, 0.011 passes, 0.015 is only 0.004 further, 0.03 is 0.019
  // further and passes, and so does 1.0.
  for (double fraction : {0.004, 0.009, 0.011, 0.015, 0.03, 1.0}) {
    library->updateProgress(first, fraction);
  }
  EXPECT_EQ(publishedFor(first), (std::vector<State>{State::downloading(0.011),
                                                     State::downloading(0.03),
                                                     State::downloading(1.0)}));

  library->stopDownload(first);
  finish(first);
  EXPECT_EQ(library->state(first), State::notDownloaded());
  // A report that comes after the end changes nothing.
  library->updateProgress(first, 0.5);
  EXPECT_EQ(library->state(first), State::notDownloaded());
}

TEST_F(PictureModelLibraryTest, StoppingAPausedDownloadKeepsWhatItFetched) {
  server.script("/" + first.recognizer.path, {Step::pause(fixture(first.recognizer), 100)});
  open();
  library->download(first);
  const fs::path partial = store.url(first.recognizer.path + ".partial");
  // Stopping before the 100 bytes are on disk could leave a shorter partial file and make the
  // sizes below vary from run to run.
  ASSERT_TRUE(waitForSize(partial, 100));

  library->stopDownload(first);
  finish(first);
  // A stop is no failure: the model goes back to not downloaded, without a message, and is not
  // chosen.
  EXPECT_EQ(library->state(first), State::notDownloaded());
  EXPECT_EQ(ocr::OCRModelStore::fileSize(partial), 100);
  EXPECT_EQ(preferences.pictureModelID(), "");

  // The next attempt picks up where this one stopped.
  server.script("/" + first.recognizer.path, {Step::serve(fixture(first.recognizer))});
  downloadAndFinish(first);
  EXPECT_EQ(library->state(first), State::downloaded());
  // The stopped attempt's request is recorded as well, so the last one counts. Its range is
  // open-ended and starts at offset 100, the first byte missing from the partial file.
  EXPECT_EQ(server.requestsFor("/" + first.recognizer.path).back().range, "bytes=100-");
}

TEST_F(PictureModelLibraryTest, ARefusedFileFailsWithTheStoresSentenceUntilTheFilesTurnUp) {
  server.script("/" + first.recognizer.path, {Step::refuse(404)});
  open();
  downloadAndFinish(first);
  const State refused =
      State::failed("The download was refused (error 404). Try again in a little while.");
  EXPECT_EQ(library->state(first), refused);
  EXPECT_EQ(preferences.pictureModelID(), "");

  // A late progress report must not turn the failure back into a running download.
  library->updateProgress(first, 1.0);
  library->refresh();
  EXPECT_EQ(library->state(first), refused) << "kept while the files are missing";

  install(first);
  library->refresh();
  EXPECT_EQ(library->state(first), State::downloaded());
  // Nothing was chosen before, so the refresh that finds the files also chooses the model.
  EXPECT_EQ(preferences.pictureModelID(), "first");
}

TEST_F(PictureModelLibraryTest, FinishingADownloadKeepsADownloadedChoiceAndReplacesAnyOther) {
  struct Case {
    const char* name;
    bool firstInstalled;
    std::string chosenBefore;
    std::string chosenAfter;
  };
  const Case cases[] = {
      {"the chosen model is downloaded", true, "first", "first"},
      {"the chosen model's files are gone", false, "first", "second"},
      {"nothing chosen", false, "", "second"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StoreTestFolder caseFolder;
    // The store has to be replaced before install() and open(), which both work on the member.
    // Preferences and server carry over from case to case.
    store = storeAt(caseFolder.path());
    if (c.firstInstalled) install(first);
    preferences.setPictureModelID(c.chosenBefore);
    open();
    // Opening leaves even a stale choice alone: in the second case "first" stays chosen although
    // none of its files exist. Only the finished download replaces it.
    EXPECT_EQ(preferences.pictureModelID(), c.chosenBefore);
    downloadAndFinish(second);
    EXPECT_EQ(library->state(second), State::downloaded());
    EXPECT_EQ(preferences.pictureModelID(), c.chosenAfter);
  }
}

TEST_F(PictureModelLibraryTest, DeletingChoosesTheFirstOtherDownloadedModelAndDropsTheEngine) {
  install(second);
  install(first);
  preferences.setPictureModelID("second");
  open();
  capture.setGranted(true);
  // Lets the library take note of the permission just granted; activeModel() gives nothing without
  // it.
  library->refresh();
  ASSERT_EQ(library->activeModel(), second);
  ASSERT_EQ(acquireAndCount(second), 1);

  // A model not in use: its own file goes, the shared ones stay.
  library->deleteModel(first);
  EXPECT_EQ(library->state(first), State::notDownloaded());
  EXPECT_FALSE(hasFile(first.recognizer));
  EXPECT_TRUE(store.isInstalled(second));
  EXPECT_EQ(preferences.pictureModelID(), "second");
  // The engine served the second model, which was not the one deleted, yet it is made anew:
  // deleting any model releases the kept engine. Had it been kept, the total would still be 1.
  EXPECT_EQ(acquireAndCount(second), 2) << "the engine was dropped";

  // The last downloaded model: everything goes and nothing is chosen.
  library->deleteModel(second);
  EXPECT_EQ(preferences.pictureModelID(), "");
  EXPECT_EQ(library->activeModel(), std::nullopt);
  // With no other downloaded model needing them, the shared detector and character list go too.
  for (const ocr::OCRModelFile& file : second.files()) EXPECT_FALSE(hasFile(file)) << file.path;

  // The chosen one while another is downloaded: that one is chosen.
  install(first);
  install(second);
  library->refresh();
  // The refresh has already filled the empty choice with the first model, so the second must be
  // picked explicitly to make the deletion hit the chosen one.
  library->use(second);
  ASSERT_EQ(preferences.pictureModelID(), "second");
  library->deleteModel(second);
  EXPECT_EQ(preferences.pictureModelID(), "first");
}

TEST_F(PictureModelLibraryTest, DeletingAModelSparesTheFilesOfARunningDownload) {
  install(first);
  // The second model needs only its own recogniser, which stalls half-way.
  server.script("/" + second.recognizer.path, {Step::pause(fixture(second.recognizer), 100)});
  open();
  library->download(second);
  ASSERT_TRUE(waitForSize(store.url(second.recognizer.path + ".partial"), 100));

  library->deleteModel(first);
  EXPECT_FALSE(hasFile(first.recognizer));
  // The second model is not installed yet, so its running download alone is what protects the
  // shared files.
  EXPECT_TRUE(hasFile(first.detector));
  EXPECT_TRUE(hasFile(first.charset));

  server.resume("/" + second.recognizer.path);
  finish(second);
  EXPECT_EQ(library->state(second), State::downloaded());
  // Deleting the first model left no downloaded choice, so the finished download takes its place.
  EXPECT_EQ(preferences.pictureModelID(), "second");
}

TEST_F(PictureModelLibraryTest, UsesOnlyADownloadedModel) {
  install(first);
  install(second);
  open();
  ASSERT_EQ(preferences.pictureModelID(), "first");
  library->use(second);
  EXPECT_EQ(preferences.pictureModelID(), "second");

  // One missing file is enough to make a model count as not downloaded, even with the shared files
  // in place. use() then leaves the choice as it was.
  fs::remove(store.url(first.recognizer.path));
  library->refresh();
  library->use(first);
  EXPECT_EQ(preferences.pictureModelID(), "second");
}

TEST_F(PictureModelLibraryTest, ActiveModelNeedsPicturesOnCaptureAllowedAndTheChosenModelDownloaded) {
  struct Case {
    const char* name;
    bool readsPictures;
    bool captureAllowed;
    std::string chosen;
    std::optional<std::string> active;
  };
  // Each of the last four cases breaks one condition. Where the choice is missing or unknown, the
  // second model is downloaded all the while, so an empty answer shows that activeModel() does not
  // fall back to it.
  const Case cases[] = {
      {"all hold", true, true, "second", "second"},
      {"pictures off", false, true, "second", std::nullopt},
      {"capture not allowed", true, false, "second", std::nullopt},
      {"chosen model not downloaded", true, true, "first", std::nullopt},
      {"chosen id names no model", true, true, "gone", std::nullopt},
  };
  install(second);
  open();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    preferences.setReadsPictures(c.readsPictures);
    capture.setGranted(c.captureAllowed);
    library->refresh();
    EXPECT_EQ(library->screenCaptureAllowed(), c.captureAllowed);
    // Set after the refresh, which would choose the downloaded model again.
    preferences.setPictureModelID(c.chosen);
    const auto active = library->activeModel();
    EXPECT_EQ(active ? std::optional(active->id) : std::nullopt, c.active);
  }
}

TEST_F(PictureModelLibraryTest, AsksForThePermissionFirstThenAlsoOpensTheSettings) {
  const std::vector<std::vector<CallKind>> expected = {
      {CallKind::request},
      {CallKind::request, CallKind::openSettingsPage},
      {CallKind::request, CallKind::openSettingsPage},
  };
  for (const auto& calls : expected) {
    // Cleared each round, so the comparison sees only that round's calls.
    capture.clearCalls();
    PictureModelLibrary::requestScreenCapture(defaults, capture);
    EXPECT_EQ(capture.callKinds(), calls);
    EXPECT_EQ(defaults.boolValue("askedForScreenCapture"), true);
  }

  // Empty defaults bring back the first-time behaviour, so the memory of having asked lives in the
  // defaults store and nowhere else.
  platform::MemoryDefaultsStore fresh;
  capture.clearCalls();
  PictureModelLibrary::requestScreenCapture(fresh, capture);
  EXPECT_EQ(capture.callKinds(), std::vector<CallKind>{CallKind::request});
}

TEST_F(PictureModelLibraryTest, MissingFacilitiesEndInAFailureMessage) {
  // A plain file where the model folder's parent should be.
  StoreTestFolder::writeText(folder.path() / "blocked", "not a folder");
  struct Case {
    const char* name;
    ocr::OCRModelStore store;
    ocr::OCRModel model;
    std::string message;
  };
  // The expected texts are built from the store's own errors, so the test checks that the message
  // is passed on unchanged, not how it is worded.
  const std::vector<Case> cases = {
      // The catalog's repository is the copy inside the application
      // folder, which this test program does not lie in.
      {"the build's own repository is not there",
       ocr::OCRModelStore(folder.path() / "catalog"), ocr::OCRModelCatalog::accurate(),
       ocr::OCRModelStoreError::localFileMissing(ocr::OCRModelCatalog::accurate().charset.path).message()},
      {"the model folder cannot be made", storeAt(folder.path() / "blocked" / "models"), first,
       ocr::OCRModelStoreError::fileSystem(std::make_error_code(std::errc::not_a_directory),
                                           folder.path() / "blocked" / "models")
           .message()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    store = c.store;
    open({c.model});
    downloadAndFinish(c.model);
    EXPECT_EQ(library->state(c.model), State::failed(c.message));
  }
}

TEST_F(PictureModelLibraryTest, DestroyingTheLibraryStopsItsDownloads) {
  server.script("/" + first.recognizer.path, {Step::pause(fixture(first.recognizer), 100)});
  open();
  library->download(first);
  ASSERT_TRUE(waitForSize(store.url(first.recognizer.path + ".partial"), 100));

  // The answer is still paused at 100 bytes, so the destructor has to end the transfer itself
  // instead of waiting for the rest to arrive.
  library.reset();
  // What the download posted on its way out finds no library and does nothing.
  main.runPending();
  EXPECT_FALSE(store.isInstalled(first));
}

}  // namespace
