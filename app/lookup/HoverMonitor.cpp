/*
 * Turns pointer polling into look-ups: tick() measures how long the pointer has rested and calls
 * lookUp(), which posts resolve(); that reads the text, goes through readPicture() when a picture
 * is wanted, and ends in showHit() or noText(). showHit() draws the ring and hands the text to
 * translate(), whose answer becomes the plate. The steps share generation_: lookUp() and dismiss()
 * raise it, and a late answer carrying an older number is thrown away. When isIdle() finds nothing
 * to wait for, the timer gives way to a wake-up from the pointer.
 */
#include "app/lookup/HoverMonitor.h"

#include <cmath>
#include <utility>

#include "core/Glossary.h"
#include "core/HebrewText.h"
#include "platform/KeyModifiers.h"
#include "unicode/Characters.h"

using platform::Point;
using platform::Rect;

namespace {

double distance(Point a, Point b) { return std::hypot(a.x - b.x, a.y - b.y); }

// Lengths are counted in characters because a Hebrew letter takes two bytes in UTF-8.
std::size_t characterCount(std::string_view text) { return unicode::Characters::fromUtf8(text).size(); }

// A hit with empty text counts as no hit.
bool hasText(const std::optional<AccessibilityReader::Hit>& hit) { return hit && !hit->text.empty(); }

// How long the notice of a pinned look-up that found nothing stays: long
// enough to read it, longer for a longer sentence.
platform::Duration noticeLifetime(std::string_view text) {
  using std::chrono::milliseconds;
  // noTextNotice has 33 characters, so it stays 1200 + 30 * 33 = 2190 ms.
  return milliseconds(1200) + milliseconds(30) * static_cast<long long>(characterCount(text));
}

// The modifier keys that decide the trigger; lock keys and any other flag
// play no part.
constexpr std::uint64_t kTriggerKeys = platform::modifiers::all;

}  // namespace

// The callback holds only a weak pointer to the cell self_ owns, so once the destructor drops
// self_ the lock fails and the action is skipped. The lock keeps that cell alive, not the monitor.
// The return type is deduced, so this definition must stay above its uses.
template <class F>
auto HoverMonitor::whileAlive(F action) {
  return [self = std::weak_ptr<HoverMonitor*>(self_), action = std::move(action)](auto&&... args) mutable {
    if (auto alive = self.lock()) action(**alive, std::forward<decltype(args)>(args)...);
  };
}

HoverMonitor::HoverMonitor(Services services)
    : preferences_(services.preferences),
      translator_(services.translator),
      overlay_(services.overlay),
      pictures_(services.pictures),
      reader_(services.reader),
      isTrusted_(std::move(services.isTrusted)),
      pointer_(services.pointer),
      applications_(services.applications),
      clock_(services.clock),
      scheduler_(services.scheduler),
      mainThread_(services.mainThread),
      log_(HOVRA_BUNDLE_ID, "hover"),
      self_(std::make_shared<HoverMonitor*>(this)) {}

HoverMonitor::~HoverMonitor() {
  // Goes first, so that callbacks still queued or set off by the steps below find no monitor.
  self_.reset();
  for (const auto& watch : settingWatches_) QObject::disconnect(watch);
  if (suspended_) pointer_.stopWaking();
  if (timer_) scheduler_.cancel(*timer_);
  if (noticeTask_) scheduler_.cancel(*noticeTask_);
  // Mirrors start(), which sets the handler only after it has found a pointer.
  if (started_ && !unavailable_) applications_.setActivationHandler(nullptr);
}

