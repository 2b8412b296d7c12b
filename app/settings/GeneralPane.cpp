/*
 * Builds the form of the general settings and keeps its controls in step with the preferences, the
 * model and the stored server settings. The constructor lays out the sections, connects the
 * signals and then runs the show functions once, since signals only report later changes. A user's
 * action goes to Preferences, AppModel or TranslationServerSettings, and the change signals of the
 * first two call the matching show function, which reads the value afresh. The server settings are
 * connected to no such signal, so the handlers that write them update the fields and the status
 * themselves. That status takes the place of the note under the server section.
 */
#include "app/settings/GeneralPane.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPointer>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <algorithm>

#include "app/AppModel.h"
#include "app/Preferences.h"
#include "app/ui/Controls.h"
#include "app/ui/Form.h"
#include "app/ui/Text.h"
#include "core/TargetLanguage.h"
#include "platform/translation/TranslationServerAddress.h"
#include "platform/translation/TranslationServerSettings.h"

namespace {

// Passes the length along because a string_view need not end in a zero byte.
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
  // The stretch takes up the rest of the row's width, so the button isn't pulled across it.
  layout->addStretch(1);
  section.add(row);
  return button;
}

}  // namespace

QString GeneralPane::updatesFooter(std::string_view webHost) {
  // A build without a web server has no feed: nothing is ever asked.
  if (webHost.empty()) return QStringLiteral("This build of Hovra has no update server, so it never asks for a newer version.");
  return QStringLiteral("Once a day Hovra asks ") + qs(webHost) +
         QStringLiteral(" whether a newer version exists. Nothing about you, or about what you read, is sent.");
}

// Order matters here: the widgets and server_ must exist before the show functions at the end,
// which use them without checking. Only updates_ may stay null.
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
    // The visible text is the language's own name, while the item's data carries the raw value.
    // Choosing and showing a language both go by the data, so the order of the items and their
    // wording can change freely.
    language_->addItem(qs(target.nativeName()), qs(target.rawValue()));
  }
  first->add(new ui::Row(kLanguageTitle, {}, language_));
  login_ = addSwitchRow(*first, kLoginTitle);

  // Updates.
  updatesSection_ = form->addSection({}, updatesFooter(webHost));
  // Without a web server there is no feed: the footer says so, and no switch
  // pretends to turn checks on or off.
  if (!webHost.empty()) updates_ = addSwitchRow(*updatesSection_, kUpdatesTitle);

  // What the desktop allows and whether the language is ready.
  ui::Section* status = form->addSection(QStringLiteral("Status"));
  screenReading_ = status->add(new ui::Row(QStringLiteral("Screen reading")));
  // The title stays empty for now because it names the chosen language; showTargetLanguage fills
  // it in, and showTranslatorStatus supplies the content.
  translation_ = status->add(new ui::Row({}));
  setup_ = addButtonRow(*status, QStringLiteral("Open Setup Guide"));

  // Where the Hebrew goes to be translated.
  server_ = std::make_unique<platform::TranslationServerSettings>(preferences_.defaults());
  // The footer starts as the usual note and later doubles as the status line that setServerStatus
  // writes.
  serverSection_ = form->addSection({}, serverNote());
  auto* addressControls = new QWidget;
  auto* addressLayout = new QHBoxLayout(addressControls);
  addressLayout->setContentsMargins(0, 0, 0, 0);
  addressLayout->setSpacing(8);
  serverAddress_ = new QLineEdit;
  serverAddress_->setAccessibleName(QStringLiteral("Server address"));
  // The default address shows through while the field is blank, so an empty field still tells the
  // user which server is meant.
  serverAddress_->setPlaceholderText(QString::fromUtf8(platform::TranslationServerAddress::defaultURL.data(),
                                                       platform::TranslationServerAddress::defaultURL.size()));
  serverAddress_->setMinimumWidth(230);
  serverCheck_ = new ui::Button(QStringLiteral("Check"));
  addressLayout->addWidget(serverAddress_);
  addressLayout->addWidget(serverCheck_);
  serverSection_->add(new ui::Row(QStringLiteral("Translation server"), {}, addressControls));
  auto* keyControls = new QWidget;
  auto* keyLayout = new QHBoxLayout(keyControls);
  keyLayout->setContentsMargins(0, 0, 0, 0);
  keyLayout->setSpacing(8);
  serverKey_ = new QLineEdit;
  serverKey_->setAccessibleName(QStringLiteral("API key"));
  // Typed in, never shown: not even the stored key comes back into the field.
  serverKey_->setEchoMode(QLineEdit::Password);
  serverKey_->setMinimumWidth(150);
  serverKeyClear_ = new ui::Button(QStringLiteral("Remove"), ui::Button::Kind::link);
  keyLayout->addWidget(serverKey_);
  keyLayout->addWidget(serverKeyClear_);
  serverSection_->add(new ui::Row(QStringLiteral("API key"), {}, keyControls));

  // The user's actions, and only those, write.
  connect(translate_, &ui::Switch::clicked, this, [this](bool on) { preferences_.setIsEnabled(on); });
  connect(language_, &QComboBox::activated, this, [this](int index) {
    // The raw value is turned back into a language, and a value that names none is dropped without
    // touching the preference.
    const auto target = TargetLanguage::fromRawValue(language_->itemData(index).toString().toStdString());
    if (target) preferences_.setTargetLanguage(*target);
  });
  connect(login_, &ui::Switch::clicked, this, [this](bool on) {
    model_.setOpensAtLogin(on);
    // The model publishes the login item's real state whether or not it
    // changed; show that, not what the click made of the switch.
    showOpensAtLogin();
  });
  if (updates_) connect(updates_, &ui::Switch::clicked, this, [this](bool on) { preferences_.setChecksForUpdates(on); });
  connect(setup_, &ui::Button::clicked, this, [this] { model_.openSetup(); });
  // editingFinished comes with Return and when the field loses focus, so it can fire with nothing
  // changed. Both handlers allow for that: applyAddress compares with what is stored, and applyKey
  // ignores an empty field.
  connect(serverAddress_, &QLineEdit::editingFinished, this, &GeneralPane::applyAddress);
  connect(serverKey_, &QLineEdit::editingFinished, this, &GeneralPane::applyKey);
  connect(serverKeyClear_, &ui::Button::clicked, this, [this] {
    // Text left in the field would be stored as a new key by applyKey the next time editing
    // finishes, undoing the removal.
    serverKey_->clear();
    if (auto removed = server_->setKey({}); !removed) {
      setServerStatus(QString::fromStdString(removed.error()), true);
    } else {
      setServerStatus(QStringLiteral("The API key is removed."), false);
    }
    // Runs after a failure too, so the placeholder and the Remove button follow what is really
    // stored.
    showServer();
  });
  connect(serverCheck_, &ui::Button::clicked, this, &GeneralPane::checkServer);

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
  showServer();
  // A problem with the address already stored is shown as soon as the pane opens, in place of the
  // usual note.
  if (const auto problem = server_->addressProblem()) setServerStatus(QString::fromStdString(*problem), true);
}

