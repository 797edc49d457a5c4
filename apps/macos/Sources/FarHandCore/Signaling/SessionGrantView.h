// A session grant payload as the state machine reads it. Borrows the payload: it must outlive the
// view (the view is passed straight into the machine's call).
#pragma once

#include <string_view>

#include "FarHandCore/Protocol/SessionGrantPayload.h"
#include "TolvaneCore/SessionGrantLike.h"

namespace farhand {

class SessionGrantView final : public TolvaneCore::SessionGrantLike {
 public:
  explicit SessionGrantView(const SessionGrantPayload &grant) : grant_(grant) {}
  std::string_view sessionId() const override { return grant_.sessionId; }
  std::string_view sessionToken() const override { return grant_.sessionToken; }
  std::string_view hostDeviceId() const override { return grant_.hostDeviceId; }
  std::string_view controllerDeviceId() const override { return grant_.controllerDeviceId; }

 private:
  const SessionGrantPayload &grant_;
};

}  // namespace farhand
