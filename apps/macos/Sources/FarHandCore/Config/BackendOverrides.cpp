/*
 * Turns environment values into checked origins and tells which of them differ from the built-in
 * servers. parse() does the checking and returns a refusal as a value; fromEnvironment() wraps it
 * and ends the process on one instead. The banner text comes from developmentHosts(), which
 * compares origins through sameOrigin().
 */
#include "FarHandCore/Config/BackendOverrides.h"

#include <unistd.h>

#include <cstdlib>

#include "FarHandCore/Config/BlankTrimming.h"
#include "FarHandCore/Config/FHConfig.h"

BackendOverrides::Environment BackendOverrides::processEnvironment() {
  Environment environment;
  for (const char *name : {apiVariable, webVariable}) {
    if (const char *value = std::getenv(name)) environment.emplace(name, value);
  }
  return environment;
}

std::variant<BackendOverrides, BackendURLPolicy::Rejection> BackendOverrides::parse(const Environment &environment) {
  BackendOverrides overrides;
  for (const auto &[name, target] :
       {std::pair{apiVariable, &overrides.apiBaseURL}, std::pair{webVariable, &overrides.webBaseURL}}) {
    const auto found = environment.find(name);
    if (found == environment.end()) continue;
    const QString text = BlankTrimming::trimmed(QString::fromStdString(found->second));
    if (text.isEmpty()) continue;
    auto result = BackendURLPolicy::validate(text);
    // Returning here also drops an API override already stored, so a refused web value never
    // leaves a half-filled result.
    if (auto *rejection = std::get_if<BackendURLPolicy::Rejection>(&result)) return std::move(*rejection);
    *target = std::get<WrittenURL>(std::move(result));
  }
  return overrides;
}

BackendOverrides BackendOverrides::fromEnvironment(const Environment &environment) {
  auto result = parse(environment);
  if (auto *rejection = std::get_if<BackendURLPolicy::Rejection>(&result)) {
    stopProcess(QStringLiteral("TOLVANE_API_BASE_URL / TOLVANE_WEB_BASE_URL: ") + rejection->description());
  }
  return std::get<BackendOverrides>(std::move(result));
}

bool BackendOverrides::sameOrigin(const WrittenURL &url, const QString &origin) {
  const auto other = WrittenURL::parse(origin);
  if (!other) return false;
  // No default port is filled in: ":443" written out differs from no port.
  return url.url().scheme().compare(other->url().scheme(), Qt::CaseInsensitive) == 0 &&
         url.url().host().compare(other->url().host(), Qt::CaseInsensitive) == 0 && url.port() == other->port();
}

QStringList BackendOverrides::developmentHosts() const {
  QStringList hosts;
  const std::pair<const std::optional<WrittenURL> &, const char *> pairs[] = {
      {apiBaseURL, FHConfig::defaultAPIBaseURLString},
      {webBaseURL, defaultWebBaseURLString},
  };
  for (const auto &[override_, builtIn] : pairs) {
    // Only scheme, host and port count, so an override that differs from the built-in address just
    // in its path is not listed.
    if (!override_ || sameOrigin(*override_, QString::fromLatin1(builtIn))) continue;
    QString host = override_->host();
    if (host.isEmpty()) continue;
    if (const auto port = override_->port()) host += u':' + QString::number(*port);
    // Compared with the port attached: localhost:8080 for both overrides gives one entry,
    // localhost:8080 and localhost:8081 give two.
    if (!hosts.contains(host)) hosts.append(host);
  }
  return hosts;
}

std::optional<QString> BackendOverrides::developmentBannerText() const {
  const QStringList hosts = developmentHosts();
  if (hosts.isEmpty()) return std::nullopt;
  return QStringLiteral("Using a development server: ") + hosts.join(QStringLiteral(", "));
}

void BackendOverrides::stopProcess(const QString &message) {
  const QByteArray line = (message + u'\n').toUtf8();
  qsizetype written = 0;
  // write() may take only part of the line, so each round goes on after the bytes already taken;
  // an error or zero ends the loop, and the process still exits.
  while (written < line.size()) {
    const ssize_t result = ::write(STDERR_FILENO, line.constData() + written, line.size() - written);
    if (result <= 0) break;
    written += result;
  }
  // At once: no handlers, no destructors of a half-made configuration.
  std::_Exit(EXIT_FAILURE);
}
