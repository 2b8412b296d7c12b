#include "app/settings/PaneLayout.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>
#include <cmath>

void addOnFirstBaseline(QHBoxLayout* line, std::initializer_list<QWidget*> items) {
  double ascent = 0;
  for (QWidget* item : items) ascent = std::max(ascent, QFontMetricsF(item->font()).ascent());
  for (QWidget* item : items) {
    const int drop = static_cast<int>(std::lround(ascent - QFontMetricsF(item->font()).ascent()));
    auto* holder = new QVBoxLayout;
    holder->setContentsMargins(0, drop, 0, 0);
    holder->setSpacing(0);
    holder->addWidget(item);
    holder->addStretch(1);
    line->addLayout(holder, item->sizePolicy().horizontalStretch());
  }
}

void retire(QWidget* widget) {
  widget->hide();
  widget->setParent(nullptr);
  widget->deleteLater();
}
