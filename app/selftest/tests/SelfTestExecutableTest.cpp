// The self-test commands as a person runs them: the built executable, in a
// private home, with no display (so it must draw offscreen on its own).

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/selftest/Commands.h"
#include "app/selftest/tests/SelfTestHarness.h"
#include "app/update/core/ReleaseSignature.h"
#include "app/update/core/UpdateError.h"
#include "app/update/core/tests/SampleBundle.h"
#include "app/update/core/tests/TestArchives.h"
#include "platform/Base64.h"
#include "platform/FileDigest.h"
#include "platform/MakerSettings.h"
#include "platform/testing/LoopbackHttpServer.h"
#include "platform/testing/TestFolder.h"

namespace {

using selftest_testing::Launch;
using selftest_testing::Outcome;
using selftest_testing::PrivateHome;
using selftest_testing::TestDesktop;
using Lines = std::vector<std::string>;

// The executable lies at Contents/MacOS/hovra inside the bundle, so three steps up remove the file
// name, MacOS and Contents and leave the bundle folder.
const std::filesystem::path kBundle = selftest_testing::kExecutable.parent_path().parent_path().parent_path();
// The start of the line that --check-update prints first. The tests append the path of the bundle
// they started, which differs for copies.
const std::string kRunning = std::string("running: ") + HOVRA_VERSION + " (" +
                             std::to_string(HOVRA_BUILD_NUMBER) + ") at ";

using selftest_testing::expectEndedCleanly;
using selftest_testing::runWithoutDisplay;

// Support starts at 27.2. The parts are compared as numbers: 27.10 is above 27.2 although it would
// sort below it as text, and 26.9.9 fails on its first part whatever follows.
const Lines kSampleLines{
    "macOS 27.0: NOT supported",  "macOS 27.0.1: NOT supported", "macOS 27.1.3: NOT supported",
    "macOS 27.2: supported",      "macOS 27.2.1: supported",     "macOS 27.10: supported",
    "macOS 28.0: supported",      "macOS 26.9.9: NOT supported",
};

// The pretended version changes only the first line. A patch number of zero is left out when
// printed, so 27.2.0 shows as 27.2, and text that is no version is ignored without an error.
TEST(SelfTestExecutable, SystemCheckJudgesThePretendedVersionAndTheSamples) {
  struct Case {
    std::string pretend;
    std::string firstLine;
  };
  // The build's own system version stands in for the machine's (27.2.0
  // unless the build says otherwise): "abc" leaves it in force.
  const Case cases[] = {
      {"27.1", "this Mac: macOS 27.1, supported: false"},
      {"27.2.0", "this Mac: macOS 27.2, supported: true"},
      {"abc", "this Mac: macOS 27.2, supported: true"},
  };
  PrivateHome home;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pretend);
    const Outcome outcome = runWithoutDisplay({"--system-check", "--pretend-macos", c.pretend}, home);
    expectEndedCleanly(outcome);
    Lines expected{c.firstLine};
    // The sample judgements follow unchanged in each case, since they do not depend on the version
    // the command was told to pretend.
    expected.insert(expected.end(), kSampleLines.begin(), kSampleLines.end());
    EXPECT_EQ(outcome.lines, expected);
  }
}

TEST(SelfTestExecutable, TableOrderNotCommandLineOrderPicksTheCommand) {
  PrivateHome home;
  // --system-check comes before --permission-state in the table.
  const Outcome outcome = runWithoutDisplay({"--permission-state", "--system-check"}, home);
  expectEndedCleanly(outcome);
  ASSERT_FALSE(outcome.lines.empty());
  // rfind with position 0 can match only at the very start, so this is a prefix test. The version
  // stays open because none was pretended here.
  EXPECT_EQ(outcome.lines.front().rfind("this Mac: macOS ", 0), 0u) << outcome.lines.front();
}

// The answers of the reset rule to six made-up situations, the same on each machine. A reset names
// only the permissions that are stuck: after a test build with only Screen Recording stuck,
// Accessibility is left alone, and a changed signature by itself resets nothing.
Lines ruleLines() {
  return {
      "rule, first install: nothing",
      "rule, same signature, nothing granted: nothing",
      "rule, test build before, both switches stuck: Accessibility, ScreenCapture",
      "rule, test build before, Screen Recording stuck: ScreenCapture",
      "rule, older build that recorded nothing, Screen Recording stuck: ScreenCapture",
      "rule, signature changed but both work: nothing",
  };
}

