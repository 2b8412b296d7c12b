// Renders of forms built only from the kit, in light and dark, under
// build/renders/ for a person to look at: one shaped like a settings pane in
// its 560-point column, one with every other piece the windows use.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include <string>
#include <vector>

#include "app/ui/AppIcon.h"
#include "app/ui/Controls.h"
#include "app/ui/Form.h"
#include "app/ui/Formats.h"
#include "app/ui/PlateLook.h"
#include "app/ui/Render.h"
#include "app/ui/Shapes.h"
#include "app/ui/Symbols.h"
#include "app/ui/Text.h"
#include "app/ui/tests/KitTestSupport.h"
#include "core/Theme.h"
#include "core/fonts/QtColor.h"
#include "core/fonts/ThemeFonts.h"

using kit_testing::AppearanceScope;
using kit_testing::ensureApp;
using Mode = ui::Appearance::Mode;

namespace {

const char* modeName(Mode mode) { return mode == Mode::dark ? "dark" : "light"; }

// A settings pane's column: a form of four sections.
struct PaneSample {
  QWidget column;
  ui::Switch* translate = nullptr;
  ui::Switch* login = nullptr;
  ui::Switch* updates = nullptr;
  QComboBox* language = nullptr;
  ui::Button* download = nullptr;
  ui::Button* reset = nullptr;
  ui::Row* translationRow = nullptr;

  PaneSample() {
    column.setFixedSize(560, 560);
    auto* layout = new QVBoxLayout(&column);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* form = new ui::Form;
    form->setExtraTopMargin(20);
    layout->addWidget(form);

    ui::Section* first = form->addSection();
    translate = new ui::Switch(QStringLiteral("Translate Hebrew on screen"));
    translate->setChecked(true);
    first->add(new ui::Row(QStringLiteral("Translate Hebrew on screen"), {}, translate));
    language = new QComboBox;
    language->addItems({QStringLiteral("English"), QStringLiteral("Русский"), QStringLiteral("Français")});
    first->add(new ui::Row(QStringLiteral("Translate into"), {}, language));
    login = new ui::Switch(QStringLiteral("Open Hovra when I log in"));
    first->add(new ui::Row(QStringLiteral("Open Hovra when I log in"), {}, login));

    ui::Section* second = form->addSection(
        {}, QStringLiteral("Once a day Hovra asks updates.example.org whether a newer version exists. "
                           "Nothing about you, or about what you read, is sent."));
    updates = new ui::Switch(QStringLiteral("Check for updates automatically"));
    updates->setChecked(true);
    second->add(new ui::Row(QStringLiteral("Check for updates automatically"), {}, updates));

    ui::Section* status = form->addSection(QStringLiteral("Status"));
    status->add(new ui::Row(QStringLiteral("Screen reading"), {},
                            new ui::StatusLabel(QStringLiteral("Allowed"), true)));
    download = new ui::Button(QStringLiteral("Download…"));
    translationRow = status->add(new ui::Row(QStringLiteral("Hebrew to English"), {}, download));
    status->add(new ui::Row(QStringLiteral("Hebrew to Russian"), {},
                            new ui::StatusLabel(QStringLiteral("Not offered by the server"), false)));
    auto* checking = new ui::Label(QStringLiteral("Checking…"), ui::text::body(), ui::ColorRole::secondaryText);
    status->add(new ui::Row(QStringLiteral("Hebrew to French"), {}, checking));
    status->add(new ui::Button(QStringLiteral("Open Setup Guide")));

    ui::Section* last = form->addSection();
    reset = new ui::Button(QStringLiteral("Reset…"));
    last->add(new ui::Row(QStringLiteral("Reset permissions"),
                          QStringLiteral("Only for a server that asks for one. Kept in a file only you "
                                         "can read."),
                          reset));
  }
};

// A badge in the plate look with a symbol and a word in paper white, as the
// sidebar's chosen row and the sign of the model in use wear it.
class PlateBadge final : public QWidget {
 public:
  PlateBadge(ui::Symbol symbol, const QString& text, QFont font, ui::PlateLook look, QMargins padding)
      : symbol_(symbol), text_(text), look_(look), padding_(padding) {
    setFont(font);
    const QFontMetrics metrics(font);
    setFixedSize(padding.left() + metrics.height() + 6 + metrics.horizontalAdvance(text) + padding.right(),
                 padding.top() + metrics.height() + padding.bottom());
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    ui::paintPlateLook(painter, rect(), look_);
    const QFontMetricsF metrics(font());
    const QColor paper = toQColor(Theme::paper);
    const double side = metrics.height() * 0.85;
    ui::paintSymbol(painter, symbol_, QRectF(padding_.left(), (height() - side) / 2, side, side), paper);
    painter.setPen(paper);
    painter.drawText(QRectF(padding_.left() + metrics.height() + 6, 0, width(), height()),
                     Qt::AlignVCenter | Qt::AlignLeft, text_);
  }

