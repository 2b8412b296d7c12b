/*
 * Carries the update cycle from feed check to swapped bundle as a state machine on the main
 * thread. A check goes through fetch_ to finishCheck; an install goes through download, the free
 * prepare, finishInstall and swapIn, and ends in relaunch or up to date, with its failures
 * gathered in failInstall. Each step publishes its outcome through setState, and state_ also
 * decides which requests are refused and which late answers are dropped. Slow work runs on two
 * serial workers that get copies of their input and hand results back through mainThread_, where a
 * weak pointer drops them if the updater is gone.
 */
#include "app/update/Updater.h"

#include <QCoreApplication>
#include <QPointer>

#include <chrono>
#include <system_error>
#include <utility>

#include "app/AppBundle.h"
#include "app/Preferences.h"
#include "app/update/core/InstallPlaces.h"
#include "app/update/core/ReopenWaiter.h"
#include "app/update/core/URLs.h"
#include "platform/MakerSettings.h"
#include "platform/SystemVersion.h"

namespace {

// The age tested in checkIfDue counts from this stored stamp, not from launch; finishCheck writes
// it only after a fetch that succeeded.
constexpr std::string_view kLastUpdateCheckKey = "lastUpdateCheck";
// Checks are due once a day; the schedule looks every hour, and first soon
// after launch.
constexpr platform::Duration kCheckInterval = std::chrono::seconds(86400);
constexpr platform::Duration kLookInterval = std::chrono::seconds(3600);
constexpr platform::Duration kFirstLook = std::chrono::seconds(8);

const char* const kCouldNotCheck =
    "Hovra couldn't check for updates. Check the internet connection, and any firewall that may "
    "be holding Hovra back, then try again.";
// What a build without a feed says: no connection is at fault.
const char* const kNoFeed = "no update feed in this build";
const char* const kNoFeedForUser = "This build of Hovra has no update feed, so it can't look for a newer version.";
const char* const kCannotReplace =
    "Hovra can't replace itself where it is installed. Download the new version from the website "
    "and drag it to Applications.";

namespace fs = std::filesystem;

// Read at the first call and kept. After a swap the same path holds the new build, so the first
// call has to come before any swap for this to describe the running one.
const BundleVersion& runningBundle() {
  static const BundleVersion version = readBundleVersion(AppBundle::contentsDir() / "Info.plist");
  return version;
}

}  // namespace

// The stored references are not owned. lastChecked_ is read through defaults_, so defaults_ must
// stay declared ahead of it: members are initialized in the order of their declaration.
Updater::Updater(Environment environment, QObject* parent)
    : QObject(parent),
      preferences_(environment.preferences),
      defaults_(environment.defaults),
      clock_(environment.clock),
      scheduler_(environment.scheduler),
      mainThread_(environment.mainThread),
      feedSettings_(environment.feed),
      feedHost_(std::move(environment.feedHost)),
      running_(std::move(environment.running)),
      fetch_(std::move(environment.fetch)),
      install_(std::move(environment.install)),
      log_(HOVRA_BUNDLE_ID, "update"),
      lastChecked_(defaults_.dateValue(kLastUpdateCheckKey)) {
  // Only an empty fetch gets the real one, so a fetch given in the environment replaces the
  // network and the worker entirely.
  if (!fetch_) fetch_ = [this](FetchDone done) { fetchRelease(std::move(done)); };
}

// The workers are the last members declared and so the first destroyed, while the rest of the
// updater still exists. Answers already posted to the main thread find their weak pointer null and
// do nothing.
Updater::~Updater() {
  // A fetch under way ends at once; the worker then joins without waiting
  // out a slow server.
  stop_.request_stop();
}

