#include "app/lookup/AccessibilityReader.h"

#include <cmath>
#include <future>
#include <memory>
#include <utility>

#include "app/lookup/ApplicationIdentity.h"

using platform::Point;
using platform::ProcessID;
using platform::Rect;

AccessibilityReader::AccessibilityReader(System system)
    : system_(std::move(system)),
      reads_(system_.accessibility),
      quirks_(reads_, system_.captureScreen),
      rules_(reads_, quirks_, trace),
      pictures_(reads_) {}

// --- Reading ---------------------------------------------------------------------------

void AccessibilityReader::read(Point point, std::optional<platform::WindowNumber> leftOut, bool picturesAllowed,
                               std::function<void(Reading)> done) {
  if (ownWindowAt(point, leftOut)) {
    if (auto reading = readHere(point, true, false, leftOut, true)) {
      system_.mainThread.post([done = std::move(done), reading = *reading]() mutable { done(reading); });
      return;
    }
  }
  system_.worker.post([this, point, leftOut, picturesAllowed, done = std::move(done)]() mutable {
    Reading reading = *readHere(point, false, picturesAllowed, leftOut, false);
    system_.mainThread.post([done = std::move(done), reading = std::move(reading)]() mutable { done(reading); });
  });
}

AccessibilityReader::Reading AccessibilityReader::readElement(Point point, bool ownAllowed, bool picturesAllowed,
                                                              std::optional<platform::WindowNumber> leftOut) {
  const bool onMainThread = system_.isMainThread && system_.isMainThread();
  if (!onMainThread) return *readHere(point, ownAllowed, picturesAllowed, leftOut, false);
  if (ownAllowed && ownWindowAt(point, leftOut)) {
    if (auto reading = readHere(point, true, picturesAllowed, leftOut, true)) return *reading;
  }
  // Anything but our own window: the worker sends the requests while the main
  // thread waits, as a blocking read does.
  auto promise = std::make_shared<std::promise<Reading>>();
  auto future = promise->get_future();
  system_.worker.post([this, promise, point, picturesAllowed, leftOut] {
    promise->set_value(*readHere(point, false, picturesAllowed, leftOut, false));
  });
  try {
    return future.get();
  } catch (const std::future_error&) {
    // The worker stopped before it ran the read.
    return Reading{std::nullopt, PictureHint::fallback};
  }
}

bool AccessibilityReader::ownWindowAt(Point point, std::optional<platform::WindowNumber> leftOut) {
  const Point topLeft{point.x, mainHeight() - point.y};
  // The first window that holds the point decides, whoever owns it: another
  // application's window over ours must not be read from the main thread.
  for (const platform::OnScreenWindow& window : reads_.windowsAt(topLeft, leftOut)) {
    if (leftOut && window.number == leftOut) continue;
    if (!window.bounds || !window.bounds->standardized().contains(topLeft)) continue;
    return windowContains(window, system_.ownProcess, leftOut, topLeft);
  }
  return false;
}

std::optional<AccessibilityReader::Element> AccessibilityReader::shownElementAt(
    Point topLeft, std::optional<platform::WindowNumber> leftOut) {
  auto found = reads_.elementAt(topLeft, leftOut, messagingTimeout);
  if (!found) return std::nullopt;
  Element element = std::move(*found);
  // A toolkit may answer with an element of a page it does not show (the
  // other tab of a notebook): what is read is the nearest shown container.
  for (int climbed = 0; climbed < hiddenParentsClimbed && !reads_.shownWithKnownPlace(element); ++climbed) {
    Element up = reads_.parent(element);
    if (!up) break;
    element = std::move(up);
  }
  if (!reads_.shownWithKnownPlace(element)) return std::nullopt;
  return element;
}

