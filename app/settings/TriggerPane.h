#pragma once

#include <QAbstractButton>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "app/settings/PaneControls.h"
#include "app/ui/Formats.h"

class AppModel;
class Preferences;
class QRadioButton;
class QSlider;
class ShortcutRecorder;

namespace ui {
class Form;
class Label;
class Section;
}  // namespace ui

// A row of the Trigger pane: a title and a slider of seconds with the value
// beside it. The slider counts whole milliseconds over the range; each of
// its moves is reported in seconds, while a value shown from the
// preferences is only shown, never reported back.
class DelaySlider final : public QWidget {
  Q_OBJECT

 public:
  struct Range {
    double lower;  // seconds
    double upper;
  };

  DelaySlider(const QString& title, Range range, ui::Formats formats, QWidget* parent = nullptr);

  // Shows a stored value (the slider held to its range, the text exact).
  void setSeconds(double seconds);
  double seconds() const { return seconds_; }
  QString title() const;
  QString valueText() const;
  QSlider* slider() const { return slider_; }

 signals:
  // The user moved the slider; every value on the way.
  void moved(double seconds);

 private:
  ui::Formats formats_;
  double seconds_ = 0;
  QSlider* slider_;
  ui::Label* title_;
  ui::Label* value_;
};

// One modifier key of the hold-key trigger, drawn as a key cap that is
// pressed in while its key is among those to hold. Pressing it adds its key
// to the set or takes it out, but never takes out the last one.
class Keycap final : public QAbstractButton, public AccessibleControl {
  Q_OBJECT

 public:
  // The set of modifier flags the caps show and change.
  struct Selection {
    std::function<std::uint64_t()> get;
    std::function<void(std::uint64_t)> set;
  };

  Keycap(const QString& symbol, const QString& name, std::uint64_t flag, Selection selection,
         QWidget* parent = nullptr);

  QString symbol() const { return symbol_; }
  QString name() const { return name_; }
  std::uint64_t flag() const { return flag_; }
  bool isOn() const;

  // The cap's action: its flag added, or taken out unless it is the last.
  void toggleFlag();
  // Redraws from the selection (after it changed elsewhere).
  void refresh();

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }
  QString accessibleValue() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString symbol_;
  QString name_;
  std::uint64_t flag_;
  Selection selection_;
};

// The first pane of the settings: what makes Hovra look up (resting the
// pointer, or holding keys while pointing), how long the pointer must rest,
// which keys to hold, and the global shortcut. Every control writes its
// preference at once; the pane redraws from the preferences and the
// model's shortcut status.
class TriggerPane final : public QWidget {
  Q_OBJECT

 public:
  // A key cap's glyph, its name and its modifier flag.
  struct HeldKey {
    const char* symbol;
    const char* name;
    std::uint64_t flag;
  };
  // control, option, shift, command, function: the caps from left to right.
  static std::span<const HeldKey> heldKeys();

  // `model` and `preferences` must outlive the pane; `formats` writes the
  // delays.
  TriggerPane(AppModel& model, Preferences& preferences, ui::Formats formats = ui::Formats::forUser(),
              QWidget* parent = nullptr);
  ~TriggerPane() override;

  QRadioButton* holdKeyOption() const { return holdKeyOption_; }
  QRadioButton* hoverOption() const { return hoverOption_; }
  // The delay of the mode shown.
  DelaySlider* delaySlider() const { return delay_; }
  // The caps, while the hold-key mode is shown.
  const std::vector<Keycap*>& keycaps() const { return keycaps_; }
  ShortcutRecorder* recorder() const { return recorder_; }
  ui::Section* modeSection() const { return modeSection_; }
  ui::Section* shortcutSection() const { return shortcutSection_; }
  // Whether the shortcut's footer shows the red warning.
  bool showsShortcutWarning() const;

 private:
  void showMode();
  void refreshModeFooter();
  void refreshShortcutFooter();

  AppModel& model_;
  Preferences& preferences_;
  ui::Formats formats_;
  ui::Form* form_;
  QRadioButton* holdKeyOption_;
  QRadioButton* hoverOption_;
  ui::Section* modeSection_;
  ui::Section* shortcutSection_;
  DelaySlider* delay_ = nullptr;
  std::vector<Keycap*> keycaps_;
  ShortcutRecorder* recorder_;
};
