#pragma once

#include <QObject>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "app/update/core/Download.h"
#include "app/update/core/Feed.h"
#include "app/update/core/Prepare.h"
#include "app/update/core/Release.h"
#include "app/update/core/Swap.h"
#include "app/update/core/UpdateError.h"
#include "app/update/core/Versions.h"
#include "platform/Clock.h"
#include "platform/DefaultsStore.h"
#include "platform/Executor.h"
#include "platform/Log.h"
#include "platform/Process.h"
#include "platform/ProcessStarter.h"
#include "platform/Scheduler.h"
#include "platform/SerialWorker.h"

class Preferences;

// The application's self-updater: knows whether a newer build exists and
// what the update machinery is doing. One object for the life of the process,
// used only on the main thread. It checks the update feed once a
// day while checks are on, and on request, and installs a release: download,
// checks, swap with the running build, and the reopen.
//
// The feed, the download and the checks of a download run on worker
// threads; their answers come back on the main thread, where all state
// changes happen.
class Updater : public QObject {
  Q_OBJECT

 public:
  // What the updater knows and does. A value: two states are equal when they
  // are the same case with equal payloads.
  class State {
   public:
    // A newer release that this machine can run is known.
    struct Available {
      Release release;
      bool operator==(const Available&) const = default;
    };
    // The release is being downloaded; `fraction` from 0 to 1.
    struct Downloading {
      Release release;
      double fraction = 0;
      bool operator==(const Downloading&) const = default;
    };
    // The download is being checked, unpacked and put in place.
    struct Installing {
      Release release;
      bool operator==(const Installing&) const = default;
    };
    // A check or an install went wrong. `release` is there when it can be
    // tried again.
    struct Failed {
      std::string message;
      std::optional<Release> release;
      bool operator==(const Failed&) const = default;
    };
    // Nothing is known; the state at start.
    struct Idle {
      bool operator==(const Idle&) const = default;
    };
    // A feed check is in flight.
    struct Checking {
      bool operator==(const Checking&) const = default;
    };
    // The last check found nothing newer (or nothing this machine can run).
    struct UpToDate {
      bool operator==(const UpToDate&) const = default;
    };
    using Value =
        std::variant<Available, Downloading, Installing, Failed, Idle, Checking, UpToDate>;

    State() : value_(Idle{}) {}
    explicit State(Value value) : value_(std::move(value)) {}

    static State available(Release release) { return State(Available{std::move(release)}); }
    static State downloading(Release release, double fraction) {
      return State(Downloading{std::move(release), fraction});
    }
    static State installing(Release release) { return State(Installing{std::move(release)}); }
    static State failed(std::string message, std::optional<Release> release = std::nullopt) {
      return State(Failed{std::move(message), std::move(release)});
    }
    static State idle() { return State(Idle{}); }
    static State checking() { return State(Checking{}); }
    static State upToDate() { return State(UpToDate{}); }

    template <class Case>
    bool is() const {
      return std::holds_alternative<Case>(value_);
    }
    // The case's payload, or null for another case.
    template <class Case>
    const Case* as() const {
      return std::get_if<Case>(&value_);
    }
    const Value& value() const { return value_; }

    bool operator==(const State&) const = default;

   private:
    Value value_;
  };

  // What an install stands on. applicationEnvironment() fills it for the
  // running application.
  struct Installation {
    // The running build's folder, which the new build replaces.
    std::filesystem::path bundle;
    // The work folder of installs (workDirectory()).
    std::filesystem::path workDirectory;
    // The keys that may sign a release.
    std::vector<UpdateKey> keys;
    DownloadSettings download = {};
    UnpackLimits limits = {};
    // This process, which the reopen waiter waits for.
    platform::ProcessID processID = 0;
    // Starts the reopen waiter; none starts nothing.
    platform::ProcessStarter* processes = nullptr;
    // The file operations of the swap; none: the system's.
    FileOperations* files = nullptr;
    // Ends the application.
    std::function<void()> quit;
  };

