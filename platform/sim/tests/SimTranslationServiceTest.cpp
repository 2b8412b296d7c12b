/*
 * Checks a simulated translation service whose answers depend on a language pack per target and a
 * table of known texts. Calls take an executor and a callback; the answer is queued there and
 * arrives when the test runs the queue, which the fixture's helpers do at once. With holding
 * switched on, calls stay in the service until the test releases them, and are answered from the
 * state at that moment. Injected failures, sessions that outlive a pack change or the service
 * itself, and calls from another thread are covered as well.
 */
#include "platform/sim/SimTranslationService.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/sim/ManualExecutor.h"

using namespace std::chrono_literals;
using platform::PrepareResult;
using platform::TranslationAvailability;
using platform::TranslationError;
using platform::TranslationResult;
using platform::sim::LanguagePack;
using platform::sim::ManualExecutor;
using platform::sim::SimTranslationService;
using platform::sim::TranslationCall;

namespace {

// A service with one target of each kind, answering on a queue the test runs.
class SimServiceTest : public ::testing::Test {
 protected:
  // The four states a target can have: en is ready, ru needs a download, fr can never work, and a
  // language not named here, such as de, has no pack. Both table entries share one source text, so
  // the answer shows which target's table was used.
  SimServiceTest() {
    service.setPack("en", LanguagePack::installed);
    service.setPack("ru", LanguagePack::downloadable);
    service.setPack("fr", LanguagePack::impossible);
    service.addTranslation("en", "שלום", "Hello");
    service.addTranslation("ru", "שלום", "Привет");
  }

  // Queues the question, runs the queue and returns the answer, or nothing if none came. The
  // callback writes to a local by reference, so use this only while the service is not holding
  // calls; one released later would write to a variable that is gone.
  std::optional<TranslationAvailability> availability(const std::string& source,
                                                      const std::string& target) {
    std::optional<TranslationAvailability> answer;
    service.availability(source, target, main, [&](TranslationAvailability a) { answer = a; });
    main.runPending();
    return answer;
  }

  std::optional<TranslationResult> translate(platform::TranslationSession& session,
                                             const std::string& text) {
    std::optional<TranslationResult> answer;
    session.translate(text, main, [&](TranslationResult r) { answer = std::move(r); });
    main.runPending();
    return answer;
  }

  // The temporary session lives until the end of the full expression, so it is still there while
  // the inner helper runs the queue.
  std::optional<TranslationResult> translate(const std::string& source, const std::string& target,
                                             const std::string& text) {
    return translate(*service.makeSession(source, target), text);
  }

  // A default-constructed PrepareResult means success; a refusal carries a TranslationError.
  std::optional<PrepareResult> prepare(const std::string& source, const std::string& target) {
    std::optional<PrepareResult> answer;
    service.prepare(source, target, main, [&](PrepareResult r) { answer = std::move(r); });
    main.runPending();
    return answer;
  }

  // Declared before the service and therefore destroyed after it, so the queue exists for the
  // whole life of the service.
  ManualExecutor main;
  SimTranslationService service;
};

TEST_F(SimServiceTest, AvailabilityFollowsTheLanguagePacks) {
  struct Case {
    const char* source;
    const char* target;
    TranslationAvailability expected;
  };
  // A downloadable pack reads as supported and an installed one as installed. The last row shows
  // that an unknown source is refused even though its target is installed.
  const Case cases[] = {
      {"he", "en", TranslationAvailability::installed},
      {"he", "ru", TranslationAvailability::supported},
      {"he", "fr", TranslationAvailability::unsupported},
      {"he", "de", TranslationAvailability::unsupported},  // no pack was ever set
      {"he", "he", TranslationAvailability::unsupported},
      {"ar", "en", TranslationAvailability::unsupported},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.source) + " -> " + c.target);
    EXPECT_EQ(availability(c.source, c.target), c.expected);
  }
}

TEST_F(SimServiceTest, TranslationsComeFromTheTableOfTheirTarget) {
  EXPECT_EQ(translate("he", "en", "שלום"), TranslationResult("Hello"));
  // Without this the ru pack is only downloadable and the translation would fail with
  // notInstalled, although its table has the text.
  service.setPack("ru", LanguagePack::installed);
  EXPECT_EQ(translate("he", "ru", "שלום"), TranslationResult("Привет"));
}

