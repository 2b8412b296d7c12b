/*
 * Checks how the application gets its permissions working again after its signature changed, from
 * the decision at launch to the helper process that does the reset. The launch tests run
 * PermissionRepair on a simulated Machine and read back what it stored, started and logged. Others
 * cover the folder test that the repair depends on, what counts as an earlier run, and the quoting
 * of the reset command. The last hands runHelper its arguments directly, with callbacks that note
 * each step in place of real ones.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/AppBundle.h"
#include "app/PermissionRepair.h"
#include "app/tests/PermissionRepairMachine.h"
#include "app/Preferences.h"
#include "ocr/tests/StoreTestFolder.h"
#include "platform/linux/tests/AlertTesting.h"
#include "platform/sim/RecordedLog.h"

using namespace permission_testing;
using Service = PermissionRepair::Service;

// The match must end at a folder boundary, so ApplicationsOld and danaApplications are outside,
// and the Applications folder itself is not inside itself. A trailing slash on the home or a home
// of "/" still works. An empty home counts as none; simply joining it would give "/Applications"
// and wrongly accept the last case.
TEST(AppBundle, IsInApplicationsFolderWhenUnderHomeApplications) {
  struct Case {
    const char* bundle;
    std::optional<std::string_view> home;
    bool inside;
  };
  const Case cases[] = {
      {"/home/dana/Applications/Hovra.app", "/home/dana", true},
      {"/home/dana/Applications/Tools/Hovra.app", "/home/dana", true},
      {"/home/dana/Applications/Hovra.app", "/home/dana/", true},
      {"/Applications/Hovra.app", "/", true},
      {"/home/dana/Downloads/Hovra.app", "/home/dana", false},
      {"/home/dana/ApplicationsOld/Hovra.app", "/home/dana", false},
      {"/home/dana/Applications/", "/home/dana", false},
      {"/home/danaApplications/Hovra.app", "/home/dana", false},
      {"/Applications/Hovra.app", "/home/dana", false},
      {"/home/dana/Applications/Hovra.app", std::nullopt, false},
      {"/Applications/Hovra.app", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.bundle) + " with HOME " + std::string(c.home.value_or("(unset)")));
    EXPECT_EQ(AppBundle::isInApplicationsFolder(c.bundle, c.home), c.inside);
  }
}

// The launch-time repair over each situation a launch can meet.
TEST(PermissionRepair, RepairsAtLaunchOnlyWhatASignatureChangeLeftStale) {
  // The first group of fields sets up the machine and the second says what must be seen
  // afterwards. An empty `recordedAfter` means that the stored signature stays as it was.
  struct Case {
    const char* name = "";
    // The machine.
    std::string bundle = kInstalled;
    std::optional<std::string> home = kHome;
    std::optional<std::string> signature = "new";
    std::optional<std::string> recorded;
    bool earlierRun = true;
    bool trusted = false;
    bool screenAllowed = false;
    std::optional<std::string> startFails;
    // What must happen.
    int signatureReads = 2;
    bool grantsRead = true;
    std::optional<std::string> recordedAfter = "new";
    std::vector<std::string> reset;  // empty: the helper is not started
    std::vector<std::string> log;
  };
  // Each case changes what it needs of a machine where a new build runs from
  // the applications folder, an earlier build ran, and no grant works.
  const auto with = [](const char* name, auto adjust) {
    // Starts from the defaults above each time, so a case lists only its differences.
    Case c;
    c.name = name;
    adjust(c);
    return c;
  };
  const Case cases[] = {
      with("run from outside the applications folder", [](Case& c) {
        c.bundle = "/home/dana/Downloads/Hovra.app";
        c.signatureReads = 0, c.grantsRead = false, c.recordedAfter = std::nullopt;
      }),
      with("no home folder", [](Case& c) {
        c.home = std::nullopt;
        c.signatureReads = 0, c.grantsRead = false, c.recordedAfter = std::nullopt;
      }),
      with("no signature", [](Case& c) {
        c.signature = std::nullopt;
        c.signatureReads = 1, c.grantsRead = false, c.recordedAfter = std::nullopt;
      }),
      with("the same signature as recorded", [](Case& c) {
        // With an unchanged signature the grants are not even looked at, although neither works
        // here.
        c.recorded = "new";
        c.signatureReads = 1, c.grantsRead = false;
      }),
      with("first install", [](Case& c) {
        // Without an earlier run there can be no stale grant, so the signature is recorded and
        // nothing is reset.
        c.earlierRun = false;
        c.grantsRead = false;
      }),
      with("an earlier build recorded nothing, Screen Recording stuck", [](Case& c) {
        // A missing record counts as a change once an earlier run is known. Accessibility works
        // here, so only the other service is reset.
        c.trusted = true;
        c.reset = {"ScreenCapture"};
        c.log = {"signature changed; resetting ScreenCapture"};
      }),
      with("signature changed, both grants honoured", [](Case& c) {
        // Grants that still work are left alone, but the new signature is recorded.
        c.recorded = "old", c.trusted = true, c.screenAllowed = true;
      }),
      with("signature changed, both grants stuck", [](Case& c) {
        c.recorded = "old";
        c.reset = {"Accessibility", "ScreenCapture"};
        c.log = {"signature changed; resetting Accessibility, ScreenCapture"};
      }),
      with("the helper cannot start", [](Case& c) {
        // The new signature is recorded even though the helper did not start. `reset` stays empty
        // because a failed start is not among the recorded starts; the log alone shows the
        // attempt.
        c.recorded = "old", c.startFails = "Permission denied";
        c.log = {"signature changed; resetting Accessibility, ScreenCapture",
                 "could not run the reset: Permission denied"};
      }),
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Contents initial;
    // Any stored preference marks an earlier run; this one stands for them all.
    if (c.earlierRun) initial.emplace("isEnabled", true);
    if (c.recorded) initial.emplace(PermissionRepair::kSignatureKey, *c.recorded);
    Machine machine(initial);
    machine.bundle = c.bundle;
    machine.home = c.home;
    machine.code.setRequirement(c.signature);
    machine.accessibility.setTrusted(c.trusted);
    machine.screen.setGranted(c.screenAllowed);
    machine.processes.failWith(c.startFails);
    // Made before the repair runs so that it catches the messages logged on the way.
    platform::sim::RecordedLog log;

    machine.repair().repairIfNeeded();

    EXPECT_EQ(machine.code.reads(), c.signatureReads);
    // Asking after either permission counts as reading the grants.
    const bool grantsRead = machine.accessibility.calls().isTrusted > 0 ||
                            !machine.screen.calls().empty();
    EXPECT_EQ(grantsRead, c.grantsRead);
    EXPECT_EQ(machine.defaults.stringValue(PermissionRepair::kSignatureKey),
              c.recordedAfter ? c.recordedAfter : c.recorded);
    // A write is expected only where the value changes: from "old" or nothing to "new", but not
    // from "new" to "new".
    const bool records = c.recordedAfter && c.recordedAfter != c.recorded;
    // The key is written out here, so renaming it fails the test; under another name, signatures
    // stored by earlier builds would no longer be found.
    EXPECT_EQ(machine.defaults.writes,
              records ? std::vector<std::string>{"permissionsSignature"} : std::vector<std::string>{});
    const auto starts = machine.processes.starts();
    if (c.reset.empty()) {
      EXPECT_TRUE(starts.empty());
    } else {
      // Both services go to a single helper, not one process each.
      ASSERT_EQ(starts.size(), 1u);
      EXPECT_EQ(starts[0].executable, c.bundle + "/Contents/MacOS/hovra");
      EXPECT_EQ(starts[0].arguments, machine.helperArguments(c.reset));
    }
    EXPECT_EQ(log.messages("permissions"), c.log);
  }
}

// The preferences write the target language into the domain as soon as they
// are made, before the launch handler asks; that value is not an earlier run.
TEST(PermissionRepair, AValueThePreferencesWroteAtTheirCreationIsNoEarlierRun) {
  alert_testing::ensureWidgets();  // any application will do for the preferences
  ocr::testing::StoreTestFolder folder;
  const auto file = folder.path() / "defaults.json";
  const std::vector<std::string> languages{"en-US"};
  // The order of the passes matters: the first begins without a file, and the second finds the one
  // the first left behind.
  for (bool earlierRun : {false, true}) {
    SCOPED_TRACE(earlierRun ? "second run" : "first run");
    // A new store is opened in each pass, as at a new launch. What counts is whether stored values
    // were there when it was opened, not whether it holds any now.
    platform::JsonFileDefaultsStore defaults(file);
    Preferences preferences(defaults, languages);
    // Makes sure the situation under test exists; without this write the first pass would prove
    // nothing.
    ASSERT_TRUE(defaults.contains("targetLanguage"));
    Machine machine;
    const PermissionRepair repair = machine.repair(defaults, machine.processes, machine.executable());
    EXPECT_EQ(repair.hasStoredPreferences(), earlierRun);
  }
}

// The report text is a command a shell gives back word for word, whatever
// the path holds.
TEST(PermissionRepair, TheResetScriptQuotesEveryArgument) {
  Machine machine;
  // Holds blanks, both kinds of quotes, a variable and backticks, each of which a shell would act
  // on if it were not quoted.
  machine.bundle = "/home/dana/Applications/it's \"odd\" $HOME `x`/Hovra.app";
  const PermissionRepair repair = machine.repair();
  const std::vector<Service> both{Service::accessibility, Service::screenRecording};

  Machine plain;
  EXPECT_EQ(plain.repair().resetScript(both, "com.tavrinlabs.hovra.selftest", 77, kInstalled),
            "'/home/dana/Applications/Hovra.app/Contents/MacOS/hovra' '--permission-reset-helper' "
            "'com.tavrinlabs.hovra.selftest' '77' '/home/dana/Applications/Hovra.app' "
            "'Accessibility' 'ScreenCapture'");

  const std::string script =
      repair.resetScript(both, "com.tavrinlabs.hovra.selftest", 77, machine.bundle);
  // The script becomes the arguments of printf, so the helper itself is not started. printf
  // repeats its format for every argument and puts each word on its own line; a badly quoted path
  // would be split, expanded or rejected.
  FILE* shell = ::popen(("printf '%s\\n' " + script).c_str(), "r");
  ASSERT_NE(shell, nullptr);
  std::string words;
  char buffer[256];
  while (std::fgets(buffer, sizeof buffer, shell)) words += buffer;
  // pclose waits for the shell and returns its status, so a syntax error from an unbalanced quote
  // shows here.
  EXPECT_EQ(::pclose(shell), 0);
  EXPECT_EQ(words, machine.bundle + "/Contents/MacOS/hovra\n--permission-reset-helper\n"
                   "com.tavrinlabs.hovra.selftest\n77\n" + machine.bundle +
                   "\nAccessibility\nScreenCapture\n");
}

// What the helper does with its arguments, step by step.
TEST(PermissionRepair, TheHelperChecksItsArgumentsThenResetsWaitsAndReopens) {
  const std::string id = "com.tavrinlabs.hovra";
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    platform::ProcessID parent = 12;
    int status;
    std::vector<std::string> steps;
  };
  // Rejected arguments must lead to no step at all, along with status 2.
  const std::vector<std::string> bad{};
  // All arguments are checked before the first reset: with "Accessibility" followed by "Camera",
  // not even the valid service is reset. A parent that still has the given process id means the
  // application is running, which ends with 0. Another parent, 1 instead of 12, means it has gone,
  // so the helper reopens it and returns 1.
  const Case cases[] = {
      {"nothing given", {}, 12, 2, bad},
      {"no path", {id, "12"}, 12, 2, bad},
      {"identifier with shell characters", {"com.x;reboot", "12", "/A/Hovra.app"}, 12, 2, bad},
      {"identifier with a blank", {"com x", "12", "/A/Hovra.app"}, 12, 2, bad},
      {"empty identifier", {"", "12", "/A/Hovra.app"}, 12, 2, bad},
      {"process id not a number", {id, "12x", "/A/Hovra.app"}, 12, 2, bad},
      {"process id zero", {id, "0", "/A/Hovra.app"}, 12, 2, bad},
      {"process id negative", {id, "-12", "/A/Hovra.app"}, 12, 2, bad},
      {"process id too large", {id, "99999999999", "/A/Hovra.app"}, 12, 2, bad},
      {"relative path", {id, "12", "Hovra.app"}, 12, 2, bad},
      {"unknown service", {id, "12", "/A/Hovra.app", "Accessibility", "Camera"}, 12, 2, bad},
      {"the application still runs",
       {id, "12", "/A/Hovra.app", "Accessibility", "ScreenCapture"}, 12, 0,
       {"reset Accessibility " + id, "reset ScreenCapture " + id, "pause", "parent"}},
      {"the application has gone",
       {id, "12", "/A/My Apps/Hovra.app", "ScreenCapture"}, 1, 1,
       {"reset ScreenCapture " + id, "pause", "parent", "reopen /A/My Apps/Hovra.app/Contents/MacOS/hovra"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> steps;
    platform::sim::SimPermissionReset store;
    const PermissionRepair::HelperSteps helper{
        .reset = store,
        .parentProcessID = [&] { steps.push_back("parent"); return c.parent; },
        .pause = [&] { steps.push_back("pause"); },
        .reopen = [&](const std::filesystem::path& p) { steps.push_back("reopen " + p.string()); },
    };
    // The arguments begin with the identifier; the option that selects the helper on the command
    // line is not among them.
    const int status = PermissionRepair::runHelper(c.arguments, helper);
    EXPECT_EQ(status, c.status);
    // The store notes the resets and the callbacks note the other steps, so the two lists are
    // joined here with the resets in front; order is compared within each list.
    std::vector<std::string> all;
    for (const auto& reset : store.resets()) {
      all.push_back("reset " + reset.service + " " + reset.bundleIdentifier);
    }
    all.insert(all.end(), steps.begin(), steps.end());
    EXPECT_EQ(all, c.steps);
  }
}

