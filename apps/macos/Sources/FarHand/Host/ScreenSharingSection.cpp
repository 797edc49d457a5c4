/*
 * Derives a ScreenSharingState from the model and draws the card from that value alone. stateFor()
 * gathers the capture state, the diagnostics flag and the desktop backend's texts; build() picks
 * the upper part by capture kind and then appends the backend's lines. A failed capture on the
 * portal first goes through addPortalFailure(), which may replace the capture's own reason with
 * the system's answer. The model is touched again only when "Ask Again" is clicked.
 */
#include "FarHand/Host/ScreenSharingSection.h"

#include <QHBoxLayout>
#include <QVBoxLayout>
#include <functional>

#include "FarHand/Model/AppModel.h"
#include "FarHandCore/Config/FHLog.h"
#include "TolvaneDesign/Components/StatusPill.h"
#include "TolvaneDesign/Components/TolvaneBanner.h"
#include "TolvaneDesign/Components/TolvaneButton.h"
#include "TolvaneDesign/Components/TolvaneCard.h"
#include "TolvaneDesign/Components/TolvaneLabel.h"
#include "TolvaneDesign/Components/TolvaneNote.h"
#include "TolvaneDesign/Components/TolvaneSpinner.h"
#include "TolvaneDesign/Tokens/TolvaneColor.h"
#include "TolvaneDesign/Tokens/TolvaneFont.h"
#include "TolvaneDesign/Tokens/TolvaneSpace.h"