void HoverMonitor::start() {
  if (started_) return;
  // Set before the pointer is asked, so a start that fails is not tried again.
  started_ = true;
  if (const auto state = pointer_.state(); !state) {
    unavailable_ = state.error();
    log_.log("pointer unavailable: " + std::string(platform::message(state.error())));
    return;
  }
  timer_ = scheduler_.runEvery(tickInterval, whileAlive([](HoverMonitor& m) { m.onTick(); }));
  // The settings a tick reads: a change may make a stopped tick do something.
  const auto settingChanged = whileAlive([](HoverMonitor& m) { m.resume(false); });
  settingWatches_ = {
      QObject::connect(&preferences_, &Preferences::isEnabledChanged, settingChanged),
      QObject::connect(&preferences_, &Preferences::triggerModeChanged, settingChanged),
      QObject::connect(&preferences_, &Preferences::holdModifiersChanged, settingChanged),
      QObject::connect(&preferences_, &Preferences::holdDelayChanged, settingChanged),
      QObject::connect(&preferences_, &Preferences::hoverDelayChanged, settingChanged),
  };
  if (const auto application = applications_.frontmost()) reader_.prepare(*application);
  applications_.setActivationHandler(whileAlive(
      [](HoverMonitor& m, const platform::RunningApplication& application) { m.reader_.prepare(application); }));
}

void HoverMonitor::onTick() {
  tick();
  if (isIdle()) suspend();
}

// Asked right after tick(), so whatever that tick had to dismiss is already gone. A lost pointer
// counts as work, since only further ticks notice that it answers again.
bool HoverMonitor::isIdle() const {
  if (pointerLost_ || overlay_.isShowing() || isPinned_ || noticeTask_) return false;
  // dismiss() leaves busy_ set but raises generation_, so a number that no longer matches belongs
  // to an abandoned look-up.
  if (busy_ && *busy_ == generation_) return false;
  if (!preferences_.isEnabled()) return true;
  return !isTriggerHeld(preferences_.triggerMode(), lastState_) || queriedAnchor_ == anchor_;
}

void HoverMonitor::suspend() {
  if (suspended_ || !timer_) return;
  // The wake-up is arranged before the timer is cancelled: if the pointer cannot provide one, the
  // timer simply runs on.
  if (!pointer_.wakeOnChange(whileAlive([](HoverMonitor& m) { m.resume(true); }))) return;
  scheduler_.cancel(*timer_);
  timer_.reset();
  suspended_ = true;
}

void HoverMonitor::resume(bool tickNow) {
  if (!suspended_) return;
  // Cleared before onTick() below, which may find nothing to do and suspend again at once.
  suspended_ = false;
  pointer_.stopWaking();
  timer_ = scheduler_.runEvery(tickInterval, whileAlive([](HoverMonitor& m) { m.onTick(); }));
  if (tickNow) onTick();
}

