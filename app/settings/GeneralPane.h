#pragma once

#include <QWidget>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/MakerSettings.h"

class AppModel;
class Preferences;
class QComboBox;
class QLineEdit;

namespace platform {
class TranslationServerSettings;
}

namespace ui {
class Button;
class Label;
class Row;
class Section;
class Switch;
}  // namespace ui

// The settings pane of the application-wide switches and a short health
// report: translating on or off, the language translated into, opening at
// login, the daily update check, whether the desktop lets Hovra read the
// screen and whether the translation language is ready, the way into the
// setup guide, and the translation server: its address, its API key (stored,
// never shown) and a check of what it offers.
//
// The controls show the stored values and the model's status and follow
// their changes; only the user's own actions write anything. The switches
// hand their work to the model; the server's fields write the defaults the
// translation client reads for every request, so a new address is used at
// once.
class GeneralPane final : public QWidget {
  Q_OBJECT

 public:
  // `webHost` is the maker's web server, named in the note on update checks.
  // The model and the preferences must outlive the pane.
  GeneralPane(AppModel& model, Preferences& preferences, std::string_view webHost = platform::maker::webHost(),
              QWidget* parent = nullptr);
  ~GeneralPane() override;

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
  ui::Section* updatesSection() const { return updatesSection_; }
  QLineEdit* serverAddressField() const { return serverAddress_; }
  QLineEdit* serverKeyField() const { return serverKey_; }
  ui::Button* serverKeyClearButton() const { return serverKeyClear_; }
  ui::Button* serverCheckButton() const { return serverCheck_; }
  // What the last change or check of the server said, in place of the
  // section's usual note.
  ui::Label* serverStatusLabel() const;
  // The section's usual note.
  static QString serverNote();

  // The sentence for what a server offers, naming Hebrew's targets among
  // the languages Hovra translates into.
  static QString offerText(const std::vector<std::string>& targets);

 private:
  // Each brings its controls in line with what it shows.
  void showIsEnabled();
  void showTargetLanguage();
  void showOpensAtLogin();
  void showChecksForUpdates();
  void showScreenReading();
  void showTranslatorStatus();
  void showServer();
  // Stores the address typed; false when it is refused (the status says why).
  bool applyAddress();
  void applyKey();
  void checkServer();
  void setServerStatus(const QString& text, bool problem);

  AppModel& model_;
  Preferences& preferences_;
  ui::Switch* translate_;
  QComboBox* language_;
  ui::Switch* login_;
  ui::Switch* updates_ = nullptr;  // none without an update feed
  ui::Section* updatesSection_;
  ui::Row* screenReading_;
  ui::Row* translation_;
  ui::Button* setup_;
  std::unique_ptr<platform::TranslationServerSettings> server_;
  QLineEdit* serverAddress_;
  QLineEdit* serverKey_;
  ui::Button* serverKeyClear_;
  ui::Button* serverCheck_;
  ui::Section* serverSection_;
  // Counts checks, so only the latest one's answer shows.
  std::uint64_t checks_ = 0;
};