TEST_F(SimServiceTest, EachErrorKindHasItsCause) {
  struct Case {
    const char* what;
    const char* source;
    const char* target;
    const char* text;
    TranslationError::Kind kind;
  };
  // Each row breaks one condition and keeps the others intact where it can: the unknown source,
  // for example, asks for an installed target and a text that is in its table.
  const Case cases[] = {
      {"pack not downloaded", "he", "ru", "שלום", TranslationError::Kind::notInstalled},
      {"unknown source", "ar", "en", "שלום", TranslationError::Kind::unsupportedSourceLanguage},
      {"impossible pack", "he", "fr", "שלום", TranslationError::Kind::unsupportedLanguagePairing},
      {"target is the source", "he", "he", "שלום", TranslationError::Kind::unsupportedLanguagePairing},
      {"text not in the table", "he", "en", "תודה", TranslationError::Kind::other},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto answer = translate(c.source, c.target, c.text);
    ASSERT_TRUE(answer.has_value());
    ASSERT_FALSE(answer->has_value());
    EXPECT_EQ(answer->error().kind, c.kind);
    EXPECT_FALSE(answer->error().message().empty());
  }
}

TEST_F(SimServiceTest, AnInjectedFailureReplacesSuccessesOnlyWhileSet) {
  service.setTranslationFailure(TranslationError::other("The engine crashed."));
  auto failed = translate("he", "en", "שלום");
  ASSERT_TRUE(failed.has_value());
  EXPECT_EQ(*failed, TranslationResult(std::unexpected(TranslationError::other("The engine crashed."))));
  EXPECT_EQ(failed->error().message(), "The engine crashed.");
  // A cause of its own still wins over the injected one.
  EXPECT_EQ(translate("he", "fr", "שלום")->error().kind,
            TranslationError::Kind::unsupportedLanguagePairing);

  service.setTranslationFailure(std::nullopt);
  EXPECT_EQ(translate("he", "en", "שלום"), TranslationResult("Hello"));
}

TEST_F(SimServiceTest, PrepareInstallsADownloadablePackButOldSessionsStillLackIt) {
  // Made while ru is still downloadable. A session keeps the pack state from its creation, so this
  // one goes on failing after the install below.
  auto before = service.makeSession("he", "ru");
  EXPECT_EQ(availability("he", "ru"), TranslationAvailability::supported);

  EXPECT_EQ(prepare("he", "ru"), PrepareResult());
  EXPECT_EQ(service.pack("ru"), LanguagePack::installed);
  EXPECT_EQ(availability("he", "ru"), TranslationAvailability::installed);

  EXPECT_EQ(translate(*before, "שלום")->error().kind, TranslationError::Kind::notInstalled);
  // The helper makes a new session here, which sees the installed pack.
  EXPECT_EQ(translate("he", "ru", "שלום"), TranslationResult("Привет"));
}

TEST_F(SimServiceTest, PrepareAnswersForEachKindOfPack) {
  EXPECT_EQ(prepare("he", "en"), PrepareResult());  // already installed
  EXPECT_EQ(prepare("he", "fr"), PrepareResult(std::unexpected(TranslationError::unsupportedLanguagePairing())));
  EXPECT_EQ(prepare("ar", "ru"), PrepareResult(std::unexpected(TranslationError::unsupportedSourceLanguage())));
  // The refused requests changed no pack: fr stays impossible, and ru stays downloadable because
  // the bad source was rejected before any install.
  EXPECT_EQ(service.pack("fr"), LanguagePack::impossible);
  EXPECT_EQ(service.pack("ru"), LanguagePack::downloadable);
}

TEST_F(SimServiceTest, APrepareToldToFailInstallsNothing) {
  const auto declined = TranslationError::other("The user declined the download.");
  service.setPrepareFailure(declined);
  EXPECT_EQ(prepare("he", "ru"), PrepareResult(std::unexpected(declined)));
  // The failure leaves the pack as it was, so the same request can succeed once the failure is
  // cleared below.
  EXPECT_EQ(service.pack("ru"), LanguagePack::downloadable);
  EXPECT_EQ(prepare("he", "en"), PrepareResult());  // nothing to download, nothing to fail

  service.setPrepareFailure(std::nullopt);
  EXPECT_EQ(prepare("he", "ru"), PrepareResult());
  EXPECT_EQ(service.pack("ru"), LanguagePack::installed);
}

TEST_F(SimServiceTest, AnswersArriveOnlyOnTheNamedExecutor) {
  bool answered = false;
  service.availability("he", "en", main, [&](TranslationAvailability) { answered = true; });
  // A service that called back directly would already have set the flag; instead the answer sits
  // in the queue as one entry.
  EXPECT_FALSE(answered);
  EXPECT_EQ(main.queuedCount(), 1u);
  main.runPending();
  EXPECT_TRUE(answered);
}