// Defined here, where TranslationServerSettings is a complete type; the header only declares it,
// and the unique_ptr needs the full type to delete it.
GeneralPane::~GeneralPane() = default;

ui::Label* GeneralPane::serverStatusLabel() const { return serverSection_->footerLabel(); }

// Sorts Hovra's own languages into offered and missing by looking up each one's locale language in
// `targets`. Codes in `targets` that Hovra doesn't know are ignored, and the names keep the order
// of allCases. An empty `targets` puts every language into missing and gives the first sentence.
QString GeneralPane::offerText(const std::vector<std::string>& targets) {
  QStringList offered;
  QStringList missing;
  for (const TargetLanguage language : TargetLanguage::allCases()) {
    const bool has = std::ranges::find(targets, std::string(language.localeLanguage())) != targets.end();
    (has ? offered : missing).append(qs(language.englishName()));
  }
  // Joins names as in a sentence: A alone stays "A", A and B give "A and B", and for A, B and C
  // the first two become "A, B" before " and C" is added. An empty list gives an empty string.
  const auto list = [](const QStringList& names) {
    if (names.size() <= 1) return names.join(QString());
    return QStringList(names.mid(0, names.size() - 1)).join(QStringLiteral(", ")) + QStringLiteral(" and ") +
           names.last();
  };
  if (offered.isEmpty()) {
    return QStringLiteral("The server answers, but doesn't translate Hebrew into ") + list(missing) +
           QStringLiteral(". Start it with the Hebrew language models.");
  }
  QString text = QStringLiteral("The server translates Hebrew into ") + list(offered) + QStringLiteral(".");
  if (!missing.isEmpty()) text += QStringLiteral(" Not into ") + list(missing) + QStringLiteral(".");
  return text;
}

// Leaves the address alone while the field has the focus, so a refresh, such as the one after a
// key is stored, can't overwrite what is being typed.
void GeneralPane::showServer() {
  // The field holds what is stored, without a user name or password; a
  // blank one means the usual address.
  if (!serverAddress_->hasFocus()) serverAddress_->setText(QString::fromStdString(server_->shownStoredAddress()));
  const bool hasKey = server_->hasKey();
  serverKey_->setPlaceholderText(hasKey ? QStringLiteral("Stored") : QStringLiteral("None"));
  serverKeyClear_->setVisible(hasKey);
}

QString GeneralPane::serverNote() {
  return QStringLiteral("The Hebrew Hovra reads goes only here. Plain http:// only for a server on this computer.");
}

// An empty text brings back the usual note. The colour is set on each call, so the red of an
// earlier problem doesn't linger on a later message.
void GeneralPane::setServerStatus(const QString& text, bool problem) {
  serverSection_->setFooter(text.isEmpty() ? serverNote() : text);
  serverSection_->footerLabel()->setColorRole(problem ? ui::ColorRole::red : ui::ColorRole::secondaryText);
}

