/*
 * Reports which permissions are honoured and what a launch would reset, then runs the reset helper
 * and reports how it ended. permissionState() prints the facts about the build and waits for the
 * Accessibility answer when there is one to wait for; permissionStateRest() prints the rest, tries
 * the reset rule on fixed cases and starts the helper; awaitHelper() ends the run. The run and the
 * system description are captured by reference, so both must outlive these callbacks.
 */
#include <memory>
#include <thread>

#include "app/AppBundle.h"
#include "app/selftest/Commands.h"
#include "app/selftest/Limits.h"

namespace SelfTest {
namespace {

// What the rule takes the running build's signature to be.
constexpr std::string_view kRunningSignature = "release";

struct RuleCase {
  std::string_view label;
  std::optional<std::string> recorded;
  bool earlierBuildRan;
  std::set<Service> honoured;
};

// With "release" as the running signature, the cases come out in this order: nothing, nothing,
// both services, Screen Recording, Screen Recording, nothing.
const std::vector<RuleCase>& ruleCases() {
  static const std::vector<RuleCase> cases{
      {"rule, first install: ", std::nullopt, false, {}},
      {"rule, same signature, nothing granted: ", "release", true, {}},
      {"rule, test build before, both switches stuck: ", "test", true, {}},
      {"rule, test build before, Screen Recording stuck: ", "test", true, {Service::accessibility}},
      {"rule, older build that recorded nothing, Screen Recording stuck: ", std::nullopt, true,
       {Service::accessibility}},
      {"rule, signature changed but both work: ", "test", true,
       {Service::accessibility, Service::screenRecording}},
  };
  return cases;
}

std::string recordedText(const std::optional<std::string>& recorded,
                         const std::optional<std::string>& current) {
  // Must come first: two absent signatures compare equal and would otherwise read "the same".
  if (!recorded) return "nothing";
  if (recorded == current) return "the same";
  return *recorded;
}

// Waits for the helper on a thread of its own, at most kChildProcessLimit;
// prints its outcome and finishes the run.
void awaitHelper(Run& run, std::shared_ptr<platform::StartedProcess> helper,
                 const PermissionStateSystem& system) {
  // The number and the stop function are copied here for the limit's callback, which can run while
  // the other thread is still waiting on the helper.
  const platform::ProcessID id = helper->processID();
  auto stopGroup = system.stopGroup;
  awaitWithin<int>(
      run.scheduler, kChildProcessLimit,
      [mainThread = &run.mainThread, helper, wait = system.waitForExit](std::function<void(int)> answer) {
        // The wait blocks, so it has a thread of its own; the main thread
        // stays free for the limit's timer.
        std::thread([mainThread, helper, wait, answer = std::move(answer)] {
          const int status = wait(*helper);
          // awaitWithin needs its answer on the main thread, hence the post. A status that arrives
          // after the limit is dropped there.
          mainThread->post([answer, status] { answer(status); });
        }).detach();
      },
      [&run, id, stopGroup](std::optional<int> status) {
        if (!status) {
          // The stop function may be empty; then the passed limit is only reported.
          if (stopGroup) stopGroup(id);
          run.report.text("reset helper FAILED (no exit within " + secondsText(kChildProcessLimit) + ")");
        } else {
          // Any exit status other than 0 reads "no"; the run ends normally all the same.
          run.report.line("reset helper finished: ", yesNo(*status == 0));
        }
        run.finish();
      });
}

}  // namespace

std::string serviceList(std::span<const Service> services) {
  if (services.empty()) return "nothing";
  std::string text;
  for (Service service : services) {
    if (!text.empty()) text += ", ";
    text += PermissionRepair::rawValue(service);
  }
  return text;
}

std::vector<Service> resetRule(const std::optional<std::string>& recorded, bool earlierBuildRan,
                               const std::set<Service>& honoured) {
  // An absent record never equals the running signature, so an older build that recorded nothing
  // still goes on to the check below, provided it ran here.
  if (recorded == kRunningSignature || !earlierBuildRan) return {};
  std::vector<Service> stale;
  for (Service service : PermissionRepair::allServices()) {
    // Only services that do not work are reset: with Accessibility honoured and Screen Recording
    // not, the list holds Screen Recording alone.
    if (!honoured.contains(service)) stale.push_back(service);
  }
  return stale;
}

namespace {

// From the accessibility line on, once the trust has answered (or not in time).
void permissionStateRest(Run& run, const PermissionStateSystem& system, bool accessibilityKnown) {
  Report& report = run.report;
  const std::string accessibility(PermissionRepair::rawValue(Service::accessibility));
  // Without an answer in time the trust is not asked for, as a "no" could then not be told from
  // "not known yet". The remaining lines are printed either way.
  if (accessibilityKnown) {
    report.line(accessibility + " honoured: ", yesNo(system.accessibility.isTrusted()));
  } else {
    report.text(accessibility + " honoured: FAILED (" + noAnswerWithin(kAccessibilityLimit) + ")");
  }
  report.line(std::string(PermissionRepair::rawValue(Service::screenRecording)) + " honoured: ",
              yesNo(system.screenCapture.isGranted()));
  report.line("a launch would reset: ", serviceList(system.repair.servicesToReset()));
  for (const RuleCase& rule : ruleCases()) {
    report.line(rule.label, serviceList(resetRule(rule.recorded, rule.earlierBuildRan, rule.honoured)));
  }

  const std::span<const Service> both = PermissionRepair::allServices();
  report.line("reset line: ", system.repair.resetScript(both, kSelfTestBundleIdentifier,
                                                        system.processID, system.bundlePath));
  // Gets the same arguments as the script printed above, so that line shows what the helper is
  // asked to do.
  std::unique_ptr<platform::StartedProcess> helper =
      system.repair.runReset(both, kSelfTestBundleIdentifier, system.processID, system.bundlePath);
  // A null helper must end the run here, since awaitHelper() uses it at once.
  if (!helper) {
    report.text("reset helper FAILED to start");
    run.finish();
    return;
  }
  // The unique pointer becomes a shared one: std::function needs copyable callables, and the
  // waiting thread needs a share of its own.
  awaitHelper(run, std::move(helper), system);
}

}  // namespace

void permissionState(Run& run, const PermissionStateSystem& system) {
  Report& report = run.report;
  const std::optional<std::string> signature = system.repair.signature();
  report.line("signature: ", signature.value_or("none"));
  report.line("recorded by the last build here: ",
              recordedText(system.defaults.stringValue(PermissionRepair::kSignatureKey), signature));
  report.line("earlier build ran here: ", yesNo(system.repair.hasStoredPreferences()));
  report.line("in Applications: ",
              yesNo(AppBundle::isInApplicationsFolder(system.bundlePath, system.home)));
  // With no function to wait on, the trust counts as known already and the rest runs immediately.
  if (!system.whenAccessibilityKnown) {
    permissionStateRest(run, system, true);
    return;
  }
  awaitWithin<bool>(
      run.scheduler, kAccessibilityLimit,
      [&system](std::function<void(bool)> answer) {
        system.whenAccessibilityKnown([answer = std::move(answer)] { answer(true); });
      },
      [&run, &system](std::optional<bool> known) { permissionStateRest(run, system, known.has_value()); });
}

}  // namespace SelfTest
