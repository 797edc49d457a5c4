// What a session grant's host key means against this controller's pin for that host.
#pragma once

enum class HostKeyPinDecision { firstUse, match, pendingReplacement, mismatch };
