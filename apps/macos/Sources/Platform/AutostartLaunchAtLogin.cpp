/*
 * Turns launch at login on and off by writing or deleting one desktop entry file, and works out
 * the current state by parsing that file. set() changes the file and then calls refresh(), which
 * recomputes the cached isEnabled_ through entryEnablesThisBundle() and emits changed(). Writer
 * and parser meet in DesktopEntryExec: entryText() quotes the executable's path with it, and the
 * check unquotes the path and compares it with the bundle's executable. Availability is settled
 * once in the constructor and gates both the state and the writing.
 */
#include "Platform/AutostartLaunchAtLogin.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <cstdlib>

#include "FarHandCore/Threading/MainThreadCheck.h"
#include "Platform/DesktopEntryExec.h"

namespace farhand::platform {

AutostartLaunchAtLogin::AutostartLaunchAtLogin(QObject *parent)
    : AutostartLaunchAtLogin(platform::BundleLocation::running(), userConfigFolder(), parent) {}

AutostartLaunchAtLogin::AutostartLaunchAtLogin(platform::BundleLocation bundle, std::filesystem::path configFolder,
                                               QObject *parent)
    : LaunchAtLogin(parent), bundle_(std::move(bundle)), configFolder_(std::move(configFolder)) {
  // Must come before refresh(), which reads isAvailable_ and would otherwise cache the state as
  // off.
  isAvailable_ = bundle_.isInstalledBundle();
  refresh();
}

std::filesystem::path AutostartLaunchAtLogin::userConfigFolder() {
  const char *config = std::getenv("XDG_CONFIG_HOME");
  // An empty or relative value fails the slash test, so XDG_CONFIG_HOME=conf with HOME=/home/u
  // gives /home/u/.config.
  if (config != nullptr && config[0] == '/') return config;
  const char *home = std::getenv("HOME");
  return std::filesystem::path(home != nullptr ? home : QDir::homePath().toStdString()) / ".config";
}

QString AutostartLaunchAtLogin::entryText(const std::filesystem::path &executable) {
  return QStringLiteral(
             "[Desktop Entry]\n"
             "Type=Application\n"
             "Name=Tamberlowen\n"
             "Comment=Starts Tamberlowen when you log in\n"
             "Exec=%1\n"
             "Icon=com.quend.tamberlowen\n"
             "Terminal=false\n"
             "X-GNOME-Autostart-enabled=true\n")
      .arg(QString::fromStdString(DesktopEntryExec::value({executable.string()})));
}

bool AutostartLaunchAtLogin::entryEnablesThisBundle() const {
  const auto path = entryPath();
  QFile file(QString::fromStdString(path.string()));
  // A missing or unreadable file simply means off. The size limit keeps an oversized file from
  // being parsed on the main thread.
  if (!file.open(QIODevice::ReadOnly) || file.size() > 64 * 1024) return false;
  bool inMainGroup = false;
  std::optional<std::string> exec;
  bool hidden = false;
  while (!file.atEnd()) {
    const QByteArray line = file.readLine().trimmed();
    if (line.startsWith('[')) {
      // Other groups, such as desktop actions, can carry an Exec of their own, which must not be
      // taken for the entry's.
      inMainGroup = line == "[Desktop Entry]";
      continue;
    }
    if (!inMainGroup) continue;
    const auto equals = line.indexOf('=');
    if (equals < 0) continue;
    const QByteArray key = line.left(equals).trimmed();
    const QByteArray value = line.mid(equals + 1).trimmed();
    // With repeated keys the last Exec wins, while a disabling key sticks whatever follows it.
    if (key == "Exec") exec = value.toStdString();
    if (key == "Hidden" && value == "true") hidden = true;
    if (key == "X-GNOME-Autostart-enabled" && value == "false") hidden = true;
  }
  if (hidden || !exec) return false;
  const auto arguments = DesktopEntryExec::arguments(*exec);
  // Only the program is compared, so extra arguments do not matter. The comparison is on path
  // text: another route to the same file, such as a symbolic link, counts as a different program.
  return arguments && !arguments->empty() && std::filesystem::path(arguments->front()) == bundle_.executable();
}

void AutostartLaunchAtLogin::refresh() {
  MainThreadCheck::require();
  isEnabled_ = isAvailable_ && entryEnablesThisBundle();
  emit changed();
}

void AutostartLaunchAtLogin::set(bool on) {
  MainThreadCheck::require();
  if (!isAvailable_) {
    lastError_ = QString::fromUtf8(notInstalledSentence);
    emit changed();
    return;
  }
  const QString path = QString::fromStdString(entryPath().string());
  std::optional<QString> failure;
  // Turning off when no entry exists is a success, not a failure.
  if (on) {
    if (!QDir().mkpath(QString::fromStdString(entryPath().parent_path().string()))) {
      failure = QStringLiteral("Could not make the folder %1.").arg(QString::fromStdString(entryPath().parent_path().string()));
    } else {
      // QSaveFile writes to a temporary file and puts it in place at commit(), so a failed write
      // leaves the earlier entry whole.
      QSaveFile file(path);
      if (!file.open(QIODevice::WriteOnly) || file.write(entryText(bundle_.executable()).toUtf8()) < 0 || !file.commit())
        failure = QStringLiteral("Could not write %1: %2").arg(path, file.errorString());
    }
  } else if (QFile::exists(path) && !QFile::remove(path)) {
    failure = QStringLiteral("Could not remove %1.").arg(path);
  }
  // Set before refresh(), whose changed() signal prompts listeners to read lastError(). A success
  // stores nothing here and so clears the previous error.
  lastError_ = failure;
  refresh();
}

QString AutostartLaunchAtLogin::statusDescription() const {
  MainThreadCheck::require();
  if (!isAvailable_) return QString::fromUtf8(notInstalledStatus);
  return entryEnablesThisBundle() ? QStringLiteral("Enabled") : QStringLiteral("Off");
}

}  // namespace farhand::platform
