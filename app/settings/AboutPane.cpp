#include "app/settings/AboutPane.h"

#include <QHBoxLayout>
#include <QImageReader>
#include <QPainter>
#include <QUrlQuery>
#include <QVBoxLayout>

#include <cmath>
#include <utility>

#include "app/AppBundle.h"
#include "app/AppModel.h"
#include "app/settings/AcknowledgementsView.h"
#include "app/settings/LinkText.h"
#include "app/settings/PaneLayout.h"
#include "app/ui/AppIcon.h"
#include "app/ui/Controls.h"
#include "app/ui/Form.h"
#include "app/ui/Text.h"
#include "app/update/core/InfoPlist.h"
#include "core/fonts/ThemeFonts.h"
#include "platform/LinkOpener.h"
#include "platform/MakerSettings.h"
#include "platform/translation/TranslationServerSettings.h"

namespace {

// The length comes from the view, since a string_view need not end in a zero byte.
QString qs(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

constexpr const char* kMakerName = "Tavrin Labs";

// The maker's logo at a fixed height, as wide as its proportions make it.
class LogoView final : public QWidget {
 public:
  LogoView(const QImage& image, int height) : image_(image) {
    // The cast makes the division a floating one: a picture of 200 by 100 at height 54 gives a
    // width of 108. A null picture, or one without height, gets a square, which also keeps a zero
    // out of the divisor.
    const int width = image_.isNull() || image_.height() == 0
                          ? height
                          : static_cast<int>(std::lround(static_cast<double>(height) * image_.width() / image_.height()));
    setFixedSize(width, height);
    setAccessibleName(QString::fromUtf8(kMakerName));
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    // A picture that could not be read leaves the square blank; the widget keeps its size, so the
    // layout around it holds.
    if (image_.isNull()) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // The widget's width was rounded to whole points, so its proportions can be a fraction off the
    // picture's; the picture is fitted inside and centred rather than stretched.
    const QSizeF size = QSizeF(image_.size()).scaled(QSizeF(this->size()), Qt::KeepAspectRatio);
    const QRectF target(QPointF((width() - size.width()) / 2, (height() - size.height()) / 2), size);
    // Shrunk once to the pixels it covers, so a large picture does not alias.
    const double pixels = painter.deviceTransform().m11();
    // With two pixels to a point, a target of 108 by 54 points covers 216 by 108 pixels.
    const QSize covered = (size * pixels).toSize();
    // The shrunken copy is kept between paints and made again when the pixel size changes, as on a
    // move to a screen of another density. The size already has the picture's proportions, so the
    // aspect ratio need not be kept a second time.
    if (scaled_.size() != covered) scaled_ = image_.scaled(covered, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    painter.drawImage(target, scaled_);
  }

 private:
  QImage image_;
  QImage scaled_;
};

// Gives a null image when the file is missing or cannot be decoded, which LogoView accepts.
QImage readImage(const std::filesystem::path& file) {
  QImageReader reader(QString::fromStdString(file.string()));
  return reader.read();
}

}  // namespace

std::filesystem::path AboutPane::defaultInfoPlist() { return AppBundle::contentsDir() / "Info.plist"; }
std::filesystem::path AboutPane::defaultLogo() { return AppBundle::resourcesDir() / "TavrinLogo.png"; }

AboutPane::BundleInfo AboutPane::bundleInfo(const std::filesystem::path& infoPlist) {
  const std::optional<InfoPlistStrings> strings = readInfoPlistStrings(infoPlist);
  // An unreadable file gives the same empty texts as a file without the keys, so callers have one
  // case to handle.
  if (!strings) return {};
  const auto value = [&](std::string_view key) {
    const auto found = strings->find(key);
    return found == strings->end() ? std::string() : found->second;
  };
  // Filled by position: the order has to follow the fields of BundleInfo. They are three strings,
  // so the compiler would not notice a swap.
  return {value("CFBundleShortVersionString"), value("CFBundleVersion"), value("NSHumanReadableCopyright")};
}

QString AboutPane::versionLine(const BundleInfo& info) {
  return QStringLiteral("Version ") + qs(info.version) + QStringLiteral(" (") + qs(info.build) + QStringLiteral(")");
}

// Decides by the state first and by the last check second. A release being offered, downloaded or
// installed gives the same text; the states that leave the switch share the texts about the last
// check.
std::string AboutPane::updatesText(const UpdateStatus::State& state, std::optional<platform::WallTime> lastChecked,
                                   platform::WallTime now, const ui::Formats& formats) {
  using Kind = UpdateStatus::State::Kind;
  // A state without a version gives a text with nothing in its place, where value() would throw.
  const auto ready = [&] { return "Version " + state.releaseVersion.value_or("") + " is ready to install."; };
  // There is no default case, so a compiler can warn when a kind is added and not handled here.
  switch (state.kind) {
    case Kind::available:
    case Kind::downloading:
    case Kind::installing:
      return ready();
    case Kind::checking:
      return "Checking…";
    case Kind::failed:
      // A failed install of a known release can be tried again: the release
      // is still there to install, whatever the last check found.
      if (state.releaseVersion) return ready();
      // With no release known there is nothing to try again, so the row reads as it does when
      // idle.
      break;
    case Kind::idle:
    case Kind::upToDate:
      break;
  }
  // No time of a last check means that nothing can be said about being up to date.
  if (!lastChecked) return "Not checked yet.";
  return "Up to date when last checked, " + formats.relativeDate(*lastChecked, now) + ".";
}

QUrl AboutPane::supportMailURL(const BundleInfo& info, platform::SystemVersion system, std::string_view address) {
  const QString systemText = QString::number(system.major) + QLatin1Char('.') + QString::number(system.minor) +
                             QLatin1Char('.') + QString::number(system.patch);
  // For version 1.4, build 27 and system 27.2.0, the encoding below turns this into
  // Hovra%201.4%20%2827%29%2C%20system%2027.2.0.
  const QString subject = QStringLiteral("Hovra ") + qs(info.version) + QStringLiteral(" (") + qs(info.build) +
                          QStringLiteral("), system ") + systemText;
  QUrl url;
  url.setScheme(QStringLiteral("mailto"));
  // Decoded mode takes the address literally: a percent sign in it is a character, not the start
  // of an escape.
  url.setPath(qs(address), QUrl::DecodedMode);
  QUrlQuery query;
  // Encoded here, so that whatever the texts hold (an ampersand, a percent
  // sign, a hash) stays part of the subject.
  query.addQueryItem(QStringLiteral("subject"), QString::fromLatin1(QUrl::toPercentEncoding(subject)));
  url.setQuery(query);
  // If the parts do not make a valid link, the address alone is parsed as one: the subject is
  // lost, but the mail can still be addressed.
  if (!url.isValid()) return QUrl(QStringLiteral("mailto:") + qs(address));
  return url;
}

QString AboutPane::privacyNote(std::string_view serverAddress, bool refused) {
  if (refused) {
    return QStringLiteral("Pictures are read on this computer. The translation server address set, ") +
           qs(serverAddress) +
           QStringLiteral(", is refused, so no server is in use: the Hebrew you point at is sent nowhere until "
                          "another address is set in General. Nothing else leaves this computer.");
  }
  // Both texts name the address; they differ in whether the Hebrew is said to go there.
  return QStringLiteral("Pictures are read on this computer, and the Hebrew you point at goes only to the "
                        "translation server at ") +
         qs(serverAddress) + QStringLiteral(". Nothing else leaves this computer.");
}

// Sources{} works out its defaults at this call, so the paths, the system version and the user's
// formats are those of the moment the pane is made.
AboutPane::AboutPane(AppModel& model, UpdateStatus& updates, platform::LinkOpener& links,
                     const platform::Clock& clock, QWidget* parent)
    : AboutPane(model, updates, links, clock, Sources{}, parent) {}

AboutPane::AboutPane(AppModel& model, UpdateStatus& updates, platform::LinkOpener& links,
                     const platform::Clock& clock, Sources sources, QWidget* parent)
    : QWidget(parent), model_(model), updates_(updates), links_(links), clock_(clock), sources_(std::move(sources)) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  // The header: icon, name, version and the two taglines.
  auto* header = new QHBoxLayout;
  header->setContentsMargins(30, 44, 30, 0);
  header->setSpacing(18);
  header->addWidget(new ui::ImageView(ui::applicationIconImage(), 104), 0, Qt::AlignVCenter);
  auto* titles = new QVBoxLayout;
  titles->setContentsMargins(0, 0, 0, 0);
  titles->setSpacing(3);
  titles->addWidget(new ui::Label(QStringLiteral("Hovra"), Theme::font(30, QFont::Bold)));
  // Made empty; redraw() puts the version in.
  version_ = new ui::Label({}, ui::text::system(12), ui::ColorRole::secondaryText);
  version_->setObjectName(QStringLiteral("version"));
  // Lets the user select the version with the mouse and copy it; the cursor set next hints at
  // that.
  version_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  version_->setCursor(Qt::IBeamCursor);
  // The alignment keeps the label as wide as its text, so the text cursor does not appear across
  // the rest of the column.
  titles->addWidget(version_, 0, Qt::AlignLeft);
  auto* tagline = new ui::Label(QStringLiteral("Hebrew you can't read, in your language, right where it is."),
                                Theme::font(14));
  tagline->setWrapping(true);
  tagline->setContentsMargins(0, 6, 0, 0);
  titles->addWidget(tagline);
  auto* hebrew = new ui::Label(QStringLiteral("\u200F") + QStringLiteral("מה זה? עכשיו יודעים."), Theme::hebrewFont(15),
                               ui::ColorRole::secondaryText);
  hebrew->setObjectName(QStringLiteral("hebrewTagline"));
  // The right-to-left mark at its start makes the line's paragraph run
  // right to left; the line itself sits at the leading edge of the column.
  titles->addWidget(hebrew, 0, Qt::AlignLeft);
  header->addLayout(titles, 1);
  layout->addLayout(header);

  // The form: how to reach the maker, updates and acknowledgements.
  auto* form = new ui::Form;
  form->setScrolls(false);
  // Rows whose value this build does not set are left out, and so is the
  // section when neither has one.
  const std::string_view email = platform::maker::supportEmail();
  const std::string_view webHost = platform::maker::webHost();
  if (!email.empty() || !webHost.empty()) {
    // The second argument explains the support link, so it stays empty when the website is the one
    // row here.
    ui::Section* contact = form->addSection(
        {}, email.empty() ? QString()
                          : QStringLiteral("Writing to support opens an email with your Hovra and system versions "
                                           "filled in."));
    if (!email.empty()) {
      auto* support = new ui::Button(qs(email), ui::Button::Kind::link);
      // The subject carries the versions as they are when the link is used.
      connect(support, &QPushButton::clicked, this, [this, email] {
        // The lambda holds a view, not a copy, so the text behind supportEmail() has to live as
        // long as the button. The fully encoded form keeps the subject's escapes; decoded, an
        // ampersand in it would start a new query item.
        links_.open(supportMailURL(bundleInfo(sources_.infoPlist), sources_.system, email)
                        .toString(QUrl::FullyEncoded)
                        .toStdString());
      });
      support->setObjectName(QStringLiteral("supportLink"));
      contact->add(new ui::Row(QStringLiteral("Support"), {}, support));
    }
    if (!webHost.empty()) {
      QWidget* website =
          makeLinkText(qs(webHost), std::string(platform::maker::websiteURL()), links_, ui::text::body());
      website->setObjectName(QStringLiteral("websiteLink"));
      contact->add(new ui::Row(QStringLiteral("Website"), {}, website));
    }
  }

  const platform::TranslationServerSettings server(model_.preferences().defaults());
  ui::Section* more =
      form->addSection({}, privacyNote(server.addressInUse(), server.addressProblem().has_value()));
  // A build without an update feed has nothing to check: no row for it.
  if (updates_.hasFeed()) {
    auto* checkNow = new ui::Button(QStringLiteral("Check Now…"));
    // The window is asked for before the check starts, so a status that changes at once finds it
    // already requested.
    connect(checkNow, &QPushButton::clicked, this, [this] {
      model_.openUpdate(true);
      // The check answers later through the status's notices.
      updates_.check(true);
    });
    // The space holds the subtitle's place until redraw() writes the real text. Without a feed the
    // pointer stays null, which redrawUpdates() relies on.
    updatesRow_ = more->add(new ui::Row(QStringLiteral("Updates"), QStringLiteral(" "), checkNow));
  }
  auto* show = new ui::Button(QStringLiteral("Show…"));
  connect(show, &QPushButton::clicked, this, &AboutPane::showAcknowledgements);
  more->add(new ui::Row(QStringLiteral("Acknowledgements"), QStringLiteral("The open-source work Hovra is built on."),
                        show));
  layout->addWidget(form);

  // The divider and the maker's line.
  auto* divider = new QVBoxLayout;
  divider->setContentsMargins(30, 0, 30, 16);
  divider->addWidget(new Hairline);
  layout->addLayout(divider);

  auto* maker = new QHBoxLayout;
  maker->setContentsMargins(30, 0, 30, 22);
  maker->setSpacing(16);
  auto* logo = new LogoView(readImage(sources_.logo), 54);
  logo->setObjectName(QStringLiteral("logo"));
  maker->addWidget(logo, 0, Qt::AlignVCenter);
  auto* madeBy = new QVBoxLayout;
  madeBy->setContentsMargins(0, 0, 0, 0);
  madeBy->setSpacing(2);
  madeBy->addStretch(1);
  madeBy->addWidget(new ui::Label(QStringLiteral("Made by ") + QString::fromUtf8(kMakerName),
                                  ui::text::system(12, QFont::Medium)));
  copyright_ = new ui::Label({}, ui::text::system(11), ui::ColorRole::secondaryText);
  copyright_->setObjectName(QStringLiteral("copyright"));
  copyright_->setWrapping(true);
  madeBy->addWidget(copyright_);
  madeBy->addStretch(1);
  maker->addLayout(madeBy, 1);
  layout->addLayout(maker);
  // Takes the spare height, so the content stays at the top of a tall window.
  layout->addStretch(1);

  // With the pane as receiver, Qt drops the connection when the pane is destroyed, even if the
  // status lives on.
  connect(&updates_, &UpdateStatus::changed, this, &AboutPane::redrawUpdates);
  // Comes last, since it writes to the labels and the row made above.
  redraw();
}

AboutPane* AboutPane::make(AppModel& model, QWidget* parent) {
  // Made before the pane, whose constructor takes a reference to it and reads its state right
  // away; it can be given its parent after that.
  auto* status = new UpdaterStatus(model.updater());
  auto* pane = new AboutPane(model, *status, model.links(), model.clock(), parent);
  // Goes with the pane.
  status->setParent(pane);
  return pane;
}

// If the window was destroyed first, it took the sheet with it and the QPointer is null, so there
// is nothing to do.
AboutPane::~AboutPane() {
  // The sheet belongs to the window, which may outlive the pane.
  if (!sheet_) return;
  // The pointer is cleared and the connection cut before the deletion, so a signal from the dying
  // dialog cannot call back into a pane that is half gone. The deletion is immediate because the
  // view inside holds a callback to this pane.
  QDialog* sheet = sheet_;
  sheet_ = nullptr;
  sheet->disconnect(this);
  delete sheet;
}

void AboutPane::redraw() {
  const BundleInfo info = bundleInfo(sources_.infoPlist);
  version_->setText(versionLine(info));
  copyright_->setText(qs(info.copyright));
  redrawUpdates();
}

void AboutPane::redrawUpdates() {
  // Status notices arrive whether or not there is a row, so its absence is a normal case.
  if (!updatesRow_) return;
  // The age of the last check is measured against the clock at this moment. Time passing does not
  // redraw it; a status change or showing the pane does.
  updatesRow_->setSubtitle(
      qs(updatesText(updates_.state(), updates_.lastChecked(), clock_.wallNow(), sources_.formats)));
}

void AboutPane::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  redraw();
}

