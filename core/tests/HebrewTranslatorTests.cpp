#include "core/HebrewTranslator.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/sim/ManualExecutor.h"
#include "core/TranslationText.h"
#include "platform/sim/SimTranslationService.h"

using namespace std::chrono_literals;
using platform::TranslationError;
using platform::sim::LanguagePack;
using platform::sim::ManualExecutor;
using platform::sim::SimTranslationService;
using Result = HebrewTranslator::TranslateResult;

namespace {

// A translator for English over a service with every pack installed. The
// service answers at once unless a test holds it; answers reach the test on
// `main`, which the helpers run until the answer is there.
class TranslatorTest : public ::testing::Test {
 protected:
  TranslatorTest() {
    service.setPack("en", LanguagePack::installed);
    service.setPack("ru", LanguagePack::installed);
    service.setPack("fr", LanguagePack::installed);
    service.addTranslation("en", "שלום", "Hello");
    service.addTranslation("ru", "שלום", "Привет");
    service.addTranslation("en", "תודה", "Thanks");
  }

  // Starts a translation; the answer lands in the returned slot once `main` runs.
  std::shared_ptr<std::optional<Result>> start(const std::string& text) {
    auto slot = std::make_shared<std::optional<Result>>();
    translator.translate(text, main, [slot](Result r) { *slot = std::move(r); });
    return slot;
  }

  Result await(const std::shared_ptr<std::optional<Result>>& slot) {
    EXPECT_TRUE(main.runUntil([&] { return slot->has_value(); }, 5s));
    return slot->value_or(std::unexpected(TranslationError::other("no answer")));
  }

  Result translate(const std::string& text) { return await(start(text)); }

  // Runs after every call posted before it, so the translator has taken them in.
  void sync() {
    bool done = false;
    translator.target(main, [&](TargetLanguage) { done = true; });
    ASSERT_TRUE(main.runUntil([&] { return done; }, 5s));
  }

  std::optional<TranslatorStatus> status() {
    std::optional<TranslatorStatus> answer;
    translator.status(main, [&](TranslatorStatus s) { answer = s; });
    main.runUntil([&] { return answer.has_value(); }, 5s);
    return answer;
  }

  std::size_t serviceCalls() const { return service.translatedTexts().size(); }

