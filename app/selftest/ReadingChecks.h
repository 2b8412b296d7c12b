#pragma once

// The self-tests of translation and of reading our own windows:
// --selftest (general), --selftest-languages (languages),
// --selftest-language-setting (languageSetting) and --selftest-own-window
// (ownWindow). Each takes its parts, so tests run them on the simulated
// desktop as well as on a real one; the desktop...Parts() functions give the
// application's own.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/lookup/AccessibilityReader.h"
#include "app/overlay/OverlayController.h"
#include "app/selftest/SelfTest.h"
#include "core/HebrewTranslator.h"
#include "core/TargetLanguage.h"
#include "platform/Accessibility.h"
#include "platform/AccessibilityTrust.h"
#include "platform/Clock.h"
#include "platform/DefaultsStore.h"
#include "platform/LoginItem.h"
#include "platform/Screens.h"
#include "platform/TranslationService.h"

class AppModel;
class AppParts;
class Preferences;

namespace SelfTest {

// The sentence the general test reads and translates.
inline constexpr std::string_view kGeneralSample =
    "התור שלך לרופא המשפחה נקבע ליום שלישי בשעה 09:30 בסניף רמת אביב.";
// The sentence the language tests translate.
inline constexpr std::string_view kLanguageSample = "נא לשלם את הארנונה עד יום שלישי, אחרת תחויבו בריבית.";
// The words of the setup guide's sample line that the own-window test looks for.
inline constexpr std::string_view kSetupSampleWords = "משפט לדוגמה";
// What the own-window test's plate says.
inline constexpr std::string_view kOwnWindowPlateText = "This is a sample sentence.";

// Where the general test's window goes: its content in global points
// (bottom-left origin), and its label inside that content.
inline constexpr platform::Rect kTestWindowContent{240, 320, 500, 100};
inline constexpr platform::Rect kTestWindowLabel{20, 20, 460, 60};
inline constexpr std::string_view kTestWindowTitle = "Hovra self-test";

// How far the own-window test looks: elements examined, and the tallest
// frame that counts.
inline constexpr int kOwnWindowElementLimit = 400;
inline constexpr double kOwnWindowTallestFrame = 400;

// "ready", "needsDownload" or "unsupported".
std::string_view statusName(TranslatorStatus status);

// Whether this process may read through the accessibility interface.
struct TrustCheck {
  const platform::AccessibilityTrust& trust;
  // Runs its argument on the main thread once the trust has its first
  // answer; none when it always has one.
  std::function<void(std::function<void()>)> whenKnown = {};
  // Why the trust failed, when it is known ("no accessibility bus").
  std::function<std::optional<std::string>()> untrustedCause = {};
};

// Waits for the trust's first answer (at most kAccessibilityLimit), then
// hands `done` the trust flag and, when it is false, the cause if known.
void awaitTrust(Run& run, const TrustCheck& check,
                std::function<void(bool trusted, std::optional<std::string> cause)> done);
// " (reason)" or " (reason: cause)" as the SKIPPED lines add a known cause.
std::string skippedBecause(std::string_view reason, const std::optional<std::string>& cause);

// The general test's window, showing one wrapping label.
class TestWindow {
 public:
  virtual ~TestWindow() = default;
  // The centre of the label, in global points (bottom-left origin).
  virtual platform::Point labelCentre() const = 0;
  virtual void close() = 0;
};

// A new plate of the test's own, beside the pointer monitor's.
using OverlayFactory = std::function<std::shared_ptr<OverlayController>()>;

struct GeneralParts {
  // The stored target language, read at the start.
  std::function<TargetLanguage()> targetLanguage;
  // The test's own translator is made on it.
  platform::TranslationService& translationService;
  TrustCheck trust;
  std::function<bool()> fontsAvailable;
  const platform::LoginItem& loginItem;
  // Opens the test window showing the text, without taking the focus.
  std::function<std::unique_ptr<TestWindow>(std::string_view text)> openWindow;
  AccessibilityReader& reader;
  OverlayFactory makeOverlay;
};

// Trust, target, translator, fonts and login item, a translation of the
// sample, then the whole road on a window of its own: read, translate, show
// on a plate, read again through the plate. Finishes the run.
void general(Run& run, const GeneralParts& parts);

struct LanguageParts {
  AppModel& model;
  // Where the preferences are stored: the saved check reads it.
  const platform::DefaultsStore& defaults;
  // The user's preferred languages, most preferred first.
  std::vector<std::string> preferredLanguages;
  // Measures how long a translation takes.
  const platform::Clock& clock;
};

// Each target language with a translation of the sample, then a change of the
// language as the settings would make it, put back afterwards.
void languages(Run& run, const LanguageParts& parts);
// Each target language written to the preferences in turn, and whether the
// model's translator followed on its own; the starting one restored.
void languageSetting(Run& run, const LanguageParts& parts);

struct OwnWindowParts {
  TrustCheck trust;
  // Opens the setup guide of the application model.
  std::function<void()> openSetup;
  platform::Accessibility& accessibility;
  const platform::Screens& screens;
  platform::ProcessID ownProcess = 0;
  AccessibilityReader& reader;
  OverlayFactory makeOverlay;
  // The toolkit our windows are built with, as the round lines name it.
  std::string viewFramework = "Qt";
};

// Finds the setup guide's sample through this process's accessibility tree
// and reads it three times with a plate drawn and removed each time.
void ownWindow(Run& run, const OwnWindowParts& parts);

// The first frame (global points, bottom-left origin) of an element of our
// own tree, walked breadth first, whose value holds `words`; none when the
// walk ends without one.
std::optional<platform::Rect> findOwnText(platform::Accessibility& accessibility, AccessibilityReader& reader,
                                          platform::ProcessID process, std::string_view words, double mainHeight);

// --- The application's parts ---

// The general test's window as a Qt top-level window titled kTestWindowTitle.
std::unique_ptr<TestWindow> openDesktopTestWindow(std::string_view text);

// The application's parts for each check, over `app`, which must outlive them.
GeneralParts desktopGeneralParts(AppParts& app);
LanguageParts desktopLanguageParts(AppParts& app);
OwnWindowParts desktopOwnWindowParts(AppParts& app);

}  // namespace SelfTest
