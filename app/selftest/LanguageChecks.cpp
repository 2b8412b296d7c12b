// --selftest-languages and --selftest-language-setting: the three target
// languages, and how a change of the stored language reaches the
// application's translator. Both leave the stored language as they found it,
// also when a step goes unanswered.

#include <charconv>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/AppModel.h"
#include "app/Preferences.h"
#include "app/selftest/Limits.h"
#include "app/selftest/ReadingChecks.h"
#include "core/Glossary.h"
#include "core/Theme.h"

namespace SelfTest {

using namespace std::chrono_literals;

namespace {

// Where the preferences keep the target language's code.
constexpr std::string_view kTargetLanguageKey = "targetLanguage";

// Seconds with one decimal, whatever the process's locale.
std::string secondsWithOneDecimal(platform::Duration elapsed) {
  // Converting to double keeps the fraction that a cast to whole seconds would drop.
  const double seconds = std::chrono::duration<double>(elapsed).count();
  char text[32];
  // One decimal is fixed, so 2.34 s reads "2.3". std::to_chars writes no terminating NUL, which is
  // why the string is built from the start and end pointers.
  const auto end = std::to_chars(text, text + sizeof text, seconds, std::chars_format::fixed, 1);
  return std::string(text, end.ptr);
}

// "arnona: ...; vaad bayit: ..."
std::string termsText(const std::vector<GlossaryTerm>& terms) {
  // The separator goes in front of each term but the first; an empty list gives an empty text.
  std::string text;
  for (const GlossaryTerm& term : terms) {
    if (!text.empty()) text += "; ";
    text += term.transliteration + ": " + term.meaning;
  }
  return text;
}

std::string statusText(const std::optional<TranslatorStatus>& status) {
  return status ? std::string(statusName(*status)) : "none";
}

// What both commands share: the run, the model and the starting language,
// and the way out when a step goes unanswered.
struct LanguageRun {
  // The run and the parts are kept by reference, so both must outlive the last callback. The
  // initializers follow the declaration order: `preferences` has to be bound before `start` reads
  // from it.
  LanguageRun(Run& run, const LanguageParts& parts)
      : run(run), parts(parts), preferences(parts.model.preferences()), start(preferences.targetLanguage()) {}

  Run& run;
  const LanguageParts& parts;
  Preferences& preferences;
  // Read once, before a step changes the setting. Putting back and the final comparison both rely
  // on this copy.
  const TargetLanguage start;

  // The target of the model's translator, none when it did not answer in time.
  void modelTarget(std::function<void(std::optional<TargetLanguage>)> done) {
    HebrewTranslator& translator = parts.model.translator();
    platform::Executor& main = run.mainThread;
    // The main thread's executor goes along with the request because awaitWithin wants its answer
    // called on that thread.
    awaitWithin<TargetLanguage>(
        run.scheduler, kTranslatorLimit,
        [&translator, &main](std::function<void(TargetLanguage)> answer) { translator.target(main, answer); },
        std::move(done));
  }

  // Applies the stored language to the model and waits for the model's
  // status to follow; `done` gets false when that passed its limit.
  void apply(std::function<void(bool)> done) {
    awaitWithin<bool>(
        run.scheduler, kTranslatorLimit,
        [this](std::function<void(bool)> answer) {
          // When applyTargetLanguage returns false, the step is answered at once instead of
          // waiting for a callback until the limit. Should both answers come, awaitWithin drops
          // the second. Thus `done` gets false only for a passed limit.
          if (!parts.model.applyTargetLanguage([answer] { answer(true); })) answer(true);
        },
        [done = std::move(done)](std::optional<bool> applied) { done(applied.has_value()); });
  }

  // A step passed its limit: the line says which, the starting language is
  // stored again, and the run ends.
  void giveUp(const std::string& step) {
    // For the step "French" this prints "French: FAILED (no answer within 30 s)".
    run.report.text(step + ": FAILED (" + noAnswerWithin(kTranslatorLimit) + ")");
    putBackAndFinish();
  }

  // Stores and applies the starting language only when another one is stored, so a step that fails
  // after putBack() has stored it goes straight to the end. The model's callback is not awaited
  // here, as the run is ending anyway.
  void putBackAndFinish() {
    if (preferences.targetLanguage() != start) {
      preferences.setTargetLanguage(start);
      parts.model.applyTargetLanguage();
    }
    finish();
  }

