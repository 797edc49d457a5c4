// One running application (tamberlowen-dev) for tests on a real X display: its own temporary HOME
// and XDG folders (runtime folder 0700), a development identity folder, the widget tree written to
// a file the test reads, and standard error kept for its log lines.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <array>
#include <chrono>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "QtTestLoop.h"

namespace farhand::testing {

// Waits until `find` gives a widget that `holds` and has kept its place and size for `steady` (more
// than two checks of the tree): where to aim the pointer on a screen that is still being built,
// whose controls move as the parts above them appear and as the window takes its size.
inline std::optional<nlohmann::json> awaitSteady(const std::function<std::optional<nlohmann::json>()> &find,
                                                 const std::function<bool(const nlohmann::json &)> &holds,
                                                 std::chrono::milliseconds patience, std::chrono::milliseconds steady) {
  using Clock = std::chrono::steady_clock;
  std::optional<nlohmann::json> found;
  std::optional<std::array<int, 4>> place;
  Clock::time_point since;
  const bool settled = runUntil(
      [&] {
        found = find();
        if (!found || !holds(*found)) {
          place.reset();
          return false;
        }
        const std::array<int, 4> now{(*found)["x"].get<int>(), (*found)["y"].get<int>(), (*found)["width"].get<int>(),
                                     (*found)["height"].get<int>()};
        if (place != now) {
          place = now;
          since = Clock::now();
        }
        return Clock::now() - since >= steady;
      },
      patience);
  return settled ? found : std::nullopt;
}

// Runs a program to its end (bounded); its exit code and both outputs.
struct ToolResult {
  std::optional<int> exitCode;
  std::string output;
  std::string error;
};

inline ToolResult runTool(const QString &program, const QStringList &arguments,
                          std::chrono::milliseconds patience = std::chrono::seconds(20),
                          const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment()) {
  QProcess process;
  process.setProcessEnvironment(environment);
  process.start(program, arguments);
  ToolResult result;
  if (!process.waitForStarted(5000)) return result;
  if (!process.waitForFinished(static_cast<int>(patience.count()))) {
    process.kill();
    process.waitForFinished(5000);
    return result;
  }
  result.output = process.readAllStandardOutput().toStdString();
  result.error = process.readAllStandardError().toStdString();
  if (process.exitStatus() == QProcess::NormalExit) result.exitCode = process.exitCode();
  return result;
}

// The folders one user session of the application lives in.
class AppHome {
 public:
  AppHome() {
    for (const char *name : {"home", "config", "data", "runtime", "identity"})
      QDir(root_.path()).mkpath(QString::fromLatin1(name));
    ::chmod(path("runtime").toLocal8Bit().constData(), 0700);
    ::chmod(path("identity").toLocal8Bit().constData(), 0700);
  }
  QString path(const char *name) const { return root_.path() + QLatin1Char('/') + QLatin1String(name); }
  QString treeFile() const { return root_.path() + QStringLiteral("/widget-tree.json"); }

  // The application's environment over this process's own.
  QProcessEnvironment environment(std::uint16_t servicePort) const {
    auto environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), path("home"));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), path("config"));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), path("data"));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), path("home") + QStringLiteral("/.cache"));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), path("runtime"));
    environment.insert(QStringLiteral("TOLVANE_DEV_IDENTITY_DIR"), path("identity"));
    environment.insert(QStringLiteral("TOLVANE_DEV_WIDGET_TREE"), treeFile());
    environment.insert(QStringLiteral("TOLVANE_DEV_LOOPBACK_ICE"), QStringLiteral("1"));
    environment.insert(QStringLiteral("TOLVANE_DEV_CAPTURE_SOURCE"), QStringLiteral("synthetic"));
    environment.insert(QStringLiteral("TOLVANE_API_BASE_URL"), QStringLiteral("http://127.0.0.1:%1").arg(servicePort));
    environment.insert(QStringLiteral("FH_DEBUG"), QStringLiteral("1"));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.remove(QStringLiteral("QT_NO_GLIB"));
    return environment;
  }

 private:
  QTemporaryDir root_;
};

class AppProcess {
 public:
  AppProcess(const QString &program, const QProcessEnvironment &environment, QString treeFile,
             const QStringList &arguments = {})
      : treeFile_(std::move(treeFile)) {
    testApplication();
    auto own = environment;
    own.insert(QStringLiteral("TOLVANE_DEV_WIDGET_TREE"), treeFile_);
    process_.setProcessEnvironment(own);
    QObject::connect(&process_, &QProcess::readyReadStandardError, [this] { error += process_.readAllStandardError().toStdString(); });
    QObject::connect(&process_, &QProcess::readyReadStandardOutput, [this] { output += process_.readAllStandardOutput().toStdString(); });
    process_.start(program, arguments);
  }
  ~AppProcess() {
    if (process_.state() == QProcess::NotRunning) return;
    process_.terminate();
    if (!process_.waitForFinished(5000)) {
      process_.kill();
      process_.waitForFinished(5000);
    }
  }

  bool running() const { return process_.state() != QProcess::NotRunning; }
  qint64 pid() const { return process_.processId(); }

  // Waits for the end; the exit code, or none when it did not end in time or crashed.
  std::optional<int> awaitExit(std::chrono::milliseconds patience = std::chrono::seconds(20)) {
    if (!runUntil([this] { return !running(); }, patience)) return std::nullopt;
    error += process_.readAllStandardError().toStdString();
    if (process_.exitStatus() != QProcess::NormalExit) return std::nullopt;
    return process_.exitCode();
  }

  // The widget tree as last written; empty when there is none yet.
  nlohmann::json widgets() const {
    QFile file(treeFile_);
    if (!file.open(QIODevice::ReadOnly)) return nlohmann::json::array();
    const auto document = nlohmann::json::parse(file.readAll().toStdString(), nullptr, false);
    if (document.is_discarded() || !document.contains("widgets")) return nlohmann::json::array();
    return document["widgets"];
  }
  std::optional<nlohmann::json> widget(const std::string &objectName) const {
    for (const auto &entry : widgets())
      if (entry.value("objectName", std::string()) == objectName) return entry;
    return std::nullopt;
  }
  // Waits until the widget exists and `holds` for it.
  std::optional<nlohmann::json> awaitWidget(const std::string &objectName,
                                            const std::function<bool(const nlohmann::json &)> &holds,
                                            std::chrono::milliseconds patience = std::chrono::seconds(20)) {
    return awaitSteadyWidget(objectName, holds, patience, std::chrono::milliseconds(0));
  }
  // Waits until the widget exists, `holds`, and has kept its place and size for `steady` (see
  // awaitSteady).
  std::optional<nlohmann::json> awaitSteadyWidget(const std::string &objectName,
                                                  const std::function<bool(const nlohmann::json &)> &holds,
                                                  std::chrono::milliseconds patience = std::chrono::seconds(20),
                                                  std::chrono::milliseconds steady = std::chrono::milliseconds(700)) {
    return awaitSteady([&] { return widget(objectName); }, holds, patience, steady);
  }
  bool logged(const std::string &text) {
    error += process_.readAllStandardError().toStdString();
    return error.find(text) != std::string::npos;
  }

  std::string error;
  // What it printed on standard output so far (with TOLVANE_DEV_FRAME_TIMES=1, a line for every
  // remote picture painted).
  std::string output;

 private:
  QString treeFile_;
  QProcess process_;
};

inline bool isVisible(const nlohmann::json &widget) { return widget.value("visible", false); }

}  // namespace farhand::testing
