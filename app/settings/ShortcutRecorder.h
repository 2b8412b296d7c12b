#pragma once

#include <QString>
#include <QWidget>

#include <cstdint>
#include <optional>

class AppModel;
class Preferences;

namespace ui {
class Button;
class Label;
}  // namespace ui

// The control that records the global shortcut, bound to the stored
// shortcut of the preferences: a button that starts and stops a recording
// and shows the shortcut, "Clear" beside it while one is set, and a hint.
//
// While it records, an application-wide key filter takes every key press
// before any control sees it (no shortcut, mnemonic, Tab move or default
// button acts) and the application's own global shortcut is given back to
// the desktop, so that pressing it records it rather than looking up. The
// first press with control, option or command becomes the shortcut.
// Recording ends with a shortcut, a bare Escape, a second press of the
// button, or when the control is hidden or destroyed or its window stops
// being the active one; every end takes the global shortcut back.
// Main thread only.
class ShortcutRecorder final : public QWidget {
  Q_OBJECT

 public:
  // `preferences` and `model` must outlive the recorder.
  ShortcutRecorder(Preferences& preferences, AppModel& model, QWidget* parent = nullptr);
  ~ShortcutRecorder() override;

  // The advice shown when a press lacks the keys a shortcut needs.
  static const QString& includeModifierHint();

  bool isRecording() const { return isRecording_; }
  // Whether the key filter is installed.
  bool hasMonitor() const { return monitorInstalled_; }
  const std::optional<QString>& hint() const { return hint_; }
  // The record button's title: "Press the keys…" while recording, else the
  // shortcut's display, else "Record shortcut".
  QString label() const;

  // The record button's action.
  void toggleRecording();
  void startRecording();
  void stopRecording();
  // One key press while recording, as a virtual key code and modifier flags.
  void handleKeyDown(std::uint32_t keyCode, std::uint64_t flags);

  ui::Button* recordButton() const { return record_; }
  // Hidden while there is nothing to clear.
  ui::Button* clearButton() const { return clear_; }
  // Hidden while there is no hint.
  ui::Label* hintLabel() const { return hintLabel_; }

 signals:
  // The state shown changed: recording, the hint or the shortcut.
  void changed();

 protected:
  // The key filter, installed on the application while recording.
  bool eventFilter(QObject* watched, QEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  bool event(QEvent* event) override;

 private:
  void refresh();

  Preferences& preferences_;
  AppModel& model_;
  bool isRecording_ = false;
  bool monitorInstalled_ = false;
  std::optional<QString> hint_;

  ui::Button* record_;
  ui::Button* clear_;
  ui::Label* hintLabel_;
};