Updater::Environment Updater::applicationEnvironment(Preferences& preferences, platform::DefaultsStore& defaults,
                                                     const platform::Clock& clock, platform::Scheduler& scheduler,
                                                     platform::Executor& mainThread,
                                                     platform::ProcessStarter& processes) {
  // The empty parts select defaults: no fetch means fetchRelease, and null files means the
  // system's file operations in swapIn. The keys are copied, so the install owns its list.
  return Environment{
      .preferences = preferences,
      .defaults = defaults,
      .clock = clock,
      .scheduler = scheduler,
      .mainThread = mainThread,
      .feed = {},
      .feedHost = std::string(platform::maker::webHost()),
      .running = runningBundle(),
      .fetch = {},
      .install =
          {
              .bundle = AppBundle::bundleDir(),
              .workDirectory = workDirectory(),
              .keys = {builtInUpdateKeys().begin(), builtInUpdateKeys().end()},
              .download = {},
              .limits = {},
              .processID = platform::currentProcessID(),
              .processes = &processes,
              .files = nullptr,
              .quit = [] { QCoreApplication::quit(); },
          },
  };
}

// Needs the Qt application to exist already; without one it connects nothing. A stop request
// cannot be taken back, so fetches and downloads begun afterwards get a token that is already
// stopped.
void Updater::stopAtApplicationQuit() {
  if (QCoreApplication* application = QCoreApplication::instance())
    QObject::connect(application, &QCoreApplication::aboutToQuit, this, [this] { stop_.request_stop(); });
}

// An equal state is dropped silently. The new state is stored before the signal, so a slot that
// reads state() sees it, and a directly connected slot runs before this returns.
void Updater::setState(State state) {
  if (state == state_) return;
  state_ = std::move(state);
  emit stateChanged();
}

void Updater::start() {
  if (timer_) return;
  // The timers hold the updater weakly.
  const QPointer<Updater> self(this);
  timer_ = scheduler_.runEvery(kLookInterval, [self] {
    if (self) self->checkIfDue();
  });
  // The one-shot look covers the first hour, before the repeating timer comes round.
  scheduler_.runAfter(kFirstLook, [self] {
    if (self) self->checkIfDue();
  });
}

void Updater::checkIfDue() {
  if (!preferences_.checksForUpdates()) return;
  // With a stamp 23 hours old nothing happens; at exactly 24 hours the check runs. A stamp 2 hours
  // ahead gives an age of -2 hours and counts as recent, while one 3 days ahead gives -72 hours
  // and is ignored. A failed check leaves the stamp alone, so the next hourly look tries again.
  if (lastChecked_) {
    const auto age = clock_.wallNow() - *lastChecked_;
    // A stamp a little ahead of the clock counts as recent. One more than a
    // day ahead means the clock was once set far forward; it must not hold
    // the daily check off until the clock catches up.
    if (age < kCheckInterval && age >= -kCheckInterval) return;
  }
  check(false);
}

void Updater::check(bool userInitiated) {
  if (state_.is<State::Checking>()) {
    // The running check decides the outcome; a person now waits for it.
    if (userInitiated) checkUserInitiated_ = true;
    return;
  }
  if (state_.is<State::Downloading>() || state_.is<State::Installing>()) return;
  // Saved before the state turns to checking, so that a background check that fails can put a
  // known release back.
  stateBeforeCheck_ = state_;
  checkUserInitiated_ = userInitiated;
  // Must precede the fetch: finishCheck shows an outcome only while the state is checking, and a
  // fetch may answer before it returns.
  setState(State::checking());
  fetch_([this](FetchResult result) { finishCheck(std::move(result)); });
}