// The lines of --permission-state that do not depend on the machine.
void expectPermissionState(const Outcome& outcome, const std::string& recorded, bool earlierRun,
                           bool inApplications, const std::filesystem::path& bundle) {
  expectEndedCleanly(outcome);
  // The fixed indices below need all 15 lines. A failed assertion leaves this helper only; the
  // calling test goes on.
  ASSERT_EQ(outcome.lines.size(), 15u) << ::testing::PrintToString(outcome.lines);
  const Lines& lines = outcome.lines;
  EXPECT_EQ(lines[0], "signature: none");
  EXPECT_EQ(lines[1], "recorded by the last build here: " + recorded);
  EXPECT_EQ(lines[2], std::string("earlier build ran here: ") + (earlierRun ? "true" : "false"));
  EXPECT_EQ(lines[3], std::string("in Applications: ") + (inApplications ? "true" : "false"));
  EXPECT_EQ(lines[4], "Accessibility honoured: false");  // no desktop here at all
  EXPECT_EQ(lines[5], "ScreenCapture honoured: true");
  EXPECT_EQ(lines[6], "a launch would reset: nothing");
  EXPECT_EQ(Lines(lines.begin() + 7, lines.begin() + 13), ruleLines());
  const std::string resetLine = lines[13];
  // The reset line must begin with the quoted path of the executable that was started, followed by
  // a space. A copy therefore has to name itself and not the build it was copied from.
  EXPECT_EQ(resetLine.rfind("reset line: '" + (bundle / "Contents/MacOS/hovra").string() + "' ", 0), 0u)
      << resetLine;
  // The quotes are part of what is searched for, so the identifier must stand as one whole
  // argument and not as a piece of a longer one.
  EXPECT_NE(resetLine.find("'com.tavrinlabs.hovra.selftest'"), std::string::npos) << resetLine;
  EXPECT_NE(resetLine.find("'Accessibility' 'ScreenCapture'"), std::string::npos) << resetLine;
  EXPECT_EQ(lines[14], "reset helper finished: true");
}

TEST(SelfTestExecutable, PermissionStateWithNothingRecorded) {
  PrivateHome home;
  const Outcome outcome = runWithoutDisplay({"--permission-state"}, home);
  // With an empty home there is no recorded signature, which also means no earlier run, and the
  // build's own folder is not an Applications folder.
  expectPermissionState(outcome, "nothing", false, false, kBundle);
  // Nothing is recorded by looking.
  EXPECT_FALSE(std::filesystem::exists(home.defaultsFile()) &&
               platform::testing::TestFolder::read(home.defaultsFile()).find("permissionsSignature") !=
                   std::string::npos);
}

TEST(SelfTestExecutable, PermissionStateShowsARecordedSignatureAndAnEarlierRun) {
  PrivateHome home;
  // The seeded text holds a tab and the escape character that begins a terminal colour code. In
  // the expected output the tab stays, the escape becomes U+FFFD, and "[31m" is left as ordinary
  // text. A recorded signature also counts as an earlier run.
  home.seedDefaults({{"permissionsSignature", std::string("identifier \"com.example\"\tfrom\x1b[31m")}});
  const Outcome outcome = runWithoutDisplay({"--permission-state"}, home);
  // The recorded text is outside text: its control characters never reach the terminal.
  expectPermissionState(outcome, "identifier \"com.example\"\tfrom\uFFFD[31m", true, false, kBundle);
}

// A copy of the application folder at `bundle` (which must not exist yet).
void copyBundleTo(const std::filesystem::path& bundle) {
  // Only Contents/MacOS is created here. Resources and Frameworks must not exist yet, because the
  // loop below makes links with those names and would fail on folders already there.
  std::filesystem::create_directories(bundle / "Contents" / "MacOS");
  // The executable finds its bundle from its own real path: it must be a
  // copy, not a link. The rest may be links.
  std::filesystem::copy_file(selftest_testing::kExecutable, bundle / "Contents" / "MacOS" / "hovra");
  std::filesystem::copy_file(kBundle / "Contents" / "Info.plist", bundle / "Contents" / "Info.plist");
  // The links lead back into the build's bundle, so the copy works only as long as the build stays
  // in place.
  for (const char* folder : {"Resources", "Frameworks"}) {
    std::filesystem::create_directory_symlink(kBundle / "Contents" / folder, bundle / "Contents" / folder);
  }
}

