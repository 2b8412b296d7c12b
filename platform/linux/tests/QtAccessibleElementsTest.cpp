#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTextEdit>

#include <future>
#include <thread>

#include "platform/linux/qt/QtAccessibleElements.h"

using platform::AccessibilityError;
using platform::AccessibilityValue;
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

AccessibilityValue read(QWidget* widget, std::string_view name) {
  const auto value = QtAccessibleElements::attribute(QtAccessibleElements::elementOf(widget), name);
  EXPECT_TRUE(value) << name;
  return value.value_or(AccessibilityValue{});
}

TEST(QtAccessibleElements, OurWidgetsGoThroughTheSameRoleTable) {
  app();
  QTextEdit area;
  QLineEdit line;
  QLineEdit secret;
  secret.setEchoMode(QLineEdit::Password);
  QLabel label("שלום");
  QPushButton button("לחץ");
  const struct {
    QWidget* widget;
    const char* role;
  } cases[] = {
      {&area, "AXTextArea"},     {&line, "AXTextField"}, {&secret, "AXSecureTextField"},
      {&label, "AXStaticText"}, {&button, "AXButton"},
  };
  for (const auto& c : cases) EXPECT_EQ(read(c.widget, "AXRole"), AccessibilityValue(std::string(c.role))) << c.role;
}

TEST(QtAccessibleElements, TextIsCountedInUtf16UnitsAndLinesByWhereTheyStart) {
  app();
  QTextEdit area;
  area.resize(400, 300);
  area.setPlainText(QString::fromUtf8("😀 ראשונה\nשנייה"));
  area.show();
  const auto element = QtAccessibleElements::elementOf(&area);
  EXPECT_EQ(read(&area, "AXValue"), AccessibilityValue(std::string("😀 ראשונה\nשנייה")));
  const auto range = [&](std::string_view name, AccessibilityValue parameter) {
    return QtAccessibleElements::parameterizedAttribute(element, name, parameter).value_or(AccessibilityValue{});
  };
  // The emoji takes units 0 and 1, so the second paragraph starts at 10.
  EXPECT_EQ(range("AXStringForRange", TextRange{10, 5}), AccessibilityValue(std::string("שנייה")));
  EXPECT_EQ(range("AXLineForIndex", std::int64_t{12}), AccessibilityValue(std::int64_t{10}));
  EXPECT_EQ(range("AXRangeForLine", std::int64_t{10}), AccessibilityValue(TextRange{10, 5}));
  const auto bounds = range("AXBoundsForRange", TextRange{10, 5});
  ASSERT_TRUE(std::holds_alternative<platform::Rect>(bounds));
  EXPECT_GT(std::get<platform::Rect>(bounds).width, 0);
}

TEST(QtAccessibleElements, AreReadOnlyOnTheMainThread) {
  app();
  QLineEdit line("שורה");
  const auto element = QtAccessibleElements::elementOf(&line);
  auto elsewhere = std::async(std::launch::async, [&] { return QtAccessibleElements::attribute(element, "AXValue"); });
  const auto value = elsewhere.get();
  ASSERT_FALSE(value);
  EXPECT_EQ(value.error(), AccessibilityError::wrongThread);
}

}  // namespace
