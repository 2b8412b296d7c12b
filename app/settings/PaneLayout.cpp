/*
 * Holds the panes' layout helpers: baseline alignment, delayed removal of widgets and a thin
 * divider.
 */
#include "app/settings/PaneLayout.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>
#include <cmath>

#include "app/ui/Appearance.h"

void addOnFirstBaseline(QHBoxLayout* line, std::initializer_list<QWidget*> items) {
  double ascent = 0;
  for (QWidget* item : items) ascent = std::max(ascent, QFontMetricsF(item->font()).ascent());
  for (QWidget* item : items) {
    // The largest ascent sets the baseline: with ascents of 12 and 9.6, the smaller text drops by
    // 2.4, rounded to 2.
    const int drop = static_cast<int>(std::lround(ascent - QFontMetricsF(item->font()).ascent()));
    auto* holder = new QVBoxLayout;
    holder->setContentsMargins(0, drop, 0, 0);
    holder->setSpacing(0);
    holder->addWidget(item);
    // The stretch takes the spare height, so the item stays at the top.
    holder->addStretch(1);
    line->addLayout(holder, item->sizePolicy().horizontalStretch());
  }
}

void retire(QWidget* widget) {
  widget->hide();
  // Detached now, so the old parent no longer counts it as a child while the deletion is pending.
  widget->setParent(nullptr);
  widget->deleteLater();
}

Hairline::Hairline(QWidget* parent) : QWidget(parent) {
  setFixedHeight(1);
  connect(&ui::Appearance::shared(), &ui::Appearance::changed, this, qOverload<>(&QWidget::update));
}

void Hairline::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), ui::Appearance::shared().color(ui::ColorRole::separator));
}