  using FetchResult = std::expected<Release, UpdateFailure>;
  using FetchDone = std::function<void(FetchResult)>;
  // Fetches the release and calls `done` on the main thread.
  using Fetch = std::function<void(FetchDone done)>;

  // What the updater stands on. applicationEnvironment() gives the
  // application's own; tests bring theirs. Everything named here must outlive the updater.
  struct Environment {
    Preferences& preferences;  // checksForUpdates, skippedBuild
    platform::DefaultsStore& defaults;  // lastUpdateCheck
    const platform::Clock& clock;
    platform::Scheduler& scheduler;  // the daily schedule's timers
    platform::Executor& mainThread;  // where the fetch's answer comes back
    FeedSettings feed = {};
    // The host of the built-in feed; empty when the build names none.
    std::string feedHost;
    // The running build, which a release must beat.
    BundleVersion running;
    // Stands in for fetchRelease, for tests that answer the fetch themselves.
    Fetch fetch = {};
    Installation install = {};
  };

  explicit Updater(Environment environment, QObject* parent = nullptr);
  ~Updater() override;

  // The running application's environment over the parts given: the
  // built-in feed, this build, the application folder and the reopen waiter
  // started through `processes`. Everything given must outlive the updater.
  static Environment applicationEnvironment(Preferences& preferences, platform::DefaultsStore& defaults,
                                            const platform::Clock& clock, platform::Scheduler& scheduler,
                                            platform::Executor& mainThread, platform::ProcessStarter& processes);
  // A quit of the Qt application ends a download or a feed check under way.
  void stopAtApplicationQuit();

  const State& state() const { return state_; }
  // When the last successful check was made, if ever.
  const std::optional<platform::WallTime>& lastChecked() const { return lastChecked_; }

  // Told, on the main thread, of a newer release that a background check
  // found, that this machine can run, whose build the user has not skipped
  // and that was not announced before in this run.
  std::function<void(const Release&)> onFound;
  // A feed address used instead of the built-in one; it may be a file URL.
  std::optional<std::string> feedOverride;
  // Whether there is a feed to ask: the override, or the build's own. A
  // build that names no host has none, and nothing offers a check.
  bool hasFeed() const { return feedOverride.has_value() || defaultFeed().has_value(); }

  // Sets up the schedule, once per process (later calls do nothing): a look
  // 8 s from now, then one every hour. Each look is checkIfDue().
  void start();
  // Starts a background check when checks are on and the last successful one
  // is a day old or older (or there was none).
  void checkIfDue();
  // Reads the feed and updates the state; `userInitiated` when a person asked.
  // Does nothing while downloading or installing. Asked for while a check is
  // in flight, it starts nothing; a person's request then makes the running
  // check theirs, so that its outcome is shown.
  void check(bool userInitiated);
  // Clears a shown result: a failure with a release goes back to that
  // release, any other failure and up-to-date go back to idle.
  void dismissResult();
  // Publishes `state` as it is, starting no check and no download: the
  // window renders show the update window in sample states this way.
  void showSampleState(State state) { setState(std::move(state)); }

