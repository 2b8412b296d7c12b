/*
 * Builds the settings pane for reading pictures: a switch, a screen permission row and a row for
 * each reading model. Clicks go to the preferences or the library, whose signals lead back to the
 * redraw methods, and these read the current values afresh. The switch and the permission row are
 * created once and updated in place, while the model rows are snapshots that are thrown away and
 * rebuilt when a model's state or the model in use changes.
 */
#include "app/settings/PicturesPane.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <utility>

#include "app/settings/PaneLayout.h"
#include "app/ui/Controls.h"
#include "app/ui/Form.h"
#include "app/ui/PlateLook.h"
#include "app/ui/Symbols.h"
#include "app/ui/Text.h"
#include "core/Theme.h"
#include "core/fonts/QtColor.h"
#include "platform/ScreenCaptureService.h"

namespace {

// A string view need not end in a null byte, so its length is passed along. The result is a copy
// and does not depend on the view afterwards.
QString qs(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

constexpr const char* kScreenAllowedSubtitle =
    "On X11 every application may read the screen. Hovra looks only at the area around the pointer, "
    "reads it on this computer and keeps nothing.";
constexpr const char* kScreenNotAllowedSubtitle =
    "This desktop asks before an application may look at the screen. Choose Allow to let Hovra.";

}  // namespace

// --- InUseSign ---------------------------------------------------------------

namespace {

constexpr double kSignSides = 9;
constexpr double kSignEnds = 4;
constexpr double kSignGap = 4;  // between the check mark and the word

QFont signFont() { return ui::text::system(11, QFont::DemiBold); }

// The check mark's side follows the height of the capitals and is rounded to whole points: a cap
// height of 8 gives 10.4, so 10. Both sizeHint and paintEvent use it, which keeps the measured and
// the drawn badge in step.
double signSymbolSide() { return std::round(QFontMetricsF(signFont()).capHeight() * 1.3); }

}  // namespace

InUseSign::InUseSign(QWidget* parent) : QWidget(parent) {
  // The font is set on the widget because sizeHint and paintEvent both measure with font().
  setFont(signFont());
  setAccessibleName(QString::fromUtf8(text));
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize InUseSign::sizeHint() const {
  const QFontMetricsF metrics(font());
  // The width adds up the two side paddings, the check mark, the gap and the word. Both measures
  // are rounded up so that no fraction is cut off: a line height of 13.2 plus 8 of padding gives
  // 21.2, so 22.
  const double width = 2 * kSignSides + signSymbolSide() + kSignGap + metrics.horizontalAdvance(QString::fromUtf8(text));
  return QSize(static_cast<int>(std::ceil(width)), static_cast<int>(std::ceil(metrics.height() + 2 * kSignEnds)));
}

QSize InUseSign::minimumSizeHint() const { return sizeHint(); }

void InUseSign::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QSizeF size = sizeHint();
  // The badge keeps its hinted size and sits in the middle, even if the widget is given more room.
  const QRectF badge((width() - size.width()) / 2, (height() - size.height()) / 2, size.width(), size.height());
  ui::paintPlateLook(painter, badge, ui::PlateLook{.radius = 7, .keylineRadius = 5, .keylineInset = 2});

  const QColor paper = toQColor(Theme::paper);
  const QFontMetricsF metrics(font());
  const double baseline = badge.top() + kSignEnds + metrics.ascent();
  const double side = signSymbolSide();
  // The check mark is centred on the capitals, not on the whole line. With the baseline at 15, a
  // cap height of 8 and a side of 10, the middle is at 11 and the mark runs from 6 to 16.
  const double middle = baseline - metrics.capHeight() / 2;
  ui::paintSymbol(painter, ui::Symbol::checkmark, QRectF(badge.left() + kSignSides, middle - side / 2, side, side), paper);
  painter.setPen(paper);
  painter.setFont(font());
  painter.drawText(QPointF(badge.left() + kSignSides + side + kSignGap, baseline), QString::fromUtf8(text));
}

// --- ModelRow ----------------------------------------------------------------

ModelRow::ModelRow(ocr::OCRModel model, PictureModelLibrary::State state, bool isInUse,
                   PictureModelLibrary& library, const ui::Formats& formats, QWidget* parent)
    : QWidget(parent), model_(std::move(model)), state_(std::move(state)), isInUse_(isInUse), library_(library) {
  // The model and state parameters have been moved from by now, so the body reads the members
  // instead.
  setAccessibleName(qs(model_.name));
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 3, 0, 3);
  layout->setSpacing(12);

