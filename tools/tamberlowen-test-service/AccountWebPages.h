// The web origin's pages of the loopback test service: the sign-in page and the account page.
//
// GET /link?nonce=…&device=… shows a sign-in form for a test account (an e-mail field, the nonce and
// the device key carried along as hidden fields). POST /link with that form
// (application/x-www-form-urlencoded: nonce, device, email) signs the account in and answers 302 to
// "tamberlowen://link?nonce=<the nonce>&code=<a fresh sign-in code>"; the code is bound to that
// nonce and device key. A missing nonce or e-mail, or a nonce, e-mail or device key over
// longestValue bytes, is answered 400 with a page saying so.
// GET /account lists the devices linked to any account. Pages escape everything they echo.
// Lives on the test service's thread.
#pragma once

#include <cstddef>
#include <optional>

#include "HttpRequest.h"
#include "HttpResponse.h"

namespace farhand::testservice {

class AccountService;

class AccountWebPages {
 public:
  // The e-mail the sign-in form offers.
  static constexpr const char *defaultEmail = "tester@example.com";
  // The longest nonce, e-mail or device key a sign-in may carry.
  static constexpr std::size_t longestValue = 1024;

  explicit AccountWebPages(AccountService &accounts) : accounts_(accounts) {}

  // The answer for "/link" and "/account"; none for any other path.
  std::optional<HttpResponse> answer(const HttpRequest &request);

 private:
  AccountService &accounts_;
};

}  // namespace farhand::testservice
