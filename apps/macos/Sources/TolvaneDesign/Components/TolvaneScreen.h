// The page a main-window screen sits in: a vertically scrolling column on the canvas colour, at most
// TolvaneLayout::contentMaxWidth wide (padding included) and centred in a wider window; in a narrower
// one it spans the window. Content goes in through addWidget()/addLayout(), TolvaneSpace::l apart,
// inset by TolvaneSpace::xl; below short content the canvas shows.
//
// The page has no title of its own: a screen's header is its first content.
#pragma once

#include <QScrollArea>

class QVBoxLayout;

namespace TolvaneDesign {

class TolvaneScreen : public QScrollArea {
  Q_OBJECT

 public:
  explicit TolvaneScreen(QWidget *parent = nullptr);

  void addWidget(QWidget *widget);
  void addLayout(QLayout *layout);
  QVBoxLayout *contentLayout() const { return stack_; }
  // The centred column the content is laid out in.
  QWidget *column() const { return column_; }

 private:
  QWidget *column_;
  QVBoxLayout *stack_;
};

}  // namespace TolvaneDesign
