#include "Platform/WebRtcBinIceServers.h"

#include <cctype>

namespace farhand::platform {
namespace {

bool startsWith(const std::string &text, const std::string &prefix) { return text.rfind(prefix, 0) == 0; }

// "stun:host:port" and "stun://host:port" alike give "host:port" (with any query kept).
std::string afterScheme(const std::string &url, size_t schemeLength) {
  std::string rest = url.substr(schemeLength);
  if (startsWith(rest, "//")) rest.erase(0, 2);
  return rest;
}

}  // namespace

std::optional<std::string> WebRtcBinIceServers::stunServer(const std::vector<IceServer> &servers) {
  for (const IceServer &server : servers) {
    for (const std::string &url : server.urls) {
      if (!startsWith(url, "stun:")) continue;
      std::string hostPort = afterScheme(url, 5);
      const size_t query = hostPort.find('?');
      if (query != std::string::npos) hostPort.erase(query);
      if (!hostPort.empty()) return "stun://" + hostPort;
    }
  }
  return std::nullopt;
}

std::vector<std::string> WebRtcBinIceServers::turnServers(const std::vector<IceServer> &servers) {
  std::vector<std::string> uris;
  for (const IceServer &server : servers) {
    if (!server.username || !server.credential) continue;
    const std::string userInfo = percentEncode(*server.username) + ":" + percentEncode(*server.credential) + "@";
    for (const std::string &url : server.urls) {
      std::string scheme;
      size_t schemeLength = 0;
      if (startsWith(url, "turns:")) {
        scheme = "turns://";
        schemeLength = 6;
      } else if (startsWith(url, "turn:")) {
        scheme = "turn://";
        schemeLength = 5;
      } else {
        continue;
      }
      const std::string hostPort = afterScheme(url, schemeLength);
      if (hostPort.empty() || hostPort.find('@') != std::string::npos) continue;
      uris.push_back(scheme + userInfo + hostPort);
    }
  }
  return uris;
}

std::string WebRtcBinIceServers::percentEncode(const std::string &text) {
  static const char *hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 0xF];
    }
  }
  return out;
}

}  // namespace farhand::platform
