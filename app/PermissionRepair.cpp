#include "app/PermissionRepair.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "app/AppBundle.h"
#include "app/Preferences.h"
#include "platform/linux/LinuxCodeIdentity.h"
#include "platform/linux/LinuxPermissionReset.h"

namespace {

constexpr std::string_view kBundleIdentifier = HOVRA_BUNDLE_ID;

constexpr std::array<PermissionRepair::Service, 2> kServices{
    PermissionRepair::Service::accessibility, PermissionRepair::Service::screenRecording};

// Bundle identifiers are reverse domain names. Anything else is refused
// before it reaches another process.
bool isValidBundleIdentifier(std::string_view identifier) {
  if (identifier.empty()) return false;
  return std::ranges::all_of(identifier, [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.';
  });
}

std::optional<platform::ProcessID> parseProcessID(std::string_view text) {
  if (text.empty() || !std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  platform::ProcessID id = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), id);
  if (error != std::errc{} || end != text.data() + text.size() || id <= 0) return std::nullopt;
  return id;
}

// The argument in single quotes, each quote inside closed, escaped and reopened.
std::string shellQuoted(std::string_view argument) {
  std::string quoted = "'";
  for (char c : argument) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  quoted += '\'';
  return quoted;
}

std::vector<std::string> helperArguments(std::span<const PermissionRepair::Service> services,
                                         std::string_view bundleIdentifier,
                                         platform::ProcessID processID,
                                         const std::filesystem::path& applicationPath) {
  std::vector<std::string> arguments{std::string(PermissionRepair::kResetProcessArgument),
                                     std::string(bundleIdentifier), std::to_string(processID),
                                     applicationPath.string()};
  for (PermissionRepair::Service service : services) {
    arguments.emplace_back(PermissionRepair::rawValue(service));
  }
  return arguments;
}

std::string joined(std::span<const PermissionRepair::Service> services) {
  std::string text;
  for (PermissionRepair::Service service : services) {
    if (!text.empty()) text += ", ";
    text += PermissionRepair::rawValue(service);
  }
  return text;
}

}  // namespace

std::span<const PermissionRepair::Service> PermissionRepair::allServices() { return kServices; }

std::string_view PermissionRepair::rawValue(Service service) {
  return service == Service::accessibility ? "Accessibility" : "ScreenCapture";
}

std::optional<PermissionRepair::Service> PermissionRepair::serviceFromRawValue(std::string_view raw) {
  for (Service service : kServices) {
    if (rawValue(service) == raw) return service;
  }
  return std::nullopt;
}

PermissionRepair::System PermissionRepair::standardSystem(
    platform::AccessibilityTrust& accessibility, platform::ScreenCapturePermission& screenCapture) {
  static const platform::linux_qt::LinuxCodeIdentity code;
  static platform::PosixProcessStarter processes;
  const char* home = std::getenv("HOME");
  return System{
      .defaults = Preferences::standardDefaults(),
      .code = code,
      .accessibility = accessibility,
      .screenCapture = screenCapture,
      .processes = processes,
      .bundlePath = AppBundle::bundleDir(),
      .executable = AppBundle::executablePath(),
      .home = home ? std::optional<std::string>(home) : std::nullopt,
      .processID = platform::currentProcessID(),
  };
}

PermissionRepair::PermissionRepair(System system)
    : system_(std::move(system)), log_(std::string(kBundleIdentifier), "permissions") {}

std::optional<std::string> PermissionRepair::signature() const {
  return system_.code.designatedRequirement();
}

bool PermissionRepair::hasStoredPreferences() const {
  return system_.defaults.heldValuesBeforeThisRun();
}

std::vector<PermissionRepair::Service> PermissionRepair::servicesToReset() const {
  const std::optional<std::string> current = signature();
  if (!current) return {};
  const std::optional<std::string> recorded = system_.defaults.stringValue(kSignatureKey);
  if (recorded == current) return {};
  if (!hasStoredPreferences()) return {};
  std::vector<Service> stale;
  if (!system_.accessibility.isTrusted()) stale.push_back(Service::accessibility);
  if (!system_.screenCapture.isGranted()) stale.push_back(Service::screenRecording);
  return stale;
}

