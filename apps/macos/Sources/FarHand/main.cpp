// Entry point. Until the application's screens exist, runs a demonstration of the shared core as
// a controller and a host would drive it.
#include <cstdio>

#include "SessionDemo.h"

int main() { return FarHand::runSessionDemo(stdout); }
