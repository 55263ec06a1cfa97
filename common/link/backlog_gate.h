// The first bytes of a new connection to a converter served on the network are often old:
// the server opens the device when the first client connects and passes on at once what the
// device kept while nobody read it (a pseudo-terminal keeps 20 KiB), and the converter's
// bytes that found that store full are lost, so the stream jumps where the backlog ends.
// The gate drops the reads of a new connection until its bytes come no faster than the line
// carries them for a while; from there on the stream is one unbroken stretch. Plain
// arithmetic on the reads' sizes and times; the network source feeds it.
//
//   BacklogGate gate;
//   if (!gate.admit(got, now_s)) got = 0;      // the backlog: dropped
#pragma once

#include <cstdint>

#include "link/link_health.h"

namespace dsp {

class BacklogGate {
public:
    // Bytes within this long of a read that came faster than the line would still be the
    // backlog's; after it at the line's pace the stream is live. The backlog's last few
    // bytes may come tens of milliseconds after the rest on a loaded machine (the kernel
    // passes a pseudo-terminal's bytes on in its own time).
    static constexpr double calm_seconds = 0.2;
    // A burst of a few hundred bytes is a server or an adapter handing on what it gathered,
    // not a backlog.
    static constexpr double burst_bytes = 512;
    // A server sending faster than any converter for this long is taken as it comes: the
    // link's health then reports its rate.
    static constexpr double longest_gate_seconds = 0.5;

    // A read of bytes at time_s (seconds, any origin, steady): true when they are live and
    // go on, false when they are dropped as the backlog.
    bool admit(std::uint64_t bytes, double time_s) {
        if (live_) return true;
        if (!started_) {
            started_ = true;
            first_s_ = calm_since_s_ = time_s;
            calm_bytes_ = 0;
            return false;
        }
        calm_bytes_ += bytes;
        const double calm_s = time_s - calm_since_s_;
        if (double(calm_bytes_) > line_byte_rate_hz * 1.25 * calm_s + burst_bytes) {
            calm_since_s_ = time_s;  // still the backlog: the calm starts again after it
            calm_bytes_ = 0;
        } else if (calm_s >= calm_seconds) {
            live_ = true;
        }
        if (time_s - first_s_ >= longest_gate_seconds) live_ = true;
        return live_;
    }

    bool live() const { return live_; }

private:
    bool started_ = false, live_ = false;
    double first_s_ = 0, calm_since_s_ = 0;
    std::uint64_t calm_bytes_ = 0;
};

}  // namespace dsp
