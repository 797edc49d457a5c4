// A labelled single-line entry (plain or masked, in the body or the code face) with an optional
// neutral note under it. Its border shows keyboard focus: 2 pt accent while focused, 1 pt border
// colour otherwise, easing with TolvaneMotion::quick.
//
// The value belongs to the caller: read it with text(), write it with setText(), follow the user's
// edits through textChanged(). The field has no submit action; Return does nothing beyond what the
// platform does. The kit never moves focus by itself.
#pragma once

#include <QWidget>
#include <optional>

class QLineEdit;

namespace TolvaneDesign {

class TolvaneFieldLabel;
class TolvaneNote;
class TolvaneTransition;

class TolvaneTextField : public QWidget {
  Q_OBJECT
  Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)

 public:
  TolvaneTextField(const QString &label, const QString &placeholder, bool monospaced = false, bool secure = false,
                   const std::optional<QString> &note = std::nullopt, QWidget *parent = nullptr);

  QString text() const;
  void setText(const QString &text);

  // True while the entry has keyboard focus.
  bool isFocused() const { return focused_; }
  // The border as drawn now.
  QColor currentBorderColor() const;
  qreal currentBorderWidth() const;

  QLineEdit *lineEdit() const { return edit_; }
  TolvaneFieldLabel *label() const { return label_; }
  // Absent without a note.
  TolvaneNote *note() const { return note_; }

 signals:
  void textChanged(const QString &text);

 protected:
  void paintEvent(QPaintEvent *event) override;
  void changeEvent(QEvent *event) override;
  bool eventFilter(QObject *watched, QEvent *event) override;

 private:
  void applyEditColors();
  QRectF fieldRect() const;

  TolvaneFieldLabel *label_;
  QLineEdit *edit_;
  TolvaneNote *note_ = nullptr;
  bool focused_ = false;
  TolvaneTransition *focus_;
};

}  // namespace TolvaneDesign
