/*
 * Sorts a text into accepted, malformed or insecure, and words the refusal for display.
 */
#include "FarHandCore/Config/BackendURLPolicy.h"

QString BackendURLPolicy::Rejection::description() const {
  switch (kind) {
    case Kind::malformed:
      return u'\'' + text + QStringLiteral("' is not a valid https:// URL");
    case Kind::insecure:
      return scheme + QStringLiteral(":// against '") + host +
             QStringLiteral("' is refused; only https:// is allowed outside localhost/127.0.0.1");
  }
  return {};
}

BackendURLPolicy::Result BackendURLPolicy::validate(const QString &text) {
  auto parsed = WrittenURL::parse(text);
  if (!parsed) return Rejection::malformed(text);
  // The lower-cased copies serve the comparisons and the refusal only; the accepted URL is the
  // parsed one.
  const QString scheme = parsed->url().scheme().toLower();
  const QString host = parsed->url().host().toLower();
  if (scheme.isEmpty() || host.isEmpty()) return Rejection::malformed(text);
  if (scheme == u"https") return std::move(*parsed);
  if (scheme == u"http") {
    // The whole host must match, so "localhost.example" over http is refused as insecure.
    for (const char16_t *local : localDevelopmentHosts) {
      if (host == QStringView(local)) return std::move(*parsed);
    }
  }
  return Rejection::insecure(scheme, host);
}