void Updater::finishCheck(FetchResult result) {
  const bool userInitiated = checkUserInitiated_;
  // An install may have started while the feed was read; its state is not
  // the check's to overwrite.
  const bool stillChecking = state_.is<State::Checking>();

  if (!result) {
    // Both the kind and the text must match, so any other feed error is still logged and shown as
    // a failed check.
    const bool noFeed = result.error().updateError() == UpdateError::feed && result.error().description() == kNoFeed;
    // A build made without a feed is not failing: one plain line says so.
    if (noFeed) {
      log_.log("update check skipped: no update feed in this build");
    } else {
      log_.error("update check failed: " + result.error().description());
    }
    if (!stillChecking) return;
    if (userInitiated) {
      // Only a person who asked sees the failure. A background check restores an available
      // release, and turns whatever else was shown before, such as an old failure, into idle.
      setState(State::failed(noFeed ? kNoFeedForUser : kCouldNotCheck));
    } else if (stateBeforeCheck_.is<State::Available>()) {
      setState(stateBeforeCheck_);
    } else {
      setState(State::idle());
    }
    return;
  }

  // Recorded before the state is looked at: the feed was read successfully even if an install has
  // taken over or the release turns out not to be newer.
  lastChecked_ = clock_.wallNow();
  defaults_.set(kLastUpdateCheckKey, *lastChecked_);
  emit lastCheckedChanged();
  if (!stillChecking) return;

  const Release& release = *result;
  // Build numbers decide, not version strings. With build 12 running, a release of build 12 or 11
  // is up to date and 13 goes on.
  if (running_.build >= release.build) {
    setState(State::upToDate());
    return;
  }
  if (release.minimumSystemVersion && !systemSatisfies(*release.minimumSystemVersion)) {
    if (userInitiated) {
      setState(State::failed("Hovra " + release.version + " is out, but it needs system version " +
                             *release.minimumSystemVersion + " or later. Update the system first."));
    } else {
      // Nobody is told about a release this machine cannot run.
      setState(State::upToDate());
    }
    return;
  }
  setState(State::available(release));
  // A person who asked sees the release in the window they opened; a skipped
  // build stays available without being announced.
  if (!userInitiated && release.build != preferences_.skippedBuild() &&
      release.build != announcedBuild_) {
    // Noted before the callback runs, so a check started from inside it cannot announce the same
    // build twice. The hourly schedule would otherwise repeat the news every day.
    announcedBuild_ = release.build;
    if (onFound) onFound(release);
  }
}

void Updater::dismissResult() {
  if (const State::Failed* failed = state_.as<State::Failed>()) {
    // Built as a full copy first, because `failed` points into state_, which setState overwrites.
    State next = failed->release ? State::available(*failed->release) : State::idle();
    setState(std::move(next));
  } else if (state_.is<State::UpToDate>()) {
    setState(State::idle());
  }
}

std::optional<std::string> Updater::defaultFeed() const { return feedAddress(feedHost_); }

void Updater::fetchRelease(FetchDone done) {
  const QPointer<Updater> self(this);
  const std::optional<std::string> feed = feedOverride ? feedOverride : defaultFeed();
  if (!feed) {
    // Posted rather than called directly, so the caller gets its answer after this function has
    // returned, as it does from the worker.
    mainThread_.post([self, done = std::move(done)] {
      if (self) done(std::unexpected(UpdateFailure(UpdateError::feed, kNoFeed)));
    });
    return;
  }
  // The job holds copies and a stop token and touches no member of the updater from the worker
  // thread; only the answer on the main thread looks at `self`.
  worker_.call(
      [feed = *feed, settings = feedSettings_, stop = stop_.get_token()] {
        return fetchReleaseFrom(feed, settings, stop);
      },
      mainThread_,
      [self, done = std::move(done)](FetchResult result) {
        if (self) done(std::move(result));
      });
}