  // The information column.
  auto* info = new QVBoxLayout;
  info->setContentsMargins(0, 0, 0, 0);
  info->setSpacing(3);

  auto* title = new QHBoxLayout;
  title->setContentsMargins(0, 0, 0, 0);
  title->setSpacing(6);
  auto* name = new ui::Label(qs(model_.name), ui::text::system(13, QFont::DemiBold));
  name->setObjectName(QStringLiteral("name"));
  name->setWrapping(true);
  auto* size = new ui::Label(qs(sizeText(model_, state_, library_.store(), formats)), ui::text::system(11),
                             ui::ColorRole::secondaryText);
  size->setObjectName(QStringLiteral("size"));
  // The fixed policy keeps the size text at its full width; when the room is short, it is the
  // wrapping name that gives way.
  size->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
  if (model_.id == ocr::OCRModelCatalog::defaultModelID()) {
    auto* recommended = new ui::Tag(QStringLiteral("Recommended"));
    recommended->setObjectName(QStringLiteral("recommended"));
    addOnFirstBaseline(title, {name, size, recommended});
  } else {
    addOnFirstBaseline(title, {name, size});
  }
  title->addStretch(1);
  info->addLayout(title);

  auto* summary = new ui::Label(qs(model_.summary), ui::text::system(11), ui::ColorRole::secondaryText);
  summary->setObjectName(QStringLiteral("summary"));
  summary->setWrapping(true);
  info->addWidget(summary);

  if (state_.kind == PictureModelLibrary::State::Kind::failed) {
    auto* message = new ui::Label(qs(state_.message), ui::text::system(11), ui::ColorRole::red);
    message->setObjectName(QStringLiteral("failure"));
    message->setWrapping(true);
    info->addWidget(message);
  }

  // The stretch factor gives the spare width to the text column, so the controls stay at the right
  // edge with the width they need.
  layout->addLayout(info, 1);
  layout->addSpacing(8);
  layout->addWidget(makeControls(formats), 0, Qt::AlignVCenter);
}

std::string ModelRow::sizeText(const ocr::OCRModel& model, const PictureModelLibrary::State& state,
                               const ocr::OCRModelStore& store, const ui::Formats& formats) {
  // Failed and downloading rows also take the store's figure, not the full size. The text is
  // worked out once, when the row is built.
  const std::int64_t bytes = state.kind == PictureModelLibrary::State::Kind::downloaded
                                 ? model.totalBytes()
                                 : store.bytesToFetch(model);
  return formats.byteCount(bytes);
}