namespace farhand {

using namespace TolvaneDesign;

// Does not call refresh() itself, unlike QualityPicker; HostView's constructor does so once every
// section exists.
ScreenSharingSection::ScreenSharingSection(AppModel &model, QWidget *parent) : DerivedSection(parent), model_(model) {
  setObjectName("screenSharingSection");
}

ScreenSharingState ScreenSharingSection::stateFor(const AppModel &model) {
  ScreenSharingState state;
  if (model.coordinator() != nullptr) state.capture = model.coordinator()->captureState();
  // The sentence is stored in the state, so a change in its wording makes two states unequal even
  // when the capture itself is the same.
  if (const auto &failure = state.capture.failure()) state.failureSentence = QString::fromStdString(failure->errorDescription());
  state.diagnostics = FHLog::enabled();
  // Without a desktop the defaults stand: not on the portal and with empty texts, so build() adds
  // none of the backend lines.
  if (const DesktopBackend *desktop = model.desktop()) {
    state.onPortal = desktop->kind() == DesktopBackendKind::portal;
    state.backendName = desktop->backendName();
    state.permissionNotice = desktop->permissionNotice();
    state.limitations = desktop->limitations();
    state.sharing = desktop->sharingStatus();
  }
  return state;
}

QString ScreenSharingSection::frameNote(int width, int height, int fps) {
  // For 1920, 1080 and 60 the note begins "1920×1080, up to 60 fps." Each arg() fills the lowest
  // remaining marker, so the call order must stay width, height, rate.
  return QStringLiteral("%1\u00d7%2, up to %3 fps. The frame rate drops automatically while the screen is still.")
      .arg(width)
      .arg(height)
      .arg(fps);
}

QString ScreenSharingSection::backendLine(const QString &backendName) {
  return QStringLiteral("Sharing uses %1.").arg(backendName);
}

namespace {

QHBoxLayout *row() {
  auto *layout = new QHBoxLayout;
  layout->setSpacing(TolvaneSpace::s);
  return layout;
}

void addPillRow(TolvaneCard *card, const QString &pillText, TolvaneTone tone, const QString &text,
                TolvaneDynamicColor color) {
  auto *layout = row();
  auto *pill = new StatusPill(pillText, tone, true);
  pill->setObjectName("screenSharingPill");
  pill->setAccessibleName(pillText);
  layout->addWidget(pill);
  auto *label = new TolvaneLabel(text, TolvaneFont::body(), color);
  label->setObjectName("screenSharingText");
  label->setWrapping();
  // The stretch gives the text all the width the pill leaves, which is where it wraps.
  layout->addWidget(label, 1);
  card->addLayout(layout);
}

void addSpinnerRow(TolvaneCard *card, const QString &text) {
  auto *layout = row();
  auto *spinner = new TolvaneSpinner(TolvaneColor::textSecondary);
  spinner->setObjectName("screenSharingSpinner");
  layout->addWidget(spinner);
  auto *label = new TolvaneLabel(text, TolvaneFont::body(), TolvaneColor::textPrimary);
  label->setObjectName("screenSharingText");
  label->setWrapping();
  layout->addWidget(label, 1);
  card->addLayout(layout);
}

// `trailing` is an optional widget handed to the banner; only the refused case passes one, the
// "Ask Again" button.
void addFailure(TolvaneCard *card, const QString &title, const QString &message, QWidget *trailing = nullptr) {
  auto *banner = new TolvaneBanner(TolvaneTone::critical, "exclamationmark.triangle.fill", title, message, trailing);
  banner->setObjectName("screenSharingFailure");
  banner->setAccessibleName(title);
  card->addWidget(banner);
}

// On the portal, the system's answer in place of the capture's failure; false where the capture's
// own failure says it best.
bool addPortalFailure(TolvaneCard *card, const ScreenSharingState &state, std::function<void()> askAgain) {
  // Tells a capture that failed over permission from one that failed for another reason. Only the
  // `sharing` and `available` cases consult it; the others replace the capture's reason whatever
  // it was.
  const bool permission = state.capture.failure() && state.capture.failure()->isPermissionProblem();
  switch (state.sharing) {
    case DesktopSharingStatus::asking:
      addSpinnerRow(card, QString::fromUtf8(ScreenSharingSection::askingText));
      return true;
    case DesktopSharingStatus::sharing:
      // Allowed a moment ago: the capture starts again within its retry interval.
      if (!permission) return false;
      addSpinnerRow(card, QString::fromUtf8(ScreenSharingSection::startingText));
      return true;
    case DesktopSharingStatus::refused: {
      auto *ask = new TolvaneButton(QString::fromUtf8(ScreenSharingSection::askAgainTitle),
                                    TolvaneButtonKind::secondary, std::move(askAgain));
      ask->setObjectName("screenSharingAskAgain");
      ask->setAccessibleName(QString::fromUtf8(ScreenSharingSection::askAgainTitle));
      addFailure(card, QString::fromUtf8(ScreenSharingSection::refusedTitle),
                 QString::fromUtf8(ScreenSharingSection::refusedText), ask);
      return true;
    }
    case DesktopSharingStatus::unavailable:
      addFailure(card, QString::fromUtf8(ScreenSharingSection::unavailableTitle),
                 QString::fromUtf8(ScreenSharingSection::unavailableText));
      return true;
    case DesktopSharingStatus::failed:
      addFailure(card, QString::fromUtf8(ScreenSharingSection::failedTitle),
                 QString::fromUtf8(ScreenSharingSection::portalFailedText));
      return true;
    case DesktopSharingStatus::stoppedBySystem:
      addFailure(card, QString::fromUtf8(ScreenSharingSection::failedTitle),
                 QString::fromUtf8(ScreenSharingSection::stoppedBySystemText));
      return true;
    case DesktopSharingStatus::available:
      // The system is about to be asked: the capture's refusal until then is no X display's.
      if (!permission) return false;
      addSpinnerRow(card, QString::fromUtf8(ScreenSharingSection::startingText));
      return true;
  }
  // Every case above returns, so this serves only a status without a case; the caller then shows
  // the capture's own failure.
  return false;
}

}  // namespace

// Makes a new card on each call and reads everything shown from `state`, so anything new to
// display must become a field of ScreenSharingState, or a change in it would not count as a change
// of state.
QWidget *ScreenSharingSection::build(const ScreenSharingState &state) {
  auto *card = new TolvaneCard(QString("Screen sharing"));
  card->setObjectName("screenSharingCard");
  switch (state.capture.kind()) {
    case CaptureState::Kind::idle:
      addPillRow(card, QStringLiteral("Idle"), TolvaneTone::neutral, QString::fromUtf8(idleText),
                 TolvaneColor::textSecondary);
      break;
    case CaptureState::Kind::starting:
      addSpinnerRow(card, QString::fromUtf8(startingText));
      break;
    case CaptureState::Kind::running: {
      addPillRow(card, QStringLiteral("Sharing"), TolvaneTone::positive, QString::fromUtf8(runningText),
                 TolvaneColor::textPrimary);
      // The size and rate come from the running capture state, so the note is drawn only in this
      // case.
      if (state.diagnostics) {
        auto *note = new TolvaneNote(frameNote(state.capture.width(), state.capture.height(), state.capture.fps()),
                                     TolvaneTone::neutral);
        note->setObjectName("screenSharingFrameNote");
        card->addWidget(note);
      }
      break;
    }
    case CaptureState::Kind::failed:
      // No permission buttons and no note about code signatures here: on X11 the "permission" is
      // the display's MIT-SHM extension, which no dialog can grant, and on the portal the system
      // asks by itself when a session starts.
      if (state.onPortal && addPortalFailure(card, state, [model = &model_] {
            // The desktop is looked up at the click, not when the card is built, so a click after
            // it has gone does nothing.
            if (DesktopBackend *desktop = model->desktop()) desktop->askAgain();
          }))
        break;
      // Reached off the portal, and on it when addPortalFailure() returned false. For example, a
      // status of `sharing` with a failure unrelated to permission adds nothing there, and the
      // capture's own sentence appears here.
      addFailure(card, QString::fromUtf8(failedTitle), state.failureSentence);
      break;
  }

  // Which desktop the sharing goes through, what the system asks and what it does not allow.
  if (!state.backendName.isEmpty()) {
    // This and the notes below follow whichever capture case was drawn, so they also show while
    // idle or after a failure.
    auto *backend = new TolvaneLabel(backendLine(state.backendName), TolvaneFont::callout(), TolvaneColor::textSecondary);
    backend->setObjectName("screenSharingBackend");
    backend->setWrapping();
    card->addWidget(backend);
  }
  if (!state.permissionNotice.isEmpty()) {
    auto *notice = new TolvaneNote(state.permissionNotice, TolvaneTone::neutral);
    notice->setObjectName("screenSharingPermissionNotice");
    card->addWidget(notice);
  }
  for (qsizetype index = 0; index < state.limitations.size(); ++index) {
    auto *limitation = new TolvaneNote(state.limitations[index], TolvaneTone::neutral);
    // The index keeps the names distinct and starts at zero: two limitations become
    // screenSharingLimitation0 and screenSharingLimitation1.
    limitation->setObjectName(QStringLiteral("screenSharingLimitation%1").arg(index));
    card->addWidget(limitation);
  }
  return card;
}

}  // namespace farhand
