#include <gtest/gtest.h>

#include <QAccessible>
#include <QFontMetrics>
#include <QImage>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QTextDocument>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "app/ui/AppIcon.h"
#include "app/ui/Accessibility.h"
#include "app/ui/Controls.h"
#include "app/ui/Form.h"
#include "app/ui/Render.h"
#include "app/ui/Symbols.h"
#include "app/ui/Text.h"
#include "app/ui/tests/KitTestSupport.h"

using kit_testing::AppearanceScope;
using kit_testing::ensureApp;

namespace {

const QString kMarkup = QStringLiteral("<b>x</b> &amp;");

// A text shown as plain text takes the width of all its characters; read as
// markup it would shrink to "x &".
void expectShownVerbatim(const QLabel& label, const QString& text, const char* what) {
  EXPECT_EQ(label.textFormat(), Qt::PlainText) << what;
  EXPECT_EQ(label.text(), text) << what;
  EXPECT_GE(label.sizeHint().width(), QFontMetrics(label.font()).horizontalAdvance(text)) << what;
}

TEST(KitText, EveryLabelShowsItsTextVerbatim) {
  ensureApp();
  ui::Label label(kMarkup);
  expectShownVerbatim(label, kMarkup, "Label");
  // Also when the text is set later, and when it looks like a link.
  label.setText(QStringLiteral("<a href='https://example.org'>here</a>"));
  expectShownVerbatim(label, QStringLiteral("<a href='https://example.org'>here</a>"), "Label, set later");

  ui::Tag tag(kMarkup);
  expectShownVerbatim(tag, kMarkup, "Tag");
  ui::StatusLabel status(kMarkup, true);
  expectShownVerbatim(status, kMarkup, "StatusLabel");

  ui::Row row(kMarkup, kMarkup);
  expectShownVerbatim(*row.titleLabel(), kMarkup, "Row title");
  expectShownVerbatim(*row.subtitleLabel(), kMarkup, "Row subtitle");
  ui::Section section(kMarkup, kMarkup);
  expectShownVerbatim(*section.headerLabel(), kMarkup, "Section header");
  expectShownVerbatim(*section.footerLabel(), kMarkup, "Section footer");

  // A button's ampersand is a character, not a mnemonic, also to assistive
  // technologies.
  ui::Button button(QStringLiteral("Fish & Chips"));
  EXPECT_EQ(button.title(), QStringLiteral("Fish & Chips"));
  EXPECT_EQ(QAccessible::queryAccessibleInterface(&button)->text(QAccessible::Name),
            QStringLiteral("Fish & Chips"));
  EXPECT_GE(button.sizeHint().width(),
            QFontMetrics(button.font()).horizontalAdvance(QStringLiteral("Fish & Chips")));
}

TEST(KitText, HelpTagsShowDataExactly) {
  ensureApp();
  const QString texts[] = {kMarkup, QStringLiteral("a < b and c > d"), QStringLiteral("Plain"),
                           QStringLiteral("two\nlines"), QStringLiteral("Remove <model> from this computer")};
  for (const QString& text : texts) {
    QTextDocument shown;
    shown.setHtml(ui::helpTagMarkup(text));
    EXPECT_EQ(shown.toPlainText(), text) << text.toStdString();
  }
  QWidget widget;
  ui::setHelpTag(&widget, kMarkup);
  QTextDocument shown;
  shown.setHtml(widget.toolTip());
  EXPECT_EQ(shown.toPlainText(), kMarkup);
  ui::setHelpTag(&widget, QString());
  EXPECT_TRUE(widget.toolTip().isEmpty());
}

TEST(KitSwitch, IsACheckBoxThatSpaceTogglesAndOnlyTheUserClicks) {
  ensureApp();
  ui::Switch toggle(QStringLiteral("Open Hovra when I log in"));
  QSignalSpy clicks(&toggle, &QAbstractButton::clicked);

  QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&toggle);
  ASSERT_NE(accessible, nullptr);
  EXPECT_EQ(accessible->role(), QAccessible::CheckBox);
  EXPECT_EQ(accessible->text(QAccessible::Name), QStringLiteral("Open Hovra when I log in"));
  EXPECT_TRUE(accessible->state().checkable);
  EXPECT_FALSE(accessible->state().checked);

  // A stored value shown: no click.
  toggle.setChecked(true);
  EXPECT_EQ(clicks.count(), 0);
  EXPECT_TRUE(accessible->state().checked);

  QTest::keyClick(&toggle, Qt::Key_Space);
  EXPECT_FALSE(toggle.isChecked());
  ASSERT_EQ(clicks.count(), 1);
  EXPECT_EQ(clicks.at(0).at(0).toBool(), false);