// A copy of the application folder inside ~/Applications of the private home.
std::filesystem::path installCopy(const PrivateHome& home) {
  // The Applications folder of the private home counts as an install location, which is what turns
  // the "in Applications" line to true.
  const std::filesystem::path bundle = home.home() / "Applications" / "Hovra.app";
  copyBundleTo(bundle);
  return bundle;
}

TEST(SelfTestExecutable, PermissionStateFromACopyInTheApplicationsFolder) {
  PrivateHome home;
  const std::filesystem::path bundle = installCopy(home);
  // The copy's executable is started instead of the built one, so the reported location and the
  // reset line must both refer to the copy.
  const Outcome outcome = runWithoutDisplay({"--permission-state"}, home, bundle / "Contents" / "MacOS" / "hovra");
  expectPermissionState(outcome, "nothing", false, true, bundle);
}

// An X server alone is not enough for Accessibility to be honoured; it also takes accessibility on
// that desktop. The version check must give the same lines as with no display at all.
TEST(SelfTestExecutable, OnAPrivateDesktopTheCommandsReportAlike) {
  struct Case {
    std::string name;
    TestDesktop::Kind kind;
    std::string accessibilityLine;
  };
  const Case cases[] = {
      {"an X server", TestDesktop::Kind::xServer, "Accessibility honoured: false"},
      {"an X server with accessibility on", TestDesktop::Kind::xServerAccessibility,
       "Accessibility honoured: true"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TestDesktop desktop(c.kind);
    // A skip leaves the whole test, so a desktop that cannot be started also ends the cases after
    // it.
    if (!desktop.error().empty()) GTEST_SKIP() << desktop.error();
    PrivateHome home;
    Launch systemCheck;
    systemCheck.arguments = {"--system-check", "--pretend-macos", "27.1"};
    const Outcome checked = selftest_testing::run(systemCheck, home, desktop);
    expectEndedCleanly(checked);
    Lines expected{"this Mac: macOS 27.1, supported: false"};
    expected.insert(expected.end(), kSampleLines.begin(), kSampleLines.end());
    EXPECT_EQ(checked.lines, expected);

    Launch permissions;
    permissions.arguments = {"--permission-state"};
    const Outcome state = selftest_testing::run(permissions, home, desktop);
    expectEndedCleanly(state);
    // The count guards the two indices below. Only those lines are looked at here; the tests
    // without a display compare the rest.
    ASSERT_EQ(state.lines.size(), 15u) << ::testing::PrintToString(state.lines);
    EXPECT_EQ(state.lines[4], c.accessibilityLine);
    EXPECT_EQ(state.lines[14], "reset helper finished: true");
  }
}

// A feed file with the release named; its download a file beside it.
std::filesystem::path writeFeed(const platform::testing::TestFolder& folder, const std::string& version,
                                int build) {
  // The content is no archive and the digest in the feed is all zeros, yet the check still reports
  // a release. Checking alone goes by the feed's version and build and does not judge the
  // download.
  const std::filesystem::path archive = folder.write("Hovra-" + version + ".tar.gz", "not really an archive");
  // The version goes into the JSON as it is, so it must hold no quotes or backslashes. The file
  // name is fixed, so a second call in the same folder replaces the earlier feed.
  return folder.write("feed.json", R"({"version": ")" + version + R"(", "build": )" + std::to_string(build) +
                                       R"(, "url": "file://)" + archive.string() + R"(", "sha256": ")" +
                                       std::string(64, '0') + R"("})");
}