// Runs once from the constructor and relies on model_, state_ and isInUse_ being set. The controls
// are never switched over to another state; a new state means a new row. The handlers use the row
// as their context object, so they are disconnected when it is destroyed.
QWidget* ModelRow::makeControls(const ui::Formats& formats) {
  using Kind = PictureModelLibrary::State::Kind;
  auto* controls = new QWidget;
  controls->setObjectName(QStringLiteral("controls"));
  auto* layout = new QHBoxLayout(controls);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(8);
  const QString name = qs(model_.name);

  switch (state_.kind) {
    case Kind::notDownloaded:
    case Kind::failed: {
      auto* button = new ui::Button(state_.kind == Kind::failed ? QStringLiteral("Try Again")
                                                                : QStringLiteral("Download"));
      // The library may announce a new state during this call, which makes the pane retire this
      // row. Nothing that touches the row should follow the call.
      connect(button, &QPushButton::clicked, this, [this] { library_.download(model_); });
      layout->addWidget(button);
      break;
    }
    case Kind::downloading: {
      auto* bar = new ui::ProgressBar;
      // The bar and the percentage have fixed widths, so the row does not shift as the figure
      // grows from one digit to three.
      bar->setFixedWidth(84);
      bar->setFraction(state_.fraction);
      layout->addWidget(bar, 0, Qt::AlignVCenter);
      auto* percent = new ui::Label(qs(formats.percent(state_.fraction)), ui::text::system(11),
                                    ui::ColorRole::secondaryText);
      percent->setObjectName(QStringLiteral("percent"));
      percent->setFixedWidth(34);
      percent->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
      layout->addWidget(percent, 0, Qt::AlignVCenter);
      // The model's name is part of the text, so that the stop buttons of several rows can be told
      // apart.
      auto* stop = new ui::Button(ui::Symbol::xmarkCircleFill, 14, QStringLiteral("Stop downloading ") + name);
      stop->setColorRole(ui::ColorRole::secondaryText);
      ui::setHelpTag(stop, QStringLiteral("Stop the download"));
      connect(stop, &QPushButton::clicked, this, [this] { library_.stopDownload(model_); });
      layout->addWidget(stop, 0, Qt::AlignVCenter);
      break;
    }
    case Kind::downloaded: {
      if (isInUse_) {
        layout->addWidget(new InUseSign, 0, Qt::AlignVCenter);
      } else {
        auto* use = new ui::Button(QStringLiteral("Use"));
        connect(use, &QPushButton::clicked, this, [this] { library_.use(model_); });
        layout->addWidget(use, 0, Qt::AlignVCenter);
      }
      // Removal is offered for the model in use as well as for the other downloaded ones.
      auto* remove = new ui::Button(ui::Symbol::trash, 14, QStringLiteral("Remove ") + name);
      ui::setHelpTag(remove, QStringLiteral("Remove ") + name + QStringLiteral(" from this computer"));
      connect(remove, &QPushButton::clicked, this, [this] { library_.deleteModel(model_); });
      layout->addWidget(remove, 0, Qt::AlignVCenter);
      break;
    }
  }
  return controls;
}

// --- PicturesPane ------------------------------------------------------------

PicturesPane::PicturesPane(Preferences& preferences, PictureModelLibrary& library,
                           platform::ScreenCapturePermission& permission,
                           ui::Formats formats, QWidget* parent)
    : QWidget(parent),
      preferences_(preferences),
      library_(library),
      permission_(permission),
      formats_(std::move(formats)),
      form_(new ui::Form) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(form_);
  form_->setExtraTopMargin(20);

  ui::Section* first = form_->addSection();
  readsPictures_ = new ui::Switch(QStringLiteral("Read Hebrew inside pictures"));
  first->add(new ui::Row(QStringLiteral("Read Hebrew inside pictures"),
                         QStringLiteral("Photos, scanned PDFs, screenshots and video, where the words are drawn and "
                                        "no app can hand them over."),
                         readsPictures_));
  // clicked comes from a click and not from setChecked, so redrawing the switch from the
  // preferences does not write the value back to them.
  connect(readsPictures_, &QCheckBox::clicked, this, [this](bool on) { preferences_.setReadsPictures(on); });

  auto* permissionControls = new QWidget;
  auto* controls = new QHBoxLayout(permissionControls);
  controls->setContentsMargins(0, 0, 0, 0);
  controls->setSpacing(8);
  allowed_ = new ui::StatusLabel(QStringLiteral("Allowed"), true);
  allowed_->setFont(ui::text::body());
  allow_ = new ui::Button(QStringLiteral("Allow…"));
  // Both widgets share one place in the row; redrawScreenRecording shows one and hides the other.
  controls->addWidget(allowed_, 0, Qt::AlignVCenter);
  controls->addWidget(allow_, 0, Qt::AlignVCenter);
  screenRecording_ = first->add(new ui::Row(QStringLiteral("Screen Recording"), {}, permissionControls));
  connect(allow_, &QPushButton::clicked, this, [this] {
    PictureModelLibrary::requestScreenCapture(preferences_.defaults(), permission_);
    // The row is redrawn straight after the request, without waiting for a signal from the
    // library.
    redrawScreenRecording();
  });

  models_ = form_->addSection(QStringLiteral("Reading model"),
                              footerText(catalogCredits()));

  connect(&library_, &PictureModelLibrary::statesChanged, this, &PicturesPane::redrawModels);
  connect(&library_, &PictureModelLibrary::screenCaptureAllowedChanged, this, &PicturesPane::redrawScreenRecording);
  // Which model is in use is stored in the preferences, not in the library's states, so the rows
  // have to follow both signals.
  connect(&preferences_, &Preferences::pictureModelIDChanged, this, &PicturesPane::redrawModels);
  connect(&preferences_, &Preferences::readsPicturesChanged, this,
          [this] { readsPictures_->setChecked(preferences_.readsPictures()); });

  // This comes last because it uses the widgets created above, and it gives them their first real
  // contents.
  redraw();
}

