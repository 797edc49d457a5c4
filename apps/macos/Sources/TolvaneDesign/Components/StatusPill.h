// A short state in a tone's colours: a capsule with an optional leading dot and a label that is
// never shortened (the pill grows to fit; the surrounding layout must make room).
//
// A new text fades in over the old one with TolvaneMotion::standard; a new tone alone just redraws.
//
// Accessibility: the accessible name is the caller's. A pill its caller named ("Session status")
// keeps that name through every text change, and its words are its accessible description; a pill
// nobody named is named by its words, and that name follows the text. The text is also the
// widget's "text" property, so tools that list widgets see the words.
#pragma once

#include <QWidget>

#include "TolvaneDesign/Tokens/TolvaneTone.h"

namespace TolvaneDesign {

class TolvaneTransition;

class StatusPill : public QWidget {
  Q_OBJECT
  Q_PROPERTY(QString text READ text WRITE setText)

 public:
  StatusPill(const QString &text, TolvaneTone tone, bool showsDot, QWidget *parent = nullptr);

  QString text() const { return text_; }
  void setText(const QString &text);
  TolvaneTone tone() const { return tone_; }
  void setTone(TolvaneTone tone);
  bool showsDot() const { return showsDot_; }

  // The semibold caption the label is set in.
  static QFont labelFont();

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent *event) override;

 private:
  // Names an unnamed pill by its words and describes it by them.
  void updateAccessibleText(const QString &previous);

  QString text_;
  QString previousText_;
  TolvaneTone tone_;
  bool showsDot_;
  TolvaneTransition *textChange_;
};

}  // namespace TolvaneDesign
