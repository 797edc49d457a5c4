// A small explanatory or warning line, coloured by a tone (neutral is the secondary text colour),
// wrapping over the full width. No icon, no background.
#pragma once

#include "TolvaneDesign/Components/TolvaneLabel.h"
#include "TolvaneDesign/Tokens/TolvaneTone.h"

namespace TolvaneDesign {

class TolvaneNote : public TolvaneLabel {
  Q_OBJECT

 public:
  TolvaneNote(const QString &text, TolvaneTone tone, QWidget *parent = nullptr);

  TolvaneTone tone() const { return tone_; }

 private:
  TolvaneTone tone_;
};

}  // namespace TolvaneDesign
