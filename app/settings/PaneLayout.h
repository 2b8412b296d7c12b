#pragma once

#include <QWidget>

#include <initializer_list>

class QHBoxLayout;

// Small layout helpers the panes share.

// Adds texts of different sizes side by side so that their first lines
// share a baseline: each sits lower by what its ascent lacks of the
// largest. Each keeps its own horizontal stretch.
void addOnFirstBaseline(QHBoxLayout* line, std::initializer_list<QWidget*> items);

// Takes a widget out of view now and deletes it once control is back in the
// event loop: a view redrawn from a button's own click must not delete that
// button under it.
void retire(QWidget* widget);

// A 1-point line in the separator colour, as wide as its place: a divider
// between blocks of a pane or entries of a list.
class Hairline final : public QWidget {
 public:
  explicit Hairline(QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;
};
