// The controller screen bound to the application state: a ControllerView whose state is read from
// AppModel after every change the model announces, and whose actions call the model's operations.
// Main thread; the model outlives the screen (the root view rebuilds screens when it changes).
#pragma once

#include <QPointer>
#include <QWidget>

#include "FarHand/Controller/ControllerScreenState.h"

namespace farhand {
class AppModel;
}

namespace FarHand {

class ControllerView;

class ControllerScreen : public QWidget {
  Q_OBJECT

 public:
  ControllerScreen(farhand::AppModel &model, QWidget *parent = nullptr);

  // The screen's values as the model holds them now.
  static ControllerScreenState stateOf(const farhand::AppModel &model);

  ControllerView *view() const { return view_; }

 private:
  QPointer<farhand::AppModel> model_;
  ControllerView *view_;
};

}  // namespace FarHand
