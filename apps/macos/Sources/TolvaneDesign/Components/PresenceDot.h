// A dot in a tone's colour followed by a plain label (always in the secondary text colour): whether
// a saved computer is online.
#pragma once

#include <QWidget>

#include "TolvaneDesign/Tokens/TolvaneTone.h"

namespace TolvaneDesign {

class PresenceDot : public QWidget {
  Q_OBJECT

 public:
  PresenceDot(TolvaneTone tone, const QString &label, QWidget *parent = nullptr);

  TolvaneTone tone() const { return tone_; }
  QString label() const { return label_; }

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent *event) override;

 private:
  TolvaneTone tone_;
  QString label_;
};

}  // namespace TolvaneDesign
