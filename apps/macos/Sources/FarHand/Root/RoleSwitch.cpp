#include "FarHand/Root/RoleSwitch.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QToolButton>

namespace farhand {

namespace {

QToolButton *makeSegment(AppRole role, QWidget *parent) {
  auto *segment = new QToolButton(parent);
  segment->setText(RoleSwitch::title(role));
  segment->setCheckable(true);
  segment->setAutoRaise(false);
  segment->setToolButtonStyle(Qt::ToolButtonTextOnly);
  segment->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  segment->setObjectName(role == AppRole::host ? QStringLiteral("roleSwitchHost") : QStringLiteral("roleSwitchController"));
  segment->setAccessibleName(RoleSwitch::title(role));
  segment->setFocusPolicy(Qt::TabFocus);
  return segment;
}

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
  host_ = makeSegment(AppRole::host, this);
  controller_ = makeSegment(AppRole::controller, this);
  auto *group = new QButtonGroup(this);
  group->setExclusive(true);
  group->addButton(host_);
  group->addButton(controller_);
  layout->addWidget(host_);
  layout->addWidget(controller_);
  setRole(role);
  for (const AppRole each : allAppRoles) {
    connect(segment(each), &QAbstractButton::clicked, this, [this, each] {
      setRole(role_);  // shows the stored role until the settings report the change
      if (each != role_ && choose_) choose_(each);
    });
  }
}

void RoleSwitch::setRole(AppRole role) {
  role_ = role;
  host_->setChecked(role == AppRole::host);
  controller_->setChecked(role == AppRole::controller);
}

QAbstractButton *RoleSwitch::segment(AppRole role) const { return role == AppRole::host ? host_ : controller_; }

}  // namespace farhand
