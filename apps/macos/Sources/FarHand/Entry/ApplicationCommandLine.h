// The application's command line, answered before Qt starts: --help (or -h) prints the usage and
// --version the version, both on standard output with exit status 0, without a display; an option
// that neither the application nor Qt knows ends the process with 2 after one line naming it; and
// without a display to show the window on (no QT_QPA_PLATFORM or -platform chosen, $DISPLAY not
// opening and no Wayland session) the process ends with 2 after one sentence, instead of letting
// Qt abort.
//
// Everything else goes on to Qt and the application unchanged: Qt's own options (-platform NAME,
// -session ID, -style NAME, ... also written with two dashes, as Qt accepts them), the desktop
// entry's tamberlowen:// link and any other plain argument, which a running instance receives.
//
// parse() and displayRefusal() are pure; answer() is the thin part main calls first, on the main
// thread, before any Qt object exists.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace farhand {

class ApplicationCommandLine {
 public:
  struct Start {
    bool operator==(const Start &) const = default;
  };
  struct ShowHelp {
    bool operator==(const ShowHelp &) const = default;
  };
  struct ShowVersion {
    bool operator==(const ShowVersion &) const = default;
  };
  struct UnknownOption {
    std::string option;
    bool operator==(const UnknownOption &) const = default;
  };
  // A Qt option that takes a value was given last, without one.
  struct MissingValue {
    std::string option;
    bool operator==(const MissingValue &) const = default;
  };
  using Request = std::variant<Start, ShowHelp, ShowVersion, UnknownOption, MissingValue>;

  // What the process could show its window on, as found before Qt starts.
  struct Surroundings {
    std::string platformVariable;  // QT_QPA_PLATFORM
    std::string xDisplayName;      // DISPLAY
    bool xDisplayOpens = false;
    bool waylandSession = false;  // XDG_SESSION_TYPE=wayland with the WAYLAND_DISPLAY socket present
  };

  // `arguments` without the program's name. Help wins over everything, then the version, then the
  // first unknown option or missing value; after "--" nothing is an option.
  static Request parse(const std::vector<std::string> &arguments);

  // The sentence to end with when there is no display for the window; none when Qt can start
  // (also when a platform was chosen, by QT_QPA_PLATFORM or -platform: Qt then decides).
  static std::optional<std::string> displayRefusal(const std::vector<std::string> &arguments,
                                                   const Surroundings &surroundings);

  static std::string usage(std::string_view program);

  // Reads the environment and the display, prints what the command line asks for and gives the
  // exit status when the process ends here; none when the application starts. `printVersion`
  // prints the version lines and gives the status.
  static std::optional<int> answer(int argc, char **argv, const std::function<int()> &printVersion);
};

}  // namespace farhand
