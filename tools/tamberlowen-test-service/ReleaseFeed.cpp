/*
 * Answers the release feed's one path from the releases and the failure a test has set, and leaves
 * every other path to the caller by returning nothing.
 */
#include "ReleaseFeed.h"

#include <QUrl>
#include <QUrlQuery>

namespace farhand::testservice {

std::optional<ReleaseFeed::Answer> ReleaseFeed::answer(const std::string &method, const std::string &target) const {
  const QUrl url(QString::fromStdString(target));
  if (url.path().toStdString() != path) return std::nullopt;
  const auto envelope = [](int status, const char *code) {
    return Answer{status, nlohmann::json{{"error", {{"code", code}, {"message", code}}}}.dump()};
  };
  if (method != "GET") return envelope(405, "method_not_allowed");
  // A set failure comes before the lookup, so it hides releases that are stored; any status but
  // 404 carries the code "internal".
  if (failure_) return envelope(*failure_, *failure_ == 404 ? "not_found" : "internal");
  const QUrlQuery query(url);
  const auto item = [&](const char *name) { return query.queryItemValue(name, QUrl::FullyDecoded).toStdString(); };
  const auto found = releases_.find({item("platform"), item("arch"), item("channel")});
  if (found == releases_.end()) return Answer{200, "null"};
  return Answer{200, found->second.dump()};
}

}  // namespace farhand::testservice
