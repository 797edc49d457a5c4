// What the user meets of the running application around its screens: the one main window with the
// root view and the consent overlay, the tray item with its panel, and the arguments of later
// launches.
//
// Main thread; one per process, made after QApplication. Closing the main window keeps the process
// where a tray item exists (the panel's "Open Tamberlowen" brings the same window back) and quits
// where none does, so no host keeps running without a way back. The state shown comes in through
// show() and showConsent(); the user's choices go out through Actions.
#pragma once

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

#include "FarHand/Consent/ConsentOverlay.h"
#include "FarHand/Root/RootState.h"
#include "FarHandCore/Signaling/ConsentRequest.h"

class QSystemTrayIcon;

namespace TolvaneDesign {
class TolvaneMenuPanel;
}

namespace farhand {

class MainWindow;
class RootView;
class ScreenFactory;
class WidgetTreeDump;

class ApplicationShell : public QObject {
  Q_OBJECT

 public:
  struct Actions {
    std::function<void(AppRole)> chooseRole;
    std::function<void()> resetIdentity;
    ConsentOverlay::Answer answerConsent;
    // A "tamberlowen:" URL handed to this process (first launch or a later one), as the text that
    // arrived: nothing lowers its scheme or host, so the account component's exact match sees
    // what the sender wrote.
    std::function<void(const QString &)> openURL;
    std::function<void()> quit;
  };
  struct Options {
    // Whether a tray exists; by default QSystemTrayIcon::isSystemTrayAvailable().
    std::optional<bool> trayAvailable;
    // Where the widget tree is kept up to date (development switch); empty for none.
    QString widgetTreeFile;
    ConsentOverlay::Clock clock = &ConsentOverlay::systemNow;
    // Builds the tray panel from the shell's two commands (bring the main window back, quit).
    // Required: the shell has no panel of its own.
    std::function<std::unique_ptr<TolvaneDesign::TolvaneMenuPanel>(std::function<void()> openMainWindow,
                                                                   std::function<void()> quit)>
        makePanel;
  };

  ApplicationShell(std::unique_ptr<ScreenFactory> screens, Actions actions, Options options, QObject *parent = nullptr);
  ~ApplicationShell() override;

  // The root view's state; the first call also shows the main window.
  void show(const RootState &state);
  void showConsent(const std::optional<ConsentRequest> &request);
  void setSessionActive(bool active);

  // The arguments of a launch, without the program name: each argument that parses as a URL of
  // the "tamberlowen" scheme (in any letter case) goes to openURL unchanged; with none, the main
  // window comes to the front.
  void handleArguments(const QStringList &arguments);
  // Shows the tray message (false when there is no tray).
  bool showTrayMessage(const QString &title, const QString &body);

  MainWindow *mainWindow() const { return window_.get(); }
  RootView *rootView() const { return root_; }
  ConsentOverlay *consentOverlay() const { return overlay_; }
  TolvaneDesign::TolvaneMenuPanel *panel() const { return panel_.get(); }
  QSystemTrayIcon *tray() const { return tray_; }
  // The window's button that opens the panel where no tray exists; absent with a tray.
  QWidget *panelButton() const { return panelButton_; }
  bool trayAvailable() const { return trayAvailable_; }

 private:
  void updateTrayIcon();
  void openMainWindow();

  Actions actions_;
  bool trayAvailable_;
  QWidget *panelButton_ = nullptr;
  std::unique_ptr<MainWindow> window_;
  RootView *root_;
  ConsentOverlay *overlay_;
  std::unique_ptr<TolvaneDesign::TolvaneMenuPanel> panel_;
  QSystemTrayIcon *tray_ = nullptr;
  WidgetTreeDump *dump_ = nullptr;
  bool consentPending_ = false;
  bool sessionActive_ = false;
  QString traySymbol_;
  bool presented_ = false;
};

}  // namespace farhand
