/*
 * Holds the list of credits and builds the view that shows it. The view's constructor walks the
 * list once, has creditEntry() make a block for each credit, and stacks the blocks with dividing
 * lines inside one painted box. The view knows nothing of the dialog around it: a click on "Done"
 * runs the function it was given, and closing is up to that function.
 */
#include "app/settings/AcknowledgementsView.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include <utility>

#include "app/settings/LinkText.h"
#include "app/settings/PaneLayout.h"
#include "app/ui/Appearance.h"
#include "app/ui/Controls.h"
#include "app/ui/Shapes.h"
#include "app/ui/Text.h"
#include "core/fonts/ThemeFonts.h"
#include "ocr/OCRModelCatalog.h"

namespace AboutDetails {

// Built on the first call and shared from then on; the language guarantees that this happens once
// even if threads meet here. The reference stays valid until the program ends.
const std::vector<Credit>& credits() {
  // Each entry is filled by position: name, author, licence, use, link. They are all strings, so
  // two swapped texts would compile and show in the wrong places. Names have to differ, as they
  // identify the credits.
  static const std::vector<Credit> list{
      {std::string(ocr::OCRModelCatalog::repository()), std::string(ocr::OCRModelCatalog::author()),
       std::string(ocr::OCRModelCatalog::usageTerms()),
       "The models that read Hebrew inside pictures, trained for Hovra. They come with Hovra and are "
       "installed when asked for.",
       std::string(ocr::OCRModelCatalog::pageURL())},
      {"PaddleOCR", std::string(ocr::OCRModelCatalog::detectorAuthor()),
       std::string(ocr::OCRModelCatalog::detectorUsageTerms()),
       "The text detector of those reading models, which finds where words lie in a picture.",
       std::string(ocr::OCRModelCatalog::detectorPageURL())},
      {"ONNX Runtime", "Microsoft", "MIT", "Runs the reading models on this computer.",
       "https://github.com/microsoft/onnxruntime"},
      {"Atkinson Hyperlegible Next", "its project authors", "OFL 1.1",
       "The typeface on the translation plate, in English and French.",
       "https://github.com/googlefonts/atkinson-hyperlegible-next"},
      {"Frank Ruhl Libre", "its project authors", "OFL 1.1", "The Hebrew typeface.",
       "https://github.com/fontef/frankruhllibre"},
  };
  return list;
}

}  // namespace AboutDetails

namespace {

QString qs(const std::string& text) { return QString::fromStdString(text); }

// The rounded box the credits sit in: the control background, edged with a
// faint line of the text colour.
class CreditBox final : public QWidget {
 public:
  // The box paints its own colours, so it has to repaint when the appearance changes. qOverload
  // picks the update() without arguments from QWidget's several.
  CreditBox() { connect(&ui::Appearance::shared(), &ui::Appearance::changed, this, qOverload<>(&QWidget::update)); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const ui::Appearance& look = ui::Appearance::shared();
    // A pen one point wide is centred on its path. Half a point in from each side, the line covers
    // the outermost point of the box and is not cut off at the widget's edge.
    const QRectF edge = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(Qt::NoPen);
    painter.setBrush(look.color(ui::ColorRole::controlBackground));
    painter.drawPath(ui::continuousRoundedRect(QRectF(rect()), 10));
    // Without a brush the outline does not fill the box a second time.
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(look.color(ui::ColorRole::primaryText, 0.08), 1.0));
    // The radius is smaller by the same half point, 10 - 0.5, so the line follows the curve of the
    // fill.
    painter.drawPath(ui::continuousRoundedRect(edge, 9.5));
  }
};

