// One fh-session process for tests that run whole sessions: started with a role against a service
// on loopback, driven through its standard input, its standard output read as JSON lines.
//
// The program is the one the caller names, or FH_SESSION_PATH when the test's CMake defines it
// (tamberlowen_test_uses_fh_session in cmake/TestHelpers.cmake does). Standard error is kept as
// well (and copied to the test's own), so a test can check what the process logged.
#pragma once

#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <chrono>
#include <cstdint>
#include <functional>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "QtTestLoop.h"

namespace farhand::testing {

class SessionProcess {
 public:
  // Variables set (or replaced) over the test's own environment, e.g. {{"DISPLAY", ":5"}}.
  using Environment = std::map<QString, QString>;

  static constexpr std::chrono::milliseconds defaultPatience{20'000};

  // The fh-session this test was built with; empty when its CMake defines no FH_SESSION_PATH.
  static QString defaultProgram() {
#ifdef FH_SESSION_PATH
    return QStringLiteral(FH_SESSION_PATH);
#else
    return {};
#endif
  }

  // Starts `fh-session --role ROLE --api http://127.0.0.1:PORT ARGUMENTS...`.
  SessionProcess(const std::string &role, std::uint16_t port, const QStringList &arguments = {},
                 const Environment &environment = {}, const QString &program = defaultProgram()) {
    testApplication();
    QObject::connect(&process_, &QProcess::readyReadStandardOutput, [this] { readOutput(); });
    QObject::connect(&process_, &QProcess::readyReadStandardError, [this] { readError(); });
    if (program.isEmpty()) {
      ADD_FAILURE() << "no fh-session to start: pass its path or define FH_SESSION_PATH";
      return;
    }
    if (!environment.empty()) {
      auto merged = QProcessEnvironment::systemEnvironment();
      for (const auto &[name, value] : environment)
        merged.insert(name, value);
      process_.setProcessEnvironment(merged);
    }
    process_.start(program, QStringList{"--role", QString::fromStdString(role), "--api",
                                        QStringLiteral("http://127.0.0.1:%1").arg(port)} +
                                arguments);
  }
  ~SessionProcess() {
    if (process_.state() == QProcess::NotRunning) return;
    send("quit");
    if (!process_.waitForFinished(5000)) {
      process_.kill();
      process_.waitForFinished(5000);
    }
  }
  SessionProcess(const SessionProcess &) = delete;
  SessionProcess &operator=(const SessionProcess &) = delete;

  // Writes one command line to the process.
  void send(const std::string &command) { process_.write(QByteArray::fromStdString(command + "\n")); }

  // The index in `lines` of the first line (from index `from` on) that `matches`, waiting for it.
  std::optional<std::size_t> awaitLineIndex(const std::function<bool(const nlohmann::json &)> &matches,
                                            std::size_t from = 0,
                                            std::chrono::milliseconds patience = defaultPatience) {
    std::optional<std::size_t> found;
    runUntil(
        [&] {
          for (std::size_t i = from; i < lines.size(); ++i)
            if (matches(lines[i])) {
              found = i;
              return true;
            }
          return false;
        },
        patience);
    return found;
  }
  // The first line (from index `from` on) that `matches`, waiting for it.
  std::optional<nlohmann::json> awaitLine(const std::function<bool(const nlohmann::json &)> &matches,
                                          std::size_t from = 0, std::chrono::milliseconds patience = defaultPatience) {
    const auto index = awaitLineIndex(matches, from, patience);
    return index ? std::optional(lines[*index]) : std::nullopt;
  }
  // The first line (from index `from` on) whose `key` is the string `value`, waiting for it.
  std::optional<nlohmann::json> await(const std::string &key, const std::string &value, std::size_t from = 0,
                                      std::chrono::milliseconds patience = defaultPatience) {
    return awaitLine(
        [&](const nlohmann::json &line) {
          const auto it = line.find(key);
          return it != line.end() && *it == value;
        },
        from, patience);
  }
  // Sends a command and waits for its reply: {"reply": the command's first word, ...}, or
  // {"reply": "error", "message": ...} for a command the process refused.
  std::optional<nlohmann::json> ask(const std::string &command, std::chrono::milliseconds patience = defaultPatience) {
    const auto from = lines.size();
    const auto name = command.substr(0, command.find(' '));
    send(command);
    return awaitLine(
        [&](const nlohmann::json &line) {
          const auto it = line.find("reply");
          return it != line.end() && (*it == name || *it == "error");
        },
        from, patience);
  }
  // Every line printed so far for the event `name`.
  std::vector<nlohmann::json> events(const std::string &name) const {
    std::vector<nlohmann::json> found;
    for (const auto &line : lines)
      if (const auto it = line.find("event"); it != line.end() && *it == name) found.push_back(line);
    return found;
  }
  // The last value printed so far for the published property `name`.
  std::optional<nlohmann::json> lastProperty(const std::string &name) const {
    for (auto line = lines.rbegin(); line != lines.rend(); ++line)
      if (const auto it = line->find("property"); it != line->end() && *it == name) return line->at("value");
    return std::nullopt;
  }

  bool running() const { return process_.state() != QProcess::NotRunning; }
  // The process's id while it runs (for tests that stop or kill it with a signal), else 0.
  qint64 processId() const { return process_.processId(); }
  // Waits for the process to end, with all its output read; its exit code, or nothing when it did
  // not end in time or crashed.
  std::optional<int> awaitExit(std::chrono::milliseconds patience = defaultPatience) {
    if (!runUntil([this] { return !running(); }, patience)) return std::nullopt;
    readOutput();
    readError();
    if (process_.exitStatus() != QProcess::NormalExit) return std::nullopt;
    return process_.exitCode();
  }
  // Sends "quit" and waits for the process to end (see awaitExit).
  std::optional<int> quit(std::chrono::milliseconds patience = defaultPatience) {
    if (running()) send("quit");
    return awaitExit(patience);
  }

  // Standard output as JSON lines (lines that are not JSON are only in `standardOutput`).
  std::vector<nlohmann::json> lines;
  // When each of `lines` was read (the test's steady clock): for tests that time what the process
  // reports, to within the event loop's turn.
  std::vector<std::chrono::steady_clock::time_point> lineTimes;
  // Everything the process wrote, as it came.
  std::string standardOutput;
  std::string standardError;

 private:
  void readOutput() {
    const auto text = process_.readAllStandardOutput().toStdString();
    standardOutput += text;
    pending_ += text;
    std::size_t end;
    while ((end = pending_.find('\n')) != std::string::npos) {
      const auto line = pending_.substr(0, end);
      pending_.erase(0, end + 1);
      if (auto parsed = nlohmann::json::parse(line, nullptr, false); !parsed.is_discarded()) {
        lines.push_back(parsed);
        lineTimes.push_back(std::chrono::steady_clock::now());
      }
    }
  }

  void readError() {
    const auto text = process_.readAllStandardError().toStdString();
    standardError += text;
    std::cerr << text << std::flush;
  }

  QProcess process_;
  std::string pending_;
};

}  // namespace farhand::testing
