/*
 * Tests how Updater checks for a release: when a check is due, what each answer does to the state,
 * and what is announced, stored or logged. By default make() supplies a fetch that only queues its
 * callback; check() moves the state to checking, and answer() completes the oldest fetch so the
 * result can be compared at once. Tests that pass FeedSettings let the updater read the feed
 * itself and use waitForCheck() to run the main thread's queue until the answer arrives. Clock,
 * scheduler and defaults belong to the fixture and outlive each updater, so a second make()
 * behaves like the next launch.
 */
#include "app/update/Updater.h"

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "app/Preferences.h"
#include "platform/sim/ManualExecutor.h"
#include "platform/sim/VirtualTime.h"
#include "platform/testing/LoopbackHttpServer.h"
#include "platform/testing/TestFolder.h"

using State = Updater::State;

// Readable states in failure messages.
void PrintTo(const State& state, std::ostream* out) {
  // PrintTo stands outside the unnamed namespace because GoogleTest finds it by argument-dependent
  // lookup, in the namespace of the state's own type. There is one overload for each alternative,
  // so a new kind of state does not compile until it is described here.
  struct Describe {
    std::ostream& out;
    void operator()(const State::Available& s) { out << "available " << s.release.build; }
    void operator()(const State::Downloading& s) {
      out << "downloading " << s.release.build << " at " << s.fraction;
    }
    void operator()(const State::Installing& s) { out << "installing " << s.release.build; }
    void operator()(const State::Failed& s) {
      out << "failed \"" << s.message << "\"";
      if (s.release) out << " with " << s.release->build;
    }
    void operator()(const State::Idle&) { out << "idle"; }
    void operator()(const State::Checking&) { out << "checking"; }
    void operator()(const State::UpToDate&) { out << "up to date"; }
  };
  std::visit(Describe{*out}, state.value());
}

namespace {

using namespace std::chrono_literals;
using platform::testing::LoopbackHttpServer;
using platform::testing::TestFolder;
using Step = LoopbackHttpServer::Step;

// The one sentence a person sees for any failure to read the feed. The actual error goes to the
// log.
const char* const kCouldNotCheck =
    "Hovra couldn't check for updates. Check the internet connection, and any firewall that may "
    "be holding Hovra back, then try again.";

// The install flow moves the state through downloading and installing; these
// tests put it there themselves.
class TestUpdater : public Updater {
 public:
  using Updater::setState;
  using Updater::Updater;
};

// Two calls with the same arguments give equal releases, which the tables below rely on when they
// compare whole states. There is no signature, since nothing here gets as far as installing.
Release releaseOf(std::int64_t build, std::optional<std::string> minimumSystemVersion = {}) {
  Release release;
  release.version = "1.4";
  release.build = build;
  release.minimumSystemVersion = std::move(minimumSystemVersion);
  release.url = "https://example.com/Hovra-1.4.zip";
  release.sha256 = "ab";
  return release;
}

// The text is meant for the log. Tests that look at the state expect the general sentence instead.
Updater::FetchResult fetchFailure() {
  return std::unexpected(UpdateFailure::passedOn("the request timed out"));
}

const std::vector<std::string> kLanguages = {"en-US"};

class UpdaterTest : public ::testing::Test {
 protected:
  // An updater on virtual time. Its fetches wait for the test's answer,
  // unless `realFetch` says how the real one reads the feed.
  TestUpdater& make(BundleVersion running = {10, "1.3"},
                    std::optional<FeedSettings> realFetch = std::nullopt) {
    // The old updater must go first, because the next line destroys the preferences it was built
    // on.
    updater.reset();
    preferences = std::make_unique<Preferences>(defaults, kLanguages);
    Updater::Environment environment{
        .preferences = *preferences,
        .defaults = defaults,
        .clock = clock,
        .scheduler = scheduler,
        .mainThread = mainThread,
        .feed = realFetch.value_or(FeedSettings{}),
        .feedHost = "",
        .running = std::move(running),
        .fetch = {},
    };
    // An empty fetch makes the updater read the feed itself with the given settings. Otherwise the
    // callback is parked in `fetches`, and the check stays open until the test calls answer().
    if (!realFetch)
      environment.fetch = [this](Updater::FetchDone done) { fetches.push_back(std::move(done)); };
    updater = std::make_unique<TestUpdater>(std::move(environment));
    // Collects announcements only. A release that is merely shown as available does not pass
    // through here, so `found` tells the two apart.
    updater->onFound = [this](const Release& release) { found.push_back(release); };
    return *updater;
  }

