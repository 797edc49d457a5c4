// Which of the two permissions this machine has, kept fresh: checked when built, every 3 seconds
// while monitoring, and whenever the application becomes active.
//
// Main thread. `granted` and `lastChecked` are published on every refresh, also when nothing
// changed (grantedChanged fires each time).
#pragma once

#include <QDateTime>
#include <QObject>
#include <QTimer>
#include <map>
#include <memory>
#include <vector>

#include "FarHandCore/Permissions/PermissionKind.h"
#include "FarHandCore/Permissions/PermissionProbes.h"

namespace farhand {

class PermissionsModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(QDateTime lastChecked READ lastChecked NOTIFY grantedChanged)

 public:
  static constexpr int kRecheckIntervalMs = 3000;

  // Runs refresh() at once; then, with startMonitoring, starts the timer and activation watch.
  PermissionsModel(std::unique_ptr<PermissionProbes> probes, bool startMonitoring, QObject *parent = nullptr);

  const std::map<PermissionKind, bool> &granted() const { return granted_; }
  QDateTime lastChecked() const { return lastChecked_; }
  bool isGranted(PermissionKind kind) const;
  bool allGranted() const;
  std::vector<PermissionKind> missing() const;

  void refresh();
  void startMonitoring();
  // There is no system prompt to show here: a request is a recheck.
  void request(PermissionKind kind);
  // There are no settings panes here: logs and does nothing.
  void openSettings(PermissionKind kind);

 signals:
  void grantedChanged();

 private:
  std::unique_ptr<PermissionProbes> probes_;
  std::map<PermissionKind, bool> granted_;
  QDateTime lastChecked_;
  QTimer timer_;
  bool watchingActivation_ = false;
};

}  // namespace farhand
