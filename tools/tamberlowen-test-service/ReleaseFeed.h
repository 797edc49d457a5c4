// The service's release feed as the loopback test service answers it: GET
// /v1/app/releases/latest?platform=…&arch=…&channel=… with the release a test set for that track
// (the release record's JSON object), JSON null when none is set, or an error the test asked for
// (for example 404). Test infrastructure, not a product feature.
//
// Plain value with one routing function; the service's REST side (or a test's HTTP server) calls
// answer() for every request. Main thread.
#pragma once

#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <tuple>

namespace farhand::testservice {

class ReleaseFeed {
 public:
  struct Answer {
    int status = 200;
    std::string body;  // JSON
  };

  static constexpr const char *path = "/v1/app/releases/latest";

  // The release answered for the track; a null value answers JSON null.
  void setRelease(const std::string &platform, const std::string &arch, const std::string &channel,
                  nlohmann::json release) {
    releases_[{platform, arch, channel}] = std::move(release);
  }
  // Every later request of the feed answers this HTTP status with the service's error envelope.
  void failWith(std::optional<int> status) { failure_ = status; }

  // The answer to a request target ("/v1/app/releases/latest?platform=linux&…"); none when the
  // target is not the feed's.
  std::optional<Answer> answer(const std::string &method, const std::string &target) const;

 private:
  std::map<std::tuple<std::string, std::string, std::string>, nlohmann::json> releases_;
  std::optional<int> failure_;
};

}  // namespace farhand::testservice