  // Installs `release`: downloads it into the work folder, checks it on a
  // worker, swaps it in for the running build and, with `relaunch`, starts
  // the reopen waiter and quits; without, ends up to date. Every outcome is
  // a state: a failure is `failed` with its sentence and the release. Does
  // nothing while downloading or installing; refuses, touching nothing,
  // where the running build cannot be replaced.
  void install(const Release& release, bool relaunch);
  using DownloadResult = std::expected<std::filesystem::path, UpdateFailure>;
  // Downloads the release's archive into `folder` on a worker and hands the
  // file to `done` on the main thread; progress goes to reportProgress. A
  // file URL is copied, only when the feed in use is a file too.
  void download(const Release& release, const std::filesystem::path& folder,
                std::function<void(DownloadResult)> done);
  // Publishes download progress while downloading: a fraction at least 0.01
  // beyond the one shown, or 1. Anything else, and any report once the
  // download is over, is dropped.
  void reportProgress(const Release& release, double fraction);
  // Puts the new build at `newBundle` in the running build's place; the
  // running build goes to "Previous.app" in the install's work folder.
  std::expected<void, SwapFailure> swapIn(const std::filesystem::path& newBundle);
  // Starts the reopen waiter (the running build's own executable, now in
  // "Previous.app"), notes "reopenedAfterUpdate" when it started, and quits
  // either way.
  void relaunch();
  // When the reopen waiter took a build that did not start back out: removes
  // its note and shows the failure (without a release). True when it did.
  bool showRollBack();
  // The folder the installs of this build work in: the work directory, or
  // the hidden folder beside the bundle when that lies on another filesystem.
  std::filesystem::path installFolder() const;

  // Fetches and checks the release from feedOverride or the built-in feed on a
  // worker thread and hands the outcome to `done` on the main thread. Changes
  // nothing and writes nothing. Without a feed (a build with no host), it
  // fails as UpdateError::feed.
  void fetchRelease(FetchDone done);
  // The built-in feed's address, or none when the build names no host.
  std::optional<std::string> defaultFeed() const;

  // The running build's number and version from its Info.plist, read once.
  static std::int64_t currentBuild();
  static const std::string& currentVersion();
  // "<caches>/com.tavrinlabs.hovra/Update" for this user; not created.
  static std::filesystem::path workDirectory();
  // Whether the running build can be replaced where it lies.
  static bool canReplaceItself();
  // Whether the running system is at least the dotted version.
  static bool systemSatisfies(std::string_view version);
  // The sentence shown when an install ends with `failure`.
  static std::string failureMessage(const UpdateFailure& failure);
  // Checks the downloaded `file` against `release` (digest, then signature
  // by one of the keys built in), unpacks it into `workFolder` and checks
  // the new bundle against the release and the running build. Returns the
  // new bundle's path or the first failure. Blocking: the install flow calls
  // it on a worker thread.
  static std::expected<std::filesystem::path, UpdateFailure> prepare(
      const std::filesystem::path& file, const Release& release,
      const std::filesystem::path& workFolder);

 signals:
  void stateChanged();
  void lastCheckedChanged();

 protected:
  // Changes the state, telling observers when it differs.
  void setState(State state);

 private:
  void finishCheck(FetchResult result);
  void finishInstall(const Release& release, bool reopen,
                     const std::expected<std::filesystem::path, UpdateFailure>& newBundle);
  // The failure path of an install: logs, removes the work folder unless it
  // holds the only copy of the running build (`stranded`), and shows the
  // failure with the release.
  void failInstall(const Release& release, const UpdateFailure& failure,
                   const std::optional<std::filesystem::path>& stranded = std::nullopt);

  Preferences& preferences_;
  platform::DefaultsStore& defaults_;
  const platform::Clock& clock_;
  platform::Scheduler& scheduler_;
  platform::Executor& mainThread_;
  FeedSettings feedSettings_;
  std::string feedHost_;
  BundleVersion running_;
  Fetch fetch_;
  Installation install_;
  platform::Logger log_;

  State state_;
  std::optional<platform::WallTime> lastChecked_;
  std::optional<platform::TimerId> timer_;
  // The build last handed to onFound in this process.
  std::int64_t announcedBuild_ = 0;
  // Of the check in flight: the state it started from, and whether a person
  // is waiting for its outcome.
  State stateBeforeCheck_;
  bool checkUserInitiated_ = false;

  std::stop_source stop_;
  platform::SerialWorker worker_{"update"};
  // Downloads and their checks, apart from the feed so that neither waits
  // for the other.
  platform::SerialWorker installWorker_{"update-install"};
};