  // Both the normal end and the failure path come through here. LanguageSetting makes no
  // translator of its own, so for it the reset does nothing.
  void finish() {
    // Answers still owed to the test's own translator are dropped with it.
    translator.reset();
    run.finish();
  }

  // The test's own translator, when it has one.
  std::unique_ptr<HebrewTranslator> translator;
};

// Tries each language on a translator of its own, then checks that the model's translator follows
// a change of the setting, and puts the setting back. Each step starts the next from its callback.
// The callbacks hold a shared pointer to the object, which is what keeps it alive between steps,
// so it must be created by std::make_shared.
struct Languages : LanguageRun, std::enable_shared_from_this<Languages> {
  Languages(Run& run, const LanguageParts& parts) : LanguageRun(run, parts) {
    // A separate translator lets the languages be tried without touching the stored setting; only
    // the translation service is shared with the model.
    translator = std::make_unique<HebrewTranslator>(TargetLanguage::english, parts.model.translationService());
  }

  // Position in allCases(); it moves on only in advance(), once a language is done with.
  std::size_t index = 0;
  platform::MonotonicTime started{};
  TargetLanguage chosen = TargetLanguage::french;

  void begin() {
    const TargetLanguage own = TargetLanguage::preferred(parts.preferredLanguages);
    run.report.line("this Mac's own choice would be: ", own.englishName());
    nextLanguage();
  }

  void nextLanguage() {
    const auto all = TargetLanguage::allCases();
    // All languages are done, so the run goes on to the part that changes the stored setting.
    if (index == all.size()) {
      settingsStep();
      return;
    }
    const TargetLanguage language = all[index];
    // The status is asked for only from setTarget's callback, so that it is requested after the
    // new target has been set.
    translator->setTarget(language, run.mainThread, [self = shared_from_this(), language] {
      awaitWithin<TranslatorStatus>(
          self->run.scheduler, kTranslatorLimit,
          [self](std::function<void(TranslatorStatus)> answer) {
            self->translator->status(self->run.mainThread, std::move(answer));
          },
          [self, language](std::optional<TranslatorStatus> status) {
            const std::string name(language.englishName());
            if (!status) return self->giveUp(name);
            self->run.report.line(name + ": ", statusName(*status));
            // A language that is not ready has no sample translated: its status line is its whole
            // result, and the next language follows.
            if (*status != TranslatorStatus::ready) return self->advance();
            self->translateSample(language);
          });
    });
  }

  void advance() {
    ++index;
    nextLanguage();
  }

  void translateSample(TargetLanguage language) {
    // Taken just before the request, so the printed time covers the whole wait for the
    // translation. The clock is monotonic, so a change of the system time does not distort it.
    started = parts.clock.monotonicNow();
    awaitWithin<HebrewTranslator::TranslateResult>(
        run.scheduler, kTranslatorLimit,
        [self = shared_from_this()](std::function<void(HebrewTranslator::TranslateResult)> answer) {
          self->translator->translate(std::string(kLanguageSample), self->run.mainThread, std::move(answer));
        },
        [self = shared_from_this(), language](std::optional<HebrewTranslator::TranslateResult> result) {
          // There are two layers: an empty optional means the limit passed and ends the run, while
          // a result holding an error is printed and the run goes on to the next language.
          if (!result) return self->giveUp("  translation");
          Report& report = self->run.report;
          if (*result) {
            const std::string& translation = **result;
            const platform::Duration elapsed = self->parts.clock.monotonicNow() - self->started;
            report.text("  " + printable(translation) + " (" + secondsWithOneDecimal(elapsed) + " s)");
            report.line("  terms: ", termsText(Glossary::terms(kLanguageSample, language, 3)));
            report.line("  set in the system font: ", yesNo(Theme::containsCyrillic(translation)));
          } else {
            report.text("  FAILED: " + printable(result->error().message()));
          }
          self->advance();
        });
  }

  void settingsStep() {
    // The choice must differ from the starting language, or nothing would change: from French it
    // is Russian, from any other language French.
    chosen = start == TargetLanguage::french ? TargetLanguage::russian : TargetLanguage::french;
    preferences.setTargetLanguage(chosen);
    // The target is asked for only after the model has applied the setting; asked earlier, it
    // could still be the old one.
    apply([self = shared_from_this()](bool applied) {
      const std::string step = "after choosing " + std::string(self->chosen.englishName()) + " in Settings";
      if (!applied) return self->giveUp(step);
      self->run.report.text(step);
      self->modelTarget([self](std::optional<TargetLanguage> target) {
        if (!target) return self->giveUp("  the app's translator follows");
        self->run.report.line("  the app's translator follows: ", yesNo(*target == self->chosen));
        self->run.report.line("  status shown in Settings: ", statusText(self->parts.model.translatorStatus()));
        self->translateOnModel();
      });
    });
  }

