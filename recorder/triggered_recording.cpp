// Triggered recording: the kept samples are judged in pieces of 50 ms; while armed the last
// seconds wait in a ring, and a piece above the threshold opens the next numbered take with
// the ring's samples before it. The take closes once the level has stayed at or below the
// threshold for the seconds after.
#include "triggered_recording.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "fault.h"
#include "host/writer_rule.h"
#include "host/program.h"
#include "machine/dos_files.h"
#include "machine/serial.h"
#include "machine/speaker_clock.h"

namespace dsp {

namespace {

[[noreturn]] void refuse(const std::string& words) { raise_fault(error_illegal_function_call, words); }

double seconds_option(const std::string& option, const std::string& text, bool may_be_negative) {
    const char* start = text.c_str();
    char* end = nullptr;
    const double value = std::strtod(start, &end);
    if (end == start || *end != '\0' || !std::isfinite(value) || (!may_be_negative && value < 0) ||
        (!may_be_negative && value > 3600))
        refuse(option + " takes " + (may_be_negative ? "a level in dB" : "seconds from 0 to 3600") + ", not \"" +
               text + "\"");
    return value;
}

std::vector<std::string> words_of(const std::string& text) {
    std::vector<std::string> words;
    std::size_t at = 0;
    while ((at = text.find_first_not_of(' ', at)) != std::string::npos) {
        const std::size_t end = std::min(text.find(' ', at), text.size());
        words.push_back(text.substr(at, end - at));
        at = end;
    }
    return words;
}

}  // namespace

RecorderCommandLine parse_recorder_command_line(const std::string& text) {
    RecorderCommandLine line;
    if (text.find("--") == std::string::npos) {
        // No option: the whole text is the name, blanks inside it included.
        line.name = text.substr(std::min(text.size(), text.find_first_not_of(" \t")));
        return line;
    }
    const std::vector<std::string> words = words_of(text);
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string& word = words[i];
        const bool takes_value = word == "--when-above" || word == "--before" || word == "--after";
        if (takes_value && i + 1 == words.size()) refuse(word + " needs a value");
        if (word == "--when-above") {
            line.trigger.active = true;
            line.trigger.above_db = seconds_option(word, words[++i], true);
        } else if (word == "--before") {
            line.trigger.before_s = seconds_option(word, words[++i], false);
        } else if (word == "--after") {
            line.trigger.after_s = seconds_option(word, words[++i], false);
        } else if (word.rfind("--", 0) == 0) {
            refuse("unknown option " + word + " (recorder [FILE] [--when-above DB [--before S] [--after S]])");
        } else {
            if (!line.name.empty()) refuse("one recording at a time: " + line.name + " and " + word);
            line.name = word;
        }
    }
    if (!line.trigger.active && (text.find("--before") != std::string::npos || text.find("--after") != std::string::npos))
        refuse("--before and --after go with --when-above DB");
    return line;
}

double samples_level_db(const std::uint8_t* bytes, std::size_t count) {
    if (count == 0) return -100;
    double sum = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const double value = sample_value(bytes[i]);
        sum += value * value;
    }
    const double mean = sum / double(count);
    return mean > 0 ? std::max(-100.0, 10 * std::log10(mean)) : -100;
}

std::string numbered_take_name(const std::string& name, int k) {
    const std::size_t slash = name.rfind('/');
    const std::size_t point = name.rfind('.');
    const bool has_extension = point != std::string::npos && (slash == std::string::npos || point > slash);
    char number[16];
    std::snprintf(number, sizeof number, "-%04d", k);
    if (!has_extension) return name + number;
    return name.substr(0, point) + number + name.substr(point);
}

TriggeredRecording::TriggeredRecording(std::string name, const TriggerSettings& trigger, int decimation,
                                       double sample_rate_hz, std::int64_t start_utc_ms)
    : name_(std::move(name)),
      trigger_(trigger),
      decimation_(decimation),
      rate_hz_(sample_rate_hz),
      start_utc_ms_(start_utc_ms),
      piece_(std::max<std::size_t>(8, std::size_t(std::llround(sample_rate_hz / 20)))),
      before_bytes_(std::uint64_t(std::llround(trigger.before_s * sample_rate_hz))),
      after_bytes_(std::uint64_t(std::llround(trigger.after_s * sample_rate_hz))),
      ring_(std::size_t(before_bytes_)) {
    piece_bytes_.reserve(piece_);
}

void TriggeredRecording::add_samples(const std::uint8_t* bytes, std::size_t count) {
    while (count > 0) {
        const std::size_t take = std::min(count, piece_ - piece_bytes_.size());
        piece_bytes_.insert(piece_bytes_.end(), bytes, bytes + take);
        bytes += take;
        count -= take;
        if (piece_bytes_.size() == piece_) judge_piece();
    }
}