  ManualExecutor main;
  SimTranslationService service;
  HebrewTranslator translator{TargetLanguage::english, service};
};

TEST_F(TranslatorTest, TheSameTextTwiceAsksTheServiceOnce) {
  EXPECT_EQ(translate("שלום"), Result("Hello"));
  EXPECT_EQ(translate("שלום"), Result("Hello"));
  EXPECT_EQ(serviceCalls(), 1u);

  translator.setTarget(TargetLanguage::english);  // the same target keeps the cache
  EXPECT_EQ(translate("שלום"), Result("Hello"));
  EXPECT_EQ(serviceCalls(), 1u);

  translator.setTarget(TargetLanguage::russian);
  EXPECT_EQ(translate("שלום"), Result("Привет"));
  EXPECT_EQ(serviceCalls(), 2u);
  EXPECT_EQ(service.calls().back().target, "ru");
}

TEST_F(TranslatorTest, TheCacheDropsTheFirstStoredTextAfterTwoHundred) {
  auto text = [](int i) { return "טקסט " + std::to_string(i); };
  for (int i = 0; i <= 200; ++i) service.addTranslation("en", text(i), "text " + std::to_string(i));
  for (int i = 0; i < 200; ++i) ASSERT_TRUE(translate(text(i)));
  // A hit does not refresh the first text's place.
  EXPECT_EQ(translate(text(0)), Result("text 0"));
  EXPECT_EQ(serviceCalls(), 200u);

  ASSERT_TRUE(translate(text(200)));
  EXPECT_EQ(serviceCalls(), 201u);
  EXPECT_EQ(translate(text(1)), Result("text 1"));
  EXPECT_EQ(serviceCalls(), 201u);
  EXPECT_EQ(translate(text(0)), Result("text 0"));
  EXPECT_EQ(serviceCalls(), 202u);
}

TEST_F(TranslatorTest, AResultForAnOldTargetIsReturnedButNotCached) {
  service.setHolding(true);
  auto first = start("שלום");
  ASSERT_TRUE(service.waitForHeld(1, 5s));
  translator.setTarget(TargetLanguage::russian);
  sync();
  service.releaseAll();
  EXPECT_EQ(await(first), Result("Hello"));

  service.setHolding(false);
  EXPECT_EQ(translate("שלום"), Result("Привет"));  // not the English one from the cache
  EXPECT_EQ(serviceCalls(), 2u);
}

TEST_F(TranslatorTest, OtherCallsRunWhileATranslationWaits) {
  service.setHolding(true);
  auto waiting = start("שלום");
  ASSERT_TRUE(service.waitForHeld(1, 5s));

  std::optional<TranslatorStatus> answer;
  translator.status(main, [&](TranslatorStatus s) { answer = s; });
  ASSERT_TRUE(service.waitForHeld(2, 5s));
  service.release(1);
  ASSERT_TRUE(main.runUntil([&] { return answer.has_value(); }, 5s));
  EXPECT_EQ(answer, TranslatorStatus::ready);

  auto second = start("תודה");
  ASSERT_TRUE(service.waitForHeld(2, 5s));
  service.release(1);
  EXPECT_EQ(await(second), Result("Thanks"));
  EXPECT_FALSE(waiting->has_value());

  service.releaseAll();
  EXPECT_EQ(await(waiting), Result("Hello"));
}

TEST_F(TranslatorTest, AFailureReachesTheCallerUnchangedAndDropsTheSession) {
  const auto failure = TranslationError::other("The engine stopped.");
  service.setTranslationFailure(failure);
  EXPECT_EQ(translate("שלום"), Result(std::unexpected(failure)));
  EXPECT_EQ(service.sessionsMade(), 1u);

  service.setTranslationFailure(std::nullopt);
  EXPECT_EQ(translate("שלום"), Result("Hello"));  // the failure was not cached
  EXPECT_EQ(translate("תודה"), Result("Thanks"));
  EXPECT_EQ(service.sessionsMade(), 2u);  // a fresh one after the failure, then kept
}

TEST_F(TranslatorTest, AFailureAfterARetargetLeavesTheNewSessionAlone) {
  service.setHolding(true);
  auto old = start("שלום");
  ASSERT_TRUE(service.waitForHeld(1, 5s));
  translator.setTarget(TargetLanguage::russian);
  auto current = start("שלום");
  ASSERT_TRUE(service.waitForHeld(2, 5s));
  EXPECT_EQ(service.sessionsMade(), 2u);

  service.setTranslationFailure(TranslationError::other("Gone."));
  service.release(0);
  EXPECT_EQ(await(old), Result(std::unexpected(TranslationError::other("Gone."))));
  service.setTranslationFailure(std::nullopt);
  service.release(0);
  EXPECT_EQ(await(current), Result("Привет"));

  service.setHolding(false);
  service.addTranslation("ru", "תודה", "Спасибо");
  EXPECT_EQ(translate("תודה"), Result("Спасибо"));
  EXPECT_EQ(service.sessionsMade(), 2u);
}

TEST_F(TranslatorTest, ResettingTheSessionKeepsTheCache) {
  EXPECT_EQ(translate("שלום"), Result("Hello"));
  translator.resetSession();
  EXPECT_EQ(translate("שלום"), Result("Hello"));
  EXPECT_EQ(service.sessionsMade(), 1u);  // answered from the cache
  EXPECT_EQ(translate("תודה"), Result("Thanks"));
  EXPECT_EQ(service.sessionsMade(), 2u);
}

TEST_F(TranslatorTest, AfterThePackIsDownloadedANewSessionTranslates) {
  service.setPack("ru", LanguagePack::downloadable);
  translator.setTarget(TargetLanguage::russian);
  EXPECT_EQ(status(), TranslatorStatus::needsDownload);
  EXPECT_EQ(translate("שלום"), Result(std::unexpected(TranslationError::notInstalled())));

  bool prepared = false;
  service.prepare(HebrewTranslator::hebrew(), "ru", main, [&](platform::PrepareResult r) {
    prepared = r.has_value();
  });
  main.runPending();
  ASSERT_TRUE(prepared);
  bool reset = false;
  translator.resetSession(main, [&] { reset = true; });
  ASSERT_TRUE(main.runUntil([&] { return reset; }, 5s));
  EXPECT_EQ(status(), TranslatorStatus::ready);
  EXPECT_EQ(translate("שלום"), Result("Привет"));
}

TEST_F(TranslatorTest, StatusFollowsThePackOfTheCurrentTarget) {
  service.setPack("ru", LanguagePack::downloadable);
  service.setPack("fr", LanguagePack::impossible);
  struct Case {
    TargetLanguage target;
    TranslatorStatus expected;
  };
  const Case cases[] = {
      {TargetLanguage::english, TranslatorStatus::ready},
      {TargetLanguage::russian, TranslatorStatus::needsDownload},
      {TargetLanguage::french, TranslatorStatus::unsupported},
  };
  for (const Case& c : cases) {
    translator.setTarget(c.target);
    EXPECT_EQ(status(), c.expected);
    std::optional<TranslatorStatus> direct;
    HebrewTranslator::availability(c.target, service, main, [&](TranslatorStatus s) { direct = s; });
    main.runPending();
    EXPECT_EQ(direct, c.expected);
  }
  EXPECT_EQ(translate("שלום"), Result(std::unexpected(TranslationError::unsupportedLanguagePairing())));
}

TEST_F(TranslatorTest, TheShekelAbbreviationIsSentAsTheSign) {
  struct Case {
    const char* hebrew;
    const char* sent;
  };
  const Case cases[] = {
      {"המחיר 5 ש\"ח", "המחיר 5 ₪"},
      {"המחיר 5 ש״ח בלבד", "המחיר 5 ₪ בלבד"},
      {"5\u00A0ש”ח, 7ש''ח", "5\u00A0₪, 7₪"},
      {"12 ש׳׳ח", "12 ₪"},
      {"5 ש“ח", "5 ₪"},
      {"5  ש\"ח", "5  ש\"ח"},     // two spaces: not an amount
      {"5 ש\"חים", "5 ש\"חים"},   // a Hebrew letter follows
      {"ש\"ח 5", "ש\"ח 5"},       // no number before it
      {"שלום 5 ש\"", "שלום 5 ש\""},  // no ח at all
  };
  for (const Case& c : cases) service.addTranslation("en", c.sent, "ok");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hebrew);
    EXPECT_EQ(translate(c.hebrew), Result("ok"));
    EXPECT_EQ(service.translatedTexts().back(), c.sent);
  }
}

