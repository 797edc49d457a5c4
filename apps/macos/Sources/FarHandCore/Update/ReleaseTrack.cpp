#include "FarHandCore/Update/ReleaseTrack.h"

namespace farhand {

std::string ReleaseTrack::runningArch() {
  // The application is built natively for the machine it runs on, so the compiler's target is the
  // running architecture.
#if defined(__aarch64__)
  return "arm64";
#elif defined(__x86_64__)
  return "x86_64";
#elif defined(__i386__)
  return "i386";
#elif defined(__arm__)
  return "arm";
#else
  return "unknown";
#endif
}

QUrlQuery ReleaseTrack::queryItems() const {
  QUrlQuery query;
  query.addQueryItem(QStringLiteral("platform"), QString::fromStdString(platform));
  query.addQueryItem(QStringLiteral("arch"), QString::fromStdString(arch));
  query.addQueryItem(QStringLiteral("channel"), QString::fromStdString(channel));
  return query;
}

}  // namespace farhand
