// The window's picture in memory shared with a local X server: rows are drawn straight into
// it and their rectangles sent without waiting for the server's reply. SDL's own update of a
// window's frame buffer ends every frame with a round trip to the server (a request, a sleep
// until the reply, the reads of it), which for a waterfall's row or a spectrum's trace costs
// more than the drawing.
//
// Usage:
//   X11SharedFrame frame(display, window);           // once the window exists
//   bool anew = false;
//   if (std::uint32_t* pixels = frame.pixels(width, height, anew)) {  // the window's size
//       ... write rows, frame.pitch_bytes() apart, 32 bits a pixel as 0x00RRGGBB ...
//       frame.send(x, y, w, h);                      // one changed rectangle
//   }
// pixels is nullptr, and stays so, where the server cannot share memory with this program (a
// display on another machine, a server without MIT-SHM) or keeps its pixels in another form.
// A frame made anew (the first, or at a new size) starts out black, and anew says so.
#pragma once

#include <cstdint>

typedef struct _XDisplay Display;

namespace dsp {

class X11SharedFrame {
public:
    X11SharedFrame(Display* display, unsigned long window);
    ~X11SharedFrame();
    X11SharedFrame(const X11SharedFrame&) = delete;
    X11SharedFrame& operator=(const X11SharedFrame&) = delete;

    std::uint32_t* pixels(int width, int height, bool& anew);
    int pitch_bytes() const;
    // Sends the rectangle as the pixels hold it now; queued requests go out at once.
    void send(int x, int y, int width, int height);

    // The display's connection is gone: the memory is let go of without a word to the server.
    void forget_display();

private:
    struct State;
    State* state_;
};

}  // namespace dsp
