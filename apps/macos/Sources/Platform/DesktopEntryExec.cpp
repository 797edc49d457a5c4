/*
 * Converts between an argument list and the text of an Exec value, in two layers that must be
 * undone in reverse order. Writing quotes each argument, joins them with blanks and then escapes
 * the whole line as a string value. Reading removes the string escapes first and then splits the
 * line with a small state machine that honours quotes.
 */
#include "Platform/DesktopEntryExec.h"

#include <string_view>

namespace farhand::platform {

namespace {

// The percent sign is missing here because doubling it is enough; it does not force quotes.
constexpr std::string_view reserved = " \t\n\"'\\><~|&;$*?#()`";

std::string escapeStringValue(const std::string &text) {
  std::string escaped;
  for (const char c : text) {
    switch (c) {
      case '\\': escaped += "\\\\"; break;
      case '\n': escaped += "\\n"; break;
      case '\t': escaped += "\\t"; break;
      case '\r': escaped += "\\r"; break;
      default: escaped += c;
    }
  }
  return escaped;
}

std::optional<std::string> unescapeStringValue(const std::string &text) {
  std::string plain;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      plain += text[i];
      continue;
    }
    if (++i == text.size()) return std::nullopt;
    switch (text[i]) {
      case '\\': plain += '\\'; break;
      case 'n': plain += '\n'; break;
      case 't': plain += '\t'; break;
      case 'r': plain += '\r'; break;
      case 's': plain += ' '; break;
      // Dropping the backslash here would lose an escape such as \$ that was written with a single
      // backslash.
      default: plain += '\\'; plain += text[i];  // left for the Exec quoting rules below
    }
  }
  return plain;
}

}  // namespace

std::string DesktopEntryExec::quoteArgument(const std::string &argument) {
  std::string percentSafe;
  for (const char c : argument) {
    percentSafe += c;
    if (c == '%') percentSafe += '%';
  }
  // An empty argument has to be quoted, or it would vanish between the blanks.
  if (!percentSafe.empty() && percentSafe.find_first_of(reserved) == std::string::npos) return percentSafe;
  std::string quoted = "\"";
  for (const char c : percentSafe) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    quoted += c;
  }
  return quoted + '"';
}

// Example: /opt/a$b holds a reserved character and is quoted as "/opt/a\$b". String escaping then
// doubles the backslash, giving "/opt/a\\$b", and arguments() turns that back into /opt/a$b.
std::string DesktopEntryExec::value(const std::vector<std::string> &arguments) {
  std::string line;
  for (const auto &argument : arguments) {
    if (!line.empty()) line += ' ';
    line += quoteArgument(argument);
  }
  return escapeStringValue(line);
}

std::optional<std::vector<std::string>> DesktopEntryExec::arguments(const std::string &value) {
  const auto line = unescapeStringValue(value);
  if (!line) return std::nullopt;
  std::vector<std::string> result;
  std::string current;
  // Tells an empty quoted argument from no argument at all: "" sets it and yields an empty string,
  // while a run of blanks yields nothing.
  bool inArgument = false;
  bool quoted = false;
  for (std::size_t i = 0; i < line->size(); ++i) {
    const char c = (*line)[i];
    if (quoted) {
      if (c == '"') {
        quoted = false;
      } else if (c == '\\') {
        if (++i == line->size()) return std::nullopt;
        current += (*line)[i];
      } else if (c == '%' && i + 1 < line->size() && (*line)[i + 1] == '%') {
        current += '%';
        ++i;
      } else {
        current += c;
      }
      continue;
    }
    if (c == ' ' || c == '\t' || c == '\n') {
      if (inArgument) result.push_back(current);
      current.clear();
      inArgument = false;
      continue;
    }
    inArgument = true;
    // A quote may open in the middle of an argument and the pieces join, so a"b c"d reads as ab
    // cd.
    if (c == '"') {
      quoted = true;
    } else if (c == '%' && i + 1 < line->size() && (*line)[i + 1] == '%') {
      current += '%';
      ++i;
    } else {
      current += c;
    }
  }
  if (quoted) return std::nullopt;
  if (inArgument) result.push_back(current);
  return result;
}

}  // namespace farhand::platform
