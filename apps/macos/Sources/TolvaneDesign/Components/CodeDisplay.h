// One short code the user passes on to the person at another computer (this computer's Device ID,
// its access code): a small label, the code in large monospaced type on one line (set smaller, down
// to 0.6 of its size, when the row is narrow), a copy button and room for further controls after it.
//
// With a masked form, the mask is shown (and cannot be selected) while the copy button still copies
// the real value; without one the value can be selected with the mouse. Copying puts the copy value
// on the clipboard, or hands it to the caller's copy action instead, and shows "Copied" beside the
// label for 1.5 s. Each copy starts its own 1.5 s wait, so after two quick copies the flash ends
// 1.5 s after the first. With copying disabled the button is dimmed to 0.4 and does nothing.
#pragma once

#include <QWidget>
#include <functional>
#include <optional>

class QTimer;

namespace TolvaneDesign {

class TolvaneFieldLabel;
class TolvaneFittingLabel;
class TolvaneIconButton;
class TolvaneLabel;
class TolvaneTransition;

class CodeDisplay : public QWidget {
  Q_OBJECT

 public:
  using CopyAction = std::function<void(const QString &)>;

  // An absent `copyValue` copies `value`; `trailing`, when given, follows the copy button and is
  // owned by the display.
  CodeDisplay(const QString &label, const QString &value, const std::optional<QString> &maskedValue = std::nullopt,
              const std::optional<QString> &copyValue = std::nullopt, bool copyDisabled = false,
              CopyAction copyAction = nullptr, QWidget *trailing = nullptr, QWidget *parent = nullptr);

  // A new code (a refreshed access code, shown or hidden), keeping the flash as it is.
  void setCode(const QString &value, const std::optional<QString> &maskedValue = std::nullopt,
               const std::optional<QString> &copyValue = std::nullopt);
  void setCopyDisabled(bool disabled);

  QString shownText() const;
  QString copyValue() const { return copyValue_; }
  // True while "Copied" is showing.
  bool isShowingCopied() const { return copied_; }

  // What the copy button does: nothing while disabled; otherwise copy and flash "Copied".
  void copy();

  TolvaneFieldLabel *label() const { return label_; }
  TolvaneLabel *copiedLabel() const { return copiedLabel_; }
  TolvaneFittingLabel *valueLabel() const { return value_; }
  TolvaneIconButton *copyButton() const { return copyButton_; }

 private:
  void showCopied(bool shown);

  QString copyValue_;
  bool copyDisabled_;
  CopyAction copyAction_;
  bool copied_ = false;
  TolvaneFieldLabel *label_;
  TolvaneLabel *copiedLabel_;
  TolvaneFittingLabel *value_;
  TolvaneIconButton *copyButton_;
  TolvaneTransition *flash_;
};

}  // namespace TolvaneDesign
