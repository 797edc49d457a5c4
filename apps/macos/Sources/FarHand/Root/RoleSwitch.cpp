/*
 * Keeps the shown role apart from the requested one. A click first puts the highlight back on
 * role_, then reports the other role through choose_; the highlight moves only when the owner
 * answers with setRole().
 */
#include "FarHand/Root/RoleSwitch.h"

#include <QHBoxLayout>

#include "TolvaneDesign/Components/TolvaneSegmentedControl.h"

namespace farhand {

namespace {

// Must match the order in which the constructor adds segments from allAppRoles: host at 0,
// controller at 1.
int indexOf(AppRole role) { return role == AppRole::host ? 0 : 1; }

}  // namespace

QString RoleSwitch::title(AppRole role) {
  return role == AppRole::host ? QStringLiteral("Share this computer") : QStringLiteral("Connect to a computer");
}

RoleSwitch::RoleSwitch(AppRole role, std::function<void(AppRole)> choose, QWidget *parent)
    : QWidget(parent), role_(role), choose_(std::move(choose)) {
  setObjectName(QStringLiteral("roleSwitch"));
  setAccessibleName(QStringLiteral("Role"));
  setToolTip(QStringLiteral(
      "Share this computer lets another computer connect to it. Connect to a computer drives another one."));
  setFixedWidth(fixedWidth);
  auto *layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  segments_ = new TolvaneDesign::TolvaneSegmentedControl(this);
  segments_->setObjectName(QStringLiteral("roleSwitchSegments"));
  for (const AppRole each : allAppRoles) {
    QAbstractButton *segment = segments_->addSegment(title(each));
    segment->setObjectName(each == AppRole::host ? QStringLiteral("roleSwitchHost")
                                                 : QStringLiteral("roleSwitchController"));
  }
  layout->addWidget(segments_);
  setRole(role);
  for (const AppRole each : allAppRoles) {
    // Listens to clicked, which Qt does not emit for setChecked(). The role is captured by value
    // because the loop variable is gone by the time of a click.
    connect(segment(each), &QAbstractButton::clicked, this, [this, each] {
      setRole(role_);  // shows the stored role until the settings report the change
      // Clicking the role already shown reports nothing.
      if (each != role_ && choose_) choose_(each);
    });
  }
}

void RoleSwitch::setRole(AppRole role) {
  role_ = role;
  segments_->setChosen(indexOf(role));
}

QAbstractButton *RoleSwitch::segment(AppRole role) const { return segments_->segment(indexOf(role)); }

}  // namespace farhand
