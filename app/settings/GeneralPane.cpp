#include "app/settings/GeneralPane.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "app/AppModel.h"
#include "app/Preferences.h"
#include "app/ui/Controls.h"
#include "app/ui/Form.h"
#include "app/ui/Text.h"
#include "core/TargetLanguage.h"

namespace {

QString qs(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

const QString kTranslateTitle = QStringLiteral("Translate Hebrew on screen");
const QString kLanguageTitle = QStringLiteral("Translate into");
const QString kLoginTitle = QStringLiteral("Open Hovra when I log in");
const QString kUpdatesTitle = QStringLiteral("Check for updates automatically");

// A row of a switch named by its title.
ui::Switch* addSwitchRow(ui::Section& section, const QString& title) {
  auto* control = new ui::Switch(title);
  section.add(new ui::Row(title, {}, control));
  return control;
}

// A button on a row of its own, at the leading edge.
ui::Button* addButtonRow(ui::Section& section, const QString& title) {
  auto* row = new QWidget;
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* button = new ui::Button(title);
  layout->addWidget(button);
  layout->addStretch(1);
  section.add(row);
  return button;
}

}  // namespace

QString GeneralPane::updatesFooter(std::string_view webHost) {
  // Without a web server set for this build the sentence still reads.
  const QString server = webHost.empty() ? QStringLiteral("its update server") : qs(webHost);
  return QStringLiteral("Once a day Hovra asks ") + server +
         QStringLiteral(" whether a newer version exists. Nothing about you, or about what you read, is sent.");
}

GeneralPane::GeneralPane(AppModel& model, Preferences& preferences, std::string_view webHost, QWidget* parent)
    : QWidget(parent), model_(model), preferences_(preferences) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* form = new ui::Form;
  form->setExtraTopMargin(20);
  layout->addWidget(form);

  // Translating, the language, login.
  ui::Section* first = form->addSection();
  translate_ = addSwitchRow(*first, kTranslateTitle);
  language_ = new QComboBox;
  language_->setAccessibleName(kLanguageTitle);
  for (const TargetLanguage target : TargetLanguage::allCases()) {
    language_->addItem(qs(target.nativeName()), qs(target.rawValue()));
  }
  first->add(new ui::Row(kLanguageTitle, {}, language_));
  login_ = addSwitchRow(*first, kLoginTitle);

  // Updates.
  updatesSection_ = form->addSection({}, updatesFooter(webHost));
  updates_ = addSwitchRow(*updatesSection_, kUpdatesTitle);

  // What the desktop allows and whether the language is ready.
  ui::Section* status = form->addSection(QStringLiteral("Status"));
  screenReading_ = status->add(new ui::Row(QStringLiteral("Screen reading")));
  translation_ = status->add(new ui::Row({}));
  setup_ = addButtonRow(*status, QStringLiteral("Open Setup Guide"));

  // The last resort.
  ui::Section* last = form->addSection();
  reset_ = new ui::Button(QStringLiteral("Reset…"));
  last->add(new ui::Row(QStringLiteral("Reset permissions"),
                        QStringLiteral("For when a switch is on in System Settings but Hovra still asks for it. "
                                       "macOS forgets both switches and Hovra asks again."),
                        reset_));

  // The user's actions, and only those, write.
  connect(translate_, &ui::Switch::clicked, this, [this](bool on) { preferences_.setIsEnabled(on); });
  connect(language_, &QComboBox::activated, this, [this](int index) {
    const auto target = TargetLanguage::fromRawValue(language_->itemData(index).toString().toStdString());
    if (target) preferences_.setTargetLanguage(*target);
  });
  connect(login_, &ui::Switch::clicked, this, [this](bool on) {
    model_.setOpensAtLogin(on);
    // The model publishes the login item's real state whether or not it
    // changed; show that, not what the click made of the switch.
    showOpensAtLogin();
  });
  connect(updates_, &ui::Switch::clicked, this, [this](bool on) { preferences_.setChecksForUpdates(on); });
  connect(setup_, &ui::Button::clicked, this, [this] { model_.openSetup(); });
  connect(reset_, &ui::Button::clicked, this, [this] { model_.permissionRepair().confirmAndResetAll(); });

  // What others change.
  connect(&preferences_, &Preferences::isEnabledChanged, this, &GeneralPane::showIsEnabled);
  connect(&preferences_, &Preferences::targetLanguageChanged, this, &GeneralPane::showTargetLanguage);
  connect(&preferences_, &Preferences::checksForUpdatesChanged, this, &GeneralPane::showChecksForUpdates);
  connect(&model_, &AppModel::opensAtLoginChanged, this, &GeneralPane::showOpensAtLogin);
  connect(&model_, &AppModel::accessibilityGrantedChanged, this, &GeneralPane::showScreenReading);
  connect(&model_, &AppModel::translatorStatusChanged, this, &GeneralPane::showTranslatorStatus);

  showIsEnabled();
  showTargetLanguage();
  showOpensAtLogin();
  showChecksForUpdates();
  showScreenReading();
  showTranslatorStatus();
}

// Setting a switch or the picker from here sends none of the signals the
// user's actions are connected to (clicked, activated), so nothing is
// written back.

void GeneralPane::showIsEnabled() { translate_->setChecked(preferences_.isEnabled()); }

void GeneralPane::showTargetLanguage() {
  const TargetLanguage target = preferences_.targetLanguage();
  const QSignalBlocker quiet(language_);
  language_->setCurrentIndex(language_->findData(qs(target.rawValue())));
  translation_->setTitle(QStringLiteral("Hebrew to ") + qs(target.englishName()));
}

void GeneralPane::showOpensAtLogin() { login_->setChecked(model_.opensAtLogin()); }

void GeneralPane::showChecksForUpdates() { updates_->setChecked(preferences_.checksForUpdates()); }

void GeneralPane::showScreenReading() {
  if (model_.accessibilityGranted()) {
    screenReading_->setContent(new ui::StatusLabel(QStringLiteral("Allowed"), true));
    return;
  }
  auto* allow = new ui::Button(QStringLiteral("Allow…"));
  connect(allow, &ui::Button::clicked, this, [this] { model_.requestAccessibility(); });
  screenReading_->setContent(allow);
}

void GeneralPane::showTranslatorStatus() {
  const std::optional<TranslatorStatus> status = model_.translatorStatus();
  if (!status) {
    translation_->setContent(new ui::Label(QStringLiteral("Checking…"), ui::text::body(), ui::ColorRole::secondaryText));
    return;
  }
  switch (*status) {
    case TranslatorStatus::ready:
      translation_->setContent(new ui::StatusLabel(QStringLiteral("Ready"), true));
      return;
    case TranslatorStatus::needsDownload: {
      auto* download = new ui::Button(QStringLiteral("Download…"));
      // The language pack is fetched in the setup guide, not here.
      connect(download, &ui::Button::clicked, this, [this] { model_.openSetup(); });
      translation_->setContent(download);
      return;
    }
    case TranslatorStatus::unsupported:
      translation_->setContent(new ui::StatusLabel(QStringLiteral("Not available on this Mac"), false));
      return;
  }
}
