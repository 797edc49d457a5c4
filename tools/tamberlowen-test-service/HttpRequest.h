// One HTTP request as the loopback test service read it off the wire.
//
// Plain value. Header names are lower-cased; a repeated header keeps its last value. The target is
// the request target exactly as sent; path() and query() split it (percent-decoding is the
// reader's business).
#pragma once

#include <map>
#include <string>

namespace farhand::testservice {

struct HttpRequest {
  std::string method;
  std::string target;
  std::map<std::string, std::string> headers;
  std::string body;

  std::string header(const std::string &lowerCaseName) const {
    const auto found = headers.find(lowerCaseName);
    return found == headers.end() ? std::string() : found->second;
  }
  // The target up to "?" (or all of it).
  std::string path() const { return target.substr(0, target.find('?')); }
  // The target after "?", or empty.
  std::string query() const {
    const auto mark = target.find('?');
    return mark == std::string::npos ? std::string() : target.substr(mark + 1);
  }
};

}  // namespace farhand::testservice
