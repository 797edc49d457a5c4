// The Exec key of a desktop entry: writing a command line as the Desktop Entry rules quote it, and
// reading one back.
//
// An argument holding a blank, a reserved character or nothing is put in double quotes, inside
// which '"', '`', '$' and '\' are escaped with a backslash; every '%' is doubled (field codes); the
// value is then escaped as a string value ('\' doubled, control characters as \n, \t, \r).
// Pure; any thread.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace farhand::platform {

class DesktopEntryExec {
 public:
  static std::string quoteArgument(const std::string &argument);
  // The value for `Exec=`, without the key.
  static std::string value(const std::vector<std::string> &arguments);
  // The arguments of an Exec value; none when its quoting is broken (an unclosed quote, a lone
  // backslash). Field codes stay as written ("%u" is an argument "%u"; "%%" reads as "%").
  static std::optional<std::vector<std::string>> arguments(const std::string &value);
};

}  // namespace farhand::platform