std::optional<AccessibilityReader::Reading> AccessibilityReader::readHere(
    Point point, bool ownAllowed, bool picturesAllowed, std::optional<platform::WindowNumber> leftOut,
    bool onMainThread) {
  const double height = mainHeight();
  const Point topLeft{point.x, height - point.y};
  auto shown = shownElementAt(topLeft, leftOut);
  if (!shown) return Reading{std::nullopt, PictureHint::fallback};
  Element element = std::move(*shown);

  const ProcessID process = reads_.processOf(element).value_or(0);
  const bool own = process == system_.ownProcess;
  if (!own && onMainThread) return std::nullopt;
  const std::optional<platform::ApplicationIdentity> identity = reads_.applicationIdentity(process);
  const std::optional<std::string> identifier =
      identity ? std::optional<std::string>(identity->executable) : std::nullopt;

  if (trace) {
    const std::string role = reads_.roleName(element);
    const ApplicationKind kind = identity ? applicationKind(*identity) : ApplicationKind::other;
    trace("point " + wholeText(topLeft.x) + "," + wholeText(topLeft.y) + " hit " + role + " in " +
          identifier.value_or("?") +
          (kind == ApplicationKind::other ? std::string() : " (" + std::string(::caseName(kind)) + ")"));
  }

  if (own) {
    // Our own elements are read only on the main thread (the toolkit's
    // objects live there), are never waited for, and never suggest a
    // picture.
    if (ownAllowed && onMainThread) return Reading{hit(element, process, identifier, topLeft, height), PictureHint::none};
    return Reading{std::nullopt, PictureHint::none};
  }

  std::optional<Hit> hitFound = hit(element, process, identifier, topLeft, height);
  // An application that hands over only its window builds the tree of what
  // it shows once it is asked (a browser's page): it is waited for once.
  if (!hitFound && TextRules::isWindowOrDocument(reads_.role(element)) && firstWaitForTree(process)) {
    if (system_.sleep) system_.sleep(retryDelay);
    if (auto again = reads_.elementAt(topLeft, leftOut, messagingTimeout); again && reads_.shownWithKnownPlace(*again)) {
      element = *again;
      hitFound = hit(element, process, identifier, topLeft, height);
    }
  }
  const std::optional<Hit> ownHit = hitFound && lastHitWasOwn() ? hitFound : std::nullopt;
  const PictureHint hint = pictureHint(element, hitFound, ownHit, picturesAllowed, topLeft);
  if (trace) trace("picture hint: " + std::string(caseName(hint)));
  return Reading{hitFound, hint};
}

bool AccessibilityReader::firstWaitForTree(ProcessID process) {
  std::lock_guard lock(waitedLock_);
  return waitedForTree_.insert(process).second;
}

bool AccessibilityReader::windowContains(const platform::OnScreenWindow& window, ProcessID process,
                                         std::optional<platform::WindowNumber> leftOut, Point topLeft) {
  if (!window.ownerPID || *window.ownerPID != process) return false;
  if (window.number && leftOut && *window.number == *leftOut) return false;
  if (!window.bounds) return false;
  const Rect& b = *window.bounds;
  if (!std::isfinite(b.x) || !std::isfinite(b.y) || !std::isfinite(b.width) || !std::isfinite(b.height)) return false;
  return b.standardized().contains(topLeft);
}

std::string_view AccessibilityReader::caseName(PictureHint hint) {
  switch (hint) {
    case PictureHint::none: return "none";
    case PictureHint::fallback: return "fallback";
    case PictureHint::first: return "first";
  }
  return "none";
}

double AccessibilityReader::mainHeight() const {
  const auto screens = system_.screens.screens();
  return screens.empty() ? 0 : screens.front().frame.standardized().height;
}

std::optional<platform::Rect> AccessibilityReader::boundsOfRange(platform::TextRange range, const Element& element) {
  const auto length = reads_.numberOfCharacters(element);
  if (!length) return std::nullopt;
  TextWindows text([this, &element](platform::TextRange r) { return reads_.textOfRange(element, r); }, *length,
                   ReaderBasics::textWindow);
  return quirks_.rangeBox(element, text, range);
}

std::optional<AccessibilityReader::Located> AccessibilityReader::characterAt(const Element& element,
                                                                            std::u16string_view text,
                                                                            Point topLeft) {
  TextWindows whole(text);
  return quirks_.characterAt(element, whole, topLeft);
}