// Returns the entry without a parent; the layout it is added to gives it one, and with that an
// owner.
QWidget* creditEntry(const AboutDetails::Credit& credit, platform::LinkOpener& links) {
  auto* entry = new QWidget;
  entry->setObjectName(QStringLiteral("credit"));
  entry->setAccessibleName(qs(credit.name));
  auto* column = new QVBoxLayout(entry);
  column->setContentsMargins(12, 9, 12, 9);
  column->setSpacing(3);

  auto* title = new QHBoxLayout;
  title->setContentsMargins(0, 0, 0, 0);
  title->setSpacing(8);
  QWidget* name = makeLinkText(qs(credit.name), credit.link, links, ui::text::system(13, QFont::DemiBold));
  name->setObjectName(QStringLiteral("name"));
  auto* by = new ui::Label(qs(credit.by), ui::text::system(12), ui::ColorRole::secondaryText);
  by->setObjectName(QStringLiteral("by"));
  auto* licence = new ui::Tag(qs(credit.licence));
  licence->setObjectName(QStringLiteral("licence"));
  // The two texts differ in size, 13 and 12 points, so they share a baseline instead of a centre
  // line. The tag is a box and is centred.
  addOnFirstBaseline(title, {name, by});
  title->addStretch(1);
  // The stretch can shrink to nothing beside a long name; this fixed space cannot, so the tag
  // keeps its distance.
  title->addSpacing(8);
  title->addWidget(licence, 0, Qt::AlignVCenter);
  column->addLayout(title);

  auto* use = new ui::Label(qs(credit.use), ui::text::system(11), ui::ColorRole::secondaryText);
  use->setObjectName(QStringLiteral("use"));
  // A long sentence makes the entry taller instead of wider.
  use->setWrapping(true);
  column->addWidget(use);
  return entry;
}

}  // namespace

AcknowledgementsView::AcknowledgementsView(platform::LinkOpener& links, std::function<void()> close, QWidget* parent)
    : QWidget(parent), done_(new ui::Button(QStringLiteral("Done"))) {
  // With the width fixed, the wrapped texts decide the height. Inside margins of 22 the box gets
  // 500 - 44 = 456 points, and the texts of an entry 456 - 24 = 432.
  setFixedWidth(500);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(22, 22, 22, 22);
  layout->setSpacing(0);

  auto* heading = new ui::Label(QStringLiteral("Acknowledgements"), Theme::font(20, QFont::Bold));
  layout->addWidget(heading);
  auto* about = new ui::Label(QStringLiteral("Hovra is built on the work of these projects. Translation itself is "
                                             "the work of the translation server you run, which speaks the "
                                             "LibreTranslate API."),
                              ui::text::system(12), ui::ColorRole::secondaryText);
  about->setWrapping(true);
  about->setContentsMargins(0, 4, 0, 14);
  layout->addWidget(about);

  auto* box = new CreditBox;
  box->setObjectName(QStringLiteral("credits"));
  auto* list = new QVBoxLayout(box);
  list->setContentsMargins(0, 0, 0, 0);
  list->setSpacing(0);
  const auto& credits = AboutDetails::credits();
  for (const AboutDetails::Credit& credit : credits) {
    // No line above the first entry; the test is by name, as credits are
    // told apart by their names.
    if (credit.name != credits.front().name) {
      // Placed before an entry and not after it, so the list does not end in a line: with distinct
      // names, n credits get n - 1 dividers.
      auto* divider = new Hairline;
      divider->setObjectName(QStringLiteral("divider"));
      list->addWidget(divider);
    }
    list->addWidget(creditEntry(credit, links));
  }
  layout->addWidget(box);

  auto* buttons = new QHBoxLayout;
  buttons->setContentsMargins(0, 16, 0, 0);
  buttons->addStretch(1);
  done_->setMinimumTitleWidth(52);
  // The default button of the dialog that shows the view (made so there).
  done_->setAutoDefault(true);
  buttons->addWidget(done_);
  layout->addLayout(buttons);
  // The function moves into the lambda and lives as long as the connection; the parameter must not
  // be used after this. An empty function is allowed, and then the click does nothing.
  connect(done_, &QPushButton::clicked, this, [close = std::move(close)] {
    if (close) close();
  });
}