  void translateOnModel() {
    HebrewTranslator& modelTranslator = parts.model.translator();
    platform::Executor& main = run.mainThread;
    // Goes through the model's translator, unlike translateSample(), to show that the
    // application's own one translates after the change.
    awaitWithin<HebrewTranslator::TranslateResult>(
        run.scheduler, kTranslatorLimit,
        [&modelTranslator, &main](std::function<void(HebrewTranslator::TranslateResult)> answer) {
          modelTranslator.translate(std::string(kLanguageSample), main, std::move(answer));
        },
        [self = shared_from_this()](std::optional<HebrewTranslator::TranslateResult> result) {
          if (!result) return self->giveUp("  translation");
          // A failed translation here prints nothing.
          if (*result) self->run.report.text("  " + printable(**result));
          // An error from the translator also leads here, so the starting language is restored
          // either way.
          self->putBack();
        });
  }

  void putBack() {
    // Stored before the wait, so giveUp() in the steps below finds the setting already restored
    // and only ends the run.
    preferences.setTargetLanguage(start);
    apply([self = shared_from_this()](bool applied) {
      const std::string step = "put back to " + std::string(self->start.englishName());
      if (!applied) return self->giveUp(step);
      self->modelTarget([self, step](std::optional<TargetLanguage> target) {
        if (!target) return self->giveUp(step);
        self->run.report.line(step + ": ", yesNo(*target == self->start));
        self->finish();
      });
    });
  }
};

// Changes only the stored setting and never applies it itself, so a translator that follows shows
// that the model's observation of the preferences works.
struct LanguageSetting : LanguageRun, std::enable_shared_from_this<LanguageSetting> {
  using LanguageRun::LanguageRun;

  std::vector<TargetLanguage> order;
  std::size_t index = 0;

  void begin() {
    // Must come before the first change in next(), which would otherwise happen with nobody
    // observing.
    parts.model.observePreferences();
    for (const TargetLanguage language : TargetLanguage::allCases()) {
      if (language != start) order.push_back(language);
    }
    // The starting language comes last, so the final round is itself the putting back. Starting
    // from French, the others are set first and French at the end.
    order.push_back(start);
    next();
  }

  void next() {
    if (index == order.size()) {
      run.report.line("left as it was (" + std::string(start.englishName()) + "): ",
                      yesNo(preferences.targetLanguage() == start));
      finish();
      return;
    }
    const TargetLanguage language = order[index];
    preferences.setTargetLanguage(language);
    // No callback tells when the observer has reacted, so the check simply comes 900 ms later. The
    // timer's copy of the shared pointer keeps the object alive meanwhile.
    run.scheduler.runAfter(900ms, [self = shared_from_this(), language] { self->check(language); });
  }

  void check(TargetLanguage language) {
    // Reads the raw stored code instead of asking Preferences, so "saved" tells what the store
    // holds. A missing value counts as not saved.
    const std::optional<std::string> stored = parts.defaults.stringValue(kTargetLanguageKey);
    const bool saved = stored && *stored == language.rawValue();
    modelTarget([self = shared_from_this(), language, saved](std::optional<TargetLanguage> target) {
      const std::string label = "set to " + std::string(language.englishName());
      if (!target) return self->giveUp(label);
      self->run.report.text(label + ": saved " + std::string(yesNo(saved)) + ", translator follows by itself " +
                            std::string(yesNo(*target == language)) + ", status " +
                            statusText(self->parts.model.translatorStatus()));
      // Moves on only after this language's line is printed; a mismatch is reported as "no" and
      // does not stop the run.
      ++self->index;
      self->next();
    });
  }
};

}  // namespace

// The pointer made here is a temporary; after begin() returns, the pending callbacks own the
// object.
void languages(Run& run, const LanguageParts& parts) { std::make_shared<Languages>(run, parts)->begin(); }

void languageSetting(Run& run, const LanguageParts& parts) {
  std::make_shared<LanguageSetting>(run, parts)->begin();
}

}  // namespace SelfTest
