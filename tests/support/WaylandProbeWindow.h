// The full-screen probe window of the Wayland tests (wayland_probe_window), run as a Wayland client
// of the test's headless compositor: it shows one colour and reports, one JSON object per line,
// the input that reaches it. Stopped when this object goes away.
#pragma once

#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <chrono>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "QtTestLoop.h"

namespace farhand::testing {

class WaylandProbeWindow {
 public:
  explicit WaylandProbeWindow(const QString &colour) {
    testApplication();
    QObject::connect(&process_, &QProcess::readyReadStandardOutput, [this] {
      buffer_ += process_.readAllStandardOutput().toStdString();
      std::size_t end;
      while ((end = buffer_.find('\n')) != std::string::npos) {
        lines.push_back(nlohmann::json::parse(buffer_.substr(0, end), nullptr, false));
        buffer_.erase(0, end + 1);
      }
    });
    auto environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
    environment.remove(QStringLiteral("DISPLAY"));
    process_.setProcessEnvironment(environment);
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_.start(QStringLiteral(WAYLAND_PROBE_WINDOW_PATH), {colour});
  }
  ~WaylandProbeWindow() {
    if (process_.state() == QProcess::NotRunning) return;
    process_.write("quit\n");
    if (!process_.waitForFinished(5000)) {
      process_.kill();
      process_.waitForFinished(5000);
    }
  }
  WaylandProbeWindow(const WaylandProbeWindow &) = delete;
  WaylandProbeWindow &operator=(const WaylandProbeWindow &) = delete;

  void send(const std::string &command) { process_.write(QByteArray::fromStdString(command + "\n")); }

  // The first line from index `from` on that `matches`, waiting up to `patience` for it.
  std::optional<nlohmann::json> awaitLine(const std::function<bool(const nlohmann::json &)> &matches,
                                          std::size_t from = 0,
                                          std::chrono::milliseconds patience = std::chrono::seconds(20)) {
    std::optional<nlohmann::json> found;
    runUntil(
        [&] {
          for (std::size_t i = from; i < lines.size(); ++i)
            if (matches(lines[i])) {
              found = lines[i];
              return true;
            }
          return false;
        },
        patience);
    return found;
  }

  // The window is mapped, painted and active (the compositor gives it the focus).
  bool awaitShown() {
    return awaitLine([](const nlohmann::json &line) { return line.contains("shown"); }).has_value() &&
           awaitLine([](const nlohmann::json &line) { return line.contains("active"); }).has_value();
  }

  // The lines of one event kind from index `from` on.
  std::vector<nlohmann::json> events(const std::string &kind, std::size_t from = 0) const {
    std::vector<nlohmann::json> found;
    for (std::size_t i = from; i < lines.size(); ++i)
      if (lines[i].is_object() && lines[i].value("event", "") == kind) found.push_back(lines[i]);
    return found;
  }

  std::vector<nlohmann::json> lines;

 private:
  QProcess process_;
  std::string buffer_;
};

}  // namespace farhand::testing
