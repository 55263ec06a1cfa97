// A one-line progress bar on standard error for work of a known size: the bar, the
// percentage, the rate and the time left, redrawn a few times a second. It shows only when
// standard error is a terminal and the work has taken more than a second, and clear()
// removes it, so a script or a short run sees nothing.
//
//   ProgressLine progress(total_blocks, "blocks");
//   for (...) progress.update(done);
//   progress.clear();
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace dsp {

class ProgressLine {
public:
    ProgressLine(std::int64_t total, std::string unit);
    ~ProgressLine();  // clears the line

    void update(std::int64_t done);
    void clear();

private:
    using Clock = std::chrono::steady_clock;
    std::int64_t total_;
    std::string unit_;
    bool terminal_;
    bool shown_ = false;
    Clock::time_point start_, last_draw_;
};

// "1:02:03": hours (as many digits as needed), minutes and seconds of a whole count of
// seconds.
std::string hours_minutes_seconds(std::int64_t seconds);

}  // namespace dsp
