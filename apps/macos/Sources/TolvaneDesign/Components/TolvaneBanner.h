// The kit's notice strip: a tinted, full-width box with a symbol, a title, an optional message and
// optional trailing controls (which bring their own actions).
//
// The tone picks the fill, the symbol colour and the border (the tone colour at 35 %); title and
// message colours do not depend on it. Title and message wrap and the banner grows in height.
#pragma once

#include <QWidget>
#include <optional>

#include "TolvaneDesign/Tokens/TolvaneTone.h"

namespace TolvaneDesign {

class TolvaneLabel;
class TolvaneSymbol;

class TolvaneBanner : public QWidget {
  Q_OBJECT

 public:
  // `trailing`, when given, is placed at the trailing end and owned by the banner.
  TolvaneBanner(TolvaneTone tone, const QString &symbol, const QString &title,
                const std::optional<QString> &message = std::nullopt, QWidget *trailing = nullptr,
                QWidget *parent = nullptr);

  TolvaneTone tone() const { return tone_; }
  TolvaneLabel *titleLabel() const { return title_; }
  // Absent when the banner has no message.
  TolvaneLabel *messageLabel() const { return message_; }
  TolvaneSymbol *symbol() const { return symbol_; }

 protected:
  void paintEvent(QPaintEvent *event) override;

 private:
  TolvaneTone tone_;
  TolvaneSymbol *symbol_;
  TolvaneLabel *title_;
  TolvaneLabel *message_ = nullptr;
};

}  // namespace TolvaneDesign
