/*
 * Builds the window, root view, consent overlay, panel and tray item in the constructor, then
 * passes state inward and the user's choices outward. show() feeds the root view, while
 * showConsent() and setSessionActive() each store a flag from which updateTrayIcon() picks the
 * tray symbol. trayAvailable_ is settled once at construction and decides both where the panel
 * opens from and whether closing the window quits. Launch arguments enter through
 * handleArguments(), which ends either in openURL or in the window coming forward.
 */
#include "FarHand/Entry/ApplicationShell.h"

#include <QApplication>
#include <QCursor>
#include <QPainter>
#include <QScreen>
#include <algorithm>
#include <QShortcut>
#include <QSystemTrayIcon>
#include <QToolBar>
#include <QUrl>

#include "FarHand/Development/WidgetTreeDump.h"
#include "FarHand/Entry/MainWindow.h"
#include "TolvaneDesign/Components/TolvaneIconButton.h"
#include "TolvaneDesign/Components/TolvaneMenuPanel.h"
#include "FarHand/Entry/MenuBarSymbol.h"
#include "FarHand/Root/RootView.h"
#include "FarHand/Root/ScreenFactory.h"
#include "FarHandCore/Config/FHLog.h"
#include "TolvaneDesign/Components/TolvaneSymbol.h"
#include "TolvaneDesign/Tokens/TolvaneColor.h"

namespace farhand {

namespace {

QIcon symbolIcon(const QString &name) {
  QIcon icon;
  for (const int size : {16, 22, 24, 32, 48, 64}) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    TolvaneDesign::TolvaneSymbol::paint(painter, QRectF(0, 0, size, size), name,
                                        TolvaneDesign::TolvaneColor::accent.resolve(QApplication::palette()));
    painter.end();
    icon.addPixmap(pixmap);
  }
  return icon;
}

// Shows the panel as a popup at `position` (global), kept on its screen.
void popUp(QWidget &panel, const QPoint &position) {
  // Changing the window flags hides a widget, so this comes before show(); adjustSize() must come
  // before the width and height are read below.
  panel.setWindowFlags(Qt::Popup);
  panel.adjustSize();
  QPoint place = position;
  if (const QScreen *screen = QGuiApplication::screenAt(position)) {
    const QRect area = screen->availableGeometry();
    // On a screen from x = 0 to 1919 with a panel 300 wide, x = 1800 becomes 1619. The inner max
    // covers a panel wider than the screen: the upper limit would fall below the lower one, which
    // std::clamp does not allow, so the panel starts at the left edge instead.
    place.setX(std::clamp(place.x(), area.left(), std::max(area.left(), area.right() - panel.width())));
    place.setY(std::clamp(place.y(), area.top(), std::max(area.top(), area.bottom() - panel.height())));
  }
  panel.move(place);
  panel.show();
  panel.raise();
  panel.activateWindow();
}

}  // namespace

