// --selftest-own-window: reads the setup guide's sample from our own window
// three times, with a plate drawn and removed each time, and shows that the
// application still answers afterwards.

#include <chrono>
#include <deque>
#include <memory>
#include <optional>
#include <string>

#include "app/selftest/Limits.h"
#include "app/selftest/ReadingChecks.h"

namespace SelfTest {

using namespace std::chrono_literals;
using platform::Point;
using platform::Rect;

namespace {

// Height of the first screen in the list, used to flip between coordinates measured from the top
// and from the bottom; 0 when there is no screen.
double mainHeightOf(const platform::Screens& screens) {
  const auto all = screens.screens();
  return all.empty() ? 0 : all.front().frame.standardized().height;
}

constexpr int kRounds = 3;

// Waits for the trust, opens the setup guide, finds the sample and then runs the rounds, each step
// starting the next from a callback or timer. Those hold the shared pointer that keeps the object
// alive, so it must be owned by a std::shared_ptr before start().
struct OwnWindow : std::enable_shared_from_this<OwnWindow> {
  OwnWindow(Run& run, const OwnWindowParts& parts) : run(run), parts(parts) {}

  Run& run;
  const OwnWindowParts& parts;
  Point point;
  std::shared_ptr<OverlayController> overlay;
  // Rounds begun so far; it is raised before the reading, so the labels run from 1 to 3.
  int round = 0;

  void start() {
    awaitTrust(run, parts.trust, [self = shared_from_this()](bool trusted, std::optional<std::string> cause) {
      if (!trusted) {
        self->run.report.text("own-window check: SKIPPED" + skippedBecause("not trusted for Accessibility", cause));
        self->run.finish();
        return;
      }
      self->parts.openSetup();
      // Gives the setup window 900 ms to appear before its elements are searched.
      self->run.scheduler.runAfter(900ms, [self] { self->findSample(); });
    });
  }

  void findSample() {
    const double mainHeight = mainHeightOf(parts.screens);
    const std::optional<Rect> frame =
        findOwnText(parts.accessibility, parts.reader, parts.ownProcess, kSetupSampleWords, mainHeight);
    if (!frame) {
      run.report.text("own-window check: FAILED (sample sentence not found)");
      run.finish();
      return;
    }
    // The centre of the sample, measured from the bottom as findOwnText() returns it.
    point = {frame->x + frame->width / 2, frame->y + frame->height / 2};
    // Made once and used in all rounds, so the same panel is shown and dismissed again and again.
    overlay = parts.makeOverlay();
    const platform::WindowNumber panel = overlay->panel().windowNumber();
    // Flips back to a distance from the top: with a main height of 900 and a centre at 790, this
    // is 110.
    const Point topLeft{point.x, mainHeight - point.y};
    bool over = false;
    for (const platform::OnScreenWindow& window : parts.accessibility.onScreenWindows()) {
      over = over || AccessibilityReader::windowContains(window, parts.ownProcess, panel, topLeft);
    }
    // Only reported: a "no" does not keep the rounds from running.
    run.report.line("pointer is over our own window: ", yesNo(over));
    nextRound();
  }

  void nextRound() {
    // Getting here takes the timers of all the rounds, and they fire only while the scheduler
    // still runs; that is what the line below reports.
    if (round == kRounds) {
      run.report.text("own-window check: still responsive after reading and redrawing");
      run.finish();
      return;
    }
    ++round;
    awaitWithin<AccessibilityReader::Reading>(
        run.scheduler, kAccessibilityLimit,
        [self = shared_from_this()](std::function<void(AccessibilityReader::Reading)> answer) {
          self->parts.reader.read(self->point, self->overlay->panel().windowNumber(), true, std::move(answer));
        },
        [self = shared_from_this()](std::optional<AccessibilityReader::Reading> reading) {
          const std::string label =
              "round " + std::to_string(self->round) + ": read own " + self->parts.viewFramework + " window";
          // A passed limit fails this round only. Nothing is drawn, and the next round follows
          // after the same pauses.
          if (!reading) {
            self->run.report.text(label + ": FAILED (" + noAnswerWithin(kAccessibilityLimit) + ")");
          } else {
            const auto& hit = reading->hit;
            self->run.report.line(label + ": ", yesNo(hit && hit->text.find(kSetupSampleWords) != std::string::npos));
            // The ring and plate need only a frame; they are drawn even when the text read is not
            // the sample.
            if (hit && hit->frame) {
              self->overlay->showRing(*hit->frame);
              self->overlay->show(OverlayController::Content::translation(std::string(kOwnWindowPlateText), {}),
                                  OverlayController::Anchor::textFrame(*hit->frame));
            }
          }
          // The plate stays up for 350 ms, and another 350 ms pass after its removal before the
          // next reading starts.
          self->run.scheduler.runAfter(350ms, [self] {
            self->overlay->dismiss();
            self->run.scheduler.runAfter(350ms, [self] { self->nextRound(); });
          });
        });
  }
};

}  // namespace

// Searches the process's elements breadth first, starting with the children of the application
// element, and returns the first frame that fits, or none.
std::optional<Rect> findOwnText(platform::Accessibility& accessibility, AccessibilityReader& reader,
                                platform::ProcessID process, std::string_view words, double mainHeight) {
  std::deque<AccessibilityReader::Element> queue;
  // Entries of a child list that are no elements are left out, never read as one.
  for (auto& child : reader.children(accessibility.applicationElement(process))) queue.push_back(std::move(child));
  // Bounds the search by the number of elements examined, so a huge tree cannot hold it up.
  for (int examined = 0; !queue.empty() && examined < kOwnWindowElementLimit; ++examined) {
    const AccessibilityReader::Element element = std::move(queue.front());
    queue.pop_front();
    const auto text = accessibility.text(element);
    if (text && text->find(words) != std::string::npos) {
      const std::optional<Rect> frame = reader.elementFrame(element);
      // An element that holds the words but is too tall is passed over, and its children are still
      // queued, so a smaller element inside it can match.
      if (frame && frame->height <= kOwnWindowTallestFrame) {
        // Turns a top-left frame into one measured from the bottom: with a main height of 900, y
        // 100 and height 20 give y 780.
        return Rect{frame->x, mainHeight - (frame->y + frame->height), frame->width, frame->height};
      }
    }
    for (auto& child : reader.children(element)) queue.push_back(std::move(child));
  }
  return std::nullopt;
}

void ownWindow(Run& run, const OwnWindowParts& parts) { std::make_shared<OwnWindow>(run, parts)->start(); }

}  // namespace SelfTest
