/*
 * Lays a scrim and a prompt over the parent widget while a connection request is pending, and
 * passes the user's answer on. show() is the entry point: it stores the request, builds a prompt
 * when the id is new, starts the timer and begins a fade. The timer then calls refresh() for the
 * parts that depend on the clock. One animation serves both directions, and request_ tells its end
 * handler whether to hide the overlay. The button handlers just call answer_; the overlay closes
 * when show() is called with no request.
 */
#include "FarHand/Consent/ConsentOverlay.h"

#include <QEvent>
#include <QGridLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QTimer>
#include <QVariantAnimation>

#include "TolvaneDesign/Components/StatusPill.h"
#include "TolvaneDesign/Components/TolvaneButton.h"
#include "TolvaneDesign/Components/TolvaneConsentPrompt.h"
#include "TolvaneDesign/Components/TolvaneFade.h"
#include "TolvaneDesign/Components/TolvaneLabel.h"
#include "TolvaneDesign/Tokens/TolvaneColor.h"
#include "TolvaneDesign/Tokens/TolvaneMotion.h"
#include "TolvaneDesign/Tokens/TolvaneSpace.h"

namespace farhand {

using namespace TolvaneDesign;

namespace {
QString text(const std::string &utf8) { return QString::fromStdString(utf8); }
}  // namespace

TolvaneCore::CoreDate ConsentOverlay::systemNow() {
  return std::chrono::time_point_cast<TolvaneCore::CoreSeconds>(std::chrono::system_clock::now());
}

ConsentOverlay::ConsentOverlay(Clock now, Answer answer, QWidget *parent)
    : QWidget(parent),
      now_(std::move(now)),
      answer_(std::move(answer)),
      timer_(new QTimer(this)),
      opacity_(new TolvaneFade(*this, 0.0)),
      fade_(new QVariantAnimation(this)) {
  setObjectName(QStringLiteral("consentOverlay"));
  setAccessibleName(QStringLiteral("Connection request"));
  setFocusPolicy(Qt::StrongFocus);
  connect(fade_, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
    opacity_->setOpacity(value.toReal());
  });
  fade_->setDuration(TolvaneMotion::standard.milliseconds);
  fade_->setEasingCurve(TolvaneMotion::standard.easing);
  // A fade-in also ends here, but with request_ set, and then nothing is removed. After a fade-out
  // the prompt goes only now, so it stays visible while fading.
  connect(fade_, &QVariantAnimation::finished, this, [this] {
    if (!request_) {
      QWidget::hide();
      if (prompt_) prompt_->deleteLater();
    }
  });
  auto *layout = new QGridLayout(this);
  layout->setContentsMargins(TolvaneSpace::xl, TolvaneSpace::xl, TolvaneSpace::xl, TolvaneSpace::xl);
  timer_->setInterval(refreshMilliseconds);
  connect(timer_, &QTimer::timeout, this, &ConsentOverlay::refresh);
  // A child is not told when its parent resizes, so the overlay watches the parent's events.
  // parent must not be null.
  parent->installEventFilter(this);
  setGeometry(parent->rect());
  // Without an explicit hide, the overlay would appear together with its parent.
  QWidget::hide();
}

bool ConsentOverlay::eventFilter(QObject *watched, QEvent *event) {
  if (watched == parentWidget() && event->type() == QEvent::Resize) setGeometry(parentWidget()->rect());
  return QWidget::eventFilter(watched, event);
}

void ConsentOverlay::paintEvent(QPaintEvent *) {
  QPainter painter(this);
  painter.fillRect(rect(), TolvaneColor::scrim.resolve(*this));
}

// Walks the window's focus chain from the focused widget, skipping widgets outside the overlay and
// those that cannot take Tab, for at most 64 steps. If none fits, the overlay itself takes the
// focus. Returning true in every case tells Qt that the move is done, so it does not look for a
// widget on the screen below.
bool ConsentOverlay::focusNextPrevChild(bool next) {
  if (!prompt_) return true;
  QWidget *current = focusWidget();
  QWidget *candidate = next ? (current ? current->nextInFocusChain() : prompt_.data())
                            : (current ? current->previousInFocusChain() : prompt_.data());
  for (int guard = 0; candidate && guard < 64; ++guard) {
    if (candidate == this || isAncestorOf(candidate)) {
      if (candidate->isVisible() && candidate->isEnabled() && (candidate->focusPolicy() & Qt::TabFocus)) {
        candidate->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
        return true;
      }
    }
    candidate = next ? candidate->nextInFocusChain() : candidate->previousInFocusChain();
  }
  setFocus();
  return true;
}

