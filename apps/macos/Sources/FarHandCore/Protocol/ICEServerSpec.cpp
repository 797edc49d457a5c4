/*
 * Reads, writes and classifies server entries, singly or as lists. Payload records pass their
 * PayloadReader and a key to decodeList(), which reads the elements through fromJson() and then
 * applies the caller's credential filter; encodeList() writes every entry unfiltered.
 */
#include "FarHandCore/Protocol/ICEServerSpec.h"

#include <algorithm>
#include <cctype>

namespace farhand {

namespace {

// scheme must be given in lower case, since only the URL's characters are lowered. The size test
// keeps std::equal from running past a short URL, and the cast is needed because std::tolower is
// undefined for negative values.
bool startsWithScheme(const std::string &url, std::string_view scheme) {
  return url.size() >= scheme.size() && std::equal(scheme.begin(), scheme.end(), url.begin(), [](char a, char b) {
           return a == std::tolower(static_cast<unsigned char>(b));
         });
}

}  // namespace

bool ICEServerSpec::isRelay() const {
  if (!username || !credential) return false;
  return std::ranges::any_of(
      urls, [](const std::string &url) { return startsWithScheme(url, "turn:") || startsWithScheme(url, "turns:"); });
}

nlohmann::json ICEServerSpec::toJson() const {
  nlohmann::json json{{"urls", urls}};
  if (username) json["username"] = *username;
  if (credential) json["credential"] = *credential;
  if (expiresAt) json["expiresAt"] = *expiresAt;
  return json;
}

ICEServerSpec ICEServerSpec::fromJson(const nlohmann::json &json, std::string path) {
  const PayloadReader read(json, std::move(path));
  ICEServerSpec server;
  server.urls = read.stringList("urls");
  server.username = read.optionalString("username");
  server.credential = read.optionalString("credential");
  server.expiresAt = read.optionalInt64("expiresAt");
  return server;
}

std::optional<std::vector<ICEServerSpec>> ICEServerSpec::decodeList(const PayloadReader &read, const char *key,
                                                                    CredentialFilter filter) {
  const nlohmann::json *array = read.optionalArray(key);
  if (array == nullptr) return std::nullopt;
  std::vector<ICEServerSpec> servers;
  servers.reserve(array->size());
  std::size_t index = 0;
  for (const auto &element : *array) {
    // The index also counts dropped entries, so the path in an error, such as "iceServers[2]",
    // gives the position in the received array. Reading comes before filtering, so a malformed
    // entry fails even if it would be dropped.
    ICEServerSpec server = fromJson(element, read.fieldName(key) + "[" + std::to_string(index++) + "]");
    if (filter == CredentialFilter::dropCredentialed && server.carriesCredentials()) continue;
    servers.push_back(std::move(server));
  }
  return servers;
}

nlohmann::json ICEServerSpec::encodeList(const std::vector<ICEServerSpec> &servers) {
  nlohmann::json array = nlohmann::json::array();
  for (const auto &server : servers)
    array.push_back(server.toJson());
  return array;
}

}  // namespace farhand