 private:
  ui::Symbol symbol_;
  QString text_;
  ui::PlateLook look_;
  QMargins padding_;
};

// A Hebrew sample line on the text background, as the setup guide shows one.
class SampleLine final : public QWidget {
 public:
  explicit SampleLine(const QString& hebrew) : label_(new ui::Label(hebrew, Theme::hebrewFont(19))) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 14, 16, 14);
    label_->setWrapping(true);
    // Laid out right to left, placed at the box's left edge.
    label_->setLayoutDirection(Qt::RightToLeft);
    label_->setAlignment(Qt::AlignAbsolute | Qt::AlignLeft | Qt::AlignVCenter);
    layout->addWidget(label_);
    connect(&ui::Appearance::shared(), &ui::Appearance::changed, this, qOverload<>(&QWidget::update));
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPainterPath shape = ui::continuousRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10);
    painter.setBrush(ui::Appearance::shared().color(ui::ColorRole::textBackground));
    painter.setPen(QPen(ui::Appearance::shared().color(ui::ColorRole::primaryText, 0.1), 1.0));
    painter.drawPath(shape);
  }

 private:
  ui::Label* label_;
};

// Every other piece, in a column as wide as a pane.
struct PiecesSample {
  QWidget column;
  std::vector<ui::Button*> buttons;
  ui::ProgressBar* downloading = nullptr;
  ui::ProgressBar* working = nullptr;
  ui::Button* disabled = nullptr;

