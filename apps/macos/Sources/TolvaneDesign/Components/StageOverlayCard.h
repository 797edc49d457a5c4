// The status card over the dark stage while a session waits for the remote picture or recovers from
// a network interruption: an optional small spinner, a heading and a message in centred lines at
// most 380 pt wide, on the scrim, in the on-stage colour. The card grows in height for a long message.
#pragma once

#include <QWidget>

namespace TolvaneDesign {

class TolvaneLabel;
class TolvaneSpinner;

class StageOverlayCard : public QWidget {
  Q_OBJECT

 public:
  static constexpr int messageMaxWidth = 380;

  StageOverlayCard(const QString &title, const QString &message, bool showsProgress, QWidget *parent = nullptr);

  TolvaneLabel *titleLabel() const { return title_; }
  TolvaneLabel *messageLabel() const { return message_; }
  // Absent unless the card shows progress.
  TolvaneSpinner *spinner() const { return spinner_; }

 protected:
  void paintEvent(QPaintEvent *event) override;

 private:
  TolvaneSpinner *spinner_ = nullptr;
  TolvaneLabel *title_;
  TolvaneLabel *message_;
};

}  // namespace TolvaneDesign
