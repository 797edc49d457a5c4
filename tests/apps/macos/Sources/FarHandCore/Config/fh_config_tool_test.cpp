// The configuration as a process sees it: the fh-config tool run with chosen environments,
// including the overrides that stop the process.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

// POSIX leaves the declaration of environ to the program.
extern char **environ;

namespace {

// What one run left behind. The status stays -1 when the tool could not be spawned or did not exit
// normally, which no real exit code (0 to 255) can be mistaken for.
struct ToolRun {
  int status = -1;
  std::string out;
  std::string err;
};

// A file that cannot be opened gives an empty string, not an error.
std::string slurp(const std::string &path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// Runs the tool with the process environment minus the override variables plus the given ones.
ToolRun runTool(const std::vector<std::string> &assignments) {
  std::vector<std::string> environment;
  for (char **entry = environ; *entry != nullptr; ++entry) {
    const std::string text = *entry;
    // Inherited overrides are dropped so that the settings of the shell running the tests cannot
    // change a result; other variables pass through.
    if (text.rfind("TOLVANE_", 0) == 0) continue;
    environment.push_back(text);
  }
  environment.insert(environment.end(), assignments.begin(), assignments.end());
  // These pointers refer to the strings inside environment, so that vector must be complete before
  // this loop and stay unchanged until the spawn. A later insertion could move the strings and
  // leave the pointers dangling.
  std::vector<char *> envp;
  for (auto &text : environment)
    envp.push_back(text.data());
  envp.push_back(nullptr);

  // mkstemp writes the chosen name over the X characters, so the templates have to be writable
  // arrays. The resulting paths are used again below to read and delete the files.
  char outPath[] = "/tmp/fh-config-out-XXXXXX";
  char errPath[] = "/tmp/fh-config-err-XXXXXX";
  const int outFile = ::mkstemp(outPath);
  const int errFile = ::mkstemp(errPath);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child's output goes to files and not to pipes, so it cannot block on a full pipe while
  // this process sits in waitpid.
  posix_spawn_file_actions_adddup2(&actions, outFile, STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, errFile, STDERR_FILENO);
  char tool[] = FH_CONFIG_TOOL;
  char *argv[] = {tool, nullptr};
  pid_t child = 0;
  ToolRun run;
  if (posix_spawn(&child, tool, &actions, nullptr, argv, envp.data()) == 0) {
    int status = 0;
    ::waitpid(child, &status, 0);
    // WEXITSTATUS has a meaning only after a normal exit; an end by signal is reported as -1.
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  posix_spawn_file_actions_destroy(&actions);
  ::close(outFile);
  ::close(errFile);
  // The files are opened afresh by path: the descriptors above share their offset with the
  // child's, which stands at the end of what it wrote.
  run.out = slurp(outPath);
  run.err = slurp(errPath);
  ::unlink(outPath);
  ::unlink(errPath);
  return run;
}

// Returns what follows "key=" on the first line that starts with it. Including the equals sign
// keeps a key from matching a longer one that begins the same way. A key with nothing after it
// gives an empty string, which differs from "(absent)".
std::string lineOf(const std::string &out, const std::string &key) {
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind(key + "=", 0) == 0) return line.substr(key.size() + 1);
  }
  return "(absent)";
}

}  // namespace

TEST(FHConfigTool, PrintsTheConfiguration) {
  const struct {
    std::vector<std::string> environment;
    std::string apiBaseURL, signalingURL, webBaseURL, banner;
  } cases[] = {
      {{}, "https://api.tamberlowen.com", "wss://api.tamberlowen.com/ws", "(absent)", "(absent)"},
      {{"TOLVANE_API_BASE_URL= \t "},
       "https://api.tamberlowen.com",
       "wss://api.tamberlowen.com/ws",
       "(absent)",
       "(absent)"},
      {{"TOLVANE_API_BASE_URL=  https://staging.example.org:8443/api  "},
       "https://staging.example.org:8443/api",
       "wss://staging.example.org:8443/ws",
       "(absent)",
       "Using a development server: staging.example.org:8443"},
      {{"TOLVANE_API_BASE_URL=http://localhost:8080", "TOLVANE_WEB_BASE_URL=http://localhost:8080/"},
       "http://localhost:8080",
       "ws://localhost:8080/ws",
       "http://localhost:8080/",
       "Using a development server: localhost:8080"},
  };
  for (const auto &c : cases) {
    const ToolRun run = runTool(c.environment);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(lineOf(run.out, "apiBaseURL"), c.apiBaseURL);
    EXPECT_EQ(lineOf(run.out, "signalingURL"), c.signalingURL);
    // The label depends on the machine running the test, so only its presence is checked.
    EXPECT_NE(lineOf(run.out, "deviceLabel"), "(absent)");
    EXPECT_EQ(lineOf(run.out, "webBaseURL"), c.webBaseURL);
    EXPECT_EQ(lineOf(run.out, "banner"), c.banner);
  }
}

// A refusal ends with status 1, nothing on standard output and one line on standard error. Hosts
// are reported in lower case and IPv6 loopback gets no exemption. When both overrides are bad, as
// in the last case, the message names the API one.
TEST(FHConfigTool, RefusedOverrideStopsTheProcess) {
  const std::string prefix = "TOLVANE_API_BASE_URL / TOLVANE_WEB_BASE_URL: ";
  const struct {
    std::vector<std::string> environment;
    std::string message;
  } cases[] = {
      {{"TOLVANE_API_BASE_URL=http://192.168.0.10:8080"},
       "http:// against '192.168.0.10' is refused; only https:// is allowed outside localhost/127.0.0.1"},
      {{"TOLVANE_API_BASE_URL=http://[::1]:8080"},
       "http:// against '::1' is refused; only https:// is allowed outside localhost/127.0.0.1"},
      {{"TOLVANE_API_BASE_URL=gopher://Example.com"},
       "gopher:// against 'example.com' is refused; only https:// is allowed outside localhost/127.0.0.1"},
      {{"TOLVANE_API_BASE_URL= https ://x "}, "'https ://x' is not a valid https:// URL"},
      {{"TOLVANE_API_BASE_URL=https://ok.example.com", "TOLVANE_WEB_BASE_URL=mailto:"},
       "'mailto:' is not a valid https:// URL"},
      {{"TOLVANE_API_BASE_URL=ftp://a.example", "TOLVANE_WEB_BASE_URL=nope"},
       "ftp:// against 'a.example' is refused; only https:// is allowed outside localhost/127.0.0.1"},
  };
  // The message reaches standard error with diagnostics off as well as on.
  for (const char *debug : {"FH_DEBUG=0", "FH_DEBUG=1"}) {
    for (const auto &c : cases) {
      auto environment = c.environment;
      environment.push_back(debug);
      const ToolRun run = runTool(environment);
      EXPECT_EQ(run.status, 1);
      EXPECT_EQ(run.out, "");
      EXPECT_EQ(run.err, prefix + c.message + "\n");
    }
  }
}
