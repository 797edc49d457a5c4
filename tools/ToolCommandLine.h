// What every tool in tools/ does with its command line before anything else: --help (or -h)
// anywhere prints the tool's usage on standard output and ends the process with 0; a tool that
// needs an X display checks that $DISPLAY opens before any toolkit touches it, and when it does not
// says so on standard error and ends with 2, rather than letting the toolkit abort. Header-only;
// called first thing in main.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string_view>

// The two Xlib calls, declared as Xlib declares them, so that Xlib's macros (None, Bool, Status)
// stay out of the tools' sources.
extern "C" {
struct _XDisplay;
_XDisplay *XOpenDisplay(const char *);
int XCloseDisplay(_XDisplay *);
}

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
};
