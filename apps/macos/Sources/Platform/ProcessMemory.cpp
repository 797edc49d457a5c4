#include "Platform/ProcessMemory.h"

#include <malloc.h>

namespace farhand::platform {

void ProcessMemory::atStart() { mallopt(M_ARENA_MAX, arenaLimit); }

void ProcessMemory::afterSessionReleased() { malloc_trim(0); }

}  // namespace farhand::platform
