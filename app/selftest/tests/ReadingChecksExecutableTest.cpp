// The translation and own-window self-tests as a person runs them: the built
// executable in a private home whose defaults point at a translation server
// of the test's own, with no display or on a private X server with the
// accessibility bus.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/selftest/ReadingChecks.h"
#include "app/selftest/tests/SelfTestHarness.h"
#include "platform/DefaultsStore.h"
#include "platform/testing/LoopbackHttpServer.h"

namespace {

using platform::testing::LoopbackHttpServer;
using selftest_testing::Launch;
using selftest_testing::Outcome;
using selftest_testing::PrivateHome;
using selftest_testing::TestDesktop;
using Step = LoopbackHttpServer::Step;
using Lines = std::vector<std::string>;
using selftest_testing::joined;

// The samples are taken from the self-test's own constants, so the server below can look them up
// by exact text. The translations are written out here and expected back word for word in the
// printed lines.
const std::string kS1(SelfTest::kGeneralSample);
const std::string kS2(SelfTest::kLanguageSample);
const std::string kS1English = "Your appointment with the family doctor is set for Tuesday at 09:30 at the Ramat Aviv branch.";
const std::string kS2English = "Please pay the arnona by Tuesday, otherwise you will be charged interest.";
const std::string kS2Russian = "Пожалуйста, оплатите арнону до вторника, иначе будут начислены проценты.";

// Hebrew goes to English and Russian; French is not offered.
const std::string kLanguagesOffered = R"([
  {"code": "he", "name": "Hebrew", "targets": ["en", "ru"]},
  {"code": "en", "name": "English", "targets": ["he", "ru", "fr"]}
])";
// Hebrew leads to Russian only, so a run translating into English reaches a working server that
// lacks the pair and must report "unsupported", not "needsDownload".
const std::string kLanguagesWithoutEnglish = R"([{"code": "he", "name": "Hebrew", "targets": ["ru"]}])";

// A translation server with fixed answers for the two samples.
class TranslationServer {
 public:
  // The language list is fixed when the server is made, while each translation is worked out from
  // its request. A test that needs another list passes its own JSON.
  explicit TranslationServer(std::string languages = kLanguagesOffered) {
    server_.script("/languages", {Step::serve(std::move(languages))});
    server_.answerBy("/translate", [](const LoopbackHttpServer::Request& request) {
      // Keyed by target language and exact text. The general sample has an English answer only, so
      // asking for it in Russian gets status 400, as does a text that differs by one character.
      static const std::map<std::pair<std::string, std::string>, std::string> answers = {
          {{"en", kS1}, kS1English}, {{"en", kS2}, kS2English}, {{"ru", kS2}, kS2Russian}};
      // Parsing with exceptions off turns malformed JSON into a discarded value, which is answered
      // with 400. `contains` is false for anything but an object, so `value` below, which throws
      // on other kinds, is reached with an object only.
      const auto body = nlohmann::json::parse(request.body, nullptr, false);
      if (body.is_discarded() || !body.contains("q") || !body["q"].is_string()) return Step::respond(400, "{}");
      const auto found = answers.find({body.value("target", ""), body["q"].get<std::string>()});
      if (found == answers.end()) return Step::respond(400, R"({"error":"no such text"})");
      return Step::serve(nlohmann::json{{"translatedText", found->second}}.dump());
    });
  }

  // Every translation fails with the server's own error.
  void failTranslations() {
    // Takes the place of the lookup set up in the constructor. The language list is still served,
    // so the pair counts as ready and only the translation itself fails.
    server_.answerBy("/translate", [](const LoopbackHttpServer::Request&) {
      return Step::respond(500, R"({"error":"the model is still loading"})");
    });
  }

  std::string address() const { return server_.baseURL(); }

 private:
  LoopbackHttpServer server_;
};

// Has to come before the launch: the executable learns the server's address and the target
// language from these defaults.
void seed(const PrivateHome& home, const std::string& address, const std::string& language) {
  home.seedDefaults({{"translationServerURL", address}, {"targetLanguage", language}});
}

// The target language stored in the home's defaults file, as it is on disk.
std::optional<std::string> storedLanguage(const PrivateHome& home) {
  // A new store is opened on the file for each call, so the value comes from what the finished
  // process left on disk and not from anything held in this process.
  platform::JsonFileDefaultsStore store(home.defaultsFile());
  return store.stringValue("targetLanguage");
}