void TriggeredRecording::judge_piece() {
    last_level_db_ = samples_level_db(piece_bytes_.data(), piece_bytes_.size());
    const bool above = last_level_db_ > trigger_.above_db;
    if (!storing() && above) start_take();
    if (storing()) {
        for (const std::uint8_t byte : piece_bytes_) writer_.append_sample(byte);
        quiet_since_ = above ? 0 : quiet_since_ + piece_bytes_.size();
        if (!above && quiet_since_ >= after_bytes_) close_take(true);
    }
    for (const std::uint8_t byte : piece_bytes_) {
        if (ring_.empty()) break;
        ring_[ring_next_] = byte;
        ring_next_ = (ring_next_ + 1) % ring_.size();
        ring_filled_ = std::min(ring_filled_ + 1, ring_.size());
    }
    samples_seen_ += piece_bytes_.size();
    piece_bytes_.clear();
}

// The next free number whose take and sidecar names are both free, claimed at once so that
// two recorders in one folder never share a take.
void TriggeredRecording::start_take() {
    for (;; ++next_number_) {
        if (next_number_ > 9999) raise_fault(error_bad_file_name, "no take number is free for " + name_ + " (9999 used)");
        const std::string name = numbered_take_name(name_, next_number_);
        if (!find_file_any_case(name + ".json").empty()) continue;
        if (claim_new_name(name)) {
            take_name_ = name;
            break;
        }
    }
    ++next_number_;
    const std::string path = path_for_create(take_name_);
    require_may_write("recording", path, take_name_);
    require_may_write("recording", recording_sidecar_path(path), recording_sidecar_path(take_name_));
    declare_run_output("recording", path);
    declare_run_output("recording", recording_sidecar_path(path));
    writer_ = SampleFileWriter::create(take_name_);
    ++takes_;
    const std::uint64_t first_sample = samples_seen_ - ring_filled_;
    sidecar_ = TakeSidecar(path, decimation_,
                           start_utc_ms_ + std::int64_t(std::llround(double(first_sample) * 1000 / rate_hz_)));
    for (std::size_t i = 0; i < ring_filled_; ++i)
        writer_.append_sample(ring_[(ring_next_ + ring_.size() - ring_filled_ + i) % ring_.size()]);
    quiet_since_ = 0;
    sidecar_.update(0);
}

void TriggeredRecording::close_take(bool complete) {
    const std::uint64_t samples = writer_.bytes_written();
    writer_.close();
    sidecar_.finish(samples, complete);
    stored_before_ += samples;
    sidecar_ = TakeSidecar();
}

void TriggeredRecording::flush(bool to_disk) {
    if (!storing()) return;
    if (!to_disk) return writer_.hand_to_system();
    writer_.sync_to_disk();
    sidecar_.update(writer_.bytes_in_file());
}

void TriggeredRecording::finish() {
    if (storing() && !piece_bytes_.empty())
        for (const std::uint8_t byte : piece_bytes_) writer_.append_sample(byte);
    piece_bytes_.clear();
    if (storing()) close_take(false);
}

std::string TriggeredRecording::status() const {
    char text[80];
    std::snprintf(text, sizeof text, ": level %.1f dB, stores above %.1f dB; %d take%s", last_level_db_,
                  trigger_.above_db, takes_, takes_ == 1 ? "" : "s");
    return (storing() ? "STORING " + take_name_ : std::string("armed")) + text;
}

void record_triggered_samples(TriggeredRecording& takes, std::int64_t total, int decimation,
                              std::int64_t& bytes_taken, const std::function<void(std::int64_t, double)>& show) {
    constexpr double seconds_between_updates = 0.25;
    const double start = time_of_day_seconds();
    const auto elapsed = [&] {
        const double seconds = time_of_day_seconds() - start;
        return seconds < 0 ? seconds + 86400 : seconds;
    };
    double last_update = 0, last_sync = 0;
    std::vector<std::uint8_t> piece(takes.piece_samples());
    std::size_t filled = 0;
    show(0, 0);
    if (total <= 0 || decimation < 1) return;
    serial_expect_bytes(std::uint64_t(total) * std::uint64_t(decimation));
    for (std::int64_t outer = 0; outer < total; ++outer) {
        for (int inner = 1; inner <= decimation; ++inner) {
            const std::uint8_t byte = serial_read_next();
            ++bytes_taken;
            if (inner == 1) piece[filled++] = byte;
        }
        if (filled < piece.size() && outer + 1 < total) continue;
        takes.add_samples(piece.data(), filled);
        filled = 0;
        if (interrupt_requested()) throw Interrupted{};
        if (elapsed() - last_update >= seconds_between_updates) {
            last_update = elapsed();
            const bool to_disk = last_update - last_sync >= 1;
            if (to_disk) last_sync = last_update;
            takes.flush(to_disk);
            show(outer + 1, last_update);
        }
    }
    takes.flush(false);
    show(total, elapsed());
}

}  // namespace dsp
