// Every program the build makes (ToolPaths.h, generated from the build: the tools, the benchmarks
// and the gallery) answers --help with its usage on standard output and exit status 0, leaving
// nothing behind in its working folder, and calls an option it does not know unknown, in one line,
// with exit status 2 — without a display. The benchmarks' driver script does the same. A program that needs an X display says so and ends
// with 2 when there is none (DISPLAY unset, or naming a display that does not open), instead of
// aborting; the two applications do so in one sentence, and still start on Qt's offscreen platform.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>
#include <chrono>
#include <map>
#include <optional>
#include <set>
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

// The environment of a run without a display: no DISPLAY (or one that does not open), no Wayland
// session and no platform chosen for Qt.
QProcessEnvironment withoutDisplay(const QString &display) {
  auto environment = QProcessEnvironment::systemEnvironment();
  if (display.isEmpty()) {
    environment.remove("DISPLAY");
  } else {
    environment.insert("DISPLAY", display);
  }
  for (const char *name : {"WAYLAND_DISPLAY", "XDG_SESSION_TYPE", "QT_QPA_PLATFORM"})
    environment.remove(name);
  environment.insert("FH_DEBUG", "0");
  return environment;
}

ToolOutcome run(const QString &program, const QStringList &arguments, const QString &display,
                std::optional<QProcessEnvironment> given = std::nullopt, const QString &workingFolder = QString()) {
  QProcess process;
  const auto environment = given.value_or(withoutDisplay(display));
  process.setProcessEnvironment(environment);
  if (!workingFolder.isEmpty()) process.setWorkingDirectory(workingFolder);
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

const std::set<std::string> applications{"tamberlowen", "tamberlowen-dev"};

int lineCount(const std::string &text) {
  int lines = 0;
  for (char c : text)
    lines += c == '\n' ? 1 : 0;
  return lines;
}

TEST(ToolsCommandLine, EveryProgramAnswersHelpWithItsUsage) {
  const auto paths = tools();
  // The applications and at least the tools the command-line helper was first written for.
  ASSERT_GE(paths.size(), 16u);
  for (const auto &application : applications)
    EXPECT_TRUE(paths.contains(application)) << application;
  for (const auto &[tool, path] : paths) {
    for (const QStringList &arguments : {QStringList{"--help"}, QStringList{"-h"}}) {
      // Neither a missing display nor one that does not open may matter for help.
      for (const QString &display : {QString(), QStringLiteral(":4242")}) {
        SCOPED_TRACE(tool + " " + arguments.join(' ').toStdString() + " DISPLAY=" + display.toStdString());
        QTemporaryDir folder;
        const ToolOutcome result = run(path, arguments, display, std::nullopt, folder.path());
        EXPECT_EQ(result.status, 0) << result.errors;
        EXPECT_EQ(result.output.rfind("usage: " + tool, 0), 0u) << result.output;
        // Help only answers: nothing is drawn, written or made (the gallery once drew into "--help").
        EXPECT_EQ(QDir(folder.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
      }
    }
  }
  const ToolOutcome script = run(QStringLiteral("python3"), {QString::fromUtf8(unicodeTablesScript), "--help"}, QString());
  EXPECT_EQ(script.status, 0);
  EXPECT_EQ(script.output.rfind("usage: generate.py", 0), 0u) << script.output;
}

TEST(ToolsCommandLine, TheBenchmarksAndTheGalleryAreAmongThePrograms) {
  const auto paths = tools();
  for (const char *program : {"bench-connect-time", "bench-input-latency", "bench-peer-latency", "bench_pake",
                              "capture_bench", "capture_idle_bench", "controller-glass-probe"})
    EXPECT_TRUE(paths.contains(program)) << program;
#ifdef TAMBERLOWEN_GALLERY_BUILT
  // The development build makes the gallery program too.
  EXPECT_TRUE(paths.contains("tamberlowen-gallery"));
#endif
}

TEST(ToolsCommandLine, TheGlassBenchmarkScriptAnswersHelpAndRefusesAnUnknownOption) {
  const QString script = QString::fromUtf8(controllerGlassScript);
  const ToolOutcome help = run(QStringLiteral("bash"), {script, "--help"}, QString());
  EXPECT_EQ(help.status, 0) << help.errors;
  EXPECT_EQ(help.output.rfind("usage: bench/controller-glass/run-bench.sh", 0), 0u) << help.output;
  const ToolOutcome unknown = run(QStringLiteral("bash"), {script, "--no-such-option"}, QString());
  EXPECT_EQ(unknown.status, 2);
  EXPECT_EQ(unknown.errors, "run-bench.sh: unknown option --no-such-option (see run-bench.sh --help)\n");
  EXPECT_EQ(unknown.output, "");
}

TEST(ToolsCommandLine, EveryProgramCallsAnUnknownOptionUnknown) {
  for (const auto &[tool, path] : tools()) {
    for (const QStringList &arguments : {QStringList{"--no-such-option"}, QStringList{"--no-such-option", "x"}}) {
      SCOPED_TRACE(tool + " " + arguments.join(' ').toStdString());
      const ToolOutcome result = run(path, arguments, QString());
      EXPECT_EQ(result.status, 2) << result.errors;
      EXPECT_EQ(lineCount(result.errors), 1) << result.errors;
      EXPECT_NE(result.errors.find("unknown option --no-such-option"), std::string::npos) << result.errors;
      EXPECT_EQ(result.errors.rfind(tool + ": ", 0), 0u) << result.errors;
      EXPECT_EQ(result.output, "");
    }
  }
}

TEST(ToolsCommandLine, ApplicationsAnswerTheirVersionWithoutADisplay) {
  const auto paths = tools();
  for (const auto &application : applications) {
    SCOPED_TRACE(application);
    const ToolOutcome result = run(paths.at(application), {"--version"}, QString());
    EXPECT_EQ(result.status, 0) << result.errors;
    EXPECT_EQ(result.output.rfind("Tamberlowen ", 0), 0u) << result.output;
  }
}

TEST(ToolsCommandLine, ApplicationsWithoutADisplayEndInOneSentence) {
  const auto paths = tools();
  for (const auto &application : applications) {
    for (const QString &display : {QString(), QStringLiteral(":4242")}) {
      SCOPED_TRACE(application + " DISPLAY=" + display.toStdString());
      const ToolOutcome result = run(paths.at(application), {}, display);
      EXPECT_EQ(result.status, 2) << result.errors;  // an abort is no normal exit: -1
      EXPECT_EQ(lineCount(result.errors), 1) << result.errors;
      const std::string expected =
          display.isEmpty()
              ? application + ": Tamberlowen needs a desktop session to show its window, and DISPLAY is not set.\n"
              : application +
                    ": Tamberlowen needs a desktop session to show its window, and the display :4242 does "
                    "not open.\n";
      EXPECT_EQ(result.errors, expected);
    }
  }
}

// The applications still start where Qt is given a platform that needs no display: in a home of
// their own, with no session bus and a service address that answers nothing. tamberlowen-dev shows
// that its window was built by writing its widget tree; the released program (whose development
// switches are off) shows it runs by taking a second launch's arguments. Both are then ended.
TEST(ToolsCommandLine, ApplicationsStartOnTheOffscreenPlatform) {
  const auto paths = tools();
  for (const auto &application : applications) {
    SCOPED_TRACE(application);
    QTemporaryDir root;
    for (const char *name : {"home", "config", "data", "runtime", "identity"})
      QDir(root.path()).mkpath(name);
    QFile::setPermissions(root.path() + "/runtime", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QFile::setPermissions(root.path() + "/identity", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    auto environment = withoutDisplay(QString());
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    environment.insert("HOME", root.path() + "/home");
    environment.insert("XDG_CONFIG_HOME", root.path() + "/config");
    environment.insert("XDG_DATA_HOME", root.path() + "/data");
    environment.insert("XDG_CACHE_HOME", root.path() + "/home/.cache");
    environment.insert("XDG_RUNTIME_DIR", root.path() + "/runtime");
    environment.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + root.path() + "/no-bus");
    environment.insert("TOLVANE_API_BASE_URL", "http://127.0.0.1:9");
    environment.insert("TOLVANE_DEV_IDENTITY_DIR", root.path() + "/identity");
    const QString tree = root.path() + "/widget-tree.json";
    environment.insert("TOLVANE_DEV_WIDGET_TREE", tree);

    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(paths.at(application), {});
    ASSERT_TRUE(process.waitForStarted(10'000));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    bool reached = false;
    while (!reached && std::chrono::steady_clock::now() < deadline && process.state() == QProcess::Running) {
      if (application == "tamberlowen-dev") {
        QFile file(tree);
        reached = file.open(QIODevice::ReadOnly) && file.readAll().contains("\"objectName\"");
      } else if (!QDir(root.path() + "/runtime").entryList({"tamberlowen-*.socket"}, QDir::System).isEmpty()) {
        // Its instance socket is there: a second launch hands its (empty) arguments to the running
        // copy and ends with 0.
        const ToolOutcome second = run(paths.at(application), {}, QString(), environment);
        EXPECT_EQ(second.status, 0) << second.errors;
        reached = true;
      }
      if (!reached) process.waitForFinished(200);
    }
    EXPECT_TRUE(reached) << process.readAllStandardError().toStdString();
    EXPECT_EQ(process.state(), QProcess::Running);
    process.terminate();
    if (!process.waitForFinished(10'000)) {
      process.kill();
      process.waitForFinished();
    }
  }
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
      {"fh-controller", {"--api", "http://127.0.0.1:9"}},
      {"fh-testpicture", {"show"}},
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
