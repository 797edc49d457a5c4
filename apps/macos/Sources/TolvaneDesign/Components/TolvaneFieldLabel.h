// The name of a field: a caption in the secondary text colour.
#pragma once

#include "TolvaneDesign/Components/TolvaneLabel.h"

namespace TolvaneDesign {

class TolvaneFieldLabel : public TolvaneLabel {
  Q_OBJECT

 public:
  explicit TolvaneFieldLabel(const QString &text, QWidget *parent = nullptr);
};

}  // namespace TolvaneDesign