// `release` is read again after the state changes, so it must not refer into state_. A check in
// flight does not block an install; finishCheck then leaves the install's state alone.
void Updater::install(const Release& release, bool relaunch) {
  if (state_.is<State::Downloading>() || state_.is<State::Installing>()) return;
  if (!canReplaceBundle(install_.bundle)) {
    setState(State::failed(kCannotReplace, release));
    return;
  }
  // Set before any work, so that a second install or a check is refused from here on.
  setState(State::downloading(release, 0));

  const fs::path folder = installFolder();
  std::error_code error;
  // Clears what an earlier install left. A failed removal alone does not end the install; only
  // failing to make the folder does.
  fs::remove_all(folder, error);
  error.clear();
  fs::create_directories(folder, error);
  if (error) {
    failInstall(release, UpdateFailure::passedOn("cannot make the work folder " + folder.string() +
                                                 ": " + error.message()));
    return;
  }
  // Capturing `this` is enough here because download() calls back only while the updater exists.
  download(release, folder, [this, release, relaunch, folder](DownloadResult file) {
    if (!file) {
      failInstall(release, file.error());
      return;
    }
    // Leaving the downloading state also makes reportProgress drop reports that arrive late.
    setState(State::installing(release));
    const QPointer<Updater> self(this);
    installWorker_.call(
        [file = *file, release, folder,
         settings = PrepareSettings{.keys = install_.keys, .currentBuild = running_.build,
                                    .limits = install_.limits}] {
          return ::prepare(file, release, folder, settings);
        },
        mainThread_,
        [self, release, relaunch](std::expected<fs::path, UpdateFailure> newBundle) {
          if (self) self->finishInstall(release, relaunch, newBundle);
        });
  });
}

void Updater::finishInstall(const Release& release, bool reopen,
                            const std::expected<fs::path, UpdateFailure>& newBundle) {
  if (!newBundle) {
    failInstall(release, newBundle.error());
    return;
  }
  // Runs on the main thread, after the checks have passed. On failure, `stranded` is set when the
  // previous build could not be left in its place, and failInstall then keeps the folder.
  if (auto swapped = swapIn(*newBundle); !swapped) {
    failInstall(release, swapped.error().failure, swapped.error().stranded);
    return;
  }
  log_.log("installed build " + std::to_string(release.build));

  const fs::path folder = installFolder();
  std::error_code error;
  if (!reopen) {
    // Nobody will wait for the new build to start, so the previous one goes with the rest of the
    // folder.
    fs::remove_all(folder, error);
    setState(State::upToDate());
    return;
  }
  // The previous build stays until the new one has said that it started;
  // the reopen waiter removes it then, or puts it back.
  for (auto entry = fs::directory_iterator(folder, error); !error && entry != fs::directory_iterator();
       entry.increment(error)) {
    if (entry->path().filename() != kPreviousBundleName) {
      std::error_code ignored;
      fs::remove_all(entry->path(), ignored);
    }
  }
  // The state stays installing, so checks and installs are refused until the application has quit.
  relaunch();
}

void Updater::failInstall(const Release& release, const UpdateFailure& failure,
                          const std::optional<fs::path>& stranded) {
  log_.error("update install failed: " + failure.description());
  const fs::path folder = installFolder();
  std::string message;
  if (stranded) {
    // The work folder holds the only copy of the build the user had.
    log_.error("the previous build is kept at " + stranded->string());
    message = strandedMessage(stranded->parent_path(), install_.bundle.parent_path());
  } else {
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    message = failureMessage(failure);
  }
  // Carrying the release lets dismissResult go back to offering it.
  setState(State::failed(std::move(message), release));
}

void Updater::download(const Release& release, const fs::path& folder,
                       std::function<void(DownloadResult)> done) {
  DownloadSettings settings = install_.download;
  const std::optional<std::string> feed = feedOverride ? feedOverride : defaultFeed();
  // A release from a web feed can therefore not name a local file; only a file feed, as set
  // through feedOverride, allows one.
  settings.allowFileURL = feed && isFileURL(*feed);
  const QPointer<Updater> self(this);
  // Progress holds the updater weakly, like the answer: a report still on
  // its way never keeps it alive.
  auto progress = [self, release, &mainThread = mainThread_](double fraction) {
    // Called on the worker, so it only posts. The executor is captured by reference, which avoids
    // reaching it through an updater that may be gone.
    mainThread.post([self, release, fraction] {
      if (self) self->reportProgress(release, fraction);
    });
  };
  installWorker_.call(
      [release, folder, settings, progress = std::move(progress), stop = stop_.get_token()] {
        return downloadRelease(release, folder, settings, progress, stop);
      },
      mainThread_,
      [self, done = std::move(done)](DownloadResult result) {
        if (self) done(std::move(result));
      });
}

