// Keeps the application shell showing the application state object: after every change of the
// model, the root view's values, the consent request (overlay and tray symbol) and whether a
// session is active. Main thread; lives as long as both.
#pragma once

#include <QObject>

#include "FarHand/Root/RootState.h"

namespace farhand {

class AppModel;
class ApplicationShell;

class ModelBinding : public QObject {
  Q_OBJECT

 public:
  ModelBinding(AppModel &model, ApplicationShell &shell, QObject *parent = nullptr);

  static RootState rootState(const AppModel &model);
  // Pushes the model's values to the shell now.
  void update();

 private:
  AppModel &model_;
  ApplicationShell &shell_;
};

}  // namespace farhand
