// Secondary technical lines (fingerprints, storage notes, diagnostics) behind a small disclosure
// control. Collapsed it shows the chevron and the label; expanded it lists the lines under it in the
// code face, each selectable so it can be copied.
//
// Empty lines are dropped (a line of spaces is kept); with no line left the view is hidden and takes
// no room in a layout. A new view starts collapsed; the expanded flag is the only state it keeps.
#pragma once

#include <QStringList>
#include <QWidget>

namespace TolvaneDesign {

class TolvaneDisclosureButton;
class TolvaneLabel;

class TolvaneDetails : public QWidget {
  Q_OBJECT

 public:
  TolvaneDetails(const QString &label, const QStringList &lines, QWidget *parent = nullptr);

  // The non-empty lines, in their order.
  const QStringList &lines() const { return lines_; }
  bool isEmpty() const { return lines_.isEmpty(); }
  bool isExpanded() const;
  void setExpanded(bool expanded);

  TolvaneDisclosureButton *disclosure() const { return disclosure_; }
  // One label per line, shown only while expanded.
  const QList<TolvaneLabel *> &lineLabels() const { return lineLabels_; }

 signals:
  void expandedChanged(bool expanded);

 private:
  QStringList lines_;
  TolvaneDisclosureButton *disclosure_ = nullptr;
  QWidget *list_ = nullptr;
  QList<TolvaneLabel *> lineLabels_;
};

}  // namespace TolvaneDesign
