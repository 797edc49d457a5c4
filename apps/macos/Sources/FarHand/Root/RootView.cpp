/*
 * Brings the window's widgets in line with a RootState. show() drops a state equal to the last
 * one, then compares the banner, the screen and the role switch separately, so a change in one can
 * leave the others in place. ScreenChoice decides what to show; makeScreen() gets it from the
 * factory or builds the two identity screens itself.
 */
#include "FarHand/Root/RootView.h"

#include <QLayout>
#include <QPainter>
#include <QVBoxLayout>

#include "FarHand/Root/DevelopmentServerBanner.h"
#include "FarHand/Root/IdentityFailureView.h"
#include "FarHand/Root/IdentityOpeningView.h"
#include "FarHand/Root/RoleSwitch.h"
#include "FarHand/Root/ScreenFactory.h"

namespace farhand {

RootView::RootView(std::unique_ptr<ScreenFactory> screens, Actions actions, QWidget *toolbarItem, QWidget *parent)
    : QWidget(parent), screens_(std::move(screens)), actions_(std::move(actions)), toolbarItem_(toolbarItem) {
  setObjectName(QStringLiteral("rootView"));
  setAccessibleName(QStringLiteral("Tamberlowen"));
  stack_ = new QVBoxLayout(this);
  stack_->setContentsMargins(0, 0, 0, 0);
  stack_->setSpacing(0);
}

RootView::~RootView() {
  // The switch is a child of the toolbar item, not of this view, so it needs its own delete; the
  // QPointer is null if the toolbar went first.
  if (roleSwitch_) delete roleSwitch_.data();
}

QColor RootView::backgroundColour() const {
  // Before the first show() a default state stands in, which gives the canvas colour.
  return ScreenChoice::background(state_.value_or(RootState{})).resolve(*this);
}

void RootView::paintEvent(QPaintEvent *) {
  QPainter painter(this);
  painter.fillRect(rect(), backgroundColour());
}

QWidget *RootView::makeScreen(RootScreen choice, const RootState &state) {
  switch (choice) {
    case RootScreen::remoteSession: return screens_->remoteSessionScreen(this);
    case RootScreen::identityOpening: return new IdentityOpeningView(this);
    case RootScreen::identityFailure:
      // The dereference holds because ScreenChoice picks this screen only when identityError is
      // set.
      return new IdentityFailureView(*state.identityError, state.identityErrorIsResettable,
                                     [reset = actions_.resetIdentity] {
                                       if (reset) reset();
                                     },
                                     this);
    case RootScreen::controller: return screens_->controllerScreen(this);
    case RootScreen::host: return screens_->hostScreen(this);
  }
  return nullptr;
}

void RootView::show(const RootState &state) {
  if (state_ == state) return;
  // Must be worked out before state_ is overwritten.
  const bool backgroundChanged = !state_ || ScreenChoice::background(*state_) != ScreenChoice::background(state);
  state_ = state;

  // Banner: present exactly while there is a text.
  const std::optional<QString> shownBanner = banner_ ? std::optional(banner_->text()) : std::nullopt;
  if (shownBanner != state.developmentServerBanner) {
    delete banner_;
    banner_ = nullptr;
    if (state.developmentServerBanner) {
      banner_ = new DevelopmentServerBanner(*state.developmentServerBanner, this);
      // Index 0 keeps the banner above a screen that was added earlier.
      stack_->insertWidget(0, banner_);
    }
  }

  // Screen: rebuilt when the choice (or the identity failure it shows) changes.
  const RootScreen choice = ScreenChoice::screen(state);
  // The key covers the message and the reset flag: "bad file" becomes "bad file\n1" when
  // resettable, so a change in either rebuilds the screen.
  const std::optional<QString> identity =
      choice == RootScreen::identityFailure
          ? std::optional(*state.identityError + (state.identityErrorIsResettable ? QStringLiteral("\n1") : QString()))
          : std::nullopt;
  if (choice_ != choice || identityShown_ != identity) {
    if (screen_) {
      stack_->removeWidget(screen_);
      // Deferred because this call may come from the old screen's own signal, such as a confirmed
      // reset; hide() takes it off view until then.
      screen_->deleteLater();
      screen_->hide();
    }
    choice_ = choice;
    identityShown_ = identity;
    screen_ = makeScreen(choice, state);
    stack_->addWidget(screen_, 1);
    screen_->show();
  }

  // Role switch in the toolbar.
  if (ScreenChoice::showsRoleSwitch(state)) {
    if (!roleSwitch_ && toolbarItem_) {
      roleSwitch_ = new RoleSwitch(state.role, [choose = actions_.chooseRole](AppRole role) {
        if (choose) choose(role);
      }, toolbarItem_);
      if (toolbarItem_->layout()) toolbarItem_->layout()->addWidget(roleSwitch_);
      roleSwitch_->show();
    }
    if (roleSwitch_) roleSwitch_->setRole(state.role);
  } else if (roleSwitch_) {
    // Deleting clears the QPointer, so a later state can create the switch again.
    delete roleSwitch_.data();
  }
  if (backgroundChanged) update();
}

}  // namespace farhand
