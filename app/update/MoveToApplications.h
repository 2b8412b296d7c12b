#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "platform/ModalAlerts.h"
#include "platform/ProcessStarter.h"
#include "platform/RunningInstances.h"

// The offer, at launch, to copy the application into ~/Applications and go
// on from there when it runs from a place it cannot stay: a mounted volume,
// a translocated copy, a read-only filesystem (isTransientBundlePlace).
// Main thread only.
namespace move_to_applications {

// The alert that makes the offer, and the one that tells it failed.
platform::Alert offerAlert();
platform::Alert failureAlert();

// What the offer stands on; the application's own by default, tests bring theirs.
struct Environment {
  // The running application folder ("…/Hovra.app").
  std::filesystem::path bundle;
  // $HOME: the copy goes to "<home>/Applications/Hovra.app".
  std::optional<std::string> home;
  platform::ModalAlerts& alerts;
  platform::RunningInstances& instances;
  platform::ProcessStarter& starter;
  // Whether the bundle lies where it cannot stay.
  std::function<bool(const std::filesystem::path& bundle)> isTransient;
  // Puts a file or folder in the user's trash; false when that failed.
  std::function<bool(const std::filesystem::path& item)> moveToTrash;
  // Copies the bundle to the destination, whole or not at all.
  std::function<std::expected<void, std::string>(const std::filesystem::path& from, const std::filesystem::path& to)>
      copy;
  // Lets go, just before the copy starts, of what would make its launch
  // hand over to this process and end (the single-instance claim).
  std::function<void()> beforeOpening;
  // Ends this process on the next pass of the event loop.
  std::function<void()> quitSoon;
};

// Puts a file or folder in the user's trash (the desktop's trash rules,
// $XDG_DATA_HOME/Trash for what lies on the home folder's filesystem).
// False when it could not, in which case the item is where it was.
bool moveToUserTrash(const std::filesystem::path& item);

// Where the copy goes: "<home>/Applications/Hovra.app".
std::filesystem::path destination(const std::string& home);

// Makes the offer when it is due. True when the copy in ~/Applications is
// being started and this process quits; false when the launch goes on here
// (no offer due, "Not Now", or the move failed and the user was told).
bool offer(Environment& environment);

}  // namespace move_to_applications

// The offer on the running application, with the desktop's alerts, the
// user's other instances, the trash and a new process for the copy.
// `beforeOpening` as in the environment above.
bool offerMoveToApplications(std::function<void()> beforeOpening = {});
