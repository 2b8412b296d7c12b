#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/AccessibilityTrust.h"
#include "platform/CodeIdentity.h"
#include "platform/DefaultsStore.h"
#include "platform/Log.h"
#include "platform/PermissionReset.h"
#include "platform/Process.h"
#include "platform/ProcessStarter.h"
#include "platform/ScreenCaptureService.h"

// Resets permission grants that the system shows as given but no longer
// honours, because they belong to the code signature of an earlier build.
// The system forgets them and asks again. Runs once at launch from the
// applications folder.
//
// The reset itself runs in a helper process (this same executable, started
// with kResetProcessArgument first) that outlives the application when the
// system ends it for the withdrawn grant, and reopens it then.
//
// Main thread only; keeps no state of its own beyond the recorded signature
// in the defaults.
class PermissionRepair {
 public:
  // The permissions it can reset, in the order they are reset.
  enum class Service { accessibility, screenRecording };
  static std::span<const Service> allServices();
  // The service's name for the system's permission store: "Accessibility",
  // "ScreenCapture".
  static std::string_view rawValue(Service service);
  static std::optional<Service> serviceFromRawValue(std::string_view raw);

  // The defaults key of the signature last recorded.
  static constexpr std::string_view kSignatureKey = "permissionsSignature";
  // The first argument that makes this executable the reset helper.
  static constexpr std::string_view kResetProcessArgument = "--permission-reset-helper";

  // What the repair works with.
  struct System {
    platform::DefaultsStore& defaults;  // the application's own domain
    const platform::CodeIdentity& code;
    platform::AccessibilityTrust& accessibility;
    platform::ScreenCapturePermission& screenCapture;
    platform::ProcessStarter& processes;
    std::filesystem::path bundlePath;      // the running Hovra.app
    std::filesystem::path executable;      // this program, which is also the helper
    std::optional<std::string> home;       // $HOME; none when unset
    platform::ProcessID processID = 0;     // this process
  };

  // The running application's system: its defaults domain, its own signature,
  // helpers started by posix_spawn and the desktop's alerts, with the trust
  // check and screen-capture permission the rest of the application shares.
  static System standardSystem(platform::AccessibilityTrust& accessibility,
                               platform::ScreenCapturePermission& screenCapture);

  explicit PermissionRepair(System system);

  // The running application's signature (its designated requirement as text).
  std::optional<std::string> signature() const;
  // Whether an earlier run left values in the application's defaults. A value
  // this run wrote (the preferences write one when they are made) never counts.
  bool hasStoredPreferences() const;
  // The grants that look stale after a signature change: none without a
  // signature, when the recorded one is the same, or when no earlier run left
  // values (a first install); else each grant not honoured now, in order.
  std::vector<Service> servicesToReset() const;

  // The helper's command line for `runReset`, each argument shell-quoted: for
  // reports.
  std::string resetScript(std::span<const Service> services, std::string_view bundleIdentifier,
                          platform::ProcessID processID,
                          const std::filesystem::path& applicationPath) const;
  // Starts the helper: it resets each service for `bundleIdentifier`, waits
  // a second and, when `processID` (its parent) has gone, reopens the
  // application at `applicationPath`. Does not wait for it. None, after an
  // error line in the log, when the identifier is not made of letters,
  // digits, '-' and '.', or the helper cannot start.
  std::unique_ptr<platform::StartedProcess> runReset(std::span<const Service> services,
                                                     std::string_view bundleIdentifier,
                                                     platform::ProcessID processID,
                                                     const std::filesystem::path& applicationPath) const;

  // The launch-time repair.
  void repairIfNeeded() const;

  // What the reset helper does, over injected steps.
  struct HelperSteps {
    platform::PermissionReset& reset;
    std::function<platform::ProcessID()> parentProcessID;
    std::function<void()> pause;  // one second
    // Replaces the helper with the executable given; returns only when that failed.
    std::function<void(const std::filesystem::path&)> reopen;
  };
  // Runs the helper on the arguments after kResetProcessArgument: bundle
  // identifier, process id, application path, then the services' raw
  // values. Its exit status: 0 when done, 2 for bad arguments (nothing is
  // reset), 1 when the application could not be reopened.
  static int runHelper(std::span<const std::string> arguments, const HelperSteps& steps);
  // main()'s entry when argv[1] is kResetProcessArgument, on this system.
  static int helperMain(int argc, char** argv);

 private:
  System system_;
  platform::Logger log_;
};
