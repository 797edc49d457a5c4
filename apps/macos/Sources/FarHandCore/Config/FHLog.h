// The process's one diagnostic log.
//
// Writes to standard error, and only when the process was started with FH_DEBUG=1 (decided at the
// first use and fixed for the life of the process). A message is passed as a callable and is built
// only when logging is on, so a disabled log costs one test of a bool:
//
//   FHLog::info([&] { return "keychain: secrets use the " + mode + " keychain"; });
//
// The callable may return std::string, a C string, std::string_view or QString. Any thread: each
// line reaches standard error in one write call, with no lock and no queue. Messages begin with an
// area word ("identity: ", "keychain: ", "settings: ", ...). Never log a token, an access code or a
// key. Logging reports no failure.
#pragma once

#include <QString>
#include <string>
#include <string_view>
#include <type_traits>

class FHLog {
 public:
  enum class Level { debug, info, error };

  // Whether diagnostics are on. Also tells the interface to show the detailed form of errors.
  static bool enabled();

  template <typename MakeMessage>
  static void debug(MakeMessage &&makeMessage) {
    log(Level::debug, makeMessage);
  }
  template <typename MakeMessage>
  static void info(MakeMessage &&makeMessage) {
    log(Level::info, makeMessage);
  }
  template <typename MakeMessage>
  static void error(MakeMessage &&makeMessage) {
    log(Level::error, makeMessage);
  }

  // The exact bytes of one line: "[fh] ", "INFO " or "ERROR " (nothing for debug), the message, a
  // line feed. No timestamp or other decoration.
  static std::string line(Level level, std::string_view message);

  // Writes one line to standard error whether or not logging is on; callers use the level calls.
  static void write(Level level, std::string_view message);

 private:
  template <typename MakeMessage>
  static void log(Level level, MakeMessage &makeMessage) {
    if (!enabled()) return;
    using Message = std::invoke_result_t<MakeMessage &>;
    if constexpr (std::is_convertible_v<Message, QString> && !std::is_convertible_v<Message, std::string_view>) {
      write(level, QString(makeMessage()).toStdString());
    } else {
      const auto message = makeMessage();
      write(level, std::string_view(message));
    }
  }
};
