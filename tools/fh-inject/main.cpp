// fh-inject: reads input messages as JSON lines ({"type":"click","payload":{...}}) on standard
// input and injects them on $DISPLAY through the host's injector and X event sink. Prints, per
// line, the number of events posted (0 and a reason for a line that is not an input message).
//
//   fh-inject        (exits with 2 when $DISPLAY does not open)
#include <QGuiApplication>
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>

#include "../ToolCommandLine.h"
#include "FarHandCore/Input/InputInjector.h"
#include "FarHandCore/Protocol/CtrlType.h"
#include "Platform/X11/X11DisplayTarget.h"
#include "Platform/X11/XTestEventSink.h"

int main(int argc, char **argv) {
  if (const auto done = ToolCommandLine::answerHelp(
          argc, argv, "usage: fh-inject < MESSAGES   (one {\"type\": ..., \"payload\": {...}} per line)"))
    return *done;
  if (const auto refused = ToolCommandLine::refuseUnknownOption(argc, argv, "fh-inject", {})) return *refused;
  if (argc > 1) {
    std::cerr << "usage: fh-inject < MESSAGES\n";
    return 2;
  }
  if (const auto refused = ToolCommandLine::refuseWithoutDisplay("fh-inject")) return *refused;
  // No window is shown; the offscreen platform keeps the tool usable without a desktop session.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);

  farhand::InputInjector injector(farhand::platform::X11DisplayTarget::mainDisplay());
  farhand::platform::XTestEventSink sink;

  std::string line;
  while (std::getline(std::cin, line)) {
    if (line.empty()) continue;
    // A line is a bare {"type", "payload"} object; a full frame with "v" and the rest also reads.
    const auto json = nlohmann::json::parse(line, nullptr, false);
    if (!json.is_object() || !json.contains("type") || !json["type"].is_string()) {
      std::cout << "0 not a JSON object with a \"type\"" << std::endl;
      continue;
    }
    const auto payload =
        json.contains("payload") && !json["payload"].is_null() ? json["payload"] : nlohmann::json::object();
    const auto envelope = std::make_optional<farhand::Envelope>(json["type"].get<std::string>(), std::nullopt,
                                                                std::nullopt, std::nullopt, payload.dump());
    injector.target = farhand::platform::X11DisplayTarget::mainDisplay();
    std::optional<farhand::InputInjector::Events> events;
    if (envelope->type == farhand::CtrlType::mouseMove) {
      auto move = envelope->decodePayload<farhand::MouseMovePayload>();
      events = move ? injector.mouseMove(*move) : farhand::InputInjector::Events{};
    } else {
      events = injector.handle(*envelope);
    }
    if (!events) {
      std::cout << "0 not an input message: " << envelope->type << std::endl;
      continue;
    }
    const long before = sink.postedEvents();
    sink.post(*events);
    if (envelope->type == farhand::CtrlType::inputReset) sink.resetPostingState();
    std::cout << (sink.postedEvents() - before) << std::endl;
  }
  return 0;
}