  // Answers the oldest fetch still waiting.
  void answer(Updater::FetchResult result) {
    // A fatal assertion returns from this helper but not from the test that called it. It still
    // keeps the lines below from touching an empty queue.
    ASSERT_FALSE(fetches.empty()) << "no fetch is waiting";
    // The callback leaves the queue before it runs, so a fetch started from inside it is added to
    // a queue already in order.
    Updater::FetchDone done = std::move(fetches.front());
    fetches.pop_front();
    done(std::move(result));
  }

  // Runs the main thread's queue until the check in flight is over.
  bool waitForCheck() {
    // Returns at once when no check is running. It suits the real fetch, whose answer arrives
    // through the main thread's queue; a parked fetch would sit out the full 60 seconds.
    return mainThread.runUntil([&] { return !updater->state().is<State::Checking>(); },
                               std::chrono::seconds(60));
  }

  // `updater` is declared last so that it is destroyed first, while everything it refers to still
  // exists.
  platform::sim::VirtualClock clock;
  platform::sim::VirtualScheduler scheduler{clock};
  platform::sim::ManualExecutor mainThread;
  platform::MemoryDefaultsStore defaults;
  std::unique_ptr<Preferences> preferences;
  std::deque<Updater::FetchDone> fetches;
  std::vector<Release> found;
  std::unique_ptr<TestUpdater> updater;
};

TEST_F(UpdaterTest, FetchesOnlyWhenChecksAreOnAndADayHasPassed) {
  struct Case {
    const char* name;
    bool checksOn;
    // The stored stamp, relative to the start: negative is in the past.
    std::optional<platform::Duration> lastChecked;
    // Whether the look at 8 s, 1 h and 2 h fetches. Every fetch fails, so
    // the stamp stays and a due check is tried again at the next look.
    std::vector<bool> fetchesAt;
  };
  // A check is due once the stamp is 24 hours old. At 23 h 59 min the look at 8 s is still 52
  // seconds early, and the one at 1 h finds it due. A stamp 1 minute ahead is 1 h 59 min old at
  // the last look, so it blocks all three. One 2 days ahead does not count as a recent check, or a
  // clock once set wrong would stop checks until that date.
  const std::vector<Case> cases = {
      {"on, never checked", true, std::nullopt, {true, true, true}},
      {"on, 23 h 59 min ago", true, -(23h + 59min), {false, true, true}},
      {"on, 24 h ago", true, -24h, {true, true, true}},
      {"on, 1 min ahead", true, 1min, {false, false, false}},
      {"on, 2 days ahead", true, 48h, {true, true, true}},
      {"off, never checked", false, std::nullopt, {false, false, false}},
      {"off, 2 days ago", false, -48h, {false, false, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    defaults.remove("lastUpdateCheck");
    // Counted from the current virtual time, which keeps running from one case to the next. The
    // stamp is stored before make(), because a new updater starts from the stored value.
    if (c.lastChecked)
      defaults.set("lastUpdateCheck",
                   clock.wallNow() + std::chrono::duration_cast<std::chrono::system_clock::duration>(
                                         *c.lastChecked));
    TestUpdater& u = make();
    preferences->setChecksForUpdates(c.checksOn);
    u.start();
    // Each value is a step from the look before, not a time since the start: 8 s, then 3592 s to
    // reach 1 h, then 3600 s to reach 2 h.
    const std::vector<platform::Duration> looks = {8s, 3600s - 8s, 3600s};
    for (std::size_t look = 0; look < looks.size(); ++look) {
      SCOPED_TRACE("look " + std::to_string(look));
      scheduler.advance(looks[look]);
      EXPECT_EQ(fetches.size(), c.fetchesAt[look] ? 1u : 0u);
      // A parked fetch has to be answered, or the check would stay open and the next look could
      // not start another.
      if (!fetches.empty()) answer(fetchFailure());
      EXPECT_EQ(u.state(), State::idle());
    }
    // The scheduler is shared by all cases, so this updater ends before the next one sets its own
    // timers.
    updater.reset();
    fetches.clear();
  }
}

TEST_F(UpdaterTest, HasAFeedOnlyWhenTheBuildOrAnOverrideNamesOne) {
  TestUpdater& none = make();  // a build without a web server
  EXPECT_FALSE(none.hasFeed());
  none.feedOverride = "file:///tmp/update.json";
  EXPECT_TRUE(none.hasFeed());

  preferences = std::make_unique<Preferences>(defaults, kLanguages);
  // Built directly because make() has no parameter for the feed host. The fetch is never called;
  // only hasFeed() is asked.
  const Updater withHost(Updater::Environment{
      .preferences = *preferences,
      .defaults = defaults,
      .clock = clock,
      .scheduler = scheduler,
      .mainThread = mainThread,
      .feed = {},
      .feedHost = "updates.example.org",
      .running = {10, "1.3"},
      .fetch = [](Updater::FetchDone) {},
  });
  EXPECT_TRUE(withHost.hasFeed());
}

TEST_F(UpdaterTest, StartingTwiceMakesOneSchedule) {
  TestUpdater& u = make();
  u.start();
  u.start();
  // A second schedule would show up as four entries.
  EXPECT_EQ(scheduler.pendingCount(), 2u);  // the hourly timer and the first look
  scheduler.advance(8s);
  ASSERT_EQ(fetches.size(), 1u);
  answer(releaseOf(11));
  // Checked at 8 s: the looks at 1 h to 24 h find the check less than a day
  // old, and the one at 25 h finds it due.
  for (int hour = 1; hour <= 24; ++hour) scheduler.advance(1h);
  EXPECT_TRUE(fetches.empty());
  scheduler.advance(1h);
  EXPECT_EQ(fetches.size(), 1u);
}

TEST_F(UpdaterTest, ASuccessfulCheckStoresItsTimeAsADate) {
  defaults.set("lastUpdateCheck", std::string("yesterday"));  // not a date: no stamp
  TestUpdater& u = make();
  EXPECT_EQ(u.lastChecked(), std::nullopt);
  int changes = 0;
  QObject::connect(&u, &Updater::lastCheckedChanged, [&] { ++changes; });

  u.check(false);
  answer(fetchFailure());
  EXPECT_EQ(u.lastChecked(), std::nullopt);
  EXPECT_EQ(changes, 0);

  // Moves the time on, so the stamp expected below cannot be mistaken for one left by the failed
  // check.
  clock.advance(5s);
  u.check(false);
  // Build 3 is older than the running 10. The feed was read all the same, and that is what the
  // stamp records.
  answer(releaseOf(3));
  EXPECT_EQ(u.lastChecked(), clock.wallNow());
  EXPECT_EQ(defaults.dateValue("lastUpdateCheck"), clock.wallNow());
  EXPECT_EQ(changes, 1);

  // A new updater (the next launch) starts from the stored stamp.
  EXPECT_EQ(make().lastChecked(), clock.wallNow());
}

TEST_F(UpdaterTest, AppliesTheOutcomeOfACheck) {
  TestFolder folder;
  // Sends the running build through readBundleVersion instead of setting a number, so the table
  // also covers how the text of a property list is read.
  const auto runningFrom = [&](const char* build) {
    const auto plist = folder.write(
        std::string(build) + ".plist",
        std::string("<plist><dict><key>CFBundleVersion</key><string>") + build +
            "</string></dict></plist>");
    return readBundleVersion(plist);
  };
  const Release available7 = releaseOf(7);
  // `before` is the state when the check starts and `after` the one it must end in. `fetched` also
  // decides whether a stamp is expected.
  struct Case {
    const char* name;
    const char* runningBuild;
    bool userInitiated;
    State before;
    std::int64_t skippedBuild;
    Updater::FetchResult fetched;
    State after;
    std::size_t announced;  // calls of onFound
  };
  // A newer build is announced only when the check ran in the background and the build is not the
  // skipped one, though the state becomes available either way. "1.0" is read as build 0, so
  // release 1 is newer. When a background check fails, a release already on offer comes back, and
  // every other earlier state ends at idle. An unmet system version is explained only to a person
  // who asked; otherwise it counts as up to date.
  const std::vector<Case> cases = {
      {"same build", "11", false, State::idle(), 0, releaseOf(11), State::upToDate(), 0},
      {"lower build", "11", true, State::idle(), 0, releaseOf(9), State::upToDate(), 0},
      {"running build written 1.0 counts as 0", "1.0", false, State::idle(), 0, releaseOf(1),
       State::available(releaseOf(1)), 1},
      {"newer, found in the background", "10", false, State::upToDate(), 0, releaseOf(11),
       State::available(releaseOf(11)), 1},
      {"newer, asked for", "10", true, State::idle(), 0, releaseOf(11),
       State::available(releaseOf(11)), 0},
      {"minimum system met", "10", false, State::idle(), 0, releaseOf(11, "1.0"),
       State::available(releaseOf(11, "1.0")), 1},
      {"minimum system not met, asked for", "10", true, State::idle(), 0, releaseOf(11, "999.1"),
       State::failed("Hovra 1.4 is out, but it needs system version 999.1 or later. Update the system first."), 0},
      {"minimum system not met, background", "10", false, State::idle(), 0,
       releaseOf(11, "999.1"), State::upToDate(), 0},
      {"skipped build, background", "10", false, State::idle(), 11, releaseOf(11),
       State::available(releaseOf(11)), 0},
      {"skipped build, asked for", "10", true, State::idle(), 11, releaseOf(11),
       State::available(releaseOf(11)), 0},
      {"failure, asked for", "10", true, State::available(available7), 0, fetchFailure(),
       State::failed(kCouldNotCheck), 0},
      {"failure in the background keeps a known release", "10", false,
       State::available(available7), 0, fetchFailure(), State::available(available7), 0},
      {"failure in the background after up to date", "10", false, State::upToDate(), 0,
       fetchFailure(), State::idle(), 0},
      {"failure in the background after a failure", "10", false,
       State::failed("Earlier.", available7), 0, fetchFailure(), State::idle(), 0},
      {"failure in the background from idle", "10", false, State::idle(), 0, fetchFailure(),
       State::idle(), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The defaults outlive each updater, and a stamp from an earlier case would hide a failure
    // that wrongly counts as a check.
    defaults.remove("lastUpdateCheck");
    TestUpdater& u = make(runningFrom(c.runningBuild));
    preferences->setSkippedBuild(c.skippedBuild);
    u.setState(c.before);
    found.clear();

    u.check(c.userInitiated);
    // The earlier state is replaced while the check runs, so the updater has to remember a known
    // release itself to restore it after a failure.
    EXPECT_EQ(u.state(), State::checking());
    answer(c.fetched);
    EXPECT_EQ(u.state(), c.after);
    EXPECT_EQ(found.size(), c.announced);
    // Any feed that was read sets the stamp, even when its release is older or needs a newer
    // system.
    EXPECT_EQ(u.lastChecked().has_value(), c.fetched.has_value());
  }
}

TEST_F(UpdaterTest, NothingStartsWhileACheckOrAnInstallIsUnderWay) {
  TestUpdater& u = make();
  // Both kinds of check are tried in both states, and neither may change the state or start a
  // fetch.
  for (const State& busy : {State::downloading(releaseOf(11), 0.5), State::installing(releaseOf(11))}) {
    u.setState(busy);
    u.check(true);
    u.check(false);
    EXPECT_EQ(u.state(), busy);
    EXPECT_TRUE(fetches.empty());
  }
  u.setState(State::idle());
  u.check(false);
  u.check(false);
  // The second call joins the check already open instead of starting a second fetch.
  EXPECT_EQ(fetches.size(), 1u);
}

TEST_F(UpdaterTest, AnnouncesEachBuildOncePerRun) {
  TestUpdater& u = make();
  // Of the five answers the first 11, the first 12 and the last 11 are announced, and each repeat
  // in between is silent. The state becomes available every time.
  for (std::int64_t build : {11, 11, 12, 12, 11}) {
    u.check(false);
    answer(releaseOf(build));
    EXPECT_EQ(u.state(), State::available(releaseOf(build)));
  }
  ASSERT_EQ(found.size(), 3u);
  EXPECT_EQ(found[0].build, 11);
  EXPECT_EQ(found[1].build, 12);
  EXPECT_EQ(found[2].build, 11);  // only the last announced build is remembered
  // The next run announces again.
  make();
  found.clear();
  // Reached through the member, because `u` still refers to the updater that make() has just
  // destroyed.
  updater->check(false);
  answer(releaseOf(12));
  EXPECT_EQ(found.size(), 1u);
}

TEST_F(UpdaterTest, DismissingClearsOnlyAShownResult) {
  TestUpdater& u = make();
  const Release r = releaseOf(11);
  struct Case {
    State before;
    State after;
  };
  // Dismissing a failure goes back to the release it carries, so the offer is not lost, or to idle
  // when it carries none. Work under way and a release on offer stay as they are.
  const std::vector<Case> cases = {
      {State::failed("Try again.", r), State::available(r)},
      {State::failed("Update first."), State::idle()},
      {State::upToDate(), State::idle()},
      {State::available(r), State::available(r)},
      {State::checking(), State::checking()},
      {State::downloading(r, 0.25), State::downloading(r, 0.25)},
      {State::installing(r), State::installing(r)},
      {State::idle(), State::idle()},
  };
  for (const Case& c : cases) {
    // Goes through the PrintTo at the top of the file, so a failing case is named by its state.
    SCOPED_TRACE(::testing::PrintToString(c.before));
    u.setState(c.before);
    u.dismissResult();
    EXPECT_EQ(u.state(), c.after);
  }
}

// An install may start while the feed is read; the check then only notes
// that the feed was read, and leaves the install's state alone.
TEST_F(UpdaterTest, ACheckLeavesAnInstallThatStartedMeanwhileAlone) {
  for (const bool succeeds : {true, false}) {
    SCOPED_TRACE(succeeds ? "feed read" : "feed failed");
    defaults.remove("lastUpdateCheck");
    TestUpdater& u = make();
    u.check(false);
    const State installing = State::downloading(releaseOf(11), 0);
    // Plays the part of an install that begins between the fetch and its answer. The answer must
    // see the current state, not the one in which the check started.
    u.setState(installing);
    answer(succeeds ? Updater::FetchResult(releaseOf(12)) : fetchFailure());
    EXPECT_EQ(u.state(), installing);
    EXPECT_TRUE(found.empty());
    // A feed that was read counts as a check even though its release is ignored; a failed one
    // leaves no stamp.
    EXPECT_EQ(u.lastChecked().has_value(), succeeds);
  }
}

// Opening the update window asks for a check; when a background check is
// already running, its outcome must reach the window.
TEST_F(UpdaterTest, APersonAskingDuringABackgroundCheckGetsItsOutcome) {
  TestUpdater& u = make();
  u.check(false);
  u.check(true);
  // The request joins the background check, so there is still one fetch. What changes is how its
  // outcome is treated: on its own, a background failure would have ended at idle.
  ASSERT_EQ(fetches.size(), 1u);
  answer(fetchFailure());
  EXPECT_EQ(u.state(), State::failed(kCouldNotCheck));

  u.check(false);
  u.check(true);
  answer(releaseOf(11));
  EXPECT_EQ(u.state(), State::available(releaseOf(11)));
  EXPECT_TRUE(found.empty());  // shown in the window, not announced
}

TEST_F(UpdaterTest, TheErrorReachesTheLogAndNeverTheUser) {
  struct Line {
    platform::LogLevel level;
    std::string subsystem, category, message;
  };
  // The sink may be called from another thread, so the lines are written under a lock.
  std::mutex mutex;
  std::vector<Line> lines;
  // The sink is set for the whole process and refers to local variables, so it has to be replaced
  // before this test returns.
  platform::logging::setSink([&](platform::LogLevel level, std::string_view subsystem,
                                 std::string_view category, std::string_view message) {
    std::lock_guard lock(mutex);
    lines.push_back({level, std::string(subsystem), std::string(category), std::string(message)});
  });
  TestUpdater& u = make();
  u.check(true);
  answer(std::unexpected(UpdateFailure::passedOn("TLS handshake with 203.0.113.9 failed")));
  // Comes before the assertions, since a failing ASSERT returns early and would leave a sink
  // pointing at variables that are gone.
  platform::logging::useStandardError();

  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].level, platform::LogLevel::error);
  EXPECT_EQ(lines[0].subsystem, "com.tavrinlabs.hovra");
  EXPECT_EQ(lines[0].category, "update");
  EXPECT_EQ(lines[0].message, "update check failed: TLS handshake with 203.0.113.9 failed");
  EXPECT_EQ(u.state(), State::failed(kCouldNotCheck));
}

TEST_F(UpdaterTest, ReadsTheFeedOnAWorkerAndAnswersOnTheMainThread) {
  LoopbackHttpServer server;
  server.script("/update.json",
                {Step::serve(R"({"version":"1.4","build":42,"url":"https://example.com/x.zip",)"
                             R"("sha256":"ab","notes":["Faster."]})")});
  // The loopback server speaks plain HTTP, which the settings have to allow. Passing settings at
  // all is what selects the real fetch.
  TestUpdater& u = make({10, "1.3"}, FeedSettings{.idleTimeout = 20s, .allowPlainHTTP = true});
  u.feedOverride = server.baseURL() + "update.json";
  u.check(true);
  // Holds even if the worker has already finished, because its answer is applied only when the
  // main thread's queue is run below.
  EXPECT_EQ(u.state(), State::checking());
  ASSERT_TRUE(waitForCheck());
  // Version and digest in the served feed match releaseOf(), so only the address and the notes
  // have to be changed.
  Release expected = releaseOf(42);
  expected.url = "https://example.com/x.zip";
  expected.notes = std::vector<std::string>{"Faster."};
  EXPECT_EQ(u.state(), State::available(expected));
  EXPECT_EQ(server.requestsFor("/update.json").size(), 1u);
}

// Not a failure of the network: the user is told the build has no feed, and
// the log gets one plain line, not an error.
TEST_F(UpdaterTest, ABuildWithoutAFeedHostSaysSoWithoutBlamingTheConnection) {
  std::vector<std::pair<platform::LogLevel, std::string>> messages;
  std::mutex mutex;
  platform::logging::setSink(
      [&](platform::LogLevel level, std::string_view, std::string_view, std::string_view message) {
        std::lock_guard lock(mutex);
        messages.emplace_back(level, message);
      });
  TestUpdater& u = make({10, "1.3"}, FeedSettings{});
  EXPECT_EQ(u.defaultFeed(), std::nullopt);
  u.check(true);
  // Kept in a variable so that the sink is put back before the assertion, which may end the test.
  const bool finished = waitForCheck();
  platform::logging::useStandardError();
  ASSERT_TRUE(finished);
  EXPECT_EQ(u.state(),
            State::failed("This build of Hovra has no update feed, so it can't look for a newer version."));
  // Comparing the whole list also shows that no error was logged next to this line.
  EXPECT_EQ(messages, (std::vector<std::pair<platform::LogLevel, std::string>>{
                          {platform::LogLevel::standard, "update check skipped: no update feed in this build"}}));
}

TEST_F(UpdaterTest, AFileFeedNamesAFileDownload) {
  TestFolder folder;
  // A feed read from a file may name a download that is a file too, and the URL must reach the
  // release unchanged. The install tests cover the refusal when the feed comes over HTTP.
  const std::string download = "file://" + (folder.path() / "Hovra.zip").string();
  const auto feed = folder.write(
      "update.json", R"({"version":"1.4","build":42,"url":")" + download + R"(","sha256":"ab"})");
  TestUpdater& u = make({10, "1.3"}, FeedSettings{});
  u.feedOverride = "file://" + feed.string();
  u.check(true);
  ASSERT_TRUE(waitForCheck());
  ASSERT_TRUE(u.state().is<State::Available>()) << ::testing::PrintToString(u.state());
  EXPECT_EQ(u.state().as<State::Available>()->release.url, download);
}

// The updater lives for the process, but a fetch stuck on a silent server
// must not hold up its end either.
TEST_F(UpdaterTest, GoingAwayEndsAFetchUnderWay) {
  LoopbackHttpServer server;
  // Sends the first 3 bytes and then goes silent, which leaves the worker waiting in the middle of
  // an answer.
  server.script("/update.json", {Step::pause("{\"version\":", 3)});
  // With an idle time-out of ten minutes the fetch cannot end by itself in time, so a quick return
  // from reset() has to come from cancelling it.
  TestUpdater& u = make({10, "1.3"}, FeedSettings{.idleTimeout = 600s, .allowPlainHTTP = true});
  u.feedOverride = server.baseURL() + "update.json";
  u.check(true);
  // Without this wait the updater could go before the request was sent, and the test would never
  // meet a fetch under way.
  server.waitForRequests("/update.json", 1);
  updater.reset();  // returns once the worker has let go
  mainThread.runPending();  // a late answer finds no updater and does nothing
  SUCCEED();
}

}  // namespace
