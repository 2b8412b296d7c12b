#include <gtest/gtest.h>

#include <QLabel>
#include <QTest>

#include <string>
#include <vector>

#include "platform/linux/qt/QtModalAlerts.h"
#include "platform/linux/tests/AlertTesting.h"

using alert_testing::answering;
using alert_testing::buttonsInRow;
using platform::Alert;
using platform::AlertStyle;
using platform::linux_qt::QtModalAlerts;

namespace {

const Alert kMarkup{
    .style = AlertStyle::warning,
    .message = "<b>Bold?</b> & <i>not</i>",
    .informativeText = "<a href=\"https://example.com\">a link</a> <br> stays as typed",
    .buttons = {"Open", "Later", "Cancel"},
};

int run(const Alert& alert, const std::function<void(QMessageBox&)>& answer) {
  QtModalAlerts alerts;
  return answering([&] { return alerts.run(alert); }, answer);
}

std::vector<std::string> titles(const std::vector<QPushButton*>& buttons) {
  std::vector<std::string> result;
  for (QPushButton* b : buttons) result.push_back(b->text().toStdString());
  return result;
}

}  // namespace

TEST(QtModalAlerts, ShowsMarkupAsTextWithTheButtonsInOrder) {
  if (!alert_testing::ensureWidgets()) GTEST_SKIP() << "the process has no widget application";
  std::vector<std::string> shownTexts;
  std::vector<std::string> order;
  bool defaultIsFirst = false;
  const int answer = run(kMarkup, [&](QMessageBox& box) {
    for (QLabel* label : box.findChildren<QLabel*>()) {
      if (label->text().isEmpty()) continue;
      EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();
      shownTexts.push_back(label->text().toStdString());
    }
    const auto buttons = buttonsInRow(box);
    order = titles(buttons);
    defaultIsFirst = !buttons.empty() && buttons.front()->isDefault();
    alert_testing::saveRender(box, "alert-markup");
    buttons.at(1)->click();
  });
  EXPECT_EQ(answer, 1);
  EXPECT_EQ(order, std::vector<std::string>({"Open", "Later", "Cancel"}));
  EXPECT_TRUE(defaultIsFirst);
  std::vector<std::string> written{kMarkup.message, kMarkup.informativeText};
  std::ranges::sort(shownTexts);
  std::ranges::sort(written);
  EXPECT_EQ(shownTexts, written);
}

// Each way out gives the index of the button it stands for.
TEST(QtModalAlerts, AnswersWithTheIndexOfTheButtonPressed) {
  if (!alert_testing::ensureWidgets()) GTEST_SKIP() << "the process has no widget application";
  struct Case {
    const char* name;
    std::vector<std::string> buttons;
    std::function<void(QMessageBox&)> press;
    int answer;
  };
  const auto click = [](int column) {
    return [column](QMessageBox& box) { buttonsInRow(box).at(column)->click(); };
  };
  const auto key = [](Qt::Key k) { return [k](QMessageBox& box) { QTest::keyClick(&box, k); }; };
  const Case cases[] = {
      {"first button", {"Reset", "Cancel"}, click(0), 0},
      {"last button", {"Open", "Later", "Quit"}, click(2), 2},
      {"Return presses the first", {"Open", "Later", "Cancel"}, key(Qt::Key_Return), 0},
      {"Escape presses Cancel", {"Reset", "Cancel"}, key(Qt::Key_Escape), 1},
      {"no buttons: one OK", {}, click(0), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Alert alert = kMarkup;
    alert.buttons = c.buttons;
    EXPECT_EQ(run(alert, c.press), c.answer);
  }
}