ApplicationShell::ApplicationShell(std::unique_ptr<ScreenFactory> screens, Actions actions, Options options,
                                   QObject *parent)
    : QObject(parent),
      actions_(std::move(actions)),
      trayAvailable_(options.trayAvailable.value_or(QSystemTrayIcon::isSystemTrayAvailable())),
      window_(std::make_unique<MainWindow>()) {
  // Otherwise Qt would quit the application once its last window is closed, and the process could
  // not live on in the tray.
  QApplication::setQuitOnLastWindowClosed(false);
  root_ = new RootView(std::move(screens), RootView::Actions{actions_.chooseRole, actions_.resetIdentity},
                       window_->toolbarItem());
  window_->setCentralWidget(root_);
  overlay_ = new ConsentOverlay(options.clock, actions_.answerConsent, window_.get());

  const auto quit = [this] {
    if (actions_.quit) actions_.quit();
    else QCoreApplication::quit();
  };
  const auto open = [this] {
    // panel_ is still null while makePanel runs, so a command called that early skips the hide.
    if (panel_) panel_->hide();
    openMainWindow();
  };
  Q_ASSERT(options.makePanel);
  panel_ = options.makePanel(open, quit);
  auto *quitShortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q), window_.get());
  connect(quitShortcut, &QShortcut::activated, this, quit);

  connect(window_.get(), &MainWindow::closeRequested, this, [this, quit] {
    if (!trayAvailable_) {
      FHLog::info([] { return std::string("app: main window closed without a tray; quitting"); });
      quit();
    }
  });

  if (trayAvailable_) {
    tray_ = new QSystemTrayIcon(this);
    tray_->setToolTip(QStringLiteral("Tamberlowen"));
    connect(tray_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
      // Double and middle clicks are ignored; a plain click or a context request toggles the
      // panel.
      if (reason != QSystemTrayIcon::Trigger && reason != QSystemTrayIcon::Context) return;
      if (panel_->isVisible()) {
        panel_->hide();
        return;
      }
      // Where the platform reports no tray geometry the rectangle is invalid, and the panel opens
      // at the mouse pointer instead.
      const QRect place = tray_->geometry();
      popUp(*panel_, place.isValid() ? place.bottomLeft() : QCursor::pos());
    });
    updateTrayIcon();
    tray_->show();
  } else {
    // No tray on this desktop: the panel opens from a button at the trailing end of the window's
    // toolbar instead, so everything it offers stays reachable.
    panelButton_ = new TolvaneDesign::TolvaneIconButton(
        QStringLiteral("display"), QStringLiteral("Tamberlowen menu"), [this] {
          if (panel_->isVisible()) {
            panel_->hide();
            return;
          }
          popUp(*panel_, panelButton_->mapToGlobal(QPoint(0, panelButton_->height())));
        });
    panelButton_->setObjectName(QStringLiteral("menuBarPanelButton"));
    panelButton_->setAccessibleName(QStringLiteral("Tamberlowen menu"));
    window_->toolbar()->addWidget(panelButton_);
  }

  if (!options.widgetTreeFile.isEmpty()) dump_ = new WidgetTreeDump(options.widgetTreeFile, 250, this);
}

// Defined here because the header only forward-declares MainWindow and TolvaneMenuPanel, and
// unique_ptr needs the complete types to delete them.
ApplicationShell::~ApplicationShell() = default;

void ApplicationShell::show(const RootState &state) {
  root_->show(state);
  // The root view has its state before the window first appears; later states update it without
  // pulling the window to the front again.
  if (!presented_) {
    presented_ = true;
    window_->present();
  }
}

void ApplicationShell::showConsent(const std::optional<ConsentRequest> &request) {
  overlay_->show(request);
  consentPending_ = request.has_value();
  updateTrayIcon();
}

void ApplicationShell::setSessionActive(bool active) {
  sessionActive_ = active;
  updateTrayIcon();
}

void ApplicationShell::updateTrayIcon() {
  if (!tray_) return;
  const QString symbol = MenuBarSymbol::name(consentPending_, sessionActive_);
  if (symbol == traySymbol_) return;
  traySymbol_ = symbol;
  tray_->setIcon(symbolIcon(symbol));
}

void ApplicationShell::openMainWindow() { window_->present(); }

void ApplicationShell::handleArguments(const QStringList &arguments) {
  bool delivered = false;
  for (const QString &argument : arguments) {
    const QUrl url(argument, QUrl::StrictMode);
    if (url.isValid() && url.scheme() == QStringLiteral("tamberlowen")) {
      if (actions_.openURL) actions_.openURL(argument);
      delivered = true;
    }
  }
  if (!delivered) openMainWindow();
}

bool ApplicationShell::showTrayMessage(const QString &title, const QString &body) {
  if (!tray_) return false;
  tray_->showMessage(title, body, QSystemTrayIcon::Warning);
  return true;
}

}  // namespace farhand