std::string PermissionRepair::resetScript(std::span<const Service> services,
                                          std::string_view bundleIdentifier,
                                          platform::ProcessID processID,
                                          const std::filesystem::path& applicationPath) const {
  std::string script = shellQuoted(system_.executable.string());
  for (const std::string& argument :
       helperArguments(services, bundleIdentifier, processID, applicationPath)) {
    script += ' ';
    script += shellQuoted(argument);
  }
  return script;
}

std::unique_ptr<platform::StartedProcess> PermissionRepair::runReset(
    std::span<const Service> services, std::string_view bundleIdentifier,
    platform::ProcessID processID, const std::filesystem::path& applicationPath) const {
  if (!isValidBundleIdentifier(bundleIdentifier)) {
    log_.error("could not run the reset: invalid bundle identifier");
    return nullptr;
  }
  const std::vector<std::string> arguments =
      helperArguments(services, bundleIdentifier, processID, applicationPath);
  auto started = system_.processes.start(system_.executable, arguments);
  if (!started) {
    log_.error("could not run the reset: " + started.error());
    return nullptr;
  }
  return std::move(*started);
}

void PermissionRepair::repairIfNeeded() const {
  if (!AppBundle::isInApplicationsFolder(system_.bundlePath, system_.home)) return;
  const std::optional<std::string> current = signature();
  if (!current) return;
  if (system_.defaults.stringValue(kSignatureKey) == current) return;
  const std::vector<Service> stale = servicesToReset();
  // Recorded whatever happens next, so that this build never resets twice.
  system_.defaults.set(kSignatureKey, *current);
  if (stale.empty()) return;
  log_.log("signature changed; resetting " + joined(stale));
  runReset(stale, kBundleIdentifier, system_.processID, system_.bundlePath);
}

// ---------------------------------------------------------------------------
// The helper process.

int PermissionRepair::runHelper(std::span<const std::string> arguments, const HelperSteps& steps) {
  constexpr int kDone = 0;
  constexpr int kNotReopened = 1;
  constexpr int kBadArguments = 2;
  if (arguments.size() < 3) return kBadArguments;
  const std::string& bundleIdentifier = arguments[0];
  const std::optional<platform::ProcessID> application = parseProcessID(arguments[1]);
  const std::filesystem::path applicationPath = arguments[2];
  if (!isValidBundleIdentifier(bundleIdentifier) || !application ||
      !applicationPath.is_absolute()) {
    return kBadArguments;
  }
  std::vector<Service> services;
  for (const std::string& raw : arguments.subspan(3)) {
    const std::optional<Service> service = serviceFromRawValue(raw);
    if (!service) return kBadArguments;
    services.push_back(*service);
  }

  for (Service service : services) steps.reset.reset(rawValue(service), bundleIdentifier);
  steps.pause();
  // The application started us, so while it runs it is our parent; once it
  // has gone we belong to another process. Unlike a test of the number
  // itself, this cannot mistake a new process that reused the number for it.
  if (steps.parentProcessID() == *application) return kDone;
  steps.reopen(applicationPath / "Contents" / "MacOS" / "hovra");
  return kNotReopened;
}

int PermissionRepair::helperMain(int argc, char** argv) {
  const std::vector<std::string> arguments(argv + std::min(argc, 2), argv + argc);
  platform::linux_qt::LinuxPermissionReset reset;
  const HelperSteps steps{
      .reset = reset,
      .parentProcessID = [] { return static_cast<platform::ProcessID>(::getppid()); },
      .pause = [] { std::this_thread::sleep_for(std::chrono::seconds(1)); },
      .reopen =
          [](const std::filesystem::path& executable) {
            const std::string program = executable.string();
            char* const reopenArguments[] = {const_cast<char*>(program.c_str()), nullptr};
            ::execv(program.c_str(), reopenArguments);
          },
  };
  return runHelper(arguments, steps);
}
