/*
 * Shows the stored quality mode as a row of buttons with a sentence below. Data runs in a circle:
 * a click writes AppSettings, its qualityModeChanged signal calls refresh(), and build() draws the
 * segments for the mode read back. The buttons therefore never mark themselves as chosen; the
 * setting decides.
 */
#include "FarHand/Host/QualityPicker.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "FarHandCore/Settings/AppSettings.h"
#include "TolvaneDesign/Components/TolvaneButton.h"
#include "TolvaneDesign/Components/TolvaneNote.h"
#include "TolvaneDesign/Tokens/TolvaneSpace.h"

namespace farhand {

using namespace TolvaneDesign;

QualityPicker::QualityPicker(AppSettings &settings, QWidget *parent) : DerivedSection(parent), settings_(settings) {
  setObjectName("qualityPicker");
  setAccessibleName(QString::fromUtf8(label));
  connect(&settings_, &AppSettings::qualityModeChanged, this, [this] { refresh(); });
  // Fills the picker without waiting for an owner. Virtual calls made from this constructor stop
  // at this class, so a subclass's currentState() or build() would not be used here.
  refresh();
}

QString QualityPicker::segmentName(QualityMode mode) {
  switch (mode) {
    case QualityMode::best:
      return "qualityBest";
    case QualityMode::balanced:
      return "qualityBalanced";
    case QualityMode::lowBandwidth:
      return "qualityLowBandwidth";
  }
  // Reached only for a value outside the three modes, which gets an empty name.
  return {};
}

QualityMode QualityPicker::currentState() const { return settings_.qualityMode(); }

QWidget *QualityPicker::build(const QualityMode &chosen) {
  auto *column = new QWidget;
  auto *stack = new QVBoxLayout(column);
  stack->setContentsMargins(0, 0, 0, 0);
  stack->setSpacing(TolvaneSpace::s);
  auto *segments = new QHBoxLayout;
  segments->setSpacing(TolvaneSpace::xs);
  // The click handlers hold this raw pointer rather than the picker, so the settings object must
  // outlive the buttons.
  AppSettings *settings = &settings_;
  for (QualityMode mode : allQualityModes) {
    const QString name = QString::fromUtf8(displayName(mode).data(), static_cast<qsizetype>(displayName(mode).size()));
    auto *segment = new TolvaneButton(name, mode == chosen ? TolvaneButtonKind::primary : TolvaneButtonKind::secondary,
                                      [settings, mode] { settings->setQualityMode(mode); });
    segment->setObjectName(segmentName(mode));
    segment->setAccessibleName(name);
    segment->setCheckable(true);
    segment->setChecked(mode == chosen);
    // Equal stretch lets the segments share the row's spare width evenly.
    segments->addWidget(segment, 1);
  }
  stack->addLayout(segments);
  const std::string_view sentence = detail(chosen);
  auto *note = new TolvaneNote(QString::fromUtf8(sentence.data(), static_cast<qsizetype>(sentence.size())),
                               TolvaneTone::neutral);
  note->setObjectName("qualityDetail");
  stack->addWidget(note);
  return column;
}

}  // namespace farhand