  PiecesSample() {
    column.setFixedWidth(560);
    auto* layout = new QVBoxLayout(&column);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* form = new ui::Form;
    form->setScrolls(false);
    layout->addWidget(form);
    const ui::Formats formats("en_US");

    // A model row: name, size, tag, summary; progress with percentage and a stop button.
    ui::Section* models = form->addSection(
        QStringLiteral("Reading model"), QStringLiteral("Open-source models, each checked against the "
                                                        "published file and run only on this machine."));
    auto* model = new QWidget;
    auto* modelLayout = new QHBoxLayout(model);
    modelLayout->setContentsMargins(0, 3, 0, 3);
    modelLayout->setSpacing(12);
    auto* info = new QVBoxLayout;
    info->setSpacing(3);
    auto* title = new QHBoxLayout;
    title->setSpacing(6);
    title->addWidget(new ui::Label(QStringLiteral("Hebrew, small"), ui::text::system(13, QFont::DemiBold)));
    title->addWidget(new ui::Label(QString::fromStdString(formats.byteCount(12'345'678)), ui::text::system(11),
                                   ui::ColorRole::secondaryText));
    title->addWidget(new ui::Tag(QStringLiteral("Recommended")));
    title->addStretch(1);
    info->addLayout(title);
    auto* summary = new ui::Label(QStringLiteral("Quick and light; reads printed Hebrew in photos and scans."),
                                  ui::text::system(11), ui::ColorRole::secondaryText);
    summary->setWrapping(true);
    info->addWidget(summary);
    auto* failure = new ui::Label(QStringLiteral("The download stopped: the connection was lost."),
                                  ui::text::system(11), ui::ColorRole::red);
    failure->setWrapping(true);
    info->addWidget(failure);
    modelLayout->addLayout(info, 1);
    downloading = new ui::ProgressBar;
    downloading->setFixedWidth(84);
    downloading->setFraction(0.423);
    modelLayout->addWidget(downloading);
    auto* percent = new ui::Label(QString::fromStdString(formats.percent(0.423)), ui::text::system(11),
                                  ui::ColorRole::secondaryText);
    percent->setFixedWidth(34);
    percent->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    modelLayout->addWidget(percent);
    auto* stop = new ui::Button(ui::Symbol::xmarkCircleFill, 14, QStringLiteral("Stop downloading Hebrew, small"));
    stop->setColorRole(ui::ColorRole::secondaryText);
    ui::setHelpTag(stop, QStringLiteral("Stop the download"));
    modelLayout->addWidget(stop);
    buttons.push_back(stop);
    models->add(model);

    auto* installed = new QWidget;
    auto* installedLayout = new QHBoxLayout(installed);
    installedLayout->setContentsMargins(0, 3, 0, 3);
    installedLayout->setSpacing(8);
    installedLayout->addWidget(new ui::Label(QStringLiteral("Hebrew, large"), ui::text::system(13, QFont::DemiBold)));
    installedLayout->addWidget(new ui::Label(QString::fromStdString(formats.byteCount(48'700'000)),
                                             ui::text::system(11), ui::ColorRole::secondaryText));
    installedLayout->addStretch(1);
    installedLayout->addWidget(new PlateBadge(ui::Symbol::checkmark, QStringLiteral("In use"),
                                              ui::text::system(11, QFont::DemiBold),
                                              ui::PlateLook{.radius = 7, .keylineRadius = 5, .keylineInset = 2},
                                              QMargins(9, 4, 9, 4)));
    auto* trash = new ui::Button(ui::Symbol::trash, 15, QStringLiteral("Remove Hebrew, large"));
    installedLayout->addWidget(trash);
    buttons.push_back(trash);
    models->add(installed);

    // Buttons in each look, and a recording shortcut.
    ui::Section* controls = form->addSection(QStringLiteral("Buttons"));
    auto* row = new QWidget;
    auto* rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    rowLayout->setSpacing(8);
    auto* link = new ui::Button(QStringLiteral("Reset…"), ui::Button::Kind::link);
    link->setFont(ui::text::footnote());
    auto* recorder = new ui::Button(QStringLiteral("Press the keys…"));
    recorder->setMinimumTitleWidth(132);
    recorder->setTinted(true);
    auto* clear = new ui::Button(QStringLiteral("Clear"), ui::Button::Kind::borderless);
    auto* install = new ui::Button(QStringLiteral("Install and Reopen"));
    install->setDefault(true);
    disabled = new ui::Button(QStringLiteral("Use"));
    disabled->setEnabled(false);
    for (ui::Button* button : {link, recorder, clear, install, disabled}) {
      rowLayout->addWidget(button);
      buttons.push_back(button);
    }
    rowLayout->addStretch(1);
    controls->add(row);
    auto* small = new ui::Switch(QStringLiteral("Open Hovra when I log in"), ui::Switch::Size::small);
    small->setChecked(true);
    controls->add(new ui::Row(QStringLiteral("A small switch, on"), {}, small));
    auto* off = new ui::Switch(QStringLiteral("Disabled"));
    off->setEnabled(false);
    controls->add(new ui::Row(QStringLiteral("A disabled switch"), QStringLiteral("Faded, and it takes no clicks."), off));
    working = new ui::ProgressBar;
    working->setIndeterminate();
    controls->add(new ui::Row(QStringLiteral("Work under way"), {}, working));

    // The sidebar's look: a chosen row on the plate look, the others plain.
    ui::Section* looks = form->addSection(QStringLiteral("Symbols and the plate look"));
    auto* sidebar = new QWidget;
    auto* sidebarLayout = new QHBoxLayout(sidebar);
    sidebarLayout->setContentsMargins(0, 0, 0, 0);
    sidebarLayout->setSpacing(10);
    sidebarLayout->addWidget(new PlateBadge(ui::Symbol::gearShape, QStringLiteral("General"),
                                            ui::text::system(13, QFont::DemiBold), ui::PlateLook{},
                                            QMargins(10, 7, 10, 7)));
    auto* icon = new ui::ImageView(ui::applicationIconImage(), 72);
    sidebarLayout->addStretch(1);
    sidebarLayout->addWidget(icon);
    looks->add(sidebar);
    auto* symbols = new QWidget;
    auto* symbolsLayout = new QHBoxLayout(symbols);
    symbolsLayout->setContentsMargins(0, 0, 0, 0);
    symbolsLayout->setSpacing(10);
    for (const ui::Symbol symbol : ui::allSymbols()) symbolsLayout->addWidget(new ui::SymbolView(symbol, 20));
    symbolsLayout->addStretch(1);
    looks->add(symbols);
    auto* tiny = new QWidget;
    auto* tinyLayout = new QHBoxLayout(tiny);
    tinyLayout->setContentsMargins(0, 0, 0, 0);
    tinyLayout->setSpacing(6);
    for (const ui::Symbol symbol : ui::allSymbols()) {
      tinyLayout->addWidget(new ui::SymbolView(symbol, 11, ui::ColorRole::secondaryText));
    }
    tinyLayout->addStretch(1);
    looks->add(tiny);

    ui::Section* texts = form->addSection(QStringLiteral("Text styles"));
    auto* styles = new QWidget;
    auto* stylesLayout = new QVBoxLayout(styles);
    stylesLayout->setContentsMargins(0, 0, 0, 0);
    stylesLayout->setSpacing(4);
    stylesLayout->addWidget(new ui::Label(QStringLiteral("Welcome to Hovra"), Theme::font(26, QFont::Bold)));
    stylesLayout->addWidget(new ui::Label(QStringLiteral("Let Hovra read the screen"), ui::text::headline()));
    stylesLayout->addWidget(new ui::Label(QStringLiteral("Callout: Allow turns on the accessibility switch."),
                                          ui::text::callout(), ui::ColorRole::secondaryText));
    stylesLayout->addWidget(new ui::Label(QStringLiteral("Footnote: Hovra lives in the tray."),
                                          ui::text::footnote(), ui::ColorRole::secondaryText));
    stylesLayout->addWidget(new ui::Label(QStringLiteral("<b>x</b> &amp; stays as written"), ui::text::body()));
    stylesLayout->addWidget(new SampleLine(QString::fromUtf8("זה משפט לדוגמה. הניחו עליו את הסמן כדי לראות את התרגום.")));
    texts->add(styles);
  }
};