TEST_F(SimServiceTest, HeldCallsWaitForTheTestAndAnswerWithTheStateAtRelease) {
  service.setHolding(true);
  // Making a session is not itself held, which is why only the two calls below appear in the held
  // list.
  auto session = service.makeSession("he", "en");
  std::vector<std::string> order;
  // This text has no table entry yet, so an answer worked out now would be an error.
  session->translate("תודה", main, [&](TranslationResult r) {
    order.push_back(r ? *r : "error: " + r.error().message());
  });
  service.availability("he", "ru", main, [&](TranslationAvailability a) {
    order.push_back(a == TranslationAvailability::installed ? "ru installed" : "ru not installed");
  });
  // Oldest first. These positions are the indexes that release takes, and an availability call has
  // an empty text.
  EXPECT_EQ(service.heldCalls(),
            (std::vector<TranslationCall>{
                {TranslationCall::Kind::translate, "he", "en", "תודה"},
                {TranslationCall::Kind::availability, "he", "ru", ""},
            }));
  // Held calls have not been put on the executor at all, so there is nothing to run.
  EXPECT_EQ(main.runPending(), 0u);

  // Released out of order; each answer reflects what changed while it was held.
  service.setPack("ru", LanguagePack::installed);
  // Index 1 is the availability question. It answers installed because the pack changed after the
  // question was asked.
  service.release(1);
  main.runPending();
  EXPECT_EQ(order, (std::vector<std::string>{"ru installed"}));

  service.addTranslation("en", "תודה", "Thanks");
  // The translation is still at index 0, since removing the later entry did not move it. The
  // session predates the new table entry yet finds it: table entries are looked up at release,
  // whereas the pack state is fixed when the session is made.
  service.release(0);
  main.runPending();
  EXPECT_EQ(order, (std::vector<std::string>{"ru installed", "Thanks"}));
  EXPECT_EQ(service.heldCount(), 0u);
  // The call log keeps released calls; only the held list shrinks.
  EXPECT_EQ(service.calls().size(), 2u);
}

TEST_F(SimServiceTest, ACallFromAnotherThreadCanBeAwaitedAndReleased) {
  service.setHolding(true);
  std::optional<TranslationResult> answer;
  std::thread caller([&] {
    // The session is a temporary that ends with this statement while its call is still held, so a
    // held call must not depend on the caller keeping the session.
    service.makeSession("he", "en")->translate("שלום", main,
                                               [&](TranslationResult r) { answer = std::move(r); });
  });
  // Blocks until the other thread's call has reached the service, for at most five seconds;
  // releasing earlier could find nothing to release.
  ASSERT_TRUE(service.waitForHeld(1, 5s));
  caller.join();
  service.releaseAll();
  // The callback runs here, on the test's thread, after the caller has been joined, so answer
  // needs no lock.
  main.runPending();
  EXPECT_EQ(answer, TranslationResult("Hello"));
  EXPECT_EQ(service.translatedTexts(), (std::vector<std::string>{"שלום"}));
  EXPECT_EQ(service.sessionsMade(), 1u);
}

TEST(SimTranslationService, ASessionMayOutliveTheService) {
  ManualExecutor main;
  std::shared_ptr<platform::TranslationSession> session;
  {
    SimTranslationService service;
    service.setPack("en", LanguagePack::installed);
    service.addTranslation("en", "שלום", "Hello");
    // The session leaves the block while the service is destroyed, so it must itself keep alive
    // the pack state and table it answers from.
    session = service.makeSession("he", "en");
  }
  std::optional<TranslationResult> answer;
  session->translate("שלום", main, [&](TranslationResult r) { answer = std::move(r); });
  main.runPending();
  EXPECT_EQ(answer, TranslationResult("Hello"));
}

TEST(TranslationError, OtherCarriesTheServiceWordsAndTheRestHaveFixedSentences) {
  EXPECT_EQ(TranslationError::other("Disk full.").message(), "Disk full.");
  // An empty description still yields a readable message, so a user is never shown a blank error.
  EXPECT_FALSE(TranslationError::other("").message().empty());
  const TranslationError fixed[] = {TranslationError::notInstalled(),
                                    TranslationError::unsupportedSourceLanguage(),
                                    TranslationError::unsupportedLanguagePairing()};
  for (const auto& e : fixed) {
    // The fixed kinds leave description empty; their sentence comes from message().
    EXPECT_TRUE(e.description.empty());
    EXPECT_FALSE(e.message().empty());
  }
  EXPECT_NE(fixed[0].message(), fixed[2].message());
  EXPECT_EQ(platform::kindName(TranslationError::Kind::unsupportedLanguagePairing),
            "unsupportedLanguagePairing");
}

}  // namespace
