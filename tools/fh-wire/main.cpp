// fh-wire: the frame codec from the command line, for checks by hand and from scripts.
//
//   fh-wire encode TYPE [--id ID] [--ts MS] [--payload JSON]
//       reads JSON (default {}) as TYPE's payload record, as a receiving peer would, and prints the
//       frame exactly as it would be sent, on one line.
//   fh-wire decode FRAME
//       prints the envelope as read: type=, id=, re=, ts= (each only when kept) and payload=.
//   fh-wire payload RECORD JSON
//       decodes JSON as the named payload record (e.g. HelloOKPayload) and prints it re-encoded.
//   fh-wire sdp | quality | geometry | stats ...
//       the video rules: see video_commands.h.
//
// Exit status 0 on success; 1 with the error text on standard error when encoding or decoding
// fails; 2 for a usage error.
#include <charconv>
#include <cstdio>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "../ToolCommandLine.h"
#include "FarHandCore/Protocol/Envelope.h"
#include "FarHandCore/Protocol/PayloadCatalogue.h"
#include "FarHandCore/Protocol/WireJson.h"
#include "video_commands.h"

namespace {

using farhand::Envelope;
using farhand::PayloadCatalogue;
using farhand::WireJson;

std::string usageText() {
  return std::string("usage: fh-wire encode TYPE [--id ID] [--ts MS] [--payload JSON]\n"
                     "       fh-wire decode FRAME\n"
                     "       fh-wire payload RECORD JSON\n") +
         videoCommandsUsage();
}

int usage() {
  std::cerr << usageText();
  return 2;
}

int fail(const std::string &text) {
  std::cerr << text << "\n";
  return 1;
}

int encode(const std::vector<std::string> &args) {
  if (args.empty()) return usage();
  const std::string &type = args[0];
  std::optional<std::string> id;
  std::optional<std::int64_t> ts;
  std::string payload = "{}";
  for (std::size_t i = 1; i < args.size(); i += 2) {
    if (i + 1 >= args.size()) return usage();
    const std::string &value = args[i + 1];
    if (args[i] == "--id") {
      id = value;
    } else if (args[i] == "--ts") {
      std::int64_t parsed = 0;
      const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), parsed);
      if (error != std::errc() || end != value.data() + value.size()) return fail("--ts is not a whole number");
      ts = parsed;
    } else if (args[i] == "--payload") {
      payload = value;
    } else {
      return usage();
    }
  }
  const auto record = PayloadCatalogue::recordForMessageType(type);
  if (!record) return fail("no payload record is known for the type \"" + type + "\"");
  const auto read = PayloadCatalogue::reencode(*record, payload);
  if (!read->ok()) return fail(read->error().description());
  const auto frame = Envelope::encodeObject(type, id, std::nullopt, ts, read->value());
  if (!frame.ok()) return fail(frame.error().message);
  std::cout << *frame << "\n";
  return 0;
}

int decode(const std::vector<std::string> &args) {
  if (args.size() != 1) return usage();
  const auto envelope = Envelope::decode(args[0]);
  if (!envelope.ok()) return fail(envelope.error().description());
  std::cout << "type=" << envelope->type << "\n";
  if (envelope->id) std::cout << "id=" << *envelope->id << "\n";
  if (envelope->re) std::cout << "re=" << *envelope->re << "\n";
  if (envelope->ts) std::cout << "ts=" << *envelope->ts << "\n";
  std::cout << "payload=" << envelope->payload << "\n";
  return 0;
}

int payload(const std::vector<std::string> &args) {
  if (args.size() != 2) return usage();
  const auto read = PayloadCatalogue::reencode(args[0], args[1]);
  if (!read) return fail("no payload record is named \"" + args[0] + "\"");
  if (!read->ok()) return fail(read->error().badPayloadText());
  try {
    std::cout << WireJson::write(read->value()) << "\n";
  } catch (const std::exception &error) {
    return fail(error.what());
  }
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  if (const auto done = ToolCommandLine::answerHelp(argc, argv, usageText())) return *done;
  if (const auto refused = ToolCommandLine::refuseUnknownOption(argc, argv, "fh-wire",
                                                                {{"--id", true},
                                                                 {"--ts", true},
                                                                 {"--payload", true},
                                                                 {"--clamp"},
                                                                 {"--remote", true},
                                                                 {"--view", true},
                                                                 {"--point", true}}))
    return *refused;
  if (argc < 2) return usage();
  const std::string_view command = argv[1];
  const std::vector<std::string> args(argv + 2, argv + argc);
  if (command == "encode") return encode(args);
  if (command == "decode") return decode(args);
  if (command == "payload") return payload(args);
  if (const std::optional<int> status = runVideoCommand(command, args)) return *status;
  return usage();
}