// Starts the executable once and waits for its outcome. The 240 s limit belongs to one launch, so
// a caller that launches again, such as runTrusted, gets a fresh limit each time.
Outcome run(const TestDesktop& desktop, const PrivateHome& home, std::vector<std::string> arguments,
            selftest_testing::Environment environment = {}) {
  Launch launch;
  launch.arguments = std::move(arguments);
  launch.environment = std::move(environment);
  launch.limit = std::chrono::seconds(240);
  return selftest_testing::run(launch, home, desktop);
}

const std::string kUntrustedLine =
    "accessibility read: SKIPPED (this process is not trusted for Accessibility: no accessibility bus)";

TEST(GeneralCheckExecutable, WithoutABusItChecksTheTranslationOnly) {
  struct Case {
    const char* name;
    // An empty result tells the loop below to use the address of the server without English.
    std::function<std::string(TranslationServer&)> address;  // the server's address, set up
    bool autostart;
    // The number of lines also decides the expected translator status: three lines, with a direct
    // translation or its failure among them, mean "ready". A new case has to fit that rule.
    // "{server}" stands for the address, which is known only at run time.
    Lines lines;  // after the fonts line
  };
  const auto offered = [](TranslationServer& s) { return s.address(); };
  const Case cases[] = {
      {"pair offered", offered, false,
       {"opens at login: false", "direct translation: " + kS1English, kUntrustedLine}},
      {"no server", [](TranslationServer&) { return LoopbackHttpServer::closedAddress(); }, false,
       {"opens at login: false", kUntrustedLine}},
      {"pair missing", [](TranslationServer&) { return std::string(); }, false,
       {"opens at login: false", kUntrustedLine}},
      {"an error answer",
       [](TranslationServer& s) {
         // Only translations fail here, so the status line still says "ready" and the server's own
         // message shows up in the direct translation line.
         s.failTranslations();
         return s.address();
       },
       false,
       {"opens at login: false",
        "direct translation FAILED: The translation server at {server} answered with status 500: the model is "
        "still loading",
        kUntrustedLine}},
      {"started at login", offered, true,
       {"opens at login: true", "direct translation: " + kS1English, kUntrustedLine}},
  };
  const TestDesktop none(TestDesktop::Kind::none);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PrivateHome home;
    // Both servers are started for every case and live until the launch is over; the seeded
    // address decides which of them, if either, the executable talks to.
    TranslationServer server;
    TranslationServer withoutEnglish(kLanguagesWithoutEnglish);
    std::string address = c.address(server);
    const bool missing = address.empty();
    if (missing) address = withoutEnglish.address();
    seed(home, address, "en");
    // The entry has to exist before the launch, since its presence is what turns "opens at login"
    // to true. The stream is a temporary, so the file is written and closed by the end of its
    // statement.
    if (c.autostart) {
      std::filesystem::create_directories(home.config() / "autostart");
      std::ofstream(home.config() / "autostart" / (std::string(selftest_testing::kBundleIdentifier) + ".desktop"))
          << "[Desktop Entry]\nType=Application\nName=Hovra\nExec=" << selftest_testing::kExecutable.string()
          << "\n";
    }
    const Outcome outcome = run(none, home, {"--selftest"});
    selftest_testing::expectEndedCleanly(outcome);
    const Lines& lines = outcome.lines;
    // Guards the indexing below and the range that starts at the fifth line; with fewer than four
    // lines that range would be invalid.
    ASSERT_GE(lines.size(), 4u) << joined(lines);
    EXPECT_EQ(lines[0], "accessibility trusted: false");
    EXPECT_EQ(lines[1], "translating into: English");
    // Three expected lines mean the pair was ready. With two lines there was no translation:
    // "unsupported" when the server answered without the pair, "needsDownload" when nothing
    // listened at the address.
    const std::string status = c.lines.size() == 3 ? "ready"
                               : missing         ? "unsupported"
                                                 : "needsDownload";
    EXPECT_EQ(lines[2], "translator status: " + status);
    EXPECT_TRUE(lines[3].starts_with("design fonts loaded: ")) << lines[3];
    Lines expected = c.lines;
    for (std::string& line : expected) {
      // 8 is the length of "{server}". Lines without the mark stay as they are.
      if (const auto at = line.find("{server}"); at != std::string::npos) line.replace(at, 8, address);
    }
    // Compares everything after the fonts line as a whole, so an extra line fails the case just as
    // a missing one does.
    EXPECT_EQ(Lines(lines.begin() + 4, lines.end()), expected) << joined(lines);
  }
}