// The order of the checks is the rule: switched off beats everything, then reach keeps what shows,
// then the trigger, then the rest. Only a tick that passes them all starts a look-up.
void HoverMonitor::tick() {
  const auto state = pointer_.state();
  if (!state) {
    // Nothing is known of the pointer: leave everything as it is until it
    // answers again, and say so once per outage.
    if (!pointerLost_) log_.error("pointer unavailable: " + std::string(platform::message(state.error())));
    pointerLost_ = true;
    return;
  }
  pointerLost_ = false;
  lastState_ = *state;
  const Point p = state->location;
  const platform::MonotonicTime now = clock_.monotonicNow();

  // Measured from the anchor, not from the last position, so a slow creep adds up: two steps of 3
  // points the same way make 6 and restart the rest. The rest runs whether or not the trigger
  // holds, so hold keys pressed after a long enough rest look up on the next tick.
  if (distance(p, anchor_) > jitter) {
    anchor_ = p;
    dwellStart_ = now;
  }

  const Preferences::TriggerMode mode = preferences_.triggerMode();
  if (!preferences_.isEnabled()) {
    dismiss();
    return;
  }

  overlay_.pointerMoved(p);

  // Reach comes before the trigger: a button pressed to click the plate, or a
  // key, must not take away the plate under the pointer.
  if (overlay_.isShowing() && isWithinReach(p)) return;

  if (!isPinned_ && !isTriggerHeld(mode, *state)) {
    dismiss();
    return;
  }

  // An unpinned plate in hold mode is not removed here: while the keys stay down it remains until
  // another look-up replaces or dismisses it.
  if ((isPinned_ || mode == Preferences::TriggerMode::hover) && overlay_.isShowing()) {
    if (isPinned_ && shownGeneration_ != generation_) {
      // What shows is older than the pinned look-up still under way: it goes,
      // the look-up goes on and shows its result when it comes.
      overlay_.dismiss();
      // Only the overlay is dismissed: the monitor's own dismiss() would raise generation_, and
      // the awaited answer would be dropped.
      activeFrame_.reset();
      shownGeneration_.reset();
      shownPoint_.reset();
      return;
    }
    dismiss();
    return;
  }

  const double seconds =
      mode == Preferences::TriggerMode::hover ? preferences_.hoverDelay() : preferences_.holdDelay();
  const platform::Duration delay = platform::secondsToDuration(seconds);
  // A pinned look-up still waiting for its result must not be overtaken by one that a rest starts.
  if (isPinned_) return;
  if (now - dwellStart_ < delay) return;
  // Exact comparison works because queriedAnchor_ is a copy of anchor_, which changes only on a
  // move beyond the jitter or a pinned look-up.
  if (queriedAnchor_ == anchor_) return;

  queriedAnchor_ = anchor_;
  lookUp(false, anchor_);
}

// Hover wants no modifier and no button down. Hold wants exactly the chosen modifiers, so one
// extra key breaks it, while buttons do not matter.
bool HoverMonitor::isTriggerHeld(Preferences::TriggerMode mode, const platform::PointerState& state) const {
  const std::uint64_t keys = state.modifiers & kTriggerKeys;
  if (mode == Preferences::TriggerMode::hover) return keys == 0 && state.buttons == 0;
  return keys == preferences_.holdModifiers();
}

bool HoverMonitor::isWithinReach(Point p) const {
  if (overlay_.isPointOverPlate(p, plateReach)) return true;
  if (activeFrame_) {
    const Rect f = activeFrame_->standardized();
    // A frame at (100, 50) of 40 by 20 grows to (92, 42) of 56 by 36. The looser distance below
    // applies only when the text has no frame.
    const Rect grown{f.x - frameReach, f.y - frameReach, f.width + 2 * frameReach, f.height + 2 * frameReach};
    if (grown.contains(p)) return true;
  } else if (queriedAnchor_ && distance(p, *queriedAnchor_) <= looseReach) {
    return true;
  }
  // A picture's text block may lie a little beside the point it was read at;
  // the plate stays while the pointer has not left that point.
  return shownPoint_ && distance(p, *shownPoint_) <= jitter;
}

void HoverMonitor::lookUpPinned() {
  if (!preferences_.isEnabled() || unavailable_) return;
  const auto state = pointer_.state();
  if (!state) {
    if (!pointerLost_) log_.error("pointer unavailable: " + std::string(platform::message(state.error())));
    pointerLost_ = true;
    return;
  }
  const Point p = state->location;
  isPinned_ = true;
  anchor_ = p;
  // Marks the spot as looked up, so ticks do not query it again, and gives isWithinReach() its
  // centre when the text has no frame.
  queriedAnchor_ = p;
  lookUp(true, p);
}

