// A command-line tool run as a separate process, as a script or a person would. Arguments go
// through the shell in single quotes, with every quote inside escaped; standard input comes from a
// file holding `input`; standard output and standard error are kept apart.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace test_support {

struct ToolRun {
  int status = -1;  // the exit status, -1 when the tool did not exit normally
  std::string out;
  std::string err;

  // The lines of standard output, without their line ends.
  std::vector<std::string> lines() const {
    std::vector<std::string> result;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);)
      result.push_back(line);
    return result;
  }
};

// Runs `program` with `args` to its end.
inline ToolRun runTool(const std::string &program, const std::vector<std::string> &args,
                       const std::string &input = "") {
  const std::string stem =
      (std::filesystem::temp_directory_path() / ("tool-run-" + std::to_string(::getpid()))).string();
  const std::string inputPath = stem + ".in";
  const std::string errPath = stem + ".err";
  {
    std::ofstream file(inputPath, std::ios::binary);
    file << input;
  }
  std::string command = program;
  for (const auto &arg : args) {
    command += " '";
    for (char c : arg)
      command += c == '\'' ? std::string("'\\''") : std::string(1, c);
    command += "'";
  }
  command += " 2>'" + errPath + "' <'" + inputPath + "'";
  ToolRun result;
  FILE *pipe = ::popen(command.c_str(), "r");
  if (pipe != nullptr) {
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
      result.out.append(buffer, n);
    const int status = ::pclose(pipe);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::ifstream errFile(errPath, std::ios::binary);
    result.err.assign(std::istreambuf_iterator<char>(errFile), {});
  }
  std::filesystem::remove(errPath);
  std::filesystem::remove(inputPath);
  return result;
}

}  // namespace test_support
