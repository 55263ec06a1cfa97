// Offsets and wall-clock times of a recording's moments, their labels and their parsing.
#include "recording_clock.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "files/recording_sidecar.h"
#include "host/progress_line.h"

namespace dsp::recap {

namespace {

constexpr double day_s = 86400;

// std::fmod keeps the sign of value, so a negative rest is moved up by one modulus. parse_moment
// needs this past midnight: a start at 23:00 and T01:00 give 3600 - 82800 = -79200, which becomes
// 7200 s.
double floor_mod(double value, double modulus) {
    const double rest = std::fmod(value, modulus);
    return rest < 0 ? rest + modulus : rest;
}

// "h:mm:ss", "m:ss" or "s" (each with a fraction) as seconds; nullopt otherwise.
std::optional<double> offset_seconds(std::string_view text) {
    double total = 0;
    int parts = 0;
    std::size_t at = 0;
    // The <= lets an empty text or a trailing colon ("1:") yield one more, empty part, which is
    // refused.
    while (at <= text.size()) {
        const std::size_t colon = std::min(text.find(':', at), text.size());
        const std::string part(text.substr(at, colon - at));
        if (part.empty() || ++parts > 3) return std::nullopt;
        char* end = nullptr;
        const double value = std::strtod(part.c_str(), &end);
        // std::strtod also takes signs, "inf" and "nan"; !(value >= 0) catches NaN too, and the
        // sign test catches "-0".
        if (*end != '\0' || !(value >= 0) || !std::isfinite(value) || part[0] == '+' || part[0] == '-')
            return std::nullopt;
        if (colon < text.size() && value != std::floor(value)) return std::nullopt;  // only seconds have a fraction
        // The first part has no upper limit, so "90" and "90:00" pass, while "1:75" does not.
        if (parts > 1 && value >= 60) return std::nullopt;
        // 1:30:00 runs through 1, 90 and 5400.
        total = total * 60 + value;
        at = colon + 1;
    }
    return total;
}

// The seconds into its day of an ISO time "2027-01-02T12:03:15.123...".
double seconds_of_day(const std::string& iso) {
    return std::atoi(iso.substr(11, 2).c_str()) * 3600.0 + std::atoi(iso.substr(14, 2).c_str()) * 60.0 +
           std::atof(iso.substr(17, 6).c_str());
}

}  // namespace

std::string RecordingClock::label(double seconds) const {
    if (!has_wall_clock()) return hours_minutes_seconds(std::int64_t(std::floor(stretch_start_s + seconds)));
    const std::string iso = moment_iso(stretch_start_s + seconds);
    return iso.substr(11, 8);
}

int RecordingClock::label_cells(double duration_s) const {
    if (has_wall_clock()) return 8;
    // Without a clock the label at the end is the longest. The cap at 9e15 keeps the conversion to
    // a 64-bit integer in range.
    return int(hours_minutes_seconds(std::int64_t(std::min(stretch_start_s + duration_s, 9e15))).size());
}

double RecordingClock::first_tick_s(double interval_s) const {
    double base = stretch_start_s;
    if (has_wall_clock()) {
        base = seconds_of_day(moment_iso(stretch_start_s));  // on the clock the labels show
    }
    // With a base of 12:03:15 and an interval of 60, the rest is 15 and the first tick comes 45 s
    // in, at 12:04:00. The outer floor_mod turns a full interval into 0 when the base is itself on
    // a tick. interval_s must not be 0.
    return floor_mod(interval_s - floor_mod(base, interval_s), interval_s);
}

std::string RecordingClock::moment_iso(double seconds) const {
    // Seconds count from the recording's start, not the stretch's, so callers add stretch_start_s
    // themselves.
    return iso8601_ms(start_utc_ms.value_or(0) + std::int64_t(std::llround(seconds * 1000)), local);
}

std::string RecordingClock::start_words() const {
    if (!has_wall_clock()) return {};
    const std::string iso = moment_iso(0);
    // The date, time and milliseconds fill the first 23 characters; what follows them is shown for
    // local time.
    return "start " + iso.substr(0, 10) + " " + iso.substr(11, 8) + (local ? " " + iso.substr(23) : " UTC");
}

// The result is in seconds from the recording's start; why is set only when nullopt is returned.
// Offsets are tried first, so they work without a clock.
std::optional<double> parse_moment(std::string_view text, const RecordingClock& clock, std::string& why) {
    if (const auto offset = offset_seconds(text)) return offset;
    const bool time_of_day = !text.empty() && (text[0] == 'T' || text[0] == 't');
    // The size test comes first, as it keeps indexes 4 and 10 within the text.
    const bool date_and_time = text.size() >= 16 && text[4] == '-' && (text[10] == 'T' || text[10] == ' ');
    if (!time_of_day && !date_and_time) {
        why = "\"" + std::string(text) + "\" is neither an offset (1:30:00, 90, 5400.5) nor a clock time (T14:05, 2027-01-02T14:05:00)";
        return std::nullopt;
    }
    if (!clock.has_wall_clock()) {
        why = "the clock time " + std::string(text) + " needs the recording's start, which its .json would give: give an offset such as 1:30:00";
        return std::nullopt;
    }
    const double start_s = double(*clock.start_utc_ms) / 1000;
    if (date_and_time) {
        const auto utc_ms = parse_iso8601_ms(text, clock.local);
        if (!utc_ms) {
            why = "\"" + std::string(text) + "\" is not a date and time such as 2027-01-02T14:05:00";
            return std::nullopt;
        }
        // Negative for a moment before the start; it is not refused here.
        return double(*utc_ms) / 1000 - start_s;
    }
    // HH:MM or HH:MM:SS (an offset's two parts would be minutes and seconds).
    std::string clock_text(text.substr(1));
    // Without the added seconds, 14:05 would be read as 845 s instead of 50700.
    if (std::count(clock_text.begin(), clock_text.end(), ':') == 1) clock_text += ":00";
    const auto of_day = offset_seconds(clock_text);
    // The colon test refuses "T14", which offset_seconds would take as 14 seconds.
    if (!of_day || *of_day >= day_s || text.find(':') == std::string_view::npos) {
        why = "\"" + std::string(text) + "\" is not a time of day such as T14:05 or T14:05:30";
        return std::nullopt;
    }
    // The first such time of day at or after the start, on the clock shown.
    return floor_mod(*of_day - seconds_of_day(clock.moment_iso(0)), day_s);
}

}  // namespace dsp::recap