void HoverMonitor::lookUp(bool pinned, Point point) {
  // A pinned look-up can come while the tick is stopped, and ticks are what remove its plate once
  // the pointer leaves.
  resume(false);
  const std::int64_t g = ++generation_;
  // An old notice's task must not survive: it clears noticeTask_ before it checks its generation,
  // and would wipe the id of a newer notice.
  if (noticeTask_) {
    scheduler_.cancel(*noticeTask_);
    noticeTask_.reset();
  }
  // An empty trust check counts as no permission. This notice gets no lifetime task; it stays
  // until a tick dismisses it or another look-up replaces it.
  if (!isTrusted_ || !isTrusted_()) {
    activeFrame_.reset();
    clearRingGently();
    overlay_.show(Content::notice(permissionNotice), Anchor::pointer(point));
    shows({point, g, pinned, std::nullopt});
    return;
  }
  busy_ = g;
  // The model is fixed here, so the reading's hint and the picture reading work with the same
  // choice even if the setting changes meanwhile.
  LookUp look{point, g, pinned, pictures_.activeModel()};
  mainThread_.post(whileAlive([look = std::move(look)](HoverMonitor& m) { m.resolve(look); }));
}

// With the hint `first` the picture is read even when text was found, and the text goes along as a
// second choice. With `fallback` the picture is read only when there is no text.
void HoverMonitor::resolve(LookUp look) {
  const std::uint64_t panel = overlay_.panelWindowNumber();
  const bool pictures = look.model.has_value();
  reader_.read(look.point, panel, pictures, mainThread_, whileAlive([look](HoverMonitor& m, Reading reading) {
    if (m.generation_ != look.generation) return;
    switch (reading.picture) {
      case AccessibilityReader::PictureHint::first:
        m.readPicture(look, std::move(reading.hit));
        return;
      case AccessibilityReader::PictureHint::fallback:
        if (hasText(reading.hit)) {
          m.showHit(look, *reading.hit);
        } else {
          m.readPicture(look, std::nullopt);
        }
        return;
      case AccessibilityReader::PictureHint::none:
        if (hasText(reading.hit)) {
          m.showHit(look, *reading.hit);
        } else {
          m.noText(look, true);
        }
        return;
    }
  }));
}

void HoverMonitor::readPicture(LookUp look, std::optional<Hit> text) {
  if (!look.model) {
    if (hasText(text)) {
      showHit(look, *text);
    } else {
      noText(look, false);
    }
    return;
  }
  // Copied before the call, because the lambda moves `look` and arguments are evaluated in no
  // fixed order.
  const ocr::OCRModel model = *look.model;
  pictures_.read(look.point, model, mainThread_,
                 whileAlive([look = std::move(look), text = std::move(text)](HoverMonitor& m,
                                                                              std::optional<Hit> picture) {
                   if (m.generation_ != look.generation) return;
                   // When both readings have text but differ, the picture wins; the accessibility
                   // text is used alone only if the picture gave none.
                   const bool both = hasText(text) && hasText(picture);
                   if (both && HebrewText::isSameReading(picture->text, text->text)) {
                     // The same words: the accessibility text is the better
                     // reading, the picture knows better where it is.
                     Hit merged = *text;
                     merged.frame = picture->frame;
                     m.showHit(look, merged);
                   } else if (hasText(picture)) {
                     m.showHit(look, *picture);
                   } else if (hasText(text)) {
                     m.showHit(look, *text);
                   } else {
                     m.noText(look, false);
                   }
                 }));
}

void HoverMonitor::noText(const LookUp& look, bool plainMiss) {
  busy_.reset();
  activeFrame_.reset();
  if (!look.pinned) {
    // The spot stays looked up, so it is not read again until the pointer
    // moves on.
    overlay_.dismiss();
    shownGeneration_.reset();
    shownPoint_.reset();
    return;
  }
  // The hint about pictures appears only when a picture was wanted and no model is active now.
  const bool plain = plainMiss || pictures_.activeModel().has_value();
  showNotice(plain ? noTextNotice : picturesHintNotice, look.point, look.generation);
  shows(look);
}

