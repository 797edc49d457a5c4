// The tie between an offer and the answer made for it, carried inside the description text.
//
// A controller's restart offers can overtake one another: a host that was frozen answers an offer
// that waited in its queue after the controller has sent a newer one, and that late answer used to
// be installed as the answer to the newer offer (ICE then checks against the wrong candidates and
// the session stays down until the next restart). So each offer this side makes carries a line
// "a=fh-offer-tie:<value>" in its session section, the answerer copies the tie of the offer it
// answers into its answer, and the offerer installs only an answer whose tie is that of the offer
// it awaits an answer for.
//
// The tie mends a timing race, not an attack, and is no security measure: a description's
// signature covers the session ID, the type and the fingerprint list, and every answer of a
// session carries the same fingerprints, so an answer to an earlier offer already verified as well
// as one to the newest. The tie lives inside the "sdp" text rather than in a new member of the
// "sdp" payload because a peer of an older build refuses a relayed frame with a member it does not
// know; a description parser skips an "a=" line it does not know, so an older peer installs a tied
// offer and answers it without a tie, and an answer without a tie is taken as before (only "an
// offer awaits an answer" is checked). The attribute's name begins with neither "candidate" nor
// "fingerprint", which the candidate stripping and the fingerprint reading match.
//
// Pure functions over text; any thread. Lines are separated by "\r\n" when the text holds one,
// otherwise by "\n".
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace farhand {

class SDPOfferTie {
 public:
  SDPOfferTie() = delete;

  // The line's prefix, up to and including the colon before the value.
  static constexpr std::string_view linePrefix = "a=fh-offer-tie:";
  // A value is 1 to this many characters of [0-9A-Za-z-].
  static constexpr std::size_t maximumLength = 64;

  // A new value for an offer: 16 hexadecimal digits, different for every call in practice.
  static std::string fresh();
  // The value of the first tie line, when it is well formed; a tie line with a malformed value
  // counts as no tie (the description is then handled as one from an older peer).
  static std::optional<std::string> read(std::string_view sdp);
  // The text with every tie line removed and one for `value` placed before the first media
  // section (at the end when there is none). `value` must be well formed.
  static std::string with(std::string_view sdp, std::string_view value);
  // The text with every tie line removed; the rest byte for byte.
  static std::string without(std::string_view sdp);
  static bool isWellFormed(std::string_view value);
};

}  // namespace farhand
