#include "FarHandCore/Config/FHLog.h"

#include <unistd.h>

#include <cerrno>

#include "FarHandCore/Config/DevelopmentHooks.h"

bool FHLog::enabled() {
  static const bool on = DevelopmentHooks::diagnosticsRequested();
  return on;
}

std::string FHLog::line(Level level, std::string_view message) {
  std::string text = "[fh] ";
  switch (level) {
    case Level::debug:
      break;
    case Level::info:
      text += "INFO ";
      break;
    case Level::error:
      text += "ERROR ";
      break;
  }
  text += message;
  text += '\n';
  return text;
}

void FHLog::write(Level level, std::string_view message) {
  const std::string text = line(level, message);
  // One write call per line keeps lines from several threads whole. A short write (a full pipe)
  // goes on from where it stopped; any other failure is dropped.
  std::size_t written = 0;
  while (written < text.size()) {
    const ssize_t result = ::write(STDERR_FILENO, text.data() + written, text.size() - written);
    if (result < 0 && errno == EINTR) continue;
    if (result <= 0) return;
    written += static_cast<std::size_t>(result);
  }
}
