#pragma once

#include <QObject>

#include <optional>
#include <string>

#include "platform/Time.h"

class Updater;

// What the About pane's update row needs of the self-updater: its state, when
// it last checked successfully, a way to start a check, and a notice when
// either changes. The application passes UpdaterStatus, over the real
// updater; tests pass a simulated one.
class UpdateStatus : public QObject {
  Q_OBJECT

 public:
  // The updater's state, reduced to what the row shows.
  struct State {
    enum class Kind { available, downloading, installing, failed, idle, checking, upToDate };
    Kind kind = Kind::idle;
    // The version of the release the state concerns: always there for
    // available, downloading and installing; for failed only when the
    // failure concerns a known release that can be tried again.
    std::optional<std::string> releaseVersion;

    friend bool operator==(const State&, const State&) = default;
  };

  using QObject::QObject;

  virtual State state() const = 0;
  // When the last successful check was made, if ever.
  virtual std::optional<platform::WallTime> lastChecked() const = 0;
  // Starts a check and returns without waiting for it; `userInitiated` when
  // a person asked for it.
  virtual void check(bool userInitiated) = 0;
  // Whether there is a feed to check at all; a build without one offers no check.
  virtual bool hasFeed() const = 0;

 signals:
  // The state or the time of the last check changed.
  void changed();
};

// The update status of a real updater, which must outlive it.
class UpdaterStatus final : public UpdateStatus {
  Q_OBJECT

 public:
  explicit UpdaterStatus(Updater& updater, QObject* parent = nullptr);

  State state() const override;
  std::optional<platform::WallTime> lastChecked() const override;
  void check(bool userInitiated) override;
  bool hasFeed() const override;

 private:
  Updater& updater_;
};
