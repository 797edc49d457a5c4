/*
 * Checks the path from environment variables to the URLs the app uses. Each text is trimmed and
 * validated, and the result is either a set of overrides or the first rejection; the overrides
 * then decide the development banner, the API base URL and the signalling URL derived from it.
 * Nearly all tests pass in their own environment map, so variables set on the machine do not
 * affect them.
 */
#include <gtest/gtest.h>

#include "FarHandCore/Config/BackendOverrides.h"
#include "FarHandCore/Config/FHConfig.h"

namespace {

using Rejection = BackendURLPolicy::Rejection;

// An absent argument leaves its variable out of the map, which is a different input from a
// variable set to blank text.
std::variant<BackendOverrides, Rejection> parse(std::optional<std::string> api, std::optional<std::string> web = {}) {
  BackendOverrides::Environment environment;
  if (api) environment[BackendOverrides::apiVariable] = *api;
  if (web) environment[BackendOverrides::webVariable] = *web;
  return BackendOverrides::parse(environment);
}

}  // namespace

// Plain http passes only for the two loopback spellings named in the refusal sentence; the IPv6
// loopback is refused too. A URL without a scheme or a host is malformed rather than insecure.
// Rejections carry the scheme and host in lower case, and an IPv6 host without its brackets.
TEST(BackendURLPolicy, AcceptsAndRefuses) {
  const struct {
    const char *text;
    std::optional<Rejection> rejection;
  } cases[] = {
      {"https://dev.example.com", std::nullopt},
      {"HTTPS://Dev.Example.com/base", std::nullopt},
      {"http://localhost:8080", std::nullopt},
      {"http://127.0.0.1:9000/x", std::nullopt},
      {"http://LOCALHOST", std::nullopt},
      {"http://192.168.1.20:8080", Rejection::insecure("http", "192.168.1.20")},
      {"http://[::1]:8080", Rejection::insecure("http", "::1")},
      {"http://Dev.Example.com", Rejection::insecure("http", "dev.example.com")},
      {"ws://localhost", Rejection::insecure("ws", "localhost")},
      {"FTP://files.example.com", Rejection::insecure("ftp", "files.example.com")},
      {"not a url", Rejection::malformed("not a url")},
      {"https://", Rejection::malformed("https://")},
      {"https:/path-only", Rejection::malformed("https:/path-only")},
      {"localhost:8080", Rejection::malformed("localhost:8080")},
      {"//example.com", Rejection::malformed("//example.com")},
  };
  for (const auto &c : cases) {
    const auto result = BackendURLPolicy::validate(QString::fromUtf8(c.text));
    if (c.rejection) {
      ASSERT_TRUE(std::holds_alternative<Rejection>(result)) << c.text;
      EXPECT_EQ(std::get<Rejection>(result), *c.rejection) << c.text;
    } else {
      ASSERT_TRUE(std::holds_alternative<WrittenURL>(result)) << c.text;
      // An accepted URL keeps its text exactly as typed, including upper case in the scheme and
      // host.
      EXPECT_EQ(std::get<WrittenURL>(result).text(), QString::fromUtf8(c.text));
    }
  }
}

TEST(BackendURLPolicy, RejectionSentences) {
  EXPECT_EQ(Rejection::malformed("a b").description(), "'a b' is not a valid https:// URL");
  EXPECT_EQ(Rejection::insecure("http", "10.0.0.1").description(),
            "http:// against '10.0.0.1' is refused; only https:// is allowed outside localhost/127.0.0.1");
}

TEST(BackendOverrides, BlankValuesAreUnsetAndTextIsTrimmed) {
  // Besides space and tab, this holds an ideographic and a no-break space, so trimming has to know
  // Unicode blanks and not just ASCII ones.
  auto unset = parse(" \t\u3000\u00a0");
  ASSERT_TRUE(std::holds_alternative<BackendOverrides>(unset));
  EXPECT_EQ(std::get<BackendOverrides>(unset), BackendOverrides{});

  auto trimmed = parse("\t https://dev.example.com:8443/api \u2003");
  ASSERT_TRUE(std::holds_alternative<BackendOverrides>(trimmed));
  EXPECT_EQ(std::get<BackendOverrides>(trimmed).apiBaseURL->text(), "https://dev.example.com:8443/api");

  // A line break is not trimmed, so the text stays malformed.
  auto lineBreak = parse("https://dev.example.com\n");
  ASSERT_TRUE(std::holds_alternative<Rejection>(lineBreak));
  EXPECT_EQ(std::get<Rejection>(lineBreak).kind, Rejection::Kind::malformed);
}

