// The round initial-letter badge of the signed-in account: AccountAvatarLetter of the name, in the
// semibold system face at 0.44 of the size, in the on-accent colour, centred on an accent disc
// exactly `size` × `size`. The letter is also the accessible name. Used at 36 in the account card
// and 24 in the tray panel.
#pragma once

#include <QWidget>

namespace farhand {

class AccountAvatar : public QWidget {
  Q_OBJECT

 public:
  AccountAvatar(const QString &name, int size, QWidget *parent = nullptr);

  QString letter() const { return letter_; }

  QSize sizeHint() const override { return {size_, size_}; }
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent *event) override;

 private:
  QString letter_;
  int size_;
};

}  // namespace farhand
