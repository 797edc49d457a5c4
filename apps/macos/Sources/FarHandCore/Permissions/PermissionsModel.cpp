/*
 * Keeps a snapshot of the probe results, replaced as a whole by each refresh; the queries read the
 * snapshot and never probe. The timer, the application's activation and request() all lead to
 * refresh(), which runs the probes on the calling thread.
 */
#include "FarHandCore/Permissions/PermissionsModel.h"

#include <QGuiApplication>

#include "FarHandCore/Config/FHLog.h"

namespace farhand {

PermissionsModel::PermissionsModel(std::unique_ptr<PermissionProbes> probes, bool monitoring, QObject *parent)
    : QObject(parent), probes_(std::move(probes)) {
  timer_.setInterval(kRecheckIntervalMs);
  connect(&timer_, &QTimer::timeout, this, &PermissionsModel::refresh);
  // Nobody can have connected yet, so this first grantedChanged goes unheard; the getters already
  // hold its result.
  refresh();
  if (monitoring) startMonitoring();
}

bool PermissionsModel::isGranted(PermissionKind kind) const {
  auto it = granted_.find(kind);
  // A kind without an entry counts as missing.
  return it != granted_.end() && it->second;
}

bool PermissionsModel::allGranted() const {
  for (auto kind : allPermissionKinds) {
    if (!isGranted(kind)) return false;
  }
  return true;
}

std::vector<PermissionKind> PermissionsModel::missing() const {
  std::vector<PermissionKind> result;
  for (auto kind : allPermissionKinds) {
    if (!isGranted(kind)) result.push_back(kind);
  }
  return result;
}

void PermissionsModel::refresh() {
  granted_ = {{PermissionKind::screenRecording, probes_->screenRecording()},
              {PermissionKind::accessibility, probes_->accessibility()}};
  lastChecked_ = QDateTime::currentDateTime();
  // Emitted last, so slots read the new results and time.
  emit grantedChanged();
}

void PermissionsModel::startMonitoring() {
  // Keeps a repeated call from connecting twice and refreshing twice per activation. The flag is
  // set only after connecting, so a call made without a QGuiApplication can be repeated later.
  if (!watchingActivation_) {
    if (auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
      connect(app, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive) refresh();
      });
      watchingActivation_ = true;
    }
  }
  // On a running timer this starts the 3 seconds afresh.
  timer_.start();
}

void PermissionsModel::request(PermissionKind) { refresh(); }

void PermissionsModel::openSettings(PermissionKind kind) {
  FHLog::info(
      [kind] { return std::string("input: no settings pane for ") + std::string(title(kind)) + " on this system"; });
}

}  // namespace farhand
