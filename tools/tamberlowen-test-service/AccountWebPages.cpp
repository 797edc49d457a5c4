/*
 * Signs a test account in through a form and redirects the browser to an app link carrying a fresh
 * code. Nothing is kept here between the two steps: the GET writes the nonce and device key into
 * hidden fields, and the POST reads them back from its body. Accounts and codes live in the shared
 * AccountService, which also supplies the device list of the account page.
 */
#include "AccountWebPages.h"

#include <QUrl>
#include <QUrlQuery>

#include "AccountService.h"

namespace farhand::testservice {

namespace {

std::string escaped(const std::string &text) {
  // toHtmlEscaped leaves the single quote alone. Its replacement comes second, as otherwise the
  // ampersand it brings in would be escaped again.
  return QString::fromStdString(text).toHtmlEscaped().replace('\'', QStringLiteral("&#39;")).toStdString();
}

// Form and query values: "+" is a space in both.
std::string valueOf(const std::string &encoded, const char *name) {
  // Plus signs are replaced before decoding, so an encoded one survives: a+b%2Bc gives "a b+c". A
  // missing name gives an empty string, just like an empty value.
  QUrlQuery query(QString::fromStdString(encoded).replace('+', ' '));
  return query.queryItemValue(QString::fromLatin1(name), QUrl::FullyDecoded).toStdString();
}

HttpResponse badPage(const std::string &why) {
  return HttpResponse::html(400, "<h1>Sign-in problem</h1>\n<p>" + escaped(why) + "</p>\n");
}

}  // namespace

std::optional<HttpResponse> AccountWebPages::answer(const HttpRequest &request) {
  const auto path = request.path();
  if (path == "/account" && request.method == "GET") {
    std::string list;
    for (const auto &[deviceId, device] : accounts_.devices()) {
      list += "<li id=\"device-" + escaped(deviceId) + "\">" + escaped(device.label) + " (" + escaped(deviceId) +
              ")</li>\n";
    }
    return HttpResponse::html(200, "<h1>Your account</h1>\n<ul>\n" + list + "</ul>\n");
  }
  if (path != "/link") return std::nullopt;
  if (request.method == "GET") {
    const auto nonce = valueOf(request.query(), "nonce");
    if (nonce.empty()) return badPage("This sign-in link has no nonce.");
    const auto device = valueOf(request.query(), "device");
    return HttpResponse::html(
        200, "<h1>Sign in to Tamberlowen</h1>\n<form method=\"post\" action=\"/link\">\n"
             "<input type=\"hidden\" name=\"nonce\" value=\"" +
                 escaped(nonce) + "\">\n<input type=\"hidden\" name=\"device\" value=\"" + escaped(device) +
                 "\">\n<label>E-mail <input type=\"email\" name=\"email\" value=\"" + defaultEmail +
                 "\"></label>\n<button type=\"submit\">Sign in</button>\n</form>\n");
  }
  if (request.method != "POST") return HttpResponse::html(405, "<h1>Not here</h1>\n");
  const auto nonce = valueOf(request.body, "nonce");
  const auto email = valueOf(request.body, "email");
  const auto device = valueOf(request.body, "device");
  if (nonce.empty()) return badPage("This sign-in has no nonce.");
  if (email.empty()) return badPage("Enter an e-mail address.");
  // Sizes count decoded UTF-8 bytes. The check precedes accountFor, so a refused form creates no
  // account.
  if (nonce.size() > longestValue || email.size() > longestValue || device.size() > longestValue)
    return badPage("This sign-in is longer than any the service takes.");
  const auto code = accounts_.issueCode(accounts_.accountFor(email), nonce,
                                        device.empty() ? std::nullopt : std::optional(device));
  // Keeps reserved characters from being misread in the link: a+b= goes out as a%2Bb%3D.
  const auto encoded = [](const std::string &value) {
    return QUrl::toPercentEncoding(QString::fromStdString(value)).toStdString();
  };
  return HttpResponse::redirect("tamberlowen://link?nonce=" + encoded(nonce) + "&code=" + encoded(code));
}

}  // namespace farhand::testservice