class KitSampleRender : public ::testing::TestWithParam<Mode> {
 protected:
  void SetUp() override {
    ensureApp();
    ui::loadApplicationIcon(std::filesystem::path(HOVRA_SOURCE_DIR) / "app/bundle/Resources/AppIcon.png");
    ui::Appearance::shared().setMode(GetParam());
  }

  std::filesystem::path target(const char* name) const {
    return kit_testing::rendersFolder() / (std::string(name) + "-" + modeName(GetParam()) + ".png");
  }

  AppearanceScope restore_;
};

TEST_P(KitSampleRender, PaneShapedForm) {
  PaneSample sample;
  const auto rendered = ui::renderToPng(sample.column, target("kit-pane"));
  ASSERT_TRUE(rendered.has_value()) << rendered.error();
  EXPECT_EQ(*rendered, QSize(560, 560));

  EXPECT_TRUE(sample.translate->isChecked());
  EXPECT_FALSE(sample.login->isChecked());
  EXPECT_TRUE(sample.updates->isChecked());
  EXPECT_EQ(sample.language->currentText(), QStringLiteral("English"));
  EXPECT_EQ(sample.translationRow->title(), QStringLiteral("Hebrew to English"));
  for (ui::Button* button : {sample.download, sample.reset}) {
    EXPECT_TRUE(button->isEnabled()) << button->title().toStdString();
    EXPECT_TRUE(button->isVisible()) << button->title().toStdString();
    // Laid out whole: the title fits the button.
    EXPECT_GE(button->width(), QFontMetrics(button->font()).horizontalAdvance(button->title()));
  }
  // The last row's subtitle wraps inside the column instead of widening it.
  EXPECT_LE(sample.reset->mapTo(&sample.column, QPoint(sample.reset->width(), 0)).x(), 560 - 20);
}

TEST_P(KitSampleRender, EveryOtherPiece) {
  PiecesSample sample;
  const auto rendered = ui::renderToPng(sample.column, target("kit-pieces"));
  ASSERT_TRUE(rendered.has_value()) << rendered.error();
  EXPECT_EQ(rendered->width(), 560);
  EXPECT_GT(rendered->height(), 400);

  EXPECT_NEAR(sample.downloading->fraction(), 0.423, 0.001);
  EXPECT_TRUE(sample.working->isIndeterminate());
  EXPECT_FALSE(sample.disabled->isEnabled());
  for (ui::Button* button : sample.buttons) {
    EXPECT_TRUE(button->isVisible());
    EXPECT_GE(button->width(), button->sizeHint().width()) << button->title().toStdString();
  }
}

INSTANTIATE_TEST_SUITE_P(Appearances, KitSampleRender, ::testing::Values(Mode::light, Mode::dark),
                         [](const auto& info) { return std::string(modeName(info.param)); });

}  // namespace
