// --selftest: the things an installation depends on, and the whole reading
// road on a window of the test's own.

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "app/selftest/Limits.h"
#include "app/selftest/ReadingChecks.h"
#include "core/Glossary.h"
#include "core/HebrewText.h"

namespace SelfTest {

using namespace std::chrono_literals;
using platform::Point;

// Has no default label, so compilers can warn about a status left out; the last return serves a
// value that matches no case.
std::string_view statusName(TranslatorStatus status) {
  switch (status) {
    case TranslatorStatus::ready: return "ready";
    case TranslatorStatus::needsDownload: return "needsDownload";
    case TranslatorStatus::unsupported: return "unsupported";
  }
  return "unsupported";
}

// The leading space lets the result follow "SKIPPED" directly. With the cause "no accessibility
// bus" it reads " (this process is not trusted for Accessibility: no accessibility bus)".
std::string skippedBecause(std::string_view reason, const std::optional<std::string>& cause) {
  std::string text = " (" + std::string(reason);
  if (cause) text += ": " + *cause;
  return text + ")";
}

// Keeps `check` by reference until `done` has run, so a temporary will not do. `done` may run
// before this function returns, namely when there is no whenKnown.
void awaitTrust(Run& run, const TrustCheck& check,
                std::function<void(bool trusted, std::optional<std::string> cause)> done) {
  // Ignores its argument: an answer and a timeout both lead here, and the trust is read afresh
  // from check.trust either way.
  const auto answer = [&check, done = std::move(done)](std::optional<bool>) {
    const bool trusted = check.trust.isTrusted();
    std::optional<std::string> cause;
    if (!trusted && check.untrustedCause) cause = check.untrustedCause();
    done(trusted, std::move(cause));
  };
  if (!check.whenKnown) {
    answer(true);
    return;
  }
  // Without an answer in time the trust stays as last known: not trusted.
  awaitWithin<bool>(
      run.scheduler, kAccessibilityLimit,
      [&check](std::function<void(bool)> known) { check.whenKnown([known] { known(true); }); }, answer);
}

namespace {

// One run of the test as a chain of steps, each starting the next from a callback. Every pending
// callback holds a shared pointer to this object, which keeps it alive between steps; `run` and
// `parts` are plain references and must outlast the chain. Each path leads to end().
struct General : std::enable_shared_from_this<General> {
  General(Run& run, const GeneralParts& parts) : run(run), parts(parts) {}

  Run& run;
  const GeneralParts& parts;
  TargetLanguage target = TargetLanguage::english;
  std::unique_ptr<HebrewTranslator> translator;
  bool trusted = false;
  std::optional<std::string> cause;
  // Stays empty when the translator gives no answer within kTranslatorLimit.
  std::optional<TranslatorStatus> status;
  std::unique_ptr<TestWindow> window;
  Point point;
  AccessibilityReader::Hit hit;
  std::shared_ptr<OverlayController> overlay;

  void start() {
    target = parts.targetLanguage();
    translator = std::make_unique<HebrewTranslator>(target, parts.translationService);
    awaitTrust(run, parts.trust, [self = shared_from_this()](bool trusted, std::optional<std::string> cause) {
      self->trusted = trusted;
      self->cause = std::move(cause);
      self->askStatus();
    });
  }

  void askStatus() {
    awaitWithin<TranslatorStatus>(
        run.scheduler, kTranslatorLimit,
        [self = shared_from_this()](std::function<void(TranslatorStatus)> answer) {
          self->translator->status(self->run.mainThread, std::move(answer));
        },
        [self = shared_from_this()](std::optional<TranslatorStatus> answer) {
          self->status = answer;
          self->printStatus();
        });
  }

  void printStatus() {
    Report& report = run.report;
    report.line("accessibility trusted: ", yesNo(trusted));
    report.line("translating into: ", target.englishName());
    if (status) {
      report.line("translator status: ", statusName(*status));
    } else {
      report.text("translator status: FAILED (" + noAnswerWithin(kTranslatorLimit) + ")");
    }
    report.line("design fonts loaded: ", yesNo(parts.fontsAvailable()));
    report.line("opens at login: ", yesNo(parts.loginItem.isEnabled()));
    // Without a ready translator only the translating steps fall away; the accessibility read is
    // still tried.
    if (ready()) {
      translate(std::string(kGeneralSample), [self = shared_from_this()](auto result) {
        // The result has two layers: an empty optional means no answer in time, while an answer
        // may itself hold a translation or an error.
        if (!result) {
          self->run.report.text("direct translation FAILED (" + noAnswerWithin(kTranslatorLimit) + ")");
        } else if (*result) {
          self->run.report.line("direct translation: ", **result);
        } else {
          self->run.report.text("direct translation FAILED: " + printable(result->error().message()));
        }
        self->readOwnWindow();
      });
      return;
    }
    readOwnWindow();
  }