void AboutPane::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  // Leaving the pane puts the sheet away; it starts closed next time.
  closeAcknowledgements();
}

void AboutPane::showAcknowledgements() {
  if (sheet_) return;
  // The parent is the window and not the pane, as a sheet is attached to a window.
  auto* sheet = new QDialog(window(), Qt::Sheet);
  sheet->setWindowModality(Qt::WindowModal);
  sheet->setWindowTitle(QStringLiteral("Acknowledgements"));
  auto* layout = new QVBoxLayout(sheet);
  layout->setContentsMargins(0, 0, 0, 0);
  // Ties the dialog's size to that of its content, so it cannot be resized by hand.
  layout->setSizeConstraint(QLayout::SetFixedSize);
  auto* view = new AcknowledgementsView(links_, [this] { closeAcknowledgements(); });
  layout->addWidget(view);
  // Return presses "Done": the dialog's default button, now that it is in the dialog.
  view->doneButton()->setDefault(true);
  // Escape, or the window's own close, end it like "Done".
  connect(sheet, &QDialog::finished, this, [this] { closeAcknowledgements(); });
  // Stored before the sheet opens, so a close that comes early finds it. open() returns at once
  // and does not wait for the sheet to end.
  sheet_ = sheet;
  sheet->open();
}

// Reached from "Done", from the dialog's finished signal and from hideEvent(), perhaps more than
// once for one closing: the first call takes the pointer and later ones return.
void AboutPane::closeAcknowledgements() {
  if (!sheet_) return;
  QDialog* sheet = sheet_;
  // Cleared before hiding, so a call that hiding sets off ends at the test above.
  sheet_ = nullptr;
  sheet->hide();
  // Deletion waits for the event loop, because this can run inside a signal of the dialog or its
  // button, and deleting the sender there would pull it away from under its own code.
  sheet->deleteLater();
}
