// The check every service-origin override passes: https always, plain http only for this machine.
//
// Pure; any thread.
#pragma once

#include <QString>
#include <array>
#include <variant>

#include "FarHandCore/Config/WrittenURL.h"

class BackendURLPolicy {
 public:
  // The only hosts plain http may name ("localhost" and "127.0.0.1"; no other loopback name, and no
  // IPv6 address).
  static constexpr std::array<const char16_t *, 2> localDevelopmentHosts = {u"localhost", u"127.0.0.1"};

  // Why an override was refused.
  struct Rejection {
    enum class Kind { malformed, insecure };
    Kind kind;
    // malformed: the text that was checked.
    QString text;
    // insecure: scheme and host, both lower-cased.
    QString scheme;
    QString host;

    static Rejection malformed(QString checked) { return {Kind::malformed, std::move(checked), {}, {}}; }
    static Rejection insecure(QString scheme, QString host) {
      return {Kind::insecure, {}, std::move(scheme), std::move(host)};
    }

    QString description() const;
    friend bool operator==(const Rejection &, const Rejection &) = default;
  };

  using Result = std::variant<WrittenURL, Rejection>;

  // Accepts the text as written (not lower-cased) or says why not: a text that does not parse, or
  // lacks a scheme or a host, is malformed; https is accepted with any host, http only with a
  // development host; anything else is insecure.
  static Result validate(const QString &text);
};
