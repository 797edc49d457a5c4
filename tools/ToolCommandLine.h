// What every tool in tools/ does with its command line before anything else: --help (or -h)
// anywhere prints the tool's usage on standard output and ends the process with 0; an option the
// tool does not know ends it with 2 after one line on standard error naming that option as unknown;
// a tool that needs an X display checks that $DISPLAY opens before any toolkit touches it, and when
// it does not says so on standard error and ends with 2, rather than letting the toolkit abort.
// Header-only; called first thing in main, help first, then unknown options, then the display.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <optional>
#include <string_view>

// The two Xlib calls, declared as Xlib declares them, so that Xlib's macros (None, Bool, Status)
// stay out of the tools' sources.
extern "C" {
struct _XDisplay;
_XDisplay *XOpenDisplay(const char *);
int XCloseDisplay(_XDisplay *);
}

// One option a tool knows, as written on the command line ("--seconds"), and whether the next
// argument is its value (skipped when looking for unknown options, so a value may start with '-').
struct ToolOption {
  std::string_view name;
  bool takesValue = false;
};

class ToolCommandLine {
 public:
  // 0 after printing the usage when the arguments ask for help; none otherwise.
  static std::optional<int> answerHelp(int argc, char **argv, std::string_view usage) {
    for (int index = 1; index < argc; ++index) {
      const std::string_view argument = argv[index];
      if (argument == "--help" || argument == "-h") {
        std::fwrite(usage.data(), 1, usage.size(), stdout);
        if (!usage.ends_with('\n')) std::fputc('\n', stdout);
        return 0;
      }
    }
    return std::nullopt;
  }

  // The first argument that is written as an option (starts with '-', and is neither "-" nor a
  // number such as "-5") but is none of `options`; none when every option is known. The value of
  // an option that takes one is skipped, and after "--" nothing counts as an option. Pure.
  static std::optional<std::string_view> unknownOption(int argc, char **argv,
                                                       std::initializer_list<ToolOption> options) {
    for (int index = 1; index < argc; ++index) {
      const std::string_view argument = argv[index];
      if (argument == "--") return std::nullopt;
      if (!looksLikeOption(argument)) continue;
      const ToolOption *known = nullptr;
      for (const ToolOption &option : options) {
        if (option.name == argument) known = &option;
      }
      if (known == nullptr) return argument;
      if (known->takesValue) ++index;
    }
    return std::nullopt;
  }

  // 2 after one line naming the first unknown option; none when every option is known.
  static std::optional<int> refuseUnknownOption(int argc, char **argv, std::string_view tool,
                                                std::initializer_list<ToolOption> options) {
    const auto unknown = unknownOption(argc, argv, options);
    if (!unknown) return std::nullopt;
    std::fprintf(stderr, "%.*s: unknown option %.*s (see %.*s --help)\n", static_cast<int>(tool.size()), tool.data(),
                 static_cast<int>(unknown->size()), unknown->data(), static_cast<int>(tool.size()), tool.data());
    return 2;
  }

  // Whether $DISPLAY names an X display that opens now.
  static bool displayOpens() {
    const char *name = std::getenv("DISPLAY");
    if (name == nullptr || *name == '\0') return false;
    _XDisplay *display = XOpenDisplay(nullptr);
    if (display == nullptr) return false;
    XCloseDisplay(display);
    return true;
  }

  // 2 after saying that the tool needs a display, when none opens; none otherwise.
  static std::optional<int> refuseWithoutDisplay(std::string_view tool) {
    if (displayOpens()) return std::nullopt;
    const char *name = std::getenv("DISPLAY");
    if (name == nullptr || *name == '\0') {
      std::fprintf(stderr, "%.*s: needs an X display, and DISPLAY is not set\n", static_cast<int>(tool.size()),
                   tool.data());
    } else {
      std::fprintf(stderr, "%.*s: needs an X display, and DISPLAY=%s does not open\n", static_cast<int>(tool.size()),
                   tool.data(), name);
    }
    return 2;
  }

 private:
  static bool looksLikeOption(std::string_view argument) {
    if (argument.size() < 2 || argument.front() != '-') return false;
    const char second = argument[1];
    return !((second >= '0' && second <= '9') || second == '.');
  }
};
