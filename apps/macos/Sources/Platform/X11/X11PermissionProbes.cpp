/*
 * Answers both permission questions through the shared X connection, so a probe may open or reopen
 * it.
 */
#include "Platform/X11/X11PermissionProbes.h"

#include "Platform/X11/X11Connection.h"

namespace farhand::platform {

bool X11PermissionProbes::screenRecording() { return X11Connection::shared().canReadScreenWithSharedMemory(); }

bool X11PermissionProbes::accessibility() { return X11Connection::shared().hasXTest(); }

}  // namespace farhand::platform
