#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTextEdit>

#include <future>
#include <thread>

#include "platform/linux/qt/QtAccessibleElements.h"

using platform::AccessibilityError;
using platform::Role;
using platform::TextRange;
using platform::linux_qt::QtAccessibleElements;

namespace {

int argc = 1;
char arg0[] = "test";
char* argv[] = {arg0, nullptr};

QApplication& app() {
  static QApplication instance(argc, argv);
  return instance;
}

TEST(QtAccessibleElements, OurWidgetsTakeTheRolesQtGivesThemOnTheBus) {
  app();
  QTextEdit area;
  QLineEdit line;
  QLineEdit secret;
  secret.setEchoMode(QLineEdit::Password);
  QLabel label("שלום");
  QPushButton button("לחץ");
  QScrollBar bar(Qt::Vertical);
  const struct {
    QWidget* widget;
    Role role;
    bool multiLine;
  } cases[] = {
      {&area, Role::text, true},   {&line, Role::text, false},       {&secret, Role::passwordText, false},
      {&label, Role::label, false}, {&button, Role::pushButton, false}, {&bar, Role::scrollBar, false},
  };
  for (const auto& c : cases) {
    const auto element = QtAccessibleElements::elementOf(c.widget);
    EXPECT_EQ(QtAccessibleElements::role(element), c.role) << platform::atspiName(c.role);
    const auto states = QtAccessibleElements::states(element);
    ASSERT_TRUE(states);
    EXPECT_TRUE(states->reported);
    if (c.role == Role::text) {
      EXPECT_EQ(states->multiLine, c.multiLine) << platform::atspiName(c.role);
    }
  }
}

TEST(QtAccessibleElements, TextIsCountedInUtf16UnitsAndLinesByWhereTheyStart) {
  app();
  QTextEdit area;
  area.resize(400, 300);
  area.setPlainText(QString::fromUtf8("😀 ראשונה\nשנייה"));
  area.show();
  const auto element = QtAccessibleElements::elementOf(&area);
  EXPECT_EQ(QtAccessibleElements::text(element), "😀 ראשונה\nשנייה");
  EXPECT_EQ(QtAccessibleElements::characterCount(element), 15);
  // The emoji takes units 0 and 1, so the second paragraph starts at 10.
  EXPECT_EQ(QtAccessibleElements::textInRange(element, TextRange{10, 5}), "שנייה");
  EXPECT_EQ(QtAccessibleElements::lineAtOffset(element, 12), (TextRange{10, 5}));
  const auto bounds = QtAccessibleElements::rangeExtents(element, TextRange{10, 5});
  ASSERT_TRUE(bounds);
  EXPECT_GT(bounds->width, 0);
  const auto extents = QtAccessibleElements::extents(element);
  ASSERT_TRUE(extents && *extents);
  EXPECT_EQ((*extents)->width, 400);
}

TEST(QtAccessibleElements, AScrollBarGivesItsCurrentValue) {
  app();
  QScrollBar bar(Qt::Vertical);
  bar.setRange(0, 100);
  bar.setValue(30);
  EXPECT_EQ(QtAccessibleElements::currentValue(QtAccessibleElements::elementOf(&bar)), 30.0);
  QLabel label("שלום");
  EXPECT_EQ(QtAccessibleElements::currentValue(QtAccessibleElements::elementOf(&label)).error(),
            AccessibilityError::noValue);
}

TEST(QtAccessibleElements, AreReadOnlyOnTheMainThread) {
  app();
  QLineEdit line("שורה");
  const auto element = QtAccessibleElements::elementOf(&line);
  auto elsewhere = std::async(std::launch::async, [&] { return QtAccessibleElements::text(element); });
  const auto value = elsewhere.get();
  ASSERT_FALSE(value);
  EXPECT_EQ(value.error(), AccessibilityError::wrongThread);
}

}  // namespace
