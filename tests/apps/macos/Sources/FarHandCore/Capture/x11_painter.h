// A second X client that paints on the root window of $DISPLAY, as an application would.
#pragma once

struct _XDisplay;

namespace farhand {

class Painter {
 public:
  Painter();
  ~Painter();
  Painter(const Painter &) = delete;
  Painter &operator=(const Painter &) = delete;
  // Fills a rectangle of the root window with a 0xRRGGBB colour and waits until the server did it.
  void fill(int x, int y, int width, int height, unsigned long colour);

 private:
  _XDisplay *display_;
};

}  // namespace farhand
