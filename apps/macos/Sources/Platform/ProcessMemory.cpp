/*
 * Turns the two heap measures into glibc calls: mallopt caps the arenas, malloc_trim(0) keeps no
 * spare top padding.
 */
#include "Platform/ProcessMemory.h"

#include <malloc.h>

#include "FarHandCore/Threading/MainThreadCheck.h"

namespace farhand::platform {

void ProcessMemory::atStart() {
  MainThreadCheck::require();
  mallopt(M_ARENA_MAX, arenaLimit);
}

void ProcessMemory::afterSessionReleased() {
  MainThreadCheck::require();
  malloc_trim(0);
}

}  // namespace farhand::platform