// True means the stored address can be used as it stands, which includes the case where nothing
// was changed; checkServer relies on this. Spaces around the typed text are dropped before
// comparing and storing.
bool GeneralPane::applyAddress() {
  const std::string typed = serverAddress_->text().trimmed().toStdString();
  // The field as shown keeps the stored address, credentials and all.
  if (typed == server_->storedAddress() || typed == server_->shownStoredAddress()) return true;
  if (auto stored = server_->setAddress(typed); !stored) {
    // The refused address stays in the field to be mended; nothing is stored.
    setServerStatus(QString::fromStdString(stored.error()), true);
    return false;
  }
  // Puts the stored form back, so any user name or password just typed disappears from view.
  serverAddress_->setText(QString::fromStdString(server_->shownStoredAddress()));
  setServerStatus(QStringLiteral("Hovra now translates with the server at ") +
                      QString::fromStdString(server_->addressInUse()) + QStringLiteral("."),
                  false);
  // What the translator can do depends on the server; ask the new one.
  model_.refreshTranslatorStatus();
  return true;
}

// An empty field leaves the stored key as it is; removing a key is left to the Remove button.
// Unlike a refused address, a refused key is cleared from the field and has to be typed again.
void GeneralPane::applyKey() {
  const QString typed = serverKey_->text();
  if (typed.isEmpty()) return;
  const auto stored = server_->setKey(typed.toStdString());
  serverKey_->clear();
  if (!stored) {
    setServerStatus(QString::fromStdString(stored.error()), true);
  } else {
    setServerStatus(QStringLiteral("The API key is stored."), false);
  }
  showServer();
}

void GeneralPane::checkServer() {
  // What is typed counts: the check asks the address the user sees.
  if (!applyAddress()) return;
  // Numbers this check so that a late answer to an earlier one can be told apart. After two clicks
  // checks_ is 2, and an answer that captured 1 is dropped whenever it arrives.
  const std::uint64_t check = ++checks_;
  setServerStatus(QStringLiteral("Asking ") + QString::fromStdString(server_->addressInUse()) + QStringLiteral("…"),
                  false);
  // The answer may come after the pane is gone, so the callback holds a QPointer, which turns null
  // when the pane is destroyed, instead of a bare `this`.
  server_->check(model_.mainThread(), [self = QPointer<GeneralPane>(this),
                                       check](platform::TranslationServerSettings::CheckResult result) {
    // The null test must come first, as checks_ belongs to the pane.
    if (!self || self->checks_ != check) return;
    if (!result) {
      self->setServerStatus(QString::fromStdString(result.error()), true);
      return;
    }
    self->setServerStatus(offerText(result->targets), false);
  });
}

// Setting a switch or the picker from here sends none of the signals the
// user's actions are connected to (clicked, activated), so nothing is
// written back.

void GeneralPane::showIsEnabled() { translate_->setChecked(preferences_.isEnabled()); }

// Sets both places that depend on the language, the picker and the title of the translation row. A
// language missing from the picker gives index -1, which leaves nothing selected.
void GeneralPane::showTargetLanguage() {
  const TargetLanguage target = preferences_.targetLanguage();
  const QSignalBlocker quiet(language_);
  language_->setCurrentIndex(language_->findData(qs(target.rawValue())));
  translation_->setTitle(QStringLiteral("Hebrew to ") + qs(target.englishName()));
}

void GeneralPane::showOpensAtLogin() { login_->setChecked(model_.opensAtLogin()); }

// The switch is missing when the pane was built without a web host, yet this still runs from the
// constructor and on each change of the preference.
void GeneralPane::showChecksForUpdates() {
  if (updates_) updates_->setChecked(preferences_.checksForUpdates());
}

// Puts a new widget into the row each time, a label once access is granted and a button until
// then. Each new button therefore needs its own connection.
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
  // No value means the status isn't known yet; translatorStatusChanged calls this again once it
  // changes.
  if (!status) {
    translation_->setContent(new ui::Label(QStringLiteral("Checking…"), ui::text::body(), ui::ColorRole::secondaryText));
    return;
  }
  // There is no default case, so a compiler that warns about unhandled enum values can point here
  // when a status is added.
  switch (*status) {
    case TranslatorStatus::ready:
      translation_->setContent(new ui::StatusLabel(QStringLiteral("Ready"), true));
      return;
    case TranslatorStatus::needsDownload: {
      auto* download = new ui::Button(QStringLiteral("Set Up…"));
      // The setup guide says how to start the server and checks it.
      connect(download, &ui::Button::clicked, this, [this] { model_.openSetup(); });
      translation_->setContent(download);
      return;
    }
    case TranslatorStatus::unsupported:
      translation_->setContent(new ui::StatusLabel(QStringLiteral("Not offered by the server"), false));
      return;
  }
}