// The host stays a view into the repository setting and is not copied, so the credits are valid
// only as long as the texts behind them.
PicturesPane::ModelCredits PicturesPane::catalogCredits() {
  std::string_view host = ocr::OCRModelCatalog::repositorySetting();
  if (host.starts_with("https://")) {
    host.remove_prefix(8);
    // With the eight characters of the scheme gone, the rest is cut at the first slash:
    // "host/models" leaves "host". Without a slash, find returns npos and substr keeps the whole
    // text.
    host = host.substr(0, host.find('/'));
  } else {
    // A setting without the HTTPS prefix gives an empty host, which makes footerText choose the
    // wording for models that come with the application.
    host = {};
  }
  return {ocr::OCRModelCatalog::author(), ocr::OCRModelCatalog::usageTerms(),
          ocr::OCRModelCatalog::detectorAuthor(), ocr::OCRModelCatalog::detectorUsageTerms(), host};
}

QString PicturesPane::footerText(const ModelCredits& credits) {
  QString text = QStringLiteral("Open-source reading models by ") + qs(credits.author) + QStringLiteral(" (") +
                 qs(credits.usageTerms) + QStringLiteral("), with the text detector of the ") +
                 qs(credits.detectorAuthor) + QStringLiteral(" (") + qs(credits.detectorUsageTerms) +
                 QStringLiteral("). ");
  if (credits.downloadHost.empty())
    text += QStringLiteral("Each comes with Hovra, is checked against the published file as it is installed, and "
                           "runs only on this computer.");
  else
    text += QStringLiteral("Each is downloaded from ") + qs(credits.downloadHost) +
            QStringLiteral(", checked against the published file, and run only on this computer.");
  return text;
}

void PicturesPane::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  library_.refresh();
  // The refresh publishes only what changed; what the pane reads besides
  // (whether the permission was asked for) is read again here.
  redraw();
}

void PicturesPane::redraw() {
  readsPictures_->setChecked(preferences_.readsPictures());
  redrawScreenRecording();
  redrawModels();
}

// Takes the answer from the library and not from permission_, so the row agrees with the signal
// that triggers the redraw. The subtitle, the label and the button all follow the same flag.
void PicturesPane::redrawScreenRecording() {
  const bool allowed = library_.screenCaptureAllowed();
  screenRecording_->setSubtitle(QString::fromUtf8(allowed ? kScreenAllowedSubtitle : kScreenNotAllowedSubtitle));
  allowed_->setVisible(allowed);
  allow_->setVisible(!allowed);
}

void PicturesPane::redrawModels() {
  // A click on a row's own button can lead here through the library's or the preferences' signals
  // while that button is still handling it, so the rows are retired and not deleted directly.
  for (QWidget* row : models_->rows()) retire(row);
  models_->clearRows();
  for (const ocr::OCRModel& model : library_.models()) {
    // The row takes its own copies of the model and the state, so it goes on showing these values
    // until the next redraw replaces it.
    models_->add(new ModelRow(model, library_.state(model), preferences_.pictureModelID() == model.id, library_,
                              formats_));
  }
}
