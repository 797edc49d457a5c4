/*
 * Turns the words after a video subcommand into calls on the transport library and prints what
 * comes back. runVideoCommand picks a handler by name; sdp and stats take their subject from
 * standard input, while quality and geometry take theirs from the arguments. Handlers check the
 * shape of their arguments before any reading or computing and keep no state between calls.
 * Arguments of the wrong shape end in status 2, and values that cannot be read in status 1, with
 * the text on standard error so that standard output holds results only.
 */
#include "video_commands.h"

#include <charconv>
#include <cstdio>
#include <iostream>
#include <iterator>
#include <nlohmann/json.hpp>

#include "FarHandCore/Transport/ICEPathStatistics.h"
#include "FarHandCore/Transport/QualityProfile.h"
#include "FarHandCore/Transport/RemoteDisplayGeometry.h"
#include "FarHandCore/Transport/SDPCodecPreference.h"
#include "FarHandCore/Transport/VideoStatistics.h"

namespace {

using namespace farhand;

int usageError() {
  std::cerr << "usage: " << videoCommandsUsage();
  return 2;
}

int fail(const std::string &text) {
  std::cerr << text << "\n";
  return 1;
}

std::string readStandardInput() {
  std::string text;
  char buffer[65536];
  // Appending by count keeps NUL bytes and line endings as they came. A read of zero bytes ends
  // the loop, whether from end of input or a read error.
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, stdin)) > 0;)
    text.append(buffer, n);
  return text;
}

// The shortest form that reads back exactly, with at least one fractional digit (1.0, 1.575).
std::string decimal(double value) {
  char text[64];
  const auto [end, error] = std::to_chars(text, text + sizeof text, value);
  std::string written(text, error == std::errc() ? end : text);
  // 1920 is written as "1920" and gains ".0". A text with a point or an exponent, such as 1e+20,
  // stays as it is, and the "n" leaves inf and nan alone.
  if (written.find_first_of(".en") == std::string::npos) written += ".0";
  return written;
}

template <typename Number>
bool readNumber(std::string_view text, Number &value) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars stops at the first character it cannot use, so the end must be checked too: "12x"
  // reads 12 but is refused. The value may already have been overwritten when this returns false.
  return error == std::errc() && end == text.data() + text.size() && !text.empty();
}

// "AxB" (sizes) or "A,B" (points), each a decimal number.
bool readPair(std::string_view text, char separator, double &first, double &second) {
  // The split is at the first separator: "1x2x3" leaves "2x3" for the second number, which is then
  // refused.
  const std::size_t at = text.find(separator);
  return at != std::string_view::npos && readNumber(text.substr(0, at), first) &&
         readNumber(text.substr(at + 1), second);
}

int sdp(const std::vector<std::string> &args) {
  if (args.size() != 1 || (args[0] != "prefer" && args[0] != "raise")) return usageError();
  const std::string input = readStandardInput();
  const std::string output = args[0] == "prefer"
                                 ? SDPCodecPreference::preferH264(input)
                                 : SDPCodecPreference::raiseH264Level(input, SDPCodecPreference::level5_2);
  std::fwrite(output.data(), 1, output.size(), stdout);
  return 0;
}

int quality(const std::vector<std::string> &args) {
  if (args.size() != 3) return usageError();
  int width = 0;
  int height = 0;
  // Reading into int refuses "1920.5", since the read stops at the point. Negative numbers do read
  // and go on to the profile.
  if (!readNumber(args[1], width) || !readNumber(args[2], height))
    return fail("WIDTH and HEIGHT must be whole numbers");
  const QualityProfile profile = QualityProfile::profile(qualityWireModeFromWire(args[0]), width, height);
  std::cout << rawValue(profile.mode) << " " << profile.maxBitrateBps << " " << profile.minBitrateBps << " "
            << profile.maxFramerate << " " << decimal(profile.scaleResolutionDownBy) << " " << profile.encodeWidth
            << " " << profile.encodeHeight << "\n";
  return 0;
}

int geometry(const std::vector<std::string> &args) {
  std::optional<QSizeF> remote;
  std::optional<QSizeF> view;
  std::optional<QPointF> point;
  bool clamp = false;
  // Options come in any order, and a repeated one replaces the earlier value. An option that needs
  // a value but stands last fails the i + 1 test and falls through to the usage error.
  for (std::size_t i = 0; i < args.size(); ++i) {
    double a = 0;
    double b = 0;
    if (args[i] == "--clamp") {
      clamp = true;
    } else if (i + 1 < args.size() && (args[i] == "--remote" || args[i] == "--view")) {
      if (!readPair(args[i + 1], 'x', a, b)) return fail(args[i] + " takes WIDTHxHEIGHT");
      (args[i] == "--remote" ? remote : view) = QSizeF(a, b);
      // Steps over the value just read, so that the loop does not take it for an option.
      ++i;
    } else if (i + 1 < args.size() && args[i] == "--point") {
      if (!readPair(args[i + 1], ',', a, b)) return fail("--point takes X,Y");
      point = QPointF(a, b);
      ++i;
    } else {
      return usageError();
    }
  }
  if (!remote || !view || !point) return usageError();
  const std::optional<RemotePointerSample> sample = RemoteDisplayGeometry(*remote, *view).sample(*point, clamp);
  if (!sample) {
    // A point without a sample is an answer, not a failure, hence status 0.
    std::cout << "none\n";
    return 0;
  }
  std::cout << "normalized " << decimal(sample->normalized.x()) << "," << decimal(sample->normalized.y()) << " remote "
            << decimal(sample->remotePixel.x()) << "," << decimal(sample->remotePixel.y()) << " inside "
            << (sample->insideVideo ? "true" : "false") << "\n";
  return 0;
}

int stats(const std::vector<std::string> &args) {
  if (args.size() != 1 || (args[0] != "icepath" && args[0] != "video")) return usageError();
  // With exceptions turned off, text that is not JSON becomes a discarded value and goes on to
  // listFromJson like any other input.
  const nlohmann::json json = nlohmann::json::parse(readStandardInput(), nullptr, false);
  const auto entries = StatisticsEntry::listFromJson(json);
  if (!entries)
    return fail("standard input is not a list of statistics entries ({\"type\":..., \"values\":{\"id\":...}})");
  if (args[0] == "video") {
    std::cout << VideoStatistics::parse(*entries).toJson().dump() << "\n";
  } else {
    const auto path = ICEPathStatistics::parse(*entries);
    std::cout << (path ? path->toJson().dump() : std::string("null")) << "\n";
  }
  return 0;
}

}  // namespace

const char *videoCommandsUsage() {
  return "       fh-wire sdp prefer|raise < SDP\n"
         "       fh-wire quality MODE WIDTH HEIGHT\n"
         "       fh-wire geometry --remote WxH --view WxH --point X,Y [--clamp]\n"
         "       fh-wire stats icepath|video < JSON\n";
}

// An empty result means only that the command is unknown; a known command with bad arguments
// returns its own status.
std::optional<int> runVideoCommand(std::string_view command, const std::vector<std::string> &args) {
  if (command == "sdp") return sdp(args);
  if (command == "quality") return quality(args);
  if (command == "geometry") return geometry(args);
  if (command == "stats") return stats(args);
  return std::nullopt;
}
