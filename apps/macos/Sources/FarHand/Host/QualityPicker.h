// The application's one quality control, shown by the host screen's and the controller screen's
// "Quality" cards: three segments (Best Quality, Balanced, Low Bandwidth) bound to the stored
// quality setting, and the chosen mode's sentence under them. Choosing a segment writes the
// setting; AppModel passes it on to the coordinator.
//
// Main thread; follows the setting by itself.
#pragma once

#include "FarHand/Host/DerivedSection.h"
#include "FarHandCore/Settings/QualityMode.h"

namespace farhand {

class AppSettings;

class QualityPicker : public DerivedSection<QualityMode> {
 public:
  static constexpr const char *label = "Remote desktop quality";

  explicit QualityPicker(AppSettings &settings, QWidget *parent = nullptr);

  // "qualityBest", "qualityBalanced", "qualityLowBandwidth".
  static QString segmentName(QualityMode mode);

 protected:
  QualityMode currentState() const override;
  QWidget *build(const QualityMode &mode) override;

 private:
  AppSettings &settings_;
};

}  // namespace farhand
