// The panel in which the host's user allows or declines an incoming connection: a raised hand, the
// title, an optional warning notice, the message, always-visible detail lines, further lines behind
// a "Details" disclosure, a countdown pill and the buttons Decline and Allow. Wrapped text takes
// its height at the prompt's width; where the countdown and both buttons do not fit on one line (the
// narrow menu panel), the buttons take a line of their own below it, still at the trailing end.
//
// Knows nothing of sessions: the caller fills in the texts and whether Allow may be pressed yet, and
// receives the two actions. The prompt runs `decline` or `allow` and nothing else; it neither closes
// itself nor counts down. Escape anywhere in its window declines; Return never allows (Allow has no
// shortcut). While Allow is not enabled it is dimmed and ignores clicks. The caller updates the
// countdown and Allow's state in place, so an open "Details" stays open.
#pragma once

#include <QStringList>
#include <QWidget>
#include <functional>
#include <optional>

#include "TolvaneDesign/Components/TolvaneConsentPromptStyle.h"

class QShortcut;

namespace TolvaneDesign {

class StatusPill;
class TolvaneButton;
class TolvaneDetails;
class TolvaneLabel;

class TolvaneConsentPrompt : public QWidget {
  Q_OBJECT

 public:
  TolvaneConsentPrompt(const QString &title, const QString &message, const std::optional<QString> &notice,
                       const QStringList &details, const QStringList &moreDetails, const QString &countdown,
                       TolvaneConsentPromptStyle style, bool allowEnabled, std::function<void()> allow,
                       std::function<void()> decline, QWidget *parent = nullptr);

  TolvaneConsentPromptStyle style() const { return style_; }
  void setCountdown(const QString &countdown);
  void setAllowEnabled(bool enabled);

  TolvaneLabel *titleLabel() const { return title_; }
  // Absent without a notice.
  TolvaneLabel *noticeLabel() const { return notice_; }
  TolvaneLabel *messageLabel() const { return message_; }
  const QList<TolvaneLabel *> &detailLabels() const { return detailLabels_; }
  // Absent when no further line is non-empty.
  TolvaneDetails *moreDetails() const { return moreDetails_; }
  StatusPill *countdownPill() const { return countdown_; }
  TolvaneButton *declineButton() const { return decline_; }
  TolvaneButton *allowButton() const { return allow_; }

 protected:
  void paintEvent(QPaintEvent *event) override;

 private:
  TolvaneConsentPromptStyle style_;
  TolvaneLabel *title_;
  TolvaneLabel *notice_ = nullptr;
  TolvaneLabel *message_;
  QList<TolvaneLabel *> detailLabels_;
  TolvaneDetails *moreDetails_ = nullptr;
  StatusPill *countdown_;
  TolvaneButton *decline_;
  TolvaneButton *allow_;
  QShortcut *escape_;
};

}  // namespace TolvaneDesign