  // An empty optional never equals a value, so a status that did not arrive counts as not ready.
  bool ready() const { return status == TranslatorStatus::ready; }

  // A translation on the test's own translator, none when it did not answer in time.
  void translate(std::string text, std::function<void(std::optional<HebrewTranslator::TranslateResult>)> done) {
    // The text moves into the request's closure, since the wait goes on after this function has
    // returned.
    awaitWithin<HebrewTranslator::TranslateResult>(
        run.scheduler, kTranslatorLimit,
        [self = shared_from_this(), text = std::move(text)](auto answer) {
          self->translator->translate(text, self->run.mainThread, std::move(answer));
        },
        std::move(done));
  }

  void readOwnWindow() {
    if (!trusted) {
      run.report.text("accessibility read: SKIPPED" +
                      skippedBecause("this process is not trusted for Accessibility", cause));
      end();
      return;
    }
    window = parts.openWindow(kGeneralSample);
    // Leaves the event loop time to get the window on screen before the pointer position is taken
    // and read.
    run.scheduler.runAfter(700ms, [self = shared_from_this()] { self->readFirst(); });
  }

  void readFirst() {
    point = window->labelCentre();
    const AccessibilityReader::Reading reading = parts.reader.readElement(point, true, true);
    if (!reading.hit) {
      run.report.text("accessibility read: NOTHING FOUND");
      end();
      return;
    }
    hit = *reading.hit;
    // Compared with the normalized sample, cut at the reader's own hitLength, so differences that
    // normalizing removes are no mismatch. A mismatch is printed but does not stop the run.
    const bool matches = hit.text == HebrewText::normalized(kGeneralSample, AccessibilityReader::hitLength);
    run.report.line("accessibility read: ", hit.role + " matches sample: " + std::string(yesNo(matches)));
    run.report.line("text frame reported: ", yesNo(hit.frame.has_value()));
    if (!ready()) {
      end();
      return;
    }
    // Translates what was read, not the sample, so the plate shows the outcome of the whole road.
    translate(hit.text, [self = shared_from_this()](auto result) {
      // A failed translation here ends the run without a line of its own.
      if (!result || !*result) {
        self->end();
        return;
      }
      self->showPlate(**result);
    });
  }

  void showPlate(const std::string& translation) {
    overlay = parts.makeOverlay();
    // A hit may come without a frame; then no ring is drawn and the plate is anchored at the point
    // that was read.
    if (hit.frame) overlay->showRing(*hit.frame);
    auto terms = Glossary::terms(hit.text, target, 3);
    overlay->show(OverlayController::Content::translation(translation, std::move(terms)),
                  hit.frame ? OverlayController::Anchor::textFrame(*hit.frame)
                            : OverlayController::Anchor::pointer(point));
    run.report.line("pipeline translation: ", translation);
    run.report.line("plate visible: ", yesNo(overlay->hasPlate()));
    run.scheduler.runAfter(900ms, [self = shared_from_this()] { self->readThroughPlate(); });
  }

  // Reads the same point again with the plate up, passing the plate's window number to the reader.
  // It passes when the text equals the first hit, whether or not that matched the sample; finding
  // nothing counts as "no".
  void readThroughPlate() {
    awaitWithin<AccessibilityReader::Reading>(
        run.scheduler, kAccessibilityLimit,
        [self = shared_from_this()](auto answer) {
          self->parts.reader.read(self->point, self->overlay->panel().windowNumber(), true, std::move(answer));
        },
        [self = shared_from_this()](std::optional<AccessibilityReader::Reading> reading) {
          if (!reading) {
            self->run.report.text("reads through the overlay: FAILED (" + noAnswerWithin(kAccessibilityLimit) + ")");
          } else {
            const bool same = reading->hit && reading->hit->text == self->hit.text;
            self->run.report.line("reads through the overlay: ", yesNo(same));
          }
          // Reached after a timeout too, so the plate never outlasts the step; the end waits a
          // little for it to go.
          self->overlay->dismiss();
          self->run.scheduler.runAfter(400ms, [self] { self->end(); });
        });
  }

  // Closes the window when it was opened, and ends the run.
  void end() {
    // There is no window when the process was not trusted, since the run then ends before opening
    // one.
    if (window) window->close();
    window.reset();
    // Answers still owed are dropped with it.
    translator.reset();
    run.finish();
  }
};

}  // namespace

// Only the callbacks own the object once start() returns. It has to be made by make_shared, as
// shared_from_this() needs an owning pointer to exist already.
void general(Run& run, const GeneralParts& parts) { std::make_shared<General>(run, parts)->start(); }

}  // namespace SelfTest