// The ring moves to the new text and the older plate goes at once, before the translation is asked
// for. Without a frame, the plate is placed by the point looked up.
void HoverMonitor::showHit(const LookUp& look, const Hit& hit) {
  log_.debug("hit role=" + hit.role + " length=" + std::to_string(characterCount(hit.text)));
  activeFrame_ = hit.frame;
  Anchor anchor;
  if (hit.frame) {
    overlay_.showRing(*hit.frame);
    anchor = Anchor::textFrame(*hit.frame);
  } else {
    clearRingGently();
    anchor = Anchor::pointer(look.point);
  }
  overlay_.hidePlate();
  shows(look);

  const std::int64_t g = look.generation;
  // A translation that takes 250 ms shows no loading plate; one that takes 900 ms shows it from
  // 400 ms on.
  const platform::TimerId loading = scheduler_.runAfter(loadingDelay, whileAlive([g, anchor](HoverMonitor& m) {
    if (m.generation_ == g) m.overlay_.show(Content::loading(), anchor);
  }));
  translate(hit.text, whileAlive([g, anchor, loading](HoverMonitor& m, Content content) {
    // Cancelled before the generation check, so that an outdated answer also clears its own timer.
    m.scheduler_.cancel(loading);
    if (m.generation_ != g) return;
    m.busy_.reset();
    m.overlay_.show(content, anchor);
    // Runs after the plate is shown, and not for notices.
    if (content.kind == Content::Kind::translation && m.onTranslation) m.onTranslation(content.text);
  }));
}

// Each outcome calls `done` once, which is what lets showHit() cancel the loading timer and clear
// busy_. Only errors of kind `other` are logged.
void HoverMonitor::translate(const std::string& text, std::function<void(Content)> done) {
  // The glossary speaks the language asked for when the look-up began.
  const TargetLanguage language = this->language;
  translator_.translate(
      text, mainThread_,
      whileAlive([text, language, done = std::move(done)](HoverMonitor& m, HebrewTranslator::TranslateResult result) {
        if (result) {
          done(Content::translation(std::move(*result), Glossary::terms(text, language, 3)));
          return;
        }
        using Kind = platform::TranslationError::Kind;
        switch (result.error().kind) {
          case Kind::notInstalled:
            done(Content::notice(notDownloadedNotice));
            return;
          case Kind::unsupportedSourceLanguage:
          case Kind::unsupportedLanguagePairing:
            done(Content::notice(unsupportedNotice));
            return;
          case Kind::noServer:
          case Kind::noAnswer:
            // Named for what it is, with the address the user can act on.
            done(Content::notice(result.error().message()));
            return;
          case Kind::other:
            break;
        }
        m.log_.error("translation failed: " + result.error().message());
        done(Content::notice(failedNotice));
      }));
}

void HoverMonitor::showNotice(const std::string& text, Point point, std::int64_t generation) {
  clearRingGently();
  overlay_.show(Content::notice(text), Anchor::pointer(point));
  noticeTask_ = scheduler_.runAfter(noticeLifetime(text), whileAlive([generation](HoverMonitor& m) {
    // Forgets its own id first, so that dismiss() does not cancel the task that is running.
    m.noticeTask_.reset();
    if (m.generation_ == generation) m.dismiss();
  }));
}

void HoverMonitor::clearRingGently() {
  if (overlay_.isRingShown()) overlay_.clearRing(true);
}

void HoverMonitor::shows(const LookUp& look) {
  shownGeneration_ = look.generation;
  shownPoint_ = look.point;
}

void HoverMonitor::dismiss() {
  // Ticks call this again and again while the trigger is not held; with nothing to undo it must
  // not raise generation_ or touch the overlay.
  if (!queriedAnchor_ && !overlay_.isShowing() && !isPinned_) return;
  ++generation_;
  // Frees the spot to be looked up again. The rest is not restarted, so this can happen as soon as
  // the trigger holds.
  queriedAnchor_.reset();
  activeFrame_.reset();
  isPinned_ = false;
  if (noticeTask_) {
    scheduler_.cancel(*noticeTask_);
    noticeTask_.reset();
  }
  shownGeneration_.reset();
  shownPoint_.reset();
  overlay_.dismiss();
}