void ConsentOverlay::keyPressEvent(QKeyEvent *event) {
  // Keys stop here: nothing under the scrim reacts while a request waits.
  event->accept();
}

void ConsentOverlay::build(const ConsentRequest &request) {
  // Deleted at once rather than later, so the old prompt has left the layout before the new one is
  // added to the same cell.
  if (prompt_) delete prompt_.data();
  QStringList details;
  if (auto line = request.deviceIDLine()) details << text(*line);
  QStringList moreDetails;
  if (auto line = request.fingerprintLine()) moreDetails << text(*line);
  const auto notice = request.notice();
  // Copied into both handlers, so an answer carries the id of the prompt that was clicked,
  // whatever request_ holds by then.
  const std::string promptID = request.promptID;
  // One reading serves both the countdown and Allow, so they cannot disagree.
  const auto now = now_();
  prompt_ = new TolvaneConsentPrompt(
      text(request.title()), text(std::string(ConsentRequest::message)),
      notice ? std::optional(text(*notice)) : std::nullopt, details, moreDetails, text(request.countdown(now)),
      TolvaneConsentPromptStyle::window, request.allowEnabled(now),
      [this, promptID] {
        if (answer_) answer_(true, promptID);
      },
      [this, promptID] {
        if (answer_) answer_(false, promptID);
      },
      this);
  prompt_->setObjectName(QStringLiteral("consentPrompt"));
  prompt_->setMaximumWidth(maximumPromptWidth);
  prompt_->titleLabel()->setObjectName(QStringLiteral("consentTitle"));
  prompt_->messageLabel()->setObjectName(QStringLiteral("consentMessage"));
  if (prompt_->noticeLabel()) prompt_->noticeLabel()->setObjectName(QStringLiteral("consentNotice"));
  for (int i = 0; i < prompt_->detailLabels().size(); ++i)
    prompt_->detailLabels()[i]->setObjectName(QStringLiteral("consentDetail%1").arg(i));
  prompt_->countdownPill()->setObjectName(QStringLiteral("consentCountdown"));
  prompt_->countdownPill()->setAccessibleName(QStringLiteral("Time left"));
  prompt_->allowButton()->setObjectName(QStringLiteral("consentAllowButton"));
  prompt_->allowButton()->setAccessibleName(QStringLiteral("Allow"));
  prompt_->declineButton()->setObjectName(QStringLiteral("consentDeclineButton"));
  prompt_->declineButton()->setAccessibleName(QStringLiteral("Decline"));
  static_cast<QGridLayout *>(layout())->addWidget(prompt_, 0, 0, Qt::AlignCenter);
  prompt_->show();
}

void ConsentOverlay::show(const std::optional<ConsentRequest> &request) {
  // Both flags look at the old request, so they must be worked out before request_ is replaced.
  // After none, any request counts as new, even one with an earlier id.
  const bool wasShown = request_.has_value();
  const bool newPrompt = request && (!request_ || request_->promptID != request->promptID);
  request_ = request;
  if (!request) {
    timer_->stop();
    if (wasShown) fadeTo(0);
    return;
  }
  if (newPrompt) build(*request);
  refresh();
  timer_->start();
  // The same id shown again only refreshes: the focus and a running fade are left alone.
  if (!wasShown || newPrompt) {
    setGeometry(parentWidget()->rect());
    raise();
    QWidget::show();
    setFocus(Qt::OtherFocusReason);
    if (!wasShown) opacity_->setOpacity(0);
    fadeTo(1);
  }
}

void ConsentOverlay::fadeTo(qreal opacity) {
  fade_->stop();
  // Starts from the present opacity, so a fade-in cut short at 0.6 goes from 0.6 to 0 without a
  // jump.
  fade_->setStartValue(opacity_->opacity());
  fade_->setEndValue(opacity);
  fade_->start();
}

qreal ConsentOverlay::opacity() const { return opacity_->opacity(); }

void ConsentOverlay::refresh() {
  // Also covers the fade-out, when the old prompt is still there but request_ is empty.
  if (!request_ || !prompt_) return;
  const auto now = now_();
  prompt_->setCountdown(text(request_->countdown(now)));
  prompt_->setAllowEnabled(request_->allowEnabled(now));
}

}  // namespace farhand