  toggle.resize(toggle.sizeHint());
  QTest::mouseClick(&toggle, Qt::LeftButton, {}, QPoint(2, 2));
  EXPECT_TRUE(toggle.isChecked());
  EXPECT_EQ(clicks.count(), 2);

  toggle.setEnabled(false);
  QTest::keyClick(&toggle, Qt::Key_Space);
  EXPECT_TRUE(toggle.isChecked());
  EXPECT_EQ(clicks.count(), 2);
}

TEST(KitAppearance, ChangingTheModeRecoloursWhatIsShown) {
  ensureApp();
  AppearanceScope restore;
  ui::Appearance& appearance = ui::Appearance::shared();
  appearance.setMode(ui::Appearance::Mode::light);
  QSignalSpy changes(&appearance, &ui::Appearance::changed);

  ui::Label primary(QStringLiteral("Translate into"));
  ui::Label secondary(QStringLiteral("Footnote"), ui::text::footnote(), ui::ColorRole::secondaryText);
  ui::Label own(QStringLiteral("On a plate"));
  own.setColor(QColor(0xFB, 0xFA, 0xF6));
  const ui::Palette light = ui::Palette::light(appearance.color(ui::ColorRole::accent));
  const ui::Palette dark = ui::Palette::dark(appearance.color(ui::ColorRole::accent));
  EXPECT_EQ(primary.palette().color(QPalette::WindowText), light.primaryText);

  appearance.setMode(ui::Appearance::Mode::dark);
  EXPECT_EQ(changes.count(), 1);
  EXPECT_EQ(primary.palette().color(QPalette::WindowText), dark.primaryText);
  EXPECT_EQ(secondary.palette().color(QPalette::WindowText), dark.secondaryText);
  EXPECT_EQ(own.palette().color(QPalette::WindowText), QColor(0xFB, 0xFA, 0xF6)) << "its own colour stays";
  // Qt's own widgets follow through the application palette.
  EXPECT_EQ(QApplication::palette().color(QPalette::Window), dark.windowBackground);

  // The mode in force again: nothing to say.
  appearance.setMode(ui::Appearance::Mode::dark);
  EXPECT_EQ(changes.count(), 1);

  // The palettes differ where it shows.
  EXPECT_LT(dark.windowBackground.lightnessF(), 0.5f);
  EXPECT_GT(light.windowBackground.lightnessF(), 0.5f);
  EXPECT_GT(dark.primaryText.lightnessF(), light.primaryText.lightnessF());
}

TEST(KitAppearance, TheDesktopPaletteDecidesTheStartingLook) {
  QPalette dark;
  dark.setColor(QPalette::Window, QColor(0x30, 0x30, 0x30));
  QPalette light;
  light.setColor(QPalette::Window, QColor(0xEF, 0xEF, 0xEF));
  EXPECT_EQ(ui::Appearance::modeOf(dark), ui::Appearance::Mode::dark);
  EXPECT_EQ(ui::Appearance::modeOf(light), ui::Appearance::Mode::light);

  // The desktop's highlight is the accent, unless it is too dark to serve
  // as one (Qt's own navy when no desktop theme gives a highlight).
  const auto accentFor = [](QColor highlight) {
    QPalette desktop;
    desktop.setColor(QPalette::Active, QPalette::Highlight, highlight);
    return ui::Appearance::accentOf(desktop);
  };
  EXPECT_EQ(accentFor(QColor(0x35, 0x84, 0xE4)), QColor(0x35, 0x84, 0xE4));
  EXPECT_EQ(accentFor(QColor(0xE6, 0x61, 0x00)), QColor(0xE6, 0x61, 0x00));
  const QColor own = accentFor(QColor(0, 0, 0x80));
  EXPECT_NE(own, QColor(0, 0, 0x80));
  EXPECT_GE(own.lightnessF(), 0.3f);
  EXPECT_EQ(accentFor(QColor(0x10, 0x10, 0x10)), own);

  // On dark, a deep accent is lifted so links and switches show.
  const QColor deep(0x1D, 0x46, 0x96);
  EXPECT_EQ(ui::Palette::light(deep).accent, deep);
  EXPECT_NEAR(ui::Palette::dark(deep).accent.lightnessF(), 0.55, 0.01);
  EXPECT_NEAR(ui::Palette::dark(deep).accent.hslHueF(), deep.hslHueF(), 0.01);
}

