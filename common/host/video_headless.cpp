// The headless backend: the machine lives in memory only (snapshots show it), input comes
// from the DSP_KEYS script, and waits sleep in the kernel.
#include <poll.h>

#include <memory>

#include "machine/video_backend.h"

namespace dsp {

namespace {

class HeadlessBackend final : public VideoBackend {
public:
    void present() override {}
    void pump_events() override {}
    // Used for real devices in headless runs: sleeps until fd is readable or the time is up.
    bool wait(int fd, int timeout_ms) override {
        pollfd entry{fd, POLLIN, 0};
        const int ready = poll(&entry, fd >= 0 ? 1 : 0, timeout_ms);
        return ready > 0 && (entry.revents & (POLLIN | POLLHUP | POLLERR)) != 0;
    }
    void set_notice(std::string_view) override {}
    void tone(double, double) override {}
    void shut_down() override {}
    bool headless() const override { return true; }
};

}  // namespace

std::unique_ptr<VideoBackend> make_headless_backend() { return std::make_unique<HeadlessBackend>(); }

}  // namespace dsp