TEST_F(TranslatorTest, TimesDatesAndMarksComeBackAsTheHebrewWroteThem) {
  struct Case {
    const char* hebrew;
    const char* serviceAnswer;
    const char* expected;
  };
  const Case cases[] = {
      {"הפגישה ב-14:30 ב-5.3.2024", "The meeting is at 2:30 PM on March 5, 2024.",
       "The meeting is at 14:30 on 5.3.2024"},
      {"נפתח בשעה 9:05!", "Opens at 9:05 a.m.!", "Opens at 9:05!"},
      {"אין כאן מספרים", "No numbers here", "No numbers here"},
  };
  for (const Case& c : cases) service.addTranslation("en", c.hebrew, c.serviceAnswer);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hebrew);
    EXPECT_EQ(translate(c.hebrew), Result(c.expected));
  }
}

TEST_F(TranslatorTest, AbbreviatedDaysAreWrittenOutAndTheCacheKeyIsTheTextAsPassed) {
  service.addTranslation("en", "נפגש בחמישי", "Meeting on Thursday");
  EXPECT_EQ(translate("נפגש ביום ה'"), Result("Meeting on Thursday"));
  EXPECT_EQ(service.translatedTexts(), (std::vector<std::string>{"נפגש בחמישי"}));
  EXPECT_EQ(translate("נפגש ביום ה'"), Result("Meeting on Thursday"));
  EXPECT_EQ(serviceCalls(), 1u);
}

TEST_F(TranslatorTest, LinesAreTrimmedAndEmptyOnesDropped) {
  struct Case {
    const char* hebrew;
    const char* answer;
    const char* expected;
  };
  const Case cases[] = {
      {"א", "  Line one  \n\n\tLine two", "Line one\nLine two"},
      {"ב", "\u00A0One\u2003\r\nTwo\u202F", "One\nTwo"},
      {"ג", "One\u2028\u2029Two\u0085Three\rFour\u000B\u000CFive", "One\nTwo\nThree\nFour\nFive"},
      {"ד", " \t \n  ", ""},
      {"ה", "Inner  spaces stay", "Inner  spaces stay"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hebrew);
    service.addTranslation("en", c.hebrew, c.answer);
    EXPECT_EQ(translate(c.hebrew), Result(c.expected));
  }
}

TEST_F(TranslatorTest, AHugeAnswerIsCutAtAWordAndDirectionControlsGo) {
  std::string huge = "\u202EThe\u202C committee \u2067meets\u2069 ";
  while (huge.size() < 1024 * 1024) huge += "and meets ";
  service.addTranslation("en", "ועד הבית", huge);
  const Result result = translate("ועד הבית");
  ASSERT_TRUE(result);
  EXPECT_TRUE(result->starts_with("The committee meets and meets")) << result->substr(0, 40);
  EXPECT_TRUE(result->ends_with(" meets…") || result->ends_with(" and…")) << result->substr(result->size() - 20);
  EXPECT_LE(result->size(), TranslationText::limitFor(8) + 3);
  EXPECT_EQ(result->find("\u202E"), std::string::npos);
  EXPECT_EQ(result->find("\u2067"), std::string::npos);
}

TEST_F(TranslatorTest, TwoCallsForTheSameNewTextBothReachTheService) {
  service.setHolding(true);
  auto a = start("שלום");
  auto b = start("שלום");
  ASSERT_TRUE(service.waitForHeld(2, 5s));
  service.releaseAll();
  EXPECT_EQ(await(a), Result("Hello"));
  EXPECT_EQ(await(b), Result("Hello"));
  service.setHolding(false);
  EXPECT_EQ(translate("שלום"), Result("Hello"));
  EXPECT_EQ(serviceCalls(), 2u);
}

TEST(HebrewTranslator, AnAnswerAfterTheTranslatorIsGoneIsDropped) {
  ManualExecutor main;
  SimTranslationService service;
  service.setPack("en", LanguagePack::installed);
  service.addTranslation("en", "שלום", "Hello");
  service.setHolding(true);
  bool answered = false;
  {
    HebrewTranslator translator(TargetLanguage::english, service);
    translator.translate("שלום", main, [&](HebrewTranslator::TranslateResult) { answered = true; });
    ASSERT_TRUE(service.waitForHeld(1, 5s));
  }
  service.releaseAll();
  main.runPending();
  EXPECT_FALSE(answered);
}

}  // namespace