TEST(SelfTestExecutable, CheckUpdateAgainstFileFeeds) {
  platform::testing::TestFolder folder;
  PrivateHome home;
  struct Case {
    std::string name;
    std::string version;
    int build;
    std::vector<std::string> extra;
    std::string checkLine;
  };
  // Build 0 is older than the running one, and an equal build is not newer, so both are up to
  // date. Build 99 has to lie above the running build number for the last case to hold.
  const Case cases[] = {
      {"nothing newer", "0.0.9", 0, {}, "check: up to date"},
      {"nothing newer, --install asks nothing more", "0.0.9", 0, {"--install"}, "check: up to date"},
      {"the same build", HOVRA_VERSION, HOVRA_BUILD_NUMBER, {}, "check: up to date"},
      {"a newer release", "9.9", 99, {}, "check: available: 9.9 (99)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::filesystem::path feed = writeFeed(folder, c.version, c.build);
    std::vector<std::string> arguments{"--check-update", "--feed", feed.string()};
    // With nothing newer, --install must add no line of its own, so the output is the same three
    // lines as without it.
    arguments.insert(arguments.end(), c.extra.begin(), c.extra.end());
    const Outcome outcome = runWithoutDisplay(arguments, home);
    expectEndedCleanly(outcome);
    EXPECT_EQ(outcome.lines, (Lines{kRunning + kBundle.string(), "feed: file://" + feed.string(), c.checkLine}));
  }
}

TEST(SelfTestExecutable, CheckUpdateWithAFeedThatIsNoRegularFileFailsAtOnce) {
  platform::testing::TestFolder folder;
  PrivateHome home;
  const std::filesystem::path fifo = folder.path() / "feed.json";
  // Opening a FIFO for reading blocks until someone opens it for writing, which nobody does here.
  // The link to /dev/zero is the opposite case, a source that opens at once and has no end.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::filesystem::path zeros = folder.path() / "zeros.json";
  std::filesystem::create_symlink("/dev/zero", zeros);
  for (const std::filesystem::path& feed : {fifo, zeros}) {
    SCOPED_TRACE(feed);
    const TestDesktop noDisplay(TestDesktop::Kind::none);
    Launch launch;
    launch.arguments = {"--check-update", "--feed", feed.string()};
    // A command that did try to read either feed would hang, so the limit ends it after 30 seconds
    // and the test fails instead of standing still.
    launch.limit = std::chrono::seconds(30);
    const Outcome outcome = selftest_testing::run(launch, home, noDisplay);
    expectEndedCleanly(outcome);
    ASSERT_EQ(outcome.lines.size(), 3u) << ::testing::PrintToString(outcome.lines);
    EXPECT_EQ(outcome.lines[1], "feed: file://" + feed.string());
    EXPECT_EQ(outcome.lines[2].rfind("check: FAILED: ", 0), 0u) << outcome.lines[2];
  }
}

TEST(SelfTestExecutable, CheckUpdateInstallOfAnArchiveSignedByAnUntrustedKeyChangesNothing) {
  namespace ut = update_testing;
  // The running build is a copy in a temporary folder: an install that went
  // wrong could only ever touch the copy, never the build itself.
  update_testing::BundleFolder place;
  const std::filesystem::path bundle = place.path() / "Hovra.app";
  copyBundleTo(bundle);
  // Taken before the run and compared at the end, so a change to the copy shows even if the
  // printed lines look right.
  const auto before = ut::treeSnapshot(bundle);

  // A newer release, whole and with the digest the feed names, signed by a
  // key of this test's own, which this build does not list.
  platform::testing::TestFolder served;
  // One above the running build is enough to be offered as newer, whatever number this build has.
  const std::int64_t newer = HOVRA_BUILD_NUMBER + 1;
  const std::filesystem::path archive = served.path() / "Hovra-9.9.tar.gz";
  // The archive holds a complete bundle with the expected identifier and the announced build
  // number. The key is then the one thing wrong with the release, so the refusal can come only
  // from that.
  ut::writeArchive(archive, ut::ArchiveFormat::tarGzip,
                   ut::bundleEntries(newer, "Hovra.app", std::string(selftest_testing::kBundleIdentifier)));
  // The digest serves twice: as lower-case hex in the feed's "sha256", and as the raw bytes that
  // are signed, with the signature written in Base64.
  const auto digest = platform::sha256OfFile(archive).value();
  const SigningKey key = SigningKey::generate().value();
  const std::filesystem::path feed = served.write(
      "feed.json", R"({"version": "9.9", "build": )" + std::to_string(newer) + R"(, "url": ")" +
                       SelfTest::fileURL(archive) + R"(", "sha256": ")" + platform::lowerHex(digest) +
                       R"(", "signature": ")" + platform::base64Encode(key.sign(digest).value()) + R"("})");

  PrivateHome home;
  const Outcome outcome =
      runWithoutDisplay({"--check-update", "--feed", feed.string(), "--install"}, home, bundle / "Contents/MacOS/hovra");
  expectEndedCleanly(outcome);
  // The expected text comes from the program's own message for this error, so rewording the
  // message does not break the test, while a refusal for another reason does.
  const std::string notGenuine = failureMessage(UpdateFailure(UpdateError::notGenuine));
  // "can replace itself: true" rules out a folder that cannot be written as the cause of the
  // failure. The last line gives the version found on disk after the attempt, still the running
  // one.
  EXPECT_EQ(outcome.lines, (Lines{kRunning + bundle.string(), "feed: " + SelfTest::fileURL(feed),
                                  "check: available: 9.9 (" + std::to_string(newer) + ")",
                                  "can replace itself: true", "install: FAILED: " + notGenuine,
                                  std::string("on disk now: ") + HOVRA_VERSION + " (" +
                                      std::to_string(HOVRA_BUILD_NUMBER) + ")"}));
  EXPECT_EQ(ut::treeSnapshot(bundle), before);
}

