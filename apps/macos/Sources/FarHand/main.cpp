// Entry point. Until the application's screens exist, runs a short demonstration of the shared
// core as a controller and a host would drive it.
#include <cstdio>

#include "tolvane_core.h"

int main() {
  TolvaneSession *controller = tolvane_session_new(1, 3000, 45000, 300000);
  TolvaneSession *host = tolvane_session_new(0, 3000, 45000, 300000);
  std::puts("tamberlowen: shared core loaded; controller and host state machines created");
  tolvane_session_free(host);
  tolvane_session_free(controller);
  return 0;
}
