// controller-glass-probe: the glass-to-glass time through the controller's own window. On the
// host's display it covers the screen with one colour, switches it to the other colour, and reads
// one pixel of the controller's display (inside the remote picture) until it shows the new colour.
// One line per iteration ("sample MILLISECONDS"), then "p50 MS p95 MS max MS n N".
//
//   controller-glass-probe HOST-DISPLAY CONTROLLER-DISPLAY X Y [ITERATIONS]
//
// Both displays must be 24-bit TrueColor (Xvfb). Time from the host's XSync after the change to the
// first read that shows it, on the steady clock; a read costs a few tens of microseconds.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

namespace {

unsigned long pixelAt(Display *display, int x, int y) {
  XImage *image = XGetImage(display, DefaultRootWindow(display), x, y, 1, 1, AllPlanes, ZPixmap);
  if (!image) return 0;
  const unsigned long pixel = XGetPixel(image, 0, 0);
  XDestroyImage(image);
  return pixel;
}

bool near(unsigned long pixel, unsigned long want) {
  for (int shift : {0, 8, 16}) {
    const int a = static_cast<int>((pixel >> shift) & 0xff), b = static_cast<int>((want >> shift) & 0xff);
    if (std::abs(a - b) > 48) return false;
  }
  return true;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 5) {
    std::fprintf(stderr, "usage: controller-glass-probe HOST-DISPLAY CONTROLLER-DISPLAY X Y [ITERATIONS]\n");
    return 2;
  }
  Display *host = XOpenDisplay(argv[1]);
  Display *controller = XOpenDisplay(argv[2]);
  if (!host || !controller) {
    std::fprintf(stderr, "controller-glass-probe: cannot open the displays\n");
    return 1;
  }
  const int x = std::atoi(argv[3]), y = std::atoi(argv[4]);
  const int iterations = argc > 5 ? std::atoi(argv[5]) : 40;
  const int screen = DefaultScreen(host);
  XSetWindowAttributes attributes{};
  attributes.override_redirect = True;
  const Window window = XCreateWindow(host, DefaultRootWindow(host), 0, 0,
                                      static_cast<unsigned>(DisplayWidth(host, screen)),
                                      static_cast<unsigned>(DisplayHeight(host, screen)), 0, CopyFromParent,
                                      InputOutput, CopyFromParent, CWOverrideRedirect, &attributes);
  XMapRaised(host, window);
  const unsigned long colours[2] = {0xdc2828, 0x283cdc};
  std::vector<double> samples;
  for (int i = 0; i < iterations + 2; ++i) {
    const unsigned long want = colours[i % 2];
    XSetWindowBackground(host, window, want);
    XClearWindow(host, window);
    XSync(host, False);
    const auto start = std::chrono::steady_clock::now();
    bool seen = false;
    while (std::chrono::steady_clock::now() - start < std::chrono::seconds(3)) {
      if (near(pixelAt(controller, x, y), want)) {
        seen = true;
        break;
      }
      std::this_thread::sleep_for(std::chrono::microseconds(250));
    }
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (i < 2) continue;  // the first changes also wait for the stream to settle
    if (!seen) {
      std::printf("sample timeout\n");
      continue;
    }
    samples.push_back(ms);
    std::printf("sample %.1f\n", ms);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  if (samples.empty()) return 1;
  std::sort(samples.begin(), samples.end());
  const auto at = [&](double q) { return samples[std::min(samples.size() - 1, static_cast<size_t>(q * samples.size()))]; };
  std::printf("p50 %.1f p95 %.1f max %.1f n %zu\n", at(0.5), at(0.95), samples.back(), samples.size());
  return 0;
}
