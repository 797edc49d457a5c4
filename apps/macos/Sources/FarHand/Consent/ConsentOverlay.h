// The host's consent prompt over the whole main window: the scrim over everything, and on it the
// window-style prompt for the pending request, at most 440 wide, TolvaneSpace::xl from the edges.
//
// show() with a request fades the overlay in (TolvaneMotion::standard) or, for a new prompt id,
// replaces the prompt; show() with none fades it out. While shown, every 0.25 s the countdown and
// Allow's state are read anew from the request against `now` (Allow stays disabled for the first
// 1.5 s after the prompt was presented). The overlay takes the keyboard focus and keeps Tab inside
// the prompt, so nothing below reacts to keys: Escape declines (the prompt's own shortcut), Return
// does nothing. Answers go to `answer` with the request's prompt id. Main thread.
#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>
#include <string>

#include "FarHandCore/Signaling/ConsentRequest.h"
#include "TolvaneDesign/Components/TolvaneConsentPrompt.h"

class QTimer;
class QVariantAnimation;

namespace TolvaneDesign {
class TolvaneFade;
}  // namespace TolvaneDesign


namespace farhand {

class ConsentOverlay : public QWidget {
  Q_OBJECT

 public:
  static constexpr int maximumPromptWidth = 440;
  static constexpr int refreshMilliseconds = 250;

  using Clock = std::function<TolvaneCore::CoreDate()>;
  using Answer = std::function<void(bool allow, const std::string &promptID)>;

  // Covers `parent` entirely and follows its size.
  ConsentOverlay(Clock now, Answer answer, QWidget *parent);

  void show(const std::optional<ConsentRequest> &request);
  const std::optional<ConsentRequest> &request() const { return request_; }
  // The overlay's opacity now (0 hidden, 1 shown, between while it fades).
  qreal opacity() const;
  // The prompt on screen; absent when no request is shown.
  TolvaneDesign::TolvaneConsentPrompt *prompt() const { return prompt_; }

  static TolvaneCore::CoreDate systemNow();

 protected:
  bool eventFilter(QObject *watched, QEvent *event) override;
  void paintEvent(QPaintEvent *event) override;
  bool focusNextPrevChild(bool next) override;
  void keyPressEvent(QKeyEvent *event) override;

 private:
  void refresh();
  void build(const ConsentRequest &request);
  void fadeTo(qreal opacity);

  Clock now_;
  Answer answer_;
  std::optional<ConsentRequest> request_;
  QPointer<TolvaneDesign::TolvaneConsentPrompt> prompt_;
  QTimer *timer_;
  TolvaneDesign::TolvaneFade *opacity_;
  QVariantAnimation *fade_;
};

}  // namespace farhand
