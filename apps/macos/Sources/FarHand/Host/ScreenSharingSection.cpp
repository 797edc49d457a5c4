#include "FarHand/Host/ScreenSharingSection.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "FarHand/Model/AppModel.h"
#include "FarHandCore/Config/FHLog.h"
#include "TolvaneDesign/Components/StatusPill.h"
#include "TolvaneDesign/Components/TolvaneBanner.h"
#include "TolvaneDesign/Components/TolvaneCard.h"
#include "TolvaneDesign/Components/TolvaneLabel.h"
#include "TolvaneDesign/Components/TolvaneNote.h"
#include "TolvaneDesign/Components/TolvaneSpinner.h"
#include "TolvaneDesign/Tokens/TolvaneColor.h"
#include "TolvaneDesign/Tokens/TolvaneFont.h"
#include "TolvaneDesign/Tokens/TolvaneSpace.h"

namespace farhand {

using namespace TolvaneDesign;

ScreenSharingSection::ScreenSharingSection(AppModel &model, QWidget *parent) : DerivedSection(parent), model_(model) {
  setObjectName("screenSharingSection");
}

ScreenSharingState ScreenSharingSection::stateFor(const AppModel &model) {
  ScreenSharingState state;
  if (model.coordinator() != nullptr) state.capture = model.coordinator()->captureState();
  if (const auto &failure = state.capture.failure()) state.failureSentence = QString::fromStdString(failure->errorDescription());
  state.diagnostics = FHLog::enabled();
  return state;
}

QString ScreenSharingSection::frameNote(int width, int height, int fps) {
  return QStringLiteral("%1\u00d7%2, up to %3 fps. The frame rate drops automatically while the screen is still.")
      .arg(width)
      .arg(height)
      .arg(fps);
}

QWidget *ScreenSharingSection::build(const ScreenSharingState &state) {
  auto *card = new TolvaneCard(QString("Screen sharing"));
  card->setObjectName("screenSharingCard");
  auto row = [] {
    auto *layout = new QHBoxLayout;
    layout->setSpacing(TolvaneSpace::s);
    return layout;
  };
  switch (state.capture.kind()) {
    case CaptureState::Kind::idle: {
      auto *layout = row();
      auto *pill = new StatusPill("Idle", TolvaneTone::neutral, true);
      pill->setObjectName("screenSharingPill");
      layout->addWidget(pill);
      auto *text = new TolvaneLabel(QString::fromUtf8(idleText), TolvaneFont::body(), TolvaneColor::textSecondary);
      text->setObjectName("screenSharingText");
      text->setWrapping();
      layout->addWidget(text, 1);
      card->addLayout(layout);
      break;
    }
    case CaptureState::Kind::starting: {
      auto *layout = row();
      auto *spinner = new TolvaneSpinner(TolvaneColor::textSecondary);
      spinner->setObjectName("screenSharingSpinner");
      layout->addWidget(spinner);
      auto *text = new TolvaneLabel(QString::fromUtf8(startingText), TolvaneFont::body(), TolvaneColor::textPrimary);
      text->setObjectName("screenSharingText");
      layout->addWidget(text, 1);
      card->addLayout(layout);
      break;
    }
    case CaptureState::Kind::running: {
      auto *layout = row();
      auto *pill = new StatusPill("Sharing", TolvaneTone::positive, true);
      pill->setObjectName("screenSharingPill");
      layout->addWidget(pill);
      auto *text = new TolvaneLabel(QString::fromUtf8(runningText), TolvaneFont::body(), TolvaneColor::textPrimary);
      text->setObjectName("screenSharingText");
      text->setWrapping();
      layout->addWidget(text, 1);
      card->addLayout(layout);
      if (state.diagnostics) {
        auto *note = new TolvaneNote(frameNote(state.capture.width(), state.capture.height(), state.capture.fps()),
                                     TolvaneTone::neutral);
        note->setObjectName("screenSharingFrameNote");
        card->addWidget(note);
      }
      break;
    }
    case CaptureState::Kind::failed: {
      // No permission buttons and no note about code signatures here: on X11 the "permission" is
      // the display's MIT-SHM extension, which no dialog can grant.
      auto *banner = new TolvaneBanner(TolvaneTone::critical, "exclamationmark.triangle.fill",
                                       QString::fromUtf8(failedTitle), state.failureSentence);
      banner->setObjectName("screenSharingFailure");
      card->addWidget(banner);
      break;
    }
  }
  return card;
}

}  // namespace farhand