TEST(KitSymbols, EveryNamedSymbolIsDrawnInsideItsBox) {
  ensureApp();
  for (const ui::Symbol symbol : ui::allSymbols()) {
    const std::string_view name = ui::symbolName(symbol);
    EXPECT_EQ(ui::symbolNamed(name), symbol) << name;
    for (const QRectF box : {QRectF(0, 0, 9, 9), QRectF(10, 20, 72, 72), QRectF(0, 0, 40, 16)}) {
      const QPainterPath path = ui::symbolPath(symbol, box);
      const QRectF bounds = path.boundingRect();
      const double side = std::min(box.width(), box.height());
      EXPECT_TRUE(box.adjusted(-0.01, -0.01, 0.01, 0.01).contains(bounds)) << name;
      EXPECT_GT(std::max(bounds.width(), bounds.height()), side * 0.65) << name << " fills its box";
      EXPECT_NEAR(bounds.center().x(), box.center().x(), side * 0.12) << name << " is centred";
    }
  }
  for (const char* unknown : {"gear", "Gearshape", "checkmark.circle", ""}) {
    EXPECT_FALSE(ui::symbolNamed(unknown).has_value()) << unknown;
  }
}

TEST(KitSymbols, FilledSymbolsLeaveTheirMarkOpen) {
  ensureApp();
  // On the 24-point grid: a point on the mark itself is open (the colour
  // behind shows), a point on the body is filled.
  struct Case {
    ui::Symbol symbol;
    QPointF mark;
    QPointF body;
  };
  const Case cases[] = {
      {ui::Symbol::xmarkCircleFill, {12, 12}, {12, 4}},
      {ui::Symbol::checkmarkCircleFill, {10.6, 15.5}, {12, 4}},
      {ui::Symbol::exclamationmarkTriangleFill, {12, 11.5}, {7, 18.5}},
  };
  for (const Case& c : cases) {
    const QPainterPath path = ui::symbolPath(c.symbol, QRectF(0, 0, 24, 24));
    EXPECT_FALSE(path.contains(c.mark)) << ui::symbolName(c.symbol);
    EXPECT_TRUE(path.contains(c.body)) << ui::symbolName(c.symbol);
  }
}

TEST(KitStatusLabel, GoodAndWarningLookApart) {
  ensureApp();
  AppearanceScope restore;
  for (const auto mode : {ui::Appearance::Mode::light, ui::Appearance::Mode::dark}) {
    ui::Appearance::shared().setMode(mode);
    ui::StatusLabel good(QStringLiteral("Allowed"), true);
    ui::StatusLabel warning(QStringLiteral("Not offered by the server"), false);
    EXPECT_EQ(good.symbol(), ui::Symbol::checkmarkCircleFill);
    EXPECT_EQ(good.color(), ui::Appearance::shared().color(ui::ColorRole::green));
    EXPECT_EQ(warning.symbol(), ui::Symbol::exclamationmarkTriangleFill);
    EXPECT_EQ(warning.color(), ui::Appearance::shared().color(ui::ColorRole::orange));

    // It takes the font of the place it stands in.
    QWidget place;
    QFont font = ui::text::system(11);
    place.setFont(font);
    warning.setParent(&place);
    EXPECT_EQ(warning.font().pixelSize(), 11);
    warning.setParent(nullptr);
  }
}

TEST(KitProgressBar, FractionsAreHeldBetweenTheEnds) {
  ensureApp();
  ui::ProgressBar bar;
  const std::pair<double, double> cases[] = {{0.62, 0.62}, {0, 0},   {1, 1},
                                             {-0.5, 0},    {1.7, 1}, {std::nan(""), 0}};
  for (const auto& [given, shown] : cases) {
    bar.setFraction(given);
    EXPECT_FALSE(bar.isIndeterminate());
    EXPECT_NEAR(bar.fraction(), shown, 0.001) << given;
  }
  bar.setIndeterminate();
  EXPECT_TRUE(bar.isIndeterminate());
  bar.setFraction(0.3);
  EXPECT_FALSE(bar.isIndeterminate()) << "a fraction makes it determinate again";
  EXPECT_EQ(QAccessible::queryAccessibleInterface(&bar)->role(), QAccessible::ProgressBar);
}

TEST(KitForm, RowsShowWhatTheyAreGivenAndReplaceTheirContent) {
  ensureApp();
  ui::Row row(QStringLiteral("Hebrew to English"));
  EXPECT_TRUE(row.subtitleLabel()->isHidden());
  auto* first = new ui::Button(QStringLiteral("Download…"));
  row.setContent(first);
  QPointer<QWidget> watch(first);
  row.setContent(new ui::StatusLabel(QStringLiteral("Ready"), true));
  EXPECT_TRUE(watch.isNull()) << "the content before is deleted";
  EXPECT_EQ(qobject_cast<ui::StatusLabel*>(row.content())->text(), QStringLiteral("Ready"));
  row.setTitle(QStringLiteral("Hebrew to French"));
  EXPECT_EQ(row.title(), QStringLiteral("Hebrew to French"));

  ui::Section section;
  EXPECT_TRUE(section.headerLabel()->isHidden());
  EXPECT_TRUE(section.footerLabel()->isHidden());
  section.setFooter(QStringLiteral("Works any time, whichever option is chosen above."));
  EXPECT_FALSE(section.footerLabel()->isHidden());
  section.add(new ui::Row(QStringLiteral("One")));
  QPointer<QWidget> second = section.add(new ui::Row(QStringLiteral("Two")));
  EXPECT_EQ(section.rows().size(), 2u);
  section.clearRows();
  EXPECT_TRUE(section.rows().empty());
  EXPECT_TRUE(second.isNull());
}

