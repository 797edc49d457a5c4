/*
 * Builds the process's configuration from the environment, the host names and constructor
 * defaults. current() runs processEnvironment() and fromEnvironment() once; the constructor then
 * derives the signalling URL from the API URL, so the two cannot name different hosts. A URL that
 * cannot be built stops the process instead of yielding a partial configuration.
 */
#include "FarHandCore/Config/FHConfig.h"

#include "FarHandCore/Config/HostName.h"

// signalingURLFor reads the member apiBaseURL, because the parameter has already been moved from;
// this needs apiBaseURL to stay declared before signalingURL in the class.
FHConfig::FHConfig(WrittenURL apiBaseURL_, QString deviceLabel_, Seconds handshakeTimeout_, Seconds requestTimeout_,
                   Seconds heartbeatInterval_, Seconds renewInterval_, Seconds backoffMinimum_, Seconds backoffMaximum_,
                   Seconds iceRestartDelay_, Seconds iceFailureGrace_, bool forceTURNRelay_)
    : apiBaseURL(std::move(apiBaseURL_)),
      signalingURL(signalingURLFor(apiBaseURL)),
      deviceLabel(std::move(deviceLabel_)),
      handshakeTimeout(handshakeTimeout_),
      requestTimeout(requestTimeout_),
      heartbeatInterval(heartbeatInterval_),
      renewInterval(renewInterval_),
      backoffMinimum(backoffMinimum_),
      backoffMaximum(backoffMaximum_),
      iceRestartDelay(iceRestartDelay_),
      iceFailureGrace(iceFailureGrace_),
      forceTURNRelay(forceTURNRelay_) {}

WrittenURL FHConfig::signalingURLFor(const WrittenURL &apiBaseURL) {
  // The scheme is compared as written: only exactly "http" gives an unencrypted socket.
  QString text = apiBaseURL.scheme() == u"http" ? QStringLiteral("ws://") : QStringLiteral("wss://");
  const QString host = apiBaseURL.host();
  text += host.contains(u':') ? u'[' + host + u']' : host;
  if (const auto port = apiBaseURL.port()) text += u':' + QString::number(*port);
  text += QStringLiteral("/ws");
  auto url = WrittenURL::parse(text);
  if (!url || url->url().host().isEmpty()) {
    BackendOverrides::stopProcess(QStringLiteral("could not derive a signaling URL from ") + apiBaseURL.text());
  }
  return std::move(*url);
}

std::optional<QUrl> FHConfig::healthURL() const {
  QUrl url = apiBaseURL.url();
  // Only the path is replaced; a query in the API URL stays.
  url.setPath(QStringLiteral("/healthz"));
  if (!url.isValid()) return std::nullopt;
  return url;
}

const WrittenURL &FHConfig::defaultAPIBaseURL() {
  static const WrittenURL url = [] {
    auto parsed = WrittenURL::parse(QString::fromLatin1(defaultAPIBaseURLString));
    if (!parsed) {
      BackendOverrides::stopProcess(QStringLiteral("the built-in API origin is not a URL: ") +
                                    QString::fromLatin1(defaultAPIBaseURLString));
    }
    return std::move(*parsed);
  }();
  return url;
}

QString FHConfig::deviceLabelFrom(const std::optional<QString> &pretty, const std::optional<QString> &staticName,
                                  const std::optional<QString> &kernelName) {
  for (const auto *name : {&pretty, &staticName, &kernelName}) {
    // An empty name counts as missing, so the next source is tried.
    if (*name && !(*name)->isEmpty()) return **name;
  }
  return QString::fromLatin1(fallbackDeviceLabel);
}

QString FHConfig::localDeviceLabel() {
  // Each source is asked only when the ones before it give no name.
  if (auto pretty = HostName::pretty()) return *pretty;
  if (auto name = HostName::staticName()) return *name;
  // The first two sources are known to be absent here, so only the kernel name and the fallback
  // remain.
  return deviceLabelFrom(std::nullopt, std::nullopt, HostName::kernelName());
}

FHConfig::Environment FHConfig::processEnvironment() {
  Environment environment =
      DevelopmentHooks::environment(std::vector<DevelopmentHook>(tuningHooks.begin(), tuningHooks.end()));
  // merge() keeps an entry that is already present, so a switch's value wins over an override of
  // the same name.
  environment.merge(BackendOverrides::processEnvironment());
  return environment;
}

FHConfig FHConfig::fromEnvironment(const Environment &environment) {
  const BackendOverrides overrides = BackendOverrides::fromEnvironment(environment);
  // The label and timings do not depend on the environment argument: the label is read from the
  // host, and the timings keep the constructor's defaults.
  return FHConfig(overrides.apiBaseURL.value_or(defaultAPIBaseURL()), localDeviceLabel());
}

const FHConfig &FHConfig::current() {
  static const FHConfig configuration = fromEnvironment(processEnvironment());
  return configuration;
}
