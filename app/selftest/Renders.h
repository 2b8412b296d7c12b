#pragma once

// The commands that draw the application's windows and plates into PNG
// files, never putting anything on screen: --render-window,
// --render-overlay and --render-shot.

#include <QColor>
#include <QWidget>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/PlateStyle.h"
#include "app/overlay/OverlayController.h"
#include "app/overlay/OverlayModel.h"
#include "app/overlay/PlateView.h"
#include "app/selftest/SelfTest.h"
#include "app/settings/SettingsView.h"
#include "core/Glossary.h"
#include "core/PlateTheme.h"
#include "core/TargetLanguage.h"
#include "platform/TranslationService.h"

namespace SelfTest {

// --- --render-window ---

// What a window name draws. Names are compared exactly as given: "setup";
// any name that begins with "update" (the update window in the sample state
// of that name); "acknowledgements"; a pane's name in lower case; anything
// else draws the Trigger pane.
struct WindowChoice {
  enum class Kind { setup, update, acknowledgements, settings };
  Kind kind = Kind::settings;
  // The pane, for `settings`.
  SettingsView::Pane pane = SettingsView::Pane::trigger;

  friend bool operator==(const WindowChoice&, const WindowChoice&) = default;
};
WindowChoice windowFor(std::string_view name);

// What the window renders stand on.
struct WindowParts {
  // Refreshes the permission and translation-language state the windows
  // show; its argument runs on the main thread when that is done.
  std::function<void(std::function<void()> done)> refreshStatus;
  // Builds the window's view. For an update name the sample state of that
  // name is published first.
  std::function<std::unique_ptr<QWidget>(const WindowChoice& choice, std::string_view name)> makeView;
};

// The application's: its model, settings panes, setup guide, updater and
// acknowledgements.
WindowParts applicationWindowParts(AppParts& app);

// How long a hosted view is left to settle before it is drawn.
inline constexpr platform::Duration kSettleTime = std::chrono::milliseconds(700);

// Draws `view` into a PNG at `output` the way a window would show it: on
// the window background, at the size it asks for, laid out, given
// kSettleTime to settle while the event loop runs, then grabbed. Prints
// "rendered <name> WxH" (W and H in points) or a FAILED line; `done` runs
// afterwards on the main thread.
void renderView(Run& run, std::unique_ptr<QWidget> view, std::string name, std::filesystem::path output,
                std::function<void()> done);

// --render-window <name> <path> [--light] [--dark]: the status refreshed,
// the appearance set (--dark wins over --light; with neither the
// desktop's), the view chosen and drawn. Finishes the run.
void renderWindow(Run& run, const std::string& name, const std::filesystem::path& output,
                  const WindowParts& parts);

// --- the plate renders ---

// The Hebrew sentence the plates are drawn for.
std::string_view sampleSentence();
// Its fixed translation into `language`.
std::string_view sampleTranslation(TargetLanguage language);

// Backdrops and label colours.
QColor lightBackdrop();  // white
QColor darkBackdrop();   // a grey of white level 0.11

// The sizes of the sheets, in points.
inline constexpr int kSheetWidth = 516;
inline constexpr int kSheetPadding = 28;
inline constexpr int kSheetSpacing = 24;
inline constexpr int kLabelSpacing = 7;
inline constexpr int kRowSpacing = 12;
inline constexpr int kLabelPaddingX = 5;
inline constexpr int kLabelPaddingY = 3;
inline constexpr double kLabelPoints = 14;
inline constexpr double kPlateTextSize = 15;

// The plate style of the renders: the theme with text size 15, terms and
// ring on.
PlateStyle renderStyle(const PlateTheme& theme);

// A plate standing in a layout. It paints nothing itself: the Backdrop it
// stands on paints it, so that its shadows may reach beyond its frame.
class PlateSlot final : public QWidget {
  Q_OBJECT

 public:
  // `room`: the width offered to a plate without a fixed size.
  PlateSlot(PlateView view, double room, QWidget* parent = nullptr);

  const PlateView& view() const { return view_; }
  QSize sizeHint() const override { return size_; }
  QSize minimumSizeHint() const override { return size_; }

 private:
  PlateView view_;
  QSize size_;
};

// A label read on screen: plain text in the system font of 14 points, set
// right to left when it is Hebrew, padded 5 points left and right and 3
// above and below. The ring behind it is the Backdrop's to paint.
class RingLabel final : public QWidget {
  Q_OBJECT

 public:
  // The text wraps at `room` less the padding.
  RingLabel(const QString& text, const QColor& colour, const PlateTheme& theme, double room,
            QWidget* parent = nullptr);

  QString text() const { return text_; }
  QColor colour() const { return colour_; }
  const PlateTheme& theme() const { return theme_; }
  QSize sizeHint() const override { return size_; }
  QSize minimumSizeHint() const override { return size_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString text_;
  QColor colour_;
  PlateTheme theme_;
  QSize size_;
  QTextLayout layout_;
};

// A backdrop of one colour filling its whole frame, on which the rings of
// the RingLabels and the plates of the PlateSlots inside it are painted.
class Backdrop final : public QWidget {
  Q_OBJECT

 public:
  explicit Backdrop(const QColor& colour, QWidget* parent = nullptr);
  QColor colour() const { return colour_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QColor colour_;
};

// One theme's label (the text read, with the theme's ring behind it) over
// its plate of the translation and terms, 7 points apart. `room` is the
// width the two may take.
QWidget* labelledPlate(const PlateTheme& theme, const std::string& label, const QColor& labelColour,
                       const std::string& translation, const std::vector<GlossaryTerm>& terms, double room);

// The two plate rows of the sample column: the waiting and notice plates,
// and the plates with their copy sign offered and done.
QWidget* statePlates(double room);
QWidget* copyPlates(double room);

// A column 516 points wide on `backdrop`: a labelled plate per theme
// preset, then the state and copy rows.
std::unique_ptr<Backdrop> sampleColumn(const QColor& backdrop, const QColor& labelColour, const std::string& hebrew,
                                       const std::string& translation, const std::vector<GlossaryTerm>& terms);
// The light column beside the dark one.
std::unique_ptr<QWidget> overlaySheet(const std::string& hebrew, const std::string& translation,
                                      const std::vector<GlossaryTerm>& terms);
// A column 516 points wide of one labelled plate per theme in `themes`:
// black labels on white with `light`, else white labels on the dark
// backdrop.
std::unique_ptr<Backdrop> shotView(std::span<const PlateTheme> themes, bool light, const std::string& hebrew,
                                   const std::string& translation, const std::vector<GlossaryTerm>& terms);

// The sub-options: --language ("en", "ru" or "fr" exactly; English
// otherwise) and --theme ("all", or a theme id; enamel otherwise).
TargetLanguage languageOption(std::span<const std::string> arguments);
std::vector<PlateTheme> themesOption(std::span<const std::string> arguments);

// Draws `view` at two pixels per point into a PNG at `output`, around it
// transparent, and prints "rendered WxH to <path>" (pixels) or a FAILED
// line.
void writePlateRender(Report& report, QWidget& view, const std::filesystem::path& output);

// --render-overlay <path> [--language L]: the sample sheet.
void renderOverlay(Run& run, const std::filesystem::path& output);

// --render-shot <path> [--text T] [--language L] [--theme id|all] [--light]:
// the text translated by `service`, then drawn in the chosen themes.
// Finishes the run.
void renderShot(Run& run, const std::filesystem::path& output, platform::TranslationService& service);

}  // namespace SelfTest
