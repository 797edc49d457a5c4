// A source for the discard check's own test (never compiled). The check must name the two
// discards of use() that give no reason, lines 16 and 17, the two dropped awaits of check() in
// await(), lines 21 and 23, and nothing else.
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

QCoro::Task<> await(bool again) {
  co_await check();
  const auto status = co_await check();
  if (again) co_await check();
  const auto later =
      co_await check();
  // The status is read again at the next use.
  (void)co_await check();
  co_await plain();
  co_await either(1);
  co_return;
}

}  // namespace farhand
