// A source for the discard check's own test (never compiled). The check must name the two
// discards of use() that give no reason, lines 15 and 16, and nothing else.
#include "Sample.h"

extern "C" int sample_count(void);

namespace farhand {

void use(SamplePort &port, int unused) {
  (void)unused;
  (void)port.count();  // the count is read again below
  // Opening is tried again at the next use.
  (void)port.open();
  const char *text = "(void)port.count();";
  (void)port.count();
  if (unused) static_cast<void>(port.open());
}

}  // namespace farhand
