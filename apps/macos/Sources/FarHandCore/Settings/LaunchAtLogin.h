// Whether the application starts when the user logs in: the interface AppModel owns and the host
// screen's switch and status line use. The implementation over the desktop's autostart entries is
// the platform layer's (AutostartLaunchAtLogin), chosen by the program's assembly.
//
// Main thread. `changed` fires after every refresh() and set(), also when nothing changed.
#pragma once

#include <QObject>
#include <QString>
#include <optional>

namespace farhand {

class LaunchAtLogin : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool isEnabled READ isEnabled NOTIFY changed)
  Q_PROPERTY(std::optional<QString> lastError READ lastError NOTIFY changed)
  Q_PROPERTY(bool isAvailable READ isAvailable NOTIFY changed)

 public:
  using QObject::QObject;

  // Registered and enabled, as the last refresh() read it.
  virtual bool isEnabled() const = 0;
  // The sentence of the last failed change; absent after a successful one.
  virtual std::optional<QString> lastError() const = 0;
  // This copy of the application can be started at login (it runs from the installed bundle).
  virtual bool isAvailable() const = 0;

  virtual void refresh() = 0;
  virtual void set(bool on) = 0;
  // One status line, read afresh each time.
  virtual QString statusDescription() const = 0;

 signals:
  void changed();
};

}  // namespace farhand
