/*
 * Drives whole installs through a real Updater and then compares the state, the files on disk and
 * the quit counter with what each outcome should leave. The fixture owns what the updater is
 * given, so a test sets `bundle`, `work` and `files` first, calls make(), then install(), then
 * waits while the main thread's queue is run by hand. Archives come from a loopback server or a
 * file URL and are signed with the fixture's own key. State changes are written to `path` as short
 * strings, so the order of an install can be compared as a list.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/Preferences.h"
#include "app/update/Updater.h"
#include "app/update/core/ReleaseSignature.h"
#include "app/update/core/tests/FailingFiles.h"
#include "app/update/core/tests/InstalledTree.h"
#include "platform/Base64.h"
#include "platform/FileDigest.h"
#include "platform/sim/ManualExecutor.h"
#include "platform/sim/VirtualTime.h"
#include "platform/testing/LoopbackHttpServer.h"
#include "platform/testing/TestFolder.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace update_testing;
using platform::testing::LoopbackHttpServer;
using platform::testing::TestFolder;
using State = Updater::State;
using Step = LoopbackHttpServer::Step;

// Makes setState callable from a test, so the updater can be put in the middle of a download or an
// install without running one.
class TestUpdater : public Updater {
 public:
  using Updater::setState;
  using Updater::Updater;
};

// Shown for a transfer that did not complete: a wrong status, a dropped or silent connection, or a
// file URL that the feed may not name. States are compared whole, so the wording must match
// exactly.
const char* const kDownloadSentence =
    "The download didn't finish. Check the internet connection, and any firewall that may be "
    "holding Hovra back, then try again.";
// Covers both a transfer cut off for being too large and a complete file that fails its digest or
// cannot be unpacked. The recorded path tells the two apart: the first never reaches installing.
const char* const kDamagedSentence = "The download arrived damaged, so nothing was changed. Try again.";
// The refusal given before any download starts. A swap that fails later has a different sentence,
// spelled out in its own test.
const char* const kCannotReplace =
    "Hovra can't replace itself where it is installed. Download the new version from the website "
    "and drag it to Applications.";

// A home with the running build 10 in Applications, a caches folder, a
// signing key, and a loopback server to serve releases from.
class UpdaterInstallTest : public ::testing::Test {
 protected:
  // Several tests use build10.zip merely as a file to take a digest and signature from, and never
  // get as far as unpacking it.
  UpdaterInstallTest() {
    writeServed(home.path() / "served" / "build10.zip", ArchiveFormat::zip, bundleEntries(10));
    // The running build: an unpacked build 10 with a file of its own.
    installEntries(bundle.parent_path(), bundleEntries(10));
    // Tells the running bundle from a fresh unpack of build 10: a tree comparison fails if the
    // bundle was replaced by an equal build instead of being left alone.
    home.write(bundle / "Contents" / "Resources" / "mine", "kept");
  }

  // Reads `bundle`, `work` and `files` at the time of the call, so changing them afterwards does
  // not reach the updater. In a loop, reset `updater` before calling this again, because the next
  // line replaces the preferences the old one was built on.
  TestUpdater& make(DownloadSettings download = {.idleTimeout = 1s, .allowPlainHTTP = true}) {
    preferences = std::make_unique<Preferences>(defaults, std::vector<std::string>{"en-US"});
    // The fetch drops its callback, so no check can finish here and the state moves through
    // install() or setState alone. `files` is null unless a test made a FailingFiles, and installs
    // with null still change the real disk. Quitting just counts, which keeps the test process
    // alive.
    updater = std::make_unique<TestUpdater>(Updater::Environment{
        .preferences = *preferences,
        .defaults = defaults,
        .clock = clock,
        .scheduler = scheduler,
        .mainThread = mainThread,
        .feed = {.idleTimeout = 1s, .allowPlainHTTP = true},
        .feedHost = "",
        .running = {10, "1.3"},
        .fetch = [](Updater::FetchDone) {},
        .install =
            {
                .bundle = bundle,
                .workDirectory = work,
                .keys = {key.publicKey()},
                .download = download,
                .limits = {},
                .processID = 4242,
                .processes = nullptr,
                .files = files.get(),
                .quit = [this] { ++quits; },
            },
    });
    // Qt drops the connection together with its sender, so an updater made later in the same test
    // does not record each state twice.
    QObject::connect(updater.get(), &Updater::stateChanged, [this] { record(updater->state()); });
    return *updater;
  }

  // The states an install went through; progress beyond 0 is left out (the
  // 1 % rule has its own test).
  void record(const State& state) {
    // A download at exactly 0 passes, which gives each started install its one "downloading 0"
    // line however many progress steps follow.
    if (const auto* downloading = state.as<State::Downloading>(); downloading && downloading->fraction > 0)
      return;
    // Idle, checking and available all become "other", so a state that has no place in an install
    // still shows up as a mismatch. A failure without its release gets a suffix for the same
    // reason.
    std::string line;
    if (state.as<State::Downloading>()) line = "downloading 0";
    else if (state.is<State::Installing>()) line = "installing";
    else if (state.is<State::UpToDate>()) line = "up to date";
    else if (const auto* failed = state.as<State::Failed>())
      line = "failed: " + failed->message + (failed->release ? "" : " (no release)");
    else line = "other";
    path.push_back(line);
  }

  // The release of the archive at `file`, as served under `name`.
  Release releaseOf(const fs::path& file, std::int64_t build, const std::string& url) const {
    // The build number comes from the caller, not from the archive, so a release can claim build
    // 11 while its archive holds build 10. No size is set; a case that needs one adds it.
    Release release;
    release.version = "1.4";
    release.build = build;
    release.url = url;
    release.sha256 = platform::lowerHex(platform::sha256OfFile(file).value());
    // The signature is made over the digest's raw bytes, not over the file or the hex text in
    // `sha256`.
    release.signature = platform::base64Encode(key.sign(platform::sha256OfFile(file).value()).value());
    return release;
  }

  // Relies on install() having left idle before it returns, since any state other than downloading
  // or installing ends the wait at once. It does not suit a successful install that reopens the
  // app: that one stays at installing, and the wait would run its full 120 seconds.
  bool waitForEnd() {
    return mainThread.runUntil(
        [&] { return !updater->state().is<State::Downloading>() && !updater->state().is<State::Installing>(); },
        std::chrono::seconds(120));
  }

  // The initialisers of `bundle` and `work` read `home`, so it must be declared first. `updater`
  // comes after the objects handed to it and is therefore destroyed before them.
  TestFolder home;
  fs::path bundle = home.path() / "Applications" / "Hovra.app";
  fs::path work = home.path() / ".cache" / "com.tavrinlabs.hovra" / "Update";
  SigningKey key = SigningKey::generate().value();
  std::unique_ptr<FailingFiles> files;
  platform::sim::VirtualClock clock;
  platform::sim::VirtualScheduler scheduler{clock};
  platform::sim::ManualExecutor mainThread;
  platform::MemoryDefaultsStore defaults;
  std::unique_ptr<Preferences> preferences;
  std::unique_ptr<TestUpdater> updater;
  std::vector<std::string> path;
  int quits = 0;
};

TEST_F(UpdaterInstallTest, EveryFailureLeavesTheInstalledBuildAsItWasAndRemovesTheWorkFolder) {
  // Its wording, with the support address of the build, is tested with the other sentences.
  const std::string notGenuine = failureMessage(UpdateError::notGenuine);
  // One way to fail. `answers` decides what the server sends and `adjust` spoils the release or
  // the settings after signing, so everything else about the case stays valid.
  struct Case {
    const char* name;
    std::vector<ArchiveEntry> archive;
    // The answers of the server, given the archive's bytes.
    std::function<std::vector<Step>(const std::string&)> answers;
    std::function<void(Release&, DownloadSettings&, const fs::path& archive)> adjust;
    std::string sentence;
    // Whether the download was whole and went on to the checks.
    bool downloaded = true;
  };
  const auto serve = [](const std::string& body) { return std::vector<Step>{Step::serve(body)}; };
  const auto none = [](Release&, DownloadSettings&, const fs::path&) {};
  // The cases up to the size limits stop during the transfer. The 206 carries the whole body and
  // is still refused, because no range was asked for. Both limits are 100 bytes, less than the
  // archive holds. In the last case digest and signature are right and the release says 11, but
  // the unpacked bundle is build 10, which is not newer than the running 10.
  const std::vector<Case> cases = {
      {"404", bundleEntries(11), [](const std::string&) { return std::vector<Step>{Step::refuse(404)}; },
       none, kDownloadSentence, false},
      {"206 unasked", bundleEntries(11),
       [](const std::string& body) { return std::vector<Step>{Step::respond(206, body)}; }, none,
       kDownloadSentence, false},
      {"304", bundleEntries(11), [](const std::string&) { return std::vector<Step>{Step::refuse(304)}; },
       none, kDownloadSentence, false},
      {"a dropped connection", bundleEntries(11),
       [](const std::string& body) { return std::vector<Step>{Step::drop(body, body.size() / 2)}; }, none,
       kDownloadSentence, false},
      {"a pause past the idle time-out", bundleEntries(11),
       [](const std::string& body) { return std::vector<Step>{Step::pause(body, body.size() / 2)}; },
       none, kDownloadSentence, false},
      {"more than the release's size", bundleEntries(11), serve,
       [](Release& release, DownloadSettings&, const fs::path&) { release.size = 100; }, kDamagedSentence, false},
      {"past the cap of a release without a size", bundleEntries(11), serve,
       [](Release&, DownloadSettings& settings, const fs::path&) { settings.cap = 100; }, kDamagedSentence, false},
      {"a digest that differs", bundleEntries(11), serve,
       [](Release& release, DownloadSettings&, const fs::path&) {
         // Changes one digit whatever it was and keeps the text valid hex: "3f" at the start
         // becomes "af", and "a0" becomes "b0".
         release.sha256[0] = release.sha256[0] == 'a' ? 'b' : 'a';
       },
       kDamagedSentence},
      {"a signature of another key", bundleEntries(11), serve,
       [](Release& release, DownloadSettings&, const fs::path& archive) {
         // The other key signs the correct digest, so the digest check passes and the signature
         // alone is at fault.
         const auto other = SigningKey::generate().value();
         release.signature =
             platform::base64Encode(other.sign(platform::sha256OfFile(archive).value()).value());
       },
       notGenuine},
      {"a hostile archive",
       [] {
         auto entries = bundleEntries(11);
         // The name climbs out of the folder the archive is unpacked in. Digest and signature are
         // taken from this very archive, so they match and the refusal has to come from unpacking.
         entries.push_back({.name = "../escaped", .content = "x"});
         return entries;
       }(),
       serve, none, kDamagedSentence},
      {"a build not newer than the running one", bundleEntries(10), serve, none, notGenuine},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LoopbackHttpServer server;
    const fs::path archive = home.path() / "served" / "Hovra.zip";
    writeServed(archive, ArchiveFormat::zip, c.archive);
    const std::string body = TestFolder::read(archive);
    server.script("/Hovra.zip", c.answers(body));
    Release release = releaseOf(archive, 11, server.baseURL() + "Hovra.zip");
    DownloadSettings settings{.idleTimeout = 1s, .allowPlainHTTP = true};
    // Must run before make(), which takes the settings by value.
    c.adjust(release, settings, archive);
    const auto before = treeOf(home.path() / "Applications");
    path.clear();

    TestUpdater& u = make(settings);
    u.install(release, true);
    ASSERT_TRUE(waitForEnd());

    // A case that stops in transfer has two entries, one that fails a check has three with
    // "installing" in the middle.
    std::vector<std::string> expected = {"downloading 0"};
    if (c.downloaded) expected.push_back("installing");
    expected.push_back("failed: " + c.sentence);
    EXPECT_EQ(path, expected);
    EXPECT_EQ(u.state(), State::failed(c.sentence, release));
    EXPECT_EQ(treeOf(home.path() / "Applications"), before);
    EXPECT_FALSE(fs::exists(work));
    EXPECT_EQ(quits, 0);
    EXPECT_FALSE(defaults.contains("reopenedAfterUpdate"));
    // No range was asked for, and a failed transfer is not tried again.
    const auto requests = server.requestsFor("/Hovra.zip");
    EXPECT_EQ(requests.size(), 1u);
    for (const auto& request : requests) EXPECT_EQ(request.range, std::nullopt);
    // Ends the updater before the loop's server goes and before the next make() replaces the
    // preferences.
    updater.reset();
  }
}

TEST_F(UpdaterInstallTest, InstallsFromTheServerOrAFileFeedsFile) {
  struct Case {
    const char* name;
    bool fromFile;
  };
  for (const Case c : {Case{"over http", false}, Case{"a file feed's file URL", true}}) {
    SCOPED_TRACE(c.name);
    // A successful install replaces the bundle, so each case gets its own folder with a fresh
    // build 10. `bundle` and `work` are pointed there before make() reads them.
    TestFolder place;
    bundle = place.path() / "Applications" / "Hovra.app";
    work = place.path() / "cache" / "Update";
    installEntries(bundle.parent_path(), bundleEntries(10));
    LoopbackHttpServer server;
    const fs::path archive = place.path() / "served" / "Hovra.zip";
    writeServed(archive, ArchiveFormat::zip, bundleEntries(11));
    server.script("/Hovra.zip", {Step::serve(TestFolder::read(archive))});
    const Release release =
        releaseOf(archive, 11, c.fromFile ? "file://" + archive.string() : server.baseURL() + "Hovra.zip");
    path.clear();

    TestUpdater& u = make();
    // A file URL is accepted only when the feed is itself a file, so the override has to be set
    // before install(). The next test covers the opposite.
    if (c.fromFile) u.feedOverride = "file://" + (place.path() / "served" / "update.json").string();
    u.install(release, false);
    ASSERT_TRUE(waitForEnd());

    // The second argument of install() was false, so the install ends at "up to date" and nothing
    // quits.
    EXPECT_EQ(path, (std::vector<std::string>{"downloading 0", "installing", "up to date"}));
    EXPECT_EQ(TestFolder::read(bundle / "Contents" / "Info.plist"), infoPlist("com.tavrinlabs.hovra", 11));
    EXPECT_FALSE(fs::exists(work));
    EXPECT_EQ(quits, 0);
    updater.reset();
  }
}

TEST_F(UpdaterInstallTest, AFileURLFromAnHttpFeedIsNotCopied) {
  const fs::path archive = home.path() / "served" / "build10.zip";
  TestUpdater& u = make();
  u.feedOverride = "https://example.com/update.json";
  // The archive exists and its digest and signature match, which leaves the feed's scheme as the
  // reason for the refusal.
  const Release release = releaseOf(archive, 11, "file://" + archive.string());
  u.install(release, false);
  ASSERT_TRUE(waitForEnd());
  EXPECT_EQ(u.state(), State::failed(kDownloadSentence, release));
  EXPECT_FALSE(fs::exists(work));
}

TEST_F(UpdaterInstallTest, ProgressMovesInStepsOfOnePercentAndNeverAfterTheDownload) {
  TestUpdater& u = make();
  const Release release = releaseOf(home.path() / "served" / "build10.zip", 11, "https://example.com/a.zip");
  u.setState(State::downloading(release, 0));
  struct Report {
    double fraction;
    double shown;
  };
  // Each report is measured against the fraction last shown, so the order matters. From 0, 0.009
  // is held back and 0.0101 passes; 0.0151 is only 0.005 further and is held back. 0.999 stays at
  // 0.995, yet 1.0 is shown although it adds just 0.005, because the end of the download is not
  // subject to the step.
  const std::vector<Report> reports = {
      {0.004, 0}, {0.009, 0}, {0.0101, 0.0101}, {0.0151, 0.0101}, {0.995, 0.995}, {0.999, 0.995}, {1.0, 1.0},
  };
  for (const Report& report : reports) {
    SCOPED_TRACE(report.fraction);
    u.reportProgress(release, report.fraction);
    EXPECT_EQ(u.state(), State::downloading(release, report.shown));
  }
  // A report still on its way when the download is over changes nothing.
  u.setState(State::installing(release));
  u.reportProgress(release, 1.0);
  EXPECT_EQ(u.state(), State::installing(release));
}

TEST_F(UpdaterInstallTest, AnInstallUnderWayRefusesASecond) {
  LoopbackHttpServer server;
  const fs::path archive = home.path() / "served" / "build10.zip";
  const Release release = releaseOf(archive, 11, server.baseURL() + "Hovra.zip");
  TestUpdater& u = make();
  for (const State& busy : {State::downloading(release, 0.5), State::installing(release)}) {
    u.setState(busy);
    u.install(release, true);
    // Runs anything the refused call may have queued, so a late change of state would be seen as
    // well.
    mainThread.runPending();
    EXPECT_EQ(u.state(), busy);
    EXPECT_FALSE(fs::exists(work));
  }
  EXPECT_TRUE(server.requestsFor("/Hovra.zip").empty());
}

TEST_F(UpdaterInstallTest, ABuildThatCannotBeReplacedIsNotDownloaded) {
  LoopbackHttpServer server;
  const Release release = releaseOf(home.path() / "served" / "build10.zip", 11, server.baseURL() + "Hovra.zip");
  fs::remove_all(bundle);
  TestUpdater& u = make();
  u.install(release, true);
  // Checked without running the queue: the refusal is already in place when install() returns.
  EXPECT_EQ(u.state(), State::failed(kCannotReplace, release));
  EXPECT_FALSE(fs::exists(work));
  EXPECT_TRUE(server.requestsFor("/Hovra.zip").empty());
}

// The swap through file operations that fail on cue.
TEST_F(UpdaterInstallTest, AFailedSwapPutsTheRunningBuildBackOrSaysWhereItIs) {
  using Op = FailingFiles::Op;
  // The error code decides what follows a failed exchange. An invalid argument makes the updater
  // fall back to separate renames, while a denied permission ends the swap there.
  const std::error_code refused = std::make_error_code(std::errc::invalid_argument);
  const std::error_code denied = std::make_error_code(std::errc::permission_denied);
  const std::string replaceSentence =
      "Hovra couldn't replace itself in its folder. Download the new version from the website and "
      "drag it to Applications.";
  struct Case {
    const char* name;
    std::vector<FailingFiles::Failure> failures;
    bool stranded;
  };
  // The number says which call of that operation fails. In the fallback, rename 1 moves the
  // running build out, rename 2 moves the new one in, and rename 3 puts the old one back after
  // rename 2 failed. Only when the third fails as well is the bundle left in the work folder.
  const std::vector<Case> cases = {
      {"the exchange is refused", {{Op::exchange, 1, denied}}, false},
      {"the new build cannot be moved in", {{Op::exchange, 1, refused}, {Op::rename, 2, denied}}, false},
      {"the move back fails too",
       {{Op::exchange, 1, refused}, {Op::rename, 2, denied}, {Op::rename, 3, denied}},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestFolder place;
    bundle = place.path() / "Applications" / "Hovra.app";
    work = place.path() / "cache" / "Update";
    installEntries(bundle.parent_path(), bundleEntries(10));
    const auto before = treeOf(bundle);
    // An earlier install's leftover goes before anything is moved.
    place.write(work / "Previous.app" / "stale", "x");
    LoopbackHttpServer server;
    const fs::path archive = place.path() / "served" / "Hovra.zip";
    writeServed(archive, ArchiveFormat::zip, bundleEntries(11));
    server.script("/Hovra.zip", {Step::serve(TestFolder::read(archive))});
    const Release release = releaseOf(archive, 11, server.baseURL() + "Hovra.zip");
    // Has to exist before make(), which passes the bare pointer on. The previous round's updater
    // is gone by now, so replacing the object leaves no one using the old one.
    files = std::make_unique<FailingFiles>(c.failures);

    TestUpdater& u = make();
    u.install(release, true);
    ASSERT_TRUE(waitForEnd());
    EXPECT_EQ(files->calls().front(), "removeAll " + (work / "Previous.app").string());
    EXPECT_EQ(quits, 0);
    if (!c.stranded) {
      EXPECT_EQ(u.state(), State::failed(replaceSentence, release));
      EXPECT_EQ(treeOf(bundle), before);
      EXPECT_FALSE(fs::exists(work));
      updater.reset();
      continue;
    }
    // The only copy of the running build is in the work folder, which stays.
    EXPECT_EQ(u.state(),
              State::failed("Hovra couldn't finish replacing itself. Your previous version is in " +
                                work.string() + ". Move Hovra.app from there back to " +
                                bundle.parent_path().string() + ".",
                            release));
    EXPECT_FALSE(fs::exists(bundle));
    EXPECT_EQ(treeOf(work / "Hovra.app"), before);
    const auto kept = treeOf(work);
    // Trying again finds nothing to replace and touches nothing.
    const std::size_t callsBefore = files->calls().size();
    // Clearing leftovers here, as a normal install does first, would delete the only copy of the
    // running build. The missing bundle must therefore be noticed before any file operation.
    u.install(release, true);
    mainThread.runPending();
    EXPECT_EQ(u.state(), State::failed(kCannotReplace, release));
    EXPECT_EQ(treeOf(work), kept);
    EXPECT_EQ(files->calls().size(), callsBefore);
    updater.reset();
  }
  files.reset();
}


// Without a waiter nobody could put the previous build back or clean up
// after it: the new build stays, the folder goes, and no note is written.
TEST_F(UpdaterInstallTest, AReopenThatCannotBeScheduledStillQuits) {
  LoopbackHttpServer server;
  const fs::path archive = home.path() / "served" / "Hovra.zip";
  writeServed(archive, ArchiveFormat::zip, bundleEntries(11));
  server.script("/Hovra.zip", {Step::serve(TestFolder::read(archive))});
  const Release release = releaseOf(archive, 11, server.baseURL() + "Hovra.zip");
  TestUpdater& u = make();
  u.install(release, true);
  // waitForEnd() would not return, because a successful reopen leaves the state at installing.
  // Waiting for a failure too ends the test early when something goes wrong.
  ASSERT_TRUE(mainThread.runUntil([&] { return quits > 0 || u.state().is<State::Failed>(); },
                                  std::chrono::seconds(120)));
  EXPECT_EQ(quits, 1);
  EXPECT_EQ(u.state(), State::installing(release));
  EXPECT_EQ(TestFolder::read(bundle / "Contents" / "Info.plist"), infoPlist("com.tavrinlabs.hovra", 11));
  EXPECT_FALSE(fs::exists(work));
  EXPECT_FALSE(defaults.contains("reopenedAfterUpdate"));
}

TEST_F(UpdaterInstallTest, ANoteOfARollBackIsShownOnceWithoutARelease) {
  defaults.set("updateRolledBack", std::string("2.0"));
  TestUpdater& u = make();
  // Returns true when there was a note to show, and removes it from the defaults, so the second
  // call below finds nothing and leaves the state alone.
  EXPECT_TRUE(u.showRollBack());
  const auto* failed = u.state().as<State::Failed>();
  ASSERT_NE(failed, nullptr);
  EXPECT_TRUE(failed->message.starts_with(
      "Hovra 2.0 didn't start on this computer, so Hovra went back to the version you had."));
  EXPECT_EQ(failed->release, std::nullopt);
  EXPECT_FALSE(defaults.contains("updateRolledBack"));
  u.setState(State::idle());
  EXPECT_FALSE(u.showRollBack());
  EXPECT_EQ(u.state(), State::idle());
}

}  // namespace