TEST(KitAccessibility, DecorationIsPassedOver) {
  ensureApp();
  ui::SymbolView symbol(ui::Symbol::power, 16);
  ui::ImageView icon(QImage(8, 8, QImage::Format_ARGB32), 72);
  for (QWidget* widget : {static_cast<QWidget*>(&symbol), static_cast<QWidget*>(&icon)}) {
    EXPECT_TRUE(ui::isHiddenFromAccessibility(widget));
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
    ASSERT_NE(accessible, nullptr);
    EXPECT_TRUE(accessible->state().invisible);
    EXPECT_TRUE(accessible->text(QAccessible::Name).isEmpty());
  }
  EXPECT_EQ(icon.size(), QSize(72, 72));
}

TEST(KitApplicationIcon, TheCommittedPictureLoads) {
  ensureApp();
  const std::filesystem::path committed =
      std::filesystem::path(HOVRA_SOURCE_DIR) / "app/bundle/Resources/AppIcon.png";
  ASSERT_TRUE(ui::loadApplicationIcon(committed));
  const QImage& image = ui::applicationIconImage();
  EXPECT_EQ(image.width(), image.height());
  EXPECT_GE(image.width(), 256) << "large enough for a 104-point header at twice the pixels";
  EXPECT_TRUE(image.hasAlphaChannel());
  EXPECT_FALSE(ui::applicationIcon().isNull());

  // A file that is no picture leaves the one there.
  const std::filesystem::path bogus = std::filesystem::temp_directory_path() / "hovra-not-a-picture.png";
  std::ofstream(bogus) << "not a picture";
  EXPECT_FALSE(ui::loadApplicationIcon(bogus));
  EXPECT_FALSE(ui::applicationIconImage().isNull());
  std::filesystem::remove(bogus);
}

class KitRender : public ::testing::Test {
 protected:
  void SetUp() override {
    ensureApp();
    folder_ = std::filesystem::temp_directory_path() /
              ("hovra-render-" + std::to_string(QCoreApplication::applicationPid()));
    std::filesystem::create_directories(folder_);
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  std::filesystem::path folder_;
};

TEST_F(KitRender, WritesThePictureAtTheScaleAndReplacesAFile) {
  QWidget widget;
  widget.setFixedSize(120, 40);
  const auto file = folder_ / "widget.png";
  std::ofstream(file) << "an older file";

  const auto rendered = ui::renderToPng(widget, file, 2.0);
  ASSERT_TRUE(rendered.has_value()) << rendered.error();
  EXPECT_EQ(*rendered, QSize(120, 40));
  const QImage written(QString::fromStdString(file.string()));
  ASSERT_FALSE(written.isNull());
  EXPECT_EQ(written.size(), QSize(240, 80));
  EXPECT_EQ(written.pixelColor(10, 10), ui::Appearance::shared().color(ui::ColorRole::windowBackground))
      << "drawn over the window background";
}

TEST_F(KitRender, ReportsWhatCouldNotBeDoneAndWritesNothing) {
  QWidget sized;
  sized.setFixedSize(50, 50);
  const auto missingFolder = folder_ / "no such folder" / "widget.png";
  const auto unwritable = ui::renderToPng(sized, missingFolder);
  ASSERT_FALSE(unwritable.has_value());
  EXPECT_NE(unwritable.error().find("no such folder"), std::string::npos) << unwritable.error();
  EXPECT_FALSE(std::filesystem::exists(missingFolder));

  // Nothing to draw: no PNG can be made of it, and an existing file stays.
  QWidget empty;
  empty.setFixedSize(0, 0);
  const auto file = folder_ / "empty.png";
  std::ofstream(file) << "keep me";
  const auto unencoded = ui::renderToPng(empty, file);
  ASSERT_FALSE(unencoded.has_value());
  EXPECT_NE(unencoded.error().find("PNG"), std::string::npos) << unencoded.error();
  std::ifstream kept(file);
  std::string contents;
  std::getline(kept, contents);
  EXPECT_EQ(contents, "keep me");
}

}  // namespace
