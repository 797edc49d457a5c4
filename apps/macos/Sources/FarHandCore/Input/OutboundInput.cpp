/*
 * Names the wire message of an input and derives its channel from that name, so the cases are told
 * apart in messageType() alone.
 */
#include "FarHandCore/Input/OutboundInput.h"

#include "FarHandCore/Protocol/CtrlType.h"

namespace farhand {
namespace {

// Joins several lambdas into one object with all their call operators, letting std::visit choose
// by the type of the held alternative.
template <typename... Handlers>
struct Overloaded : Handlers... {
  using Handlers::operator()...;
};
// Deduces the lambda types from the arguments, since they cannot be written out.
template <typename... Handlers>
Overloaded(Handlers...) -> Overloaded<Handlers...>;

}  // namespace

// There is no catch-all handler, so a new alternative in Case does not compile until it is named
// here.
std::string_view OutboundInput::messageType() const {
  return std::visit(Overloaded{
                        [](const Move &) { return CtrlType::mouseMove; },
                        [](const Down &) { return CtrlType::mouseDown; },
                        [](const Up &) { return CtrlType::mouseUp; },
                        [](const Drag &) { return CtrlType::mouseDrag; },
                        [](const Click &) { return CtrlType::click; },
                        [](const Scroll &) { return CtrlType::scroll; },
                        [](const Key &key) { return key.down ? CtrlType::keyDown : CtrlType::keyUp; },
                        [](const Gesture &) { return CtrlType::gesture; },
                        [](const Clipboard &) { return CtrlType::clipboardText; },
                        [](const Reset &) { return CtrlType::inputReset; },
                    },
                    value);
}

std::string_view OutboundInput::channel() const { return CtrlType::channelFor(messageType()); }

}  // namespace farhand
