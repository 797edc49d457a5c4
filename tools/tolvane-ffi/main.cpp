// tolvane-ffi: calls the shared core's exports by hand.
//
//   tolvane-ffi EXPORT [ARG...]     one call; prints its reply
//   tolvane-ffi --script FILE|-     one call per line, in one process (see ScriptRunner.h)
//   tolvane-ffi --list              every export with its arguments
//
// Exit status: 0 when every call was made (whatever the core answered), 2 on a usage or script
// error (reported on standard error with its line number; the calls before it were made).
#include <algorithm>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "../ToolCommandLine.h"
#include "ExportTable.h"
#include "ScriptRunner.h"

namespace {

constexpr const char *kUsage =
    "usage: tolvane-ffi EXPORT [ARG...]\n"
    "       tolvane-ffi --script FILE   (FILE - reads standard input)\n"
    "       tolvane-ffi --list\n"
    "EXPORT is the export's name without \"tolvane_\". An ARG is a text or a decimal number, or\n"
    "  @null       an absent text, bytes or handle\n"
    "  @hex:00ff   bytes given in hex\n"
    "  @text:WORD  WORD literally\n"
    "In a script, a line is [NAME =] EXPORT ARG...; $NAME passes the handle or reply NAME holds,\n"
    "$NAME.key.0.key a member of that reply; \"quoted words\" take \\n \\r \\t \\0 \\xHH escapes;\n"
    "lines starting with # are skipped. Each call prints one line.\n";

int list() {
  for (const auto &entry : tolvane_ffi::exports()) {
    std::cout << entry.name;
    for (const auto &[name, kind] : entry.arguments)
      std::cout << ' ' << name << ':' << tolvane_ffi::kindName(kind);
    std::cout << '\n';
  }
  return 0;
}

int runScript(const std::string &path) {
  std::ifstream file;
  std::istream *in = &std::cin;
  if (path != "-") {
    file.open(path);
    if (!file) {
      std::cerr << "tolvane-ffi: cannot read " << path << '\n';
      return 2;
    }
    in = &file;
  }
  tolvane_ffi::ScriptRunner runner(std::cout);
  std::string line;
  for (int number = 1; std::getline(*in, line); ++number) {
    if (auto problem = runner.runLine(line)) {
      std::cerr << "tolvane-ffi: " << path << ':' << number << ": " << *problem << '\n';
      return 2;
    }
  }
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  // Only the first argument can be an option: the rest are the export's own arguments.
  if (const auto refused = ToolCommandLine::refuseUnknownOption(std::min(argc, 2), argv, "tolvane-ffi",
                                                                {{"--help"}, {"-h"}, {"--list"}, {"--script"}}))
    return *refused;
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty() || args[0] == "--help" || args[0] == "-h") {
    (args.empty() ? std::cerr : std::cout) << kUsage;
    return args.empty() ? 2 : 0;
  }
  if (args[0] == "--list") return list();
  if (args[0] == "--script") {
    if (args.size() != 2) {
      std::cerr << kUsage;
      return 2;
    }
    return runScript(args[1]);
  }
  std::vector<tolvane_ffi::Word> words;
  for (std::size_t i = 1; i < args.size(); ++i)
    words.push_back({args[i], false});
  tolvane_ffi::ScriptRunner runner(std::cout);
  if (auto problem = runner.runCall(std::nullopt, args[0], words)) {
    std::cerr << "tolvane-ffi: " << *problem << '\n';
    return 2;
  }
  return 0;
}