// One private X server with the accessibility bus, switched on, for the
// tests that read our own windows.
class ReadingChecksOnAnXServer
    : public selftest_testing::SharedDesktopTest<TestDesktop::Kind::xServerAccessibility> {
 protected:
  // The accessibility bus may miss a process's first connection under load:
  // runs again while the trust line says so, for at most 90 s.
  Outcome runTrusted(const PrivateHome& home, const std::vector<std::string>& arguments,
                     const std::string& untrusted) {
    // The deadline is looked at only after a run has ended, so there is at least one run, and the
    // last one may finish later than 90 s.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    for (;;) {
      Outcome outcome = run(desktop(), home, arguments);
      // Each check words its lack of trust differently, so the caller passes the start of the line
      // to look for: "accessibility trusted: false" or "own-window check: SKIPPED".
      const bool skipped = std::ranges::any_of(outcome.lines, [&](const std::string& l) { return l.starts_with(untrusted); });
      // A run that overran is returned at once instead of being repeated, and after the deadline
      // the untrusted outcome itself is returned, so the test's own expectations report it.
      if (outcome.overran || !skipped || std::chrono::steady_clock::now() > deadline) return outcome;
    }
  }

  // googletest makes a new fixture object for each test, so the defaults seeded by one test don't
  // reach the next even though the desktop is shared.
  PrivateHome home;
};

TEST_F(ReadingChecksOnAnXServer, GeneralWalksTheWholeRoad) {
  TranslationServer server;
  seed(home, server.address(), "en");
  const Outcome outcome = runTrusted(home, {"--selftest"}, "accessibility trusted: false");
  selftest_testing::expectEndedCleanly(outcome);
  const Lines& lines = outcome.lines;
  // Eleven lines: six that a run without the bus prints too, then five from reading the window,
  // translating what was read and reading again under the plate.
  ASSERT_EQ(lines.size(), 11u) << joined(lines);
  EXPECT_EQ(lines[0], "accessibility trusted: true");
  EXPECT_EQ(lines[1], "translating into: English");
  EXPECT_EQ(lines[2], "translator status: ready");
  EXPECT_TRUE(lines[3].starts_with("design fonts loaded: ")) << lines[3];
  EXPECT_EQ(lines[4], "opens at login: false");
  EXPECT_EQ(lines[5], "direct translation: " + kS1English);
  EXPECT_TRUE(lines[6].starts_with("accessibility read: ")) << lines[6];
  EXPECT_TRUE(lines[6].ends_with(" matches sample: true")) << lines[6];
  EXPECT_EQ(lines[7], "text frame reported: true");
  // The server answers only the exact sample, so this line also proves that the text read from the
  // window arrived unchanged.
  EXPECT_EQ(lines[8], "pipeline translation: " + kS1English);
  EXPECT_EQ(lines[9], "plate visible: true");
  EXPECT_EQ(lines[10], "reads through the overlay: true");
}

TEST_F(ReadingChecksOnAnXServer, OwnWindowReadsTheSetupGuideThreeTimes) {
  TranslationServer server;
  seed(home, server.address(), "en");
  const Outcome outcome = runTrusted(home, {"--selftest-own-window"}, "own-window check: SKIPPED");
  selftest_testing::expectEndedCleanly(outcome);
  // The whole output is compared, so a round that is missing, repeated or out of order fails the
  // test.
  EXPECT_EQ(outcome.lines, (Lines{
                               "pointer is over our own window: true",
                               "round 1: read own Qt window: true",
                               "round 2: read own Qt window: true",
                               "round 3: read own Qt window: true",
                               "own-window check: still responsive after reading and redrawing",
                           }))
      << joined(outcome.lines);
}