void Updater::reportProgress(const Release& release, double fraction) {
  const State::Downloading* shown = state_.as<State::Downloading>();
  if (!shown) return;
  // With 0.50 shown, 0.505 is dropped and 0.52 published; a lower fraction is dropped too. This
  // keeps a download to about a hundred state changes, each of which rebuilds the view. A report
  // of 1 always passes this test, so the end is shown.
  if (fraction < 1 && fraction - shown->fraction < 0.01) return;
  setState(State::downloading(release, fraction));
}

std::expected<void, SwapFailure> Updater::swapIn(const fs::path& newBundle) {
  FileOperations& files = install_.files ? *install_.files : FileOperations::system();
  return ::swapIn(newBundle, install_.bundle, installFolder() / std::string(kPreviousBundleName), files);
}

// Only valid after swapIn, which has moved the running build to the previous bundle that the
// waiter is started from.
void Updater::relaunch() {
  const fs::path previous = installFolder() / std::string(kPreviousBundleName);
  const std::vector<std::string> arguments =
      reopenWaiterArguments(install_.processID, install_.bundle, previous);
  const fs::path waiter = previous / "Contents" / "MacOS" / "hovra";
  // Begins as an error, so having no process starter takes the same path as a failed start.
  std::expected<std::unique_ptr<platform::StartedProcess>, std::string> started =
      std::unexpected("nothing starts processes here");
  if (install_.processes) started = install_.processes->start(waiter, arguments);
  if (started) {
    defaults_.set(kReopenedAfterUpdateKey, true);
  } else {
    log_.error("could not schedule the reopen: " + started.error());
    // Nobody is left to put the previous build back: it goes with the folder.
    std::error_code ignored;
    fs::remove_all(installFolder(), ignored);
  }
  // Comes last and in both cases, since the new build is already in place and this process still
  // runs the old one.
  if (install_.quit) install_.quit();
}

bool Updater::showRollBack() {
  if (!defaults_.contains(kUpdateRolledBackKey)) return false;
  const std::string version = defaults_.stringValue(kUpdateRolledBackKey).value_or("");
  // Removed before showing, so the message appears once. The key's presence is what counts; a note
  // without a readable version still shows the failure.
  defaults_.remove(kUpdateRolledBackKey);
  setState(State::failed(rolledBackMessage(version, platform::maker::supportEmail())));
  return true;
}

fs::path Updater::installFolder() const {
  return installWorkFolder(install_.workDirectory, install_.bundle);
}

fs::path Updater::workDirectory() { return updateWorkDirectory(); }

bool Updater::canReplaceItself() { return canReplaceBundle(AppBundle::bundleDir()); }

std::int64_t Updater::currentBuild() { return runningBundle().build; }

const std::string& Updater::currentVersion() { return runningBundle().version; }

bool Updater::systemSatisfies(std::string_view version) {
  // The leading :: selects the free function; the plain name would find this member instead.
  return ::systemSatisfies(version, platform::systemVersion());
}

std::string Updater::failureMessage(const UpdateFailure& failure) {
  return ::failureMessage(failure);
}

std::expected<std::filesystem::path, UpdateFailure> Updater::prepare(
    const std::filesystem::path& file, const Release& release,
    const std::filesystem::path& workFolder) {
  const std::span<const UpdateKey> keys = builtInUpdateKeys();
  // Uses the built-in keys, the build read from the bundle and default limits. install() calls the
  // free function itself, with the keys, build and limits of its environment, so a change here
  // does not reach it.
  return ::prepare(file, release, workFolder,
                   {.keys = {keys.begin(), keys.end()}, .currentBuild = currentBuild()});
}