TEST(SelfTestExecutable, CheckUpdateTakesARelativeFeedPathFromItsWorkingFolder) {
  platform::testing::TestFolder folder;
  PrivateHome home;
  const std::filesystem::path feed = writeFeed(folder, "9.9", 99);
  const std::filesystem::path renamed = folder.path() / "my feed #1.json";
  // The space and the # have to be escaped in the feed's URL, as %20 and %23. Left as it is, the #
  // would begin a fragment and cut the file name short.
  std::filesystem::rename(feed, renamed);
  const TestDesktop noDisplay(TestDesktop::Kind::none);
  Launch launch;
  launch.arguments = {"--check-update", "--feed", "my feed #1.json"};
  // The relative path is resolved against the working folder of the started process, so that
  // folder is set to where the feed lies.
  launch.workingFolder = folder.path();
  const Outcome outcome = selftest_testing::run(launch, home, noDisplay);
  expectEndedCleanly(outcome);
  EXPECT_EQ(outcome.lines, (Lines{kRunning + kBundle.string(),
                                  "feed: file://" + folder.path().string() + "/my%20feed%20%231.json",
                                  "check: available: 9.9 (99)"}));
}

TEST(SelfTestExecutable, CheckUpdateRefusesAPlainHttpFeed) {
  platform::testing::LoopbackHttpServer server;
  // The server offers a well-formed feed with a newer release, so if the command fetched it, it
  // would report an update. A failure here is down to the address alone.
  server.script("/update.json", {platform::testing::LoopbackHttpServer::Step::serve(
                                    R"({"version": "9.9", "build": 99, "url": "https://example.com/a.tar.gz", )"
                                    R"("sha256": ")" + std::string(64, '0') + R"("})")});
  PrivateHome home;
  const std::string address = server.baseURL() + "update.json";
  const Outcome outcome = runWithoutDisplay({"--check-update", "--feed", address}, home);
  expectEndedCleanly(outcome);
  ASSERT_EQ(outcome.lines.size(), 3u) << ::testing::PrintToString(outcome.lines);
  EXPECT_EQ(outcome.lines[1], "feed: " + address);
  EXPECT_EQ(outcome.lines[2].rfind("check: FAILED: ", 0), 0u) << outcome.lines[2];
  // No request may have arrived: the address is refused before a connection is used, not after the
  // answer was read.
  EXPECT_EQ(server.requests().size(), 0u);
}

TEST(SelfTestExecutable, CheckUpdateWithoutAFeedInThisBuild) {
  // With a host built in, --feed without a value would stand for a real feed and the command would
  // go out to the network, so the test applies only to builds without one.
  if (!platform::maker::webHost().empty()) GTEST_SKIP() << "this build names an update host";
  PrivateHome home;
  // This build names no update host: the built-in feed is none, and nothing
  // is fetched from anywhere.
  const Outcome outcome = runWithoutDisplay({"--check-update", "--feed"}, home);
  expectEndedCleanly(outcome);
  ASSERT_EQ(outcome.lines.size(), 3u) << ::testing::PrintToString(outcome.lines);
  // --feed without a value means the built-in feed. Where there is none, the command says so and
  // reports a failed check, and still ends cleanly.
  EXPECT_EQ(outcome.lines[1], "feed: none");
  EXPECT_EQ(outcome.lines[2].rfind("check: FAILED: ", 0), 0u) << outcome.lines[2];
}

}  // namespace