TEST(OwnWindowCheckExecutable, WithoutABusOnlyTheSkippedLine) {
  const TestDesktop none(TestDesktop::Kind::none);
  PrivateHome home;
  const Outcome outcome = run(none, home, {"--selftest-own-window"});
  selftest_testing::expectEndedCleanly(outcome);
  EXPECT_EQ(outcome.lines,
            Lines{"own-window check: SKIPPED (not trusted for Accessibility: no accessibility bus)"});
}

TEST(LanguageChecksExecutable, EachLanguageThenTheSettingsStepAndBack) {
  struct Case {
    std::string stored;
    // The step picks a language other than the stored one: Russian when French is stored, French
    // when English is.
    std::string settingsStep;
    Lines afterSettings;  // the lines after the one naming the Settings step
  };
  const Case cases[] = {
      {"fr", "after choosing Russian in Settings",
       {"  the app's translator follows: true", "  status shown in Settings: ready", "  " + kS2Russian,
        "put back to French: true"}},
      // French is not offered: the model's translation fails and prints nothing.
      {"en", "after choosing French in Settings",
       {"  the app's translator follows: true", "  status shown in Settings: unsupported",
        "put back to English: true"}},
  };
  const TestDesktop none(TestDesktop::Kind::none);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    PrivateHome home;
    TranslationServer server;
    seed(home, server.address(), c.stored);
    const Outcome outcome =
        run(none, home, {"--selftest-languages"}, {{"LANGUAGE", "ru:en"}, {"LANG", "C.UTF-8"}});
    selftest_testing::expectEndedCleanly(outcome);
    const Lines& lines = outcome.lines;
    // The fixed eleven are the choice line, four lines each for English and Russian, one for
    // French and the Settings step. With French stored four more follow, 15 in all; with English
    // stored three, 14 in all.
    ASSERT_EQ(lines.size(), 11u + c.afterSettings.size()) << joined(lines);
    EXPECT_EQ(lines[0], "this Mac's own choice would be: Russian");
    EXPECT_EQ(lines[1], "English: ready");
    // The line ends with the seconds the translation took, which differ from run to run, so only
    // its start and its end are compared.
    EXPECT_TRUE(lines[2].starts_with("  " + kS2English + " (")) << lines[2];
    EXPECT_TRUE(lines[2].ends_with(" s)")) << lines[2];
    EXPECT_TRUE(lines[3].starts_with("  terms: arnona: ")) << lines[3];
    EXPECT_EQ(lines[4], "  set in the system font: false");
    EXPECT_EQ(lines[5], "Russian: ready");
    EXPECT_TRUE(lines[6].starts_with("  " + kS2Russian + " (")) << lines[6];
    EXPECT_EQ(lines[8], "  set in the system font: true");
    // No indented lines for a pair the server does not offer.
    EXPECT_EQ(lines[9], "French: unsupported");
    EXPECT_EQ(lines[10], c.settingsStep);
    EXPECT_EQ(Lines(lines.begin() + 11, lines.end()), c.afterSettings) << joined(lines);
    // The Settings step really changes the preference, so the file on disk is checked as well as
    // the "put back" line.
    EXPECT_EQ(storedLanguage(home), c.stored);
  }
}

TEST(LanguageChecksExecutable, SettingEachLanguageFollowsThroughTheModel) {
  struct Case {
    const char* name;
    bool server;
    std::string status;
  };
  const Case cases[] = {{"a server", true, "ready"}, {"no server", false, "needsDownload"}};
  const TestDesktop none(TestDesktop::Kind::none);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PrivateHome home;
    // Russian too is offered here, so every pair is ready.
    TranslationServer server(R"([{"code": "he", "targets": ["en", "ru", "fr"]}])");
    // Russian is stored first and is also the last language the check sets, so the file must hold
    // "ru" again at the end, even when nothing listens at the address.
    seed(home, c.server ? server.address() : LoopbackHttpServer::closedAddress(), "ru");
    const Outcome outcome = run(none, home, {"--selftest-language-setting"});
    selftest_testing::expectEndedCleanly(outcome);
    const std::string tail = ", translator follows by itself true, status " + c.status;
    EXPECT_EQ(outcome.lines, (Lines{
                                 "set to English: saved true" + tail,
                                 "set to French: saved true" + tail,
                                 "set to Russian: saved true" + tail,
                                 "left as it was (Russian): true",
                             }))
        << joined(outcome.lines);
    EXPECT_EQ(storedLanguage(home), "ru");
  }
}

}  // namespace
