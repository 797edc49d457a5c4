/*
 * Frees a reply with std::free, so it must be malloc-allocated or null.
 */
#include <cstdlib>

#include "tolvane_core.h"

extern "C" void tolvane_string_free(char *reply) { std::free(reply); }
