// A part of a screen that is drawn from a plain state derived from AppModel, and drawn again only
// when that state changes: the screen calls refresh() after every change of the model, the section
// derives its state, compares it with the one it shows and, when they differ, replaces its content
// with a new one built from the new state. So hover, focus and the kit's "Copied" flash survive the
// many model changes that do not touch what the section shows.
//
// Main thread. A section whose state says nothing is to be shown (empty content) hides itself.
// The old content is hidden at once and deleted from the event loop, so a rebuild may start from a
// signal of one of its own controls.
#pragma once

#include <QPointer>
#include <QVBoxLayout>
#include <QWidget>
#include <optional>

namespace farhand {

template <typename State>
class DerivedSection : public QWidget {
 public:
  explicit DerivedSection(QWidget *parent = nullptr) : QWidget(parent), layout_(new QVBoxLayout(this)) {
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(0);
  }

  void refresh() {
    State next = currentState();
    if (shown_ && *shown_ == next) return;
    shown_ = std::move(next);
    if (content_) {
      content_->hide();
      content_->deleteLater();
    }
    content_ = build(*shown_);
    if (content_) layout_->addWidget(content_);
    setVisible(content_ != nullptr);
  }

  // The state drawn last; absent before the first refresh().
  const std::optional<State> &shownState() const { return shown_; }
  QWidget *content() const { return content_; }

 protected:
  virtual State currentState() const = 0;
  // The content for `state`, or nullptr when the section shows nothing.
  virtual QWidget *build(const State &state) = 0;

 private:
  QVBoxLayout *layout_;
  QPointer<QWidget> content_;
  std::optional<State> shown_;
};

}  // namespace farhand
