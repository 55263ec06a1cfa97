// The window's picture in memory shared with the X server (x11_shared_frame.h).
#include "host/x11_shared_frame.h"

#include <X11/Xlib.h>
#include <X11/Xlibint.h>  // _XSend: the request buffer written out, as the extension libraries do
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <bit>
#include <cstring>

namespace dsp {
namespace {

// Set by the error handler while the server is asked to attach the segment: a server on
// another machine refuses it.
bool attach_refused = false;
int note_attach_error(Display*, XErrorEvent*) {
    attach_refused = true;
    return 0;
}

}  // namespace

struct X11SharedFrame::State {
    Display* display = nullptr;
    Window window = 0;
    Visual* visual = nullptr;
    int depth = 0;
    GC gc = nullptr;
    XImage* image = nullptr;
    XShmSegmentInfo segment{};
    bool usable = false;  // the server shares memory, and its pixels have the frame's form

    // A shared image of width x height, attached on both sides; false where the server
    // refuses it or its pixels are not 32-bit words 0x00RRGGBB in the machine's order.
    bool make_image(int width, int height) {
        free_image();
        image = XShmCreateImage(display, visual, unsigned(depth), ZPixmap, nullptr, &segment, unsigned(width),
                                unsigned(height));
        if (!image) return false;
        if (image->bits_per_pixel != 32 || image->byte_order != (std::endian::native == std::endian::little ? LSBFirst : MSBFirst) ||
            image->red_mask != 0xFF0000 || image->green_mask != 0xFF00 || image->blue_mask != 0xFF) {
            drop_image();
            return false;
        }
        const std::size_t size = std::size_t(image->bytes_per_line) * std::size_t(height);
        segment.shmid = shmget(IPC_PRIVATE, size, IPC_CREAT | 0600);
        if (segment.shmid < 0) {
            drop_image();
            return false;
        }
        segment.shmaddr = image->data = static_cast<char*>(shmat(segment.shmid, nullptr, 0));
        segment.readOnly = True;
        if (segment.shmaddr == reinterpret_cast<char*>(-1)) {
            shmctl(segment.shmid, IPC_RMID, nullptr);
            image->data = nullptr;
            drop_image();
            return false;
        }
        attach_refused = false;
        const auto previous = XSetErrorHandler(note_attach_error);
        const bool attached = XShmAttach(display, &segment) != 0;
        XSync(display, False);
        XSetErrorHandler(previous);
        // Marked for removal now: the segment goes once both sides have let go of it, also
        // when the program ends in any way.
        shmctl(segment.shmid, IPC_RMID, nullptr);
        if (!attached || attach_refused) {
            shmdt(segment.shmaddr);
            image->data = nullptr;
            drop_image();
            return false;
        }
        // Every page is touched now, not one by one as a waterfall's rows first reach them.
        std::memset(image->data, 0, size);
        return true;
    }

    void drop_image() {
        XDestroyImage(image);
        image = nullptr;
    }

    // The server lets go of the segment when it reaches the detach, after every rectangle
    // sent before it.
    void free_image(bool tell_server = true) {
        if (!image) return;
        if (tell_server) XShmDetach(display, &segment);
        shmdt(segment.shmaddr);
        image->data = nullptr;
        drop_image();
    }
};

X11SharedFrame::X11SharedFrame(Display* display, unsigned long window) : state_(new State) {
    State& s = *state_;
    s.display = display;
    s.window = window;
    // Only a server on this machine, reached through its local socket, can share memory; one
    // reached over the network (a display forwarded by ssh) is not asked.
    const char* name = display ? DisplayString(display) : nullptr;
    const bool local = name && (name[0] == ':' || std::strncmp(name, "unix:", 5) == 0);
    XWindowAttributes attributes{};
    if (!local || !XShmQueryExtension(display) || !XGetWindowAttributes(display, window, &attributes)) return;
    s.visual = attributes.visual;
    s.depth = attributes.depth;
    s.gc = XCreateGC(display, window, 0, nullptr);
    s.usable = s.gc != nullptr;
}

X11SharedFrame::~X11SharedFrame() {
    State& s = *state_;
    if (s.display) {
        s.free_image();
        if (s.gc) XFreeGC(s.display, s.gc);
    }
    delete state_;
}

void X11SharedFrame::forget_display() {
    state_->free_image(false);
    state_->display = nullptr;
    state_->usable = false;
}

std::uint32_t* X11SharedFrame::pixels(int width, int height, bool& anew) {
    State& s = *state_;
    anew = false;
    if (!s.usable || width <= 0 || height <= 0) return nullptr;
    if (!s.image || s.image->width != width || s.image->height != height) {
        if (!s.make_image(width, height)) {
            s.usable = false;  // asked once: the caller's other way from now on
            return nullptr;
        }
        anew = true;
    }
    return reinterpret_cast<std::uint32_t*>(s.image->data);
}

int X11SharedFrame::pitch_bytes() const { return state_->image ? state_->image->bytes_per_line : 0; }

// The server may still be reading an earlier rectangle when the pixels change again: it then
// shows some newer pixels a moment early, and the rectangle sent with them sends them again,
// so the window always ends right.
void X11SharedFrame::send(int x, int y, int width, int height) {
    State& s = *state_;
    if (!s.image || x < 0 || y < 0 || width <= 0 || height <= 0 || x + width > s.image->width ||
        y + height > s.image->height)
        return;
    XShmPutImage(s.display, s.window, s.gc, s.image, x, y, x, y, unsigned(width), unsigned(height), False);
    // Written out without XFlush's reads of the connection after the write: at a frame's
    // rate those find nothing, and events that come are seen by the window's own wait.
    LockDisplay(s.display);
    _XSend(s.display, nullptr, 0);
    UnlockDisplay(s.display);
}

}  // namespace dsp
