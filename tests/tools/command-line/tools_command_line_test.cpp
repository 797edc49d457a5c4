// Every tool answers --help with its usage on standard output and exit status 0, and a tool that
// needs an X display says so and ends with 2 when there is none (DISPLAY unset, or naming a
// display that does not open), instead of aborting.
#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <map>
#include <string>

#include "ToolPaths.h"

namespace {

std::map<std::string, QString> tools() {
  std::map<std::string, QString> paths;
  for (const auto &[name, path] : toolPaths)
    paths[name] = QString::fromUtf8(path);
  return paths;
}

struct ToolOutcome {
  int status = -1;
  std::string output;
  std::string errors;
};

ToolOutcome run(const QString &program, const QStringList &arguments, const QString &display) {
  QProcess process;
  auto environment = QProcessEnvironment::systemEnvironment();
  if (display.isEmpty()) {
    environment.remove("DISPLAY");
  } else {
    environment.insert("DISPLAY", display);
  }
  environment.insert("FH_DEBUG", "0");
  process.setProcessEnvironment(environment);
  process.start(program, arguments);
  ToolOutcome result;
  if (!process.waitForFinished(30'000)) {
    process.kill();
    process.waitForFinished();
    return result;
  }
  result.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
  result.output = process.readAllStandardOutput().toStdString();
  result.errors = process.readAllStandardError().toStdString();
  return result;
}

TEST(ToolsCommandLine, EveryToolAnswersHelpWithItsUsage) {
  const auto paths = tools();
  ASSERT_EQ(paths.size(), 14u);
  for (const auto &[tool, path] : paths) {
    for (const QStringList &arguments : {QStringList{"--help"}, QStringList{"-h"}}) {
      SCOPED_TRACE(tool + " " + arguments.join(' ').toStdString());
      // A display that does not open must not matter for help.
      const ToolOutcome result = run(path, arguments, QStringLiteral(":4242"));
      EXPECT_EQ(result.status, 0) << result.errors;
      EXPECT_EQ(result.output.rfind("usage: " + tool, 0), 0u) << result.output;
    }
  }
  const ToolOutcome script = run(QStringLiteral("python3"), {QString::fromUtf8(unicodeTablesScript), "--help"}, QString());
  EXPECT_EQ(script.status, 0);
  EXPECT_EQ(script.output.rfind("usage: generate.py", 0), 0u) << script.output;
}

TEST(ToolsCommandLine, ToolsThatNeedADisplaySaySoWithoutOne) {
  const auto paths = tools();
  const struct {
    std::string tool;
    QStringList arguments;
  } cases[] = {
      {"fh-capture-probe", {"--seconds", "1"}},
      {"fh-clip", {"--seconds", "1"}},
      {"fh-cursor", {"--seconds", "1"}},
      {"fh-inject", {}},
      {"fh-keycap", {"--seconds", "1"}},
  };
  for (const auto &item : cases) {
    for (const QString &display : {QString(), QStringLiteral(":4242")}) {
      SCOPED_TRACE(item.tool + " with DISPLAY=" + display.toStdString());
      const ToolOutcome result = run(paths.at(item.tool), item.arguments, display);
      EXPECT_EQ(result.status, 2) << result.errors;
      const std::string expected = display.isEmpty()
                                       ? item.tool + ": needs an X display, and DISPLAY is not set\n"
                                       : item.tool + ": needs an X display, and DISPLAY=:4242 does not open\n";
      EXPECT_EQ(result.errors, expected);
    }
  }
  // fh-session runs headless without DISPLAY, but refuses one that is named and does not open.
  const ToolOutcome session = run(paths.at("fh-session"), {"--role", "host", "--api", "http://127.0.0.1:9"}, ":4242");
  EXPECT_EQ(session.status, 2);
  EXPECT_EQ(session.errors, "fh-session: needs an X display, and DISPLAY=:4242 does not open\n");
}

}  // namespace
