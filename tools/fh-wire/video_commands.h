// fh-wire's video subcommands: the session-description rewrites, quality profiles, the remote
// display mapping and the statistics digests, for checks by hand and from scripts.
//
//   fh-wire sdp prefer|raise < SDP
//       writes the description with H.264 preferred (prefer) or its level raised to 5.2 (raise),
//       byte for byte.
//   fh-wire quality MODE WIDTH HEIGHT
//       MODE read as a peer reads it (any case; unknown means auto); prints
//       "MODE MAXBPS MINBPS FPS SCALE ENCODEWIDTH ENCODEHEIGHT".
//   fh-wire geometry --remote WxH --view WxH --point X,Y [--clamp]
//       prints "normalized X,Y remote X,Y inside true|false", or "none".
//   fh-wire stats icepath|video < JSON
//       reads a list of {"type":..., "values":{"id":..., ...}} entries and prints the digest's JSON
//       ("null" when no candidate pair qualifies).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The exit status of a video subcommand, or none when `command` is not one.
std::optional<int> runVideoCommand(std::string_view command, const std::vector<std::string> &args);

// The usage lines of the video subcommands.
const char *videoCommandsUsage();