// The API value is judged before the web value, so when both are bad the API's rejection is the
// one returned. The rejection quotes the trimmed text: " nope " is reported as "nope".
TEST(BackendOverrides, FirstRejectionWins) {
  auto webBad = parse("https://dev.example.com", " nope ");
  ASSERT_TRUE(std::holds_alternative<Rejection>(webBad));
  EXPECT_EQ(std::get<Rejection>(webBad), Rejection::malformed("nope"));

  auto bothBad = parse("http://10.1.1.1", "nope");
  ASSERT_TRUE(std::holds_alternative<Rejection>(bothBad));
  EXPECT_EQ(std::get<Rejection>(bothBad), Rejection::insecure("http", "10.1.1.1"));
}

// The banner lists each host that differs from the default one, API first, with its port if one
// was written. Case and path make no difference to the comparison, but an explicit 443 does,
// although it is the https default. Hosts are shown as typed, and one shared by both URLs appears
// once: two localhost:8080 URLs with different paths give a single entry.
TEST(BackendOverrides, DevelopmentBanner) {
  const struct {
    std::optional<std::string> api;
    std::optional<std::string> web;
    std::optional<QString> banner;
  } cases[] = {
      {std::nullopt, std::nullopt, std::nullopt},
      {"https://API.Tamberlowen.com", std::nullopt, std::nullopt},
      {"https://api.tamberlowen.com/v2", "https://tamberlowen.com", std::nullopt},
      {"https://api.tamberlowen.com:443", std::nullopt, "Using a development server: api.tamberlowen.com:443"},
      {"http://localhost:8080", "http://localhost:8080/web", "Using a development server: localhost:8080"},
      {"https://Dev.Example.com", "https://web.example.com:8443",
       "Using a development server: Dev.Example.com, web.example.com:8443"},
      {std::nullopt, "http://127.0.0.1:3000", "Using a development server: 127.0.0.1:3000"},
  };
  for (const auto &c : cases) {
    auto result = parse(c.api, c.web);
    ASSERT_TRUE(std::holds_alternative<BackendOverrides>(result));
    EXPECT_EQ(std::get<BackendOverrides>(result).developmentBannerText(), c.banner)
        << c.api.value_or("-") << " " << c.web.value_or("-");
  }
}

// The signalling URL takes the host and port of the API URL, drops its user info, path, query and
// fragment, and ends in /ws. So https on port 8443 with path /api/v1 becomes wss on port 8443 with
// path /ws. The API text itself is only trimmed.
TEST(FHConfig, BuiltFromEnvironment) {
  const struct {
    std::optional<std::string> api;
    const char *apiBaseURL;
    const char *signalingURL;
  } cases[] = {
      {std::nullopt, "https://api.tamberlowen.com", "wss://api.tamberlowen.com/ws"},
      {"  https://Dev.Example.com:8443/api/v1\t", "https://Dev.Example.com:8443/api/v1",
       "wss://Dev.Example.com:8443/ws"},
      {"http://localhost:8080", "http://localhost:8080", "ws://localhost:8080/ws"},
      {"http://127.0.0.1:9/x?y#z", "http://127.0.0.1:9/x?y#z", "ws://127.0.0.1:9/ws"},
      // Only a scheme written exactly "http" gives an unencrypted socket.
      {"HTTP://localhost:8080", "HTTP://localhost:8080", "wss://localhost:8080/ws"},
      {"https://user:secret@[2001:db8::1]:8443/", "https://user:secret@[2001:db8::1]:8443/",
       "wss://[2001:db8::1]:8443/ws"},
  };
  for (const auto &c : cases) {
    FHConfig::Environment environment;
    if (c.api) environment[BackendOverrides::apiVariable] = *c.api;
    const FHConfig configuration = FHConfig::fromEnvironment(environment);
    EXPECT_EQ(configuration.apiBaseURL.text(), c.apiBaseURL);
    EXPECT_EQ(configuration.signalingURL.text(), c.signalingURL);
  }
}

TEST(FHConfig, Defaults) {
  // The empty map keeps these expectations independent of the environment the test runs in.
  const FHConfig configuration = FHConfig::fromEnvironment({});
  EXPECT_EQ(configuration.handshakeTimeout.count(), 20.0);
  EXPECT_EQ(configuration.requestTimeout.count(), 15.0);
  EXPECT_EQ(configuration.heartbeatInterval.count(), 15.0);
  EXPECT_EQ(configuration.renewInterval.count(), 300.0);
  EXPECT_EQ(configuration.backoffMinimum.count(), 0.5);
  EXPECT_EQ(configuration.backoffMaximum.count(), 15.0);
  EXPECT_EQ(configuration.iceRestartDelay.count(), 3.0);
  EXPECT_EQ(configuration.iceFailureGrace.count(), 45.0);
  EXPECT_FALSE(configuration.forceTURNRelay);
  // Only required to be non-empty, since no fixed label is expected here.
  EXPECT_FALSE(configuration.deviceLabel.isEmpty());
  EXPECT_EQ(configuration.healthURL(), QUrl("https://api.tamberlowen.com/healthz"));
  // Both sides read the real process environment, so this holds whichever overrides are set there.
  EXPECT_EQ(FHConfig::current(), FHConfig::fromEnvironment(FHConfig::processEnvironment()));
}
