#pragma once

#include <QWidget>

#include <string>
#include <string_view>

#include "platform/MakerSettings.h"

class AppModel;
class Preferences;
class QComboBox;

namespace ui {
class Button;
class Row;
class Section;
class Switch;
}  // namespace ui

// The settings pane of the application-wide switches and a short health
// report: translating on or off, the language translated into, opening at
// login, the daily update check, whether the desktop lets Hovra read the
// screen and whether the translation language is ready, the way into the
// setup guide and the reset of the privacy permissions.
//
// The controls show the stored values and the model's status and follow
// their changes; only the user's own actions write anything. Every button
// hands its work to the model or the permission repair.
class GeneralPane final : public QWidget {
  Q_OBJECT

 public:
  // `webHost` is the maker's web server, named in the note on update checks.
  // The model and the preferences must outlive the pane.
  GeneralPane(AppModel& model, Preferences& preferences, std::string_view webHost = platform::maker::webHost(),
              QWidget* parent = nullptr);

  // The note under the update switch for a given web server.
  static QString updatesFooter(std::string_view webHost);

  // The controls, for tests and renders.
  ui::Switch* translateSwitch() const { return translate_; }
  QComboBox* languagePicker() const { return language_; }
  ui::Switch* loginSwitch() const { return login_; }
  ui::Switch* updatesSwitch() const { return updates_; }
  ui::Row* screenReadingRow() const { return screenReading_; }
  ui::Row* translationRow() const { return translation_; }
  ui::Button* setupButton() const { return setup_; }
  ui::Button* resetButton() const { return reset_; }
  ui::Section* updatesSection() const { return updatesSection_; }

 private:
  // Each brings its controls in line with what it shows.
  void showIsEnabled();
  void showTargetLanguage();
  void showOpensAtLogin();
  void showChecksForUpdates();
  void showScreenReading();
  void showTranslatorStatus();

  AppModel& model_;
  Preferences& preferences_;
  ui::Switch* translate_;
  QComboBox* language_;
  ui::Switch* login_;
  ui::Switch* updates_;
  ui::Section* updatesSection_;
  ui::Row* screenReading_;
  ui::Row* translation_;
  ui::Button* setup_;
  ui::Button* reset_;
};
