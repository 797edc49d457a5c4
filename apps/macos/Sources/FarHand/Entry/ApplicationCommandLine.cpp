/*
 * Decides, before the application starts, whether the process should start at all or answer on the
 * terminal and exit. The arguments are first sorted into one request: help, version, a refusal or
 * a start. Only a start goes on to the display check, which asks whether an X display opens or a
 * Wayland socket exists, unless a Qt platform was chosen explicitly. The decisions in parse() and
 * displayRefusal() depend only on their parameters, while answer() reads the environment, probes
 * the displays and prints. Its result is an exit code, or nothing when start-up should continue.
 */
#include "FarHand/Entry/ApplicationCommandLine.h"

#include <sys/stat.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

// Xlib last: its macros (None, Bool, Status) collide with names in the headers above.
#include <X11/Xlib.h>

namespace farhand {
namespace {

// Qt's own options (QGuiApplication, QApplication and the X platform), as Qt reads them: one dash,
// or two, which Qt treats the same.
constexpr std::array<std::string_view, 15> kQtOptionsWithValue{
    "-platform",  "-platformpluginpath", "-platformtheme", "-plugin",  "-qwindowgeometry", "-geometry", "-qwindowtitle",
    "-title",     "-qwindowicon",        "-icon",          "-session", "-display",         "-name",     "-style",
    "-stylesheet"};
constexpr std::array<std::string_view, 6> kQtFlags{"-reverse", "-widgetcount", "-nograb",
                                                   "-dograb",  "-sync",        "-testability"};
// The "=" is part of each prefix: "-style=fusion" carries its value in the same argument, so the
// argument after it must not be swallowed, as it is for "-style fusion".
constexpr std::array<std::string_view, 3> kQtOptionsWithJoinedValue{"-style=", "-stylesheet=", "-qmljsdebugger="};

// "--platform" is Qt's "-platform".
std::string_view oneDash(std::string_view argument) {
  // Drops one dash at most, so "--platform" and "-platform" compare equal. The result is a view
  // into the caller's string and must not outlive it.
  if (argument.starts_with("--")) argument.remove_prefix(1);
  return argument;
}

template <std::size_t N>
bool isOneOf(std::string_view argument, const std::array<std::string_view, N> &names) {
  for (std::string_view name : names) {
    if (argument == name) return true;
  }
  return false;
}

bool isJoinedQtOption(std::string_view argument) {
  for (std::string_view prefix : kQtOptionsWithJoinedValue) {
    if (argument.starts_with(prefix)) return true;
  }
  return false;
}

// A trailing "-platform" with no value does not count as a choice, and nothing after "--" is
// looked at.
bool platformChosen(const std::vector<std::string> &arguments) {
  for (std::size_t index = 0; index < arguments.size(); ++index) {
    if (arguments[index] == "--") return false;
    if (oneDash(arguments[index]) == "-platform" && index + 1 < arguments.size()) return true;
  }
  return false;
}

// The X display Qt would open: the one -display names, else $DISPLAY.
std::string chosenXDisplay(const std::vector<std::string> &arguments, std::string fromEnvironment) {
  for (std::size_t index = 0; index + 1 < arguments.size(); ++index) {
    if (arguments[index] == "--") break;
    if (oneDash(arguments[index]) == "-display") return arguments[index + 1];
  }
  return fromEnvironment;
}

// Unset and empty variables both come back as "", so callers need a single emptiness test;
// building a std::string from getenv's null would be undefined.
std::string environment(const char *name) {
  const char *value = std::getenv(name);
  return value != nullptr ? value : "";
}

// Makes a real connection to the X server and closes it at once, so a name that is set but has no
// server behind it gives false.
bool xDisplayOpens(const std::string &name) {
  if (name.empty()) return false;
  Display *display = XOpenDisplay(name.c_str());
  if (display == nullptr) return false;
  XCloseDisplay(display);
  return true;
}

// Looks for the compositor's socket without connecting to it.
bool waylandSession() {
  if (environment("XDG_SESSION_TYPE") != "wayland") return false;
  const std::string name = environment("WAYLAND_DISPLAY");
  if (name.empty()) return false;
  std::filesystem::path socket = name;
  if (socket.is_relative()) {
    const std::string runtime = environment("XDG_RUNTIME_DIR");
    if (runtime.empty()) return false;
    // A relative name lives in the runtime directory: "wayland-0" with /run/user/1000 becomes
    // /run/user/1000/wayland-0. An absolute WAYLAND_DISPLAY is used as it stands.
    socket = std::filesystem::path(runtime) / socket;
  }
  struct stat status {};
  return ::stat(socket.c_str(), &status) == 0 && S_ISSOCK(status.st_mode);
}

}  // namespace

// Help wins as soon as it is met, even after a bad option. Version and refusals wait for the end
// of the loop, so a later --help can still win, and --version beats a refusal.
ApplicationCommandLine::Request ApplicationCommandLine::parse(const std::vector<std::string> &arguments) {
  bool version = false;
  std::optional<Request> refusal;
  for (std::size_t index = 0; index < arguments.size(); ++index) {
    const std::string &argument = arguments[index];
    if (argument == "--") break;
    if (argument == "--help" || argument == "-h") return ShowHelp{};
    if (argument == "--version") {
      version = true;
      continue;
    }
    // A plain argument (a tamberlowen:// link, a file) or a lone "-": for the application.
    if (argument.size() < 2 || argument.front() != '-') continue;
    const std::string_view option = oneDash(argument);
    if (isOneOf(option, kQtOptionsWithValue)) {
      if (index + 1 < arguments.size()) {
        // Steps over the value so that it is not read as an option: "-title --version" sets a
        // title and starts the application.
        ++index;
      } else if (!refusal) {
        refusal = MissingValue{argument};
      }
      continue;
    }
    if (isOneOf(option, kQtFlags) || isJoinedQtOption(option)) continue;
    // The first refusal is kept, so the message names the leftmost problem, spelled as the user
    // typed it.
    if (!refusal) refusal = UnknownOption{argument};
  }
  if (version) return ShowVersion{};
  if (refusal) return *refusal;
  return Start{};
}

std::optional<std::string> ApplicationCommandLine::displayRefusal(const std::vector<std::string> &arguments,
                                                                  const Surroundings &surroundings) {
  // Must come first: answer() leaves both probe results false when a platform is chosen, and they
  // would otherwise read as a missing display.
  if (!surroundings.platformVariable.empty() || platformChosen(arguments)) return std::nullopt;
  if (surroundings.xDisplayOpens || surroundings.waylandSession) return std::nullopt;
  if (surroundings.xDisplayName.empty())
    return "Tamberlowen needs a desktop session to show its window, and DISPLAY is not set.";
  return "Tamberlowen needs a desktop session to show its window, and the display " + surroundings.xDisplayName +
         " does not open.";
}

std::string ApplicationCommandLine::usage(std::string_view program) {
  const std::string name(program);
  return "usage: " + name +
         " [--help] [--version] [tamberlowen://LINK] [Qt options]\n"
         "\n"
         "Shares this computer's screen with another computer, or controls another computer.\n"
         "\n"
         "  -h, --help          print this help and exit\n"
         "  --version           print the version and exit\n"
         "  tamberlowen://LINK  a link to open (a sign-in callback); handed to the copy already running\n"
         "  Qt options          such as -platform NAME, -session ID, -style NAME, -reverse\n"
         "\n"
         "A second start hands its arguments to the copy already running and exits.\n";
}

std::optional<int> ApplicationCommandLine::answer(int argc, char **argv, const std::function<int()> &printVersion) {
  // With argc 0 the range starts at argv itself and is empty; a fixed argv + 1 would put its start
  // past its end.
  const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  const std::string program =
      argc > 0 && argv[0] != nullptr ? std::filesystem::path(argv[0]).filename().string() : "tamberlowen";
  const Request request = parse(arguments);
  if (std::holds_alternative<ShowHelp>(request)) {
    std::fputs(usage(program).c_str(), stdout);
    return 0;
  }
  if (std::holds_alternative<ShowVersion>(request)) return printVersion();
  if (const auto *unknown = std::get_if<UnknownOption>(&request)) {
    std::fprintf(stderr, "%s: unknown option %s (see %s --help)\n", program.c_str(), unknown->option.c_str(),
                 program.c_str());
    return 2;
  }
  if (const auto *missing = std::get_if<MissingValue>(&request)) {
    std::fprintf(stderr, "%s: the option %s needs a value (see %s --help)\n", program.c_str(), missing->option.c_str(),
                 program.c_str());
    return 2;
  }
  Surroundings surroundings;
  surroundings.platformVariable = environment("QT_QPA_PLATFORM");
  surroundings.xDisplayName = chosenXDisplay(arguments, environment("DISPLAY"));
  // Only looked at when it matters: a chosen platform needs neither.
  if (surroundings.platformVariable.empty() && !platformChosen(arguments)) {
    surroundings.xDisplayOpens = xDisplayOpens(surroundings.xDisplayName);
    // One usable display is enough for displayRefusal(), so the Wayland check runs only after X
    // has failed.
    if (!surroundings.xDisplayOpens) surroundings.waylandSession = waylandSession();
  }
  if (const auto sentence = displayRefusal(arguments, surroundings)) {
    std::fprintf(stderr, "%s: %s\n", program.c_str(), sentence->c_str());
    return 2;
  }
  return std::nullopt;
}

}  // namespace farhand
