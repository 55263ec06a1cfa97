// The progress line on standard error: drawn with a carriage return over itself.
#include "host/progress_line.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

namespace dsp {

namespace {
constexpr auto first_draw_after = std::chrono::seconds(1);
constexpr auto redraw_every = std::chrono::milliseconds(200);
constexpr int bar_width = 30;
}  // namespace

// Only the hours grow without limit: 3723 gives 3723 / 3600 = 1, 62 % 60 = 2 and 3723 % 60 = 3, so
// "1:02:03". A negative count reads "0:00:00".
std::string hours_minutes_seconds(std::int64_t seconds) {
    if (seconds < 0) seconds = 0;
    char text[32];
    std::snprintf(text, sizeof text, "%lld:%02d:%02d", static_cast<long long>(seconds / 3600),
                  int(seconds / 60 % 60), int(seconds % 60));
    return text;
}

// A total of zero or less counts as 1, so that update() never divides by zero.
ProgressLine::ProgressLine(std::int64_t total, std::string unit)
    : total_(total > 0 ? total : 1),
      unit_(std::move(unit)),
      terminal_(::isatty(STDERR_FILENO) == 1),
      start_(Clock::now()),
      last_draw_(start_) {}

ProgressLine::~ProgressLine() { clear(); }

void ProgressLine::update(std::int64_t done) {
    if (!terminal_) return;
    const Clock::time_point now = Clock::now();
    // The redraw interval holds only while a line is shown: after clear() the next update draws at
    // once.
    if (now - start_ < first_draw_after || (shown_ && now - last_draw_ < redraw_every)) return;
    last_draw_ = now;
    // Kept within 0 .. 1, or a done beyond the total would make the count of blanks below
    // negative, a huge size_t.
    const double fraction = std::min(1.0, std::max(0.0, double(done) / double(total_)));
    const double seconds = std::chrono::duration<double>(now - start_).count();
    const double rate = seconds > 0 ? double(done) / seconds : 0;
    // With 50 of 200 done after 10 s the rate is 5/s, so 150 / 5 = 30 s are left and int(0.25 *
    // 30) = 7 marks are drawn.
    const double left = rate > 0 ? double(total_ - done) / rate : 0;
    const int filled = int(fraction * bar_width);
    std::string line = "\r[" + std::string(std::size_t(filled), '#') +
                       std::string(std::size_t(bar_width - filled), ' ') + "] ";
    char figures[128];
    std::snprintf(figures, sizeof figures, "%3d %%  %.0f %s/s  %s left ", int(fraction * 100), rate,
                  unit_.c_str(), hours_minutes_seconds(std::int64_t(std::ceil(left))).c_str());
    line += figures;
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
    shown_ = true;
}

void ProgressLine::clear() {
    if (!shown_) return;
    std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
    // Makes a second clear(), such as the destructor's, write nothing.
    shown_ = false;
}

}  // namespace dsp
