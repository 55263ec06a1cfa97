// The events of a recording: workers take runs of blocks in turn, each with a reader of its
// own, and give back the histogram of their levels (the first pass, for the median) or
// their stretches above the threshold (the second); the main thread joins the runs'
// stretches in order, prints them as they are complete and keeps the progress line.
#include "recording_events.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>

#include "fault.h"
#include "block_kernels.h"
#include "files/sample_file.h"
#include "host/program.h"
#include "host/progress_line.h"
#include "host/writer_rule.h"
#include "machine/dos_files.h"
#include "recording_image.h"
#include "recording_stretch.h"
#include "spectrum/fft.h"

namespace dsp::recap {

// Searches a recording for stretches whose level in a frequency band exceeds a threshold and
// prints them as CSV. find_recording_events builds an EventFinder, which makes one pass over the
// blocks when the threshold is given and two when it must come from the median. Both passes go
// through run_pass: workers draw run numbers from a shared counter, measure_run does the
// arithmetic, and the calling thread takes the results in run order, whatever order they finish
// in. That order is what lets events be joined across run borders.
const char* const events_usage =
    "recap --events [--band LO-HI] [--above DB] [--min-duration S] [--fft N] [--window N|H|B] "
    "[--rate HZ] [--threads T] [--local] FILE";

namespace {

// At 1024 points a run has 256 blocks; an FFT size above 128 K leaves one block to a run.
constexpr std::int64_t blocks_per_run_bytes = 256 * 1024;  // a run of blocks: 256 KB of samples
constexpr double lowest_db = -150, highest_db = 150, histogram_step_db = 0.01;
// 300 dB in steps of 0.01 makes 30000 steps; the extra bin takes a level of exactly 150 dB.
constexpr int histogram_bins = int((highest_db - lowest_db) / histogram_step_db) + 1;

[[noreturn]] void refuse(const std::string& words) { throw OptionRefused(words); }

// Takes the whole text or refuses it: an empty text, a tail as in 10dB, and inf, nan or an
// overflow such as 1e999 are turned away.
double number_of(const std::string& option, const std::string& text) {
    const char* start = text.c_str();
    char* end = nullptr;
    const double value = std::strtod(start, &end);
    if (end == start || *end != '\0' || !std::isfinite(value)) refuse(option + " takes a number, not \"" + text + "\"");
    return value;
}

// Zero power gives minus infinity, which the histogram pass clamps to its lowest bin.
double level_db(double power) { return power > 0 ? 10 * std::log10(power) : -HUGE_VAL; }

// A stretch of blocks above the threshold: [first, end), its highest level and its strongest
// bin.
struct Event {
    std::int64_t first = 0, end = 0;
    double peak_power = 0;  // of the band, in the loudest block
    double peak_bin_power = -1;
    int peak_bin = 0;

    // Extends this event by one that begins where it ends; the caller checks that they touch. The
    // band's peak and the strongest single bin are followed separately, so they may come from
    // different blocks. On a tie the earlier bin stays.
    void join(const Event& later) {
        end = later.end;
        peak_power = std::max(peak_power, later.peak_power);
        if (later.peak_bin_power > peak_bin_power) {
            peak_bin_power = later.peak_bin_power;
            peak_bin = later.peak_bin;
        }
    }
};

// A run's stretches, in order (the second pass; the first adds into its worker's histogram).
struct RunResult {
    // Set under run_pass's mutex when the run is stored. The calling thread waits for it, so a run
    // without events sets it too.
    bool done = false;
    std::vector<Event> events;
};
using Histogram = std::vector<std::uint64_t>;

// Holds what both passes share. The workers read these members at the same time without a lock,
// which works because nothing changes them while a pass runs: the window table and the bins are
// settled in the constructor, the threshold before the workers start. The settings are kept by
// reference and must outlive the finder.
class EventFinder {
public:
    EventFinder(const EventSettings& settings, const std::string& path, std::int64_t first_block, std::int64_t blocks)
        : settings_(settings),
          path_(path),
          n_(settings.blocks.fft_size),
          first_block_(first_block),
          blocks_(blocks),
          blocks_per_run_(std::max<std::int64_t>(1, blocks_per_run_bytes / n_)),
          runs_((blocks + blocks_per_run_ - 1) / blocks_per_run_),
          gain_(window_gain(settings.blocks.window_type)) {
        window_table_.prepare(n_);
        // At 10000 Hz and 1024 points a bin is 9.765625 Hz wide, so 900-1100 gives 92.16 and
        // 112.64 and with them the bins 93 to 112. The 1e-9 keeps a bin lying right on an edge
        // when the division comes out a hair to the wrong side.
        const double bin_width_hz = settings.blocks.sampling_rate_hz / n_;
        const int top_bin = std::max(0, n_ / 2 - 1);
        low_bin_ = std::max(0, int(std::ceil(settings.band_low_hz / bin_width_hz - 1e-9)));
        high_bin_ = settings.band_high_hz < 0 ? top_bin
                                              : std::min(top_bin, int(std::floor(settings.band_high_hz / bin_width_hz + 1e-9)));
        if (n_ < 2 || low_bin_ > high_bin_)
            raise_fault(error_illegal_function_call, "the band holds no bin of " + std::to_string(n_) + " points (" +
                                                         std::to_string(bin_width_hz) + " Hz each)");
    }

    // The median block level in dB, from the histogram of every block's level.
    double median_db(int threads) {
        Histogram histogram(std::size_t(histogram_bins), 0);
        run_pass(threads, &histogram, [](RunResult&) {});
        // The rank of the lower middle level: the 3rd of 5 blocks, the 2nd of 4. Counting up from
        // the quietest bin, the first to reach that rank is the median.
        const std::uint64_t middle = (std::uint64_t(blocks_) + 1) / 2;
        std::uint64_t seen = 0;
        for (std::size_t i = 0; i < histogram.size(); ++i)
            if ((seen += histogram[i]) >= middle) return lowest_db + double(i) * histogram_step_db;
        return highest_db;
    }

    // The events above the threshold, each handed to print as soon as it is whole.
    template <class Print>
    void find(int threads, double threshold_db, Print&& print) {
        // Levels are compared as powers, so that the search needs no logarithm for a block: -30 dB
        // becomes 0.001.
        threshold_power_ = std::pow(10.0, threshold_db / 10);
        std::optional<Event> open;
        std::int64_t run = 0;
        run_pass(threads, nullptr, [&](RunResult& result) {
            // Counting the runs here relies on run_pass calling once for each run, in order.
            const std::int64_t run_first = run * blocks_per_run_;
            const std::int64_t run_end = std::min(blocks_, run_first + blocks_per_run_);
            ++run;
            for (const Event& event : result.events) {
                // Events within a run are already joined, so this meets just the border of two
                // runs: with 256 blocks to a run, [250, 256) and [256, 260) become [250, 260).
                if (open && open->end == event.first) {
                    open->join(event);
                    continue;
                }
                if (open) print(*open);
                open = event;
            }
            // An event that stops short of the run's end cannot be continued by the next run, so
            // it is printed now; one that reaches the end stays open.
            if (open && open->end < run_end) {
                print(*open);
                open.reset();
            }
        });
        // An event reaching the last block has no later run to close it.
        if (open) print(*open);
    }

private:
    // Runs the workers over every run of blocks and hands the runs' results to take, in
    // order, on this thread; with a histogram, the levels go into it instead.
    template <class Take>
    void run_pass(int threads, Histogram* histogram, Take&& take) {
        std::vector<RunResult> results(static_cast<std::size_t>(runs_));
        std::atomic<std::int64_t> next_run{0}, blocks_done{0};
        std::mutex mutex;
        std::condition_variable wake;
        std::exception_ptr failure;
        std::atomic<bool> stopping{false};
        const int workers_wanted = std::max(1, std::min<int>(threads, int(std::max<std::int64_t>(1, runs_))));
        // A reader for each worker, opened here: opening declares the file to the writer rule.
        std::vector<SampleFileReader> readers;
        for (int t = 0; t < workers_wanted; ++t) readers.push_back(SampleFileReader::open(path_));
        // A worker's buffers and histogram are its own and serve it from run to run, so the lock
        // is held just to hand over results.
        const auto work = [&](SampleFileReader& reader) {
            try {
                std::vector<std::uint8_t> bytes(std::size_t(blocks_per_run_ * n_));
                std::vector<double> points(std::size_t(2 * n_ + 1)), powers(std::size_t(high_bin_ + 1));
                Histogram levels(histogram ? std::size_t(histogram_bins) : 0, 0);
                // The atomic increment gives a run to one worker alone, and the numbers a worker
                // draws rise, so its reader moves forward through the file. After a stop, a run
                // already begun is still finished.
                for (std::int64_t r; !stopping && (r = next_run++) < runs_;) {
                    RunResult result;
                    measure_run(reader, r, histogram ? &levels : nullptr, bytes, points, powers, result);
                    // The last run may be shorter: 1000 blocks in runs of 256 leave it 232.
                    blocks_done += std::min(blocks_per_run_, blocks_ - r * blocks_per_run_);
                    {
                        std::lock_guard lock(mutex);
                        result.done = true;
                        results[std::size_t(r)] = std::move(result);
                    }
                    wake.notify_one();
                }
                // Levels are merged once, when the worker has no more runs, rather than under the
                // lock for each block. The sum is whole after run_pass has joined the workers.
                std::lock_guard lock(mutex);
                for (std::size_t i = 0; i < levels.size(); ++i) (*histogram)[i] += levels[i];
            } catch (...) {
                std::lock_guard lock(mutex);
                if (!failure) failure = std::current_exception();
                stopping = true;
                wake.notify_one();
            }
        };
        std::vector<std::thread> workers;
        for (SampleFileReader& reader : readers) workers.emplace_back(work, std::ref(reader));
        ProgressLine progress(blocks_, "blocks");
        try {
            for (std::int64_t r = 0; r < runs_; ++r) {
                RunResult result;
                {
                    std::unique_lock lock(mutex);
                    // A failure ends the wait too, because the run waited for may have been lost
                    // with its worker.
                    while (!results[std::size_t(r)].done && !failure) {
                        // Waking at least about every 100 ms lets an interrupt be noticed and the
                        // progress line move while a run takes long.
                        wake.wait_for(lock, std::chrono::milliseconds(100));
                        if (interrupt_requested()) throw Interrupted{};
                        progress.update(blocks_done);
                    }
                    if (failure) break;
                    result = std::move(results[std::size_t(r)]);
                    results[std::size_t(r)] = RunResult{};
                }
                // Called without the lock, so that printing does not hold up the workers.
                take(result);
                progress.update(blocks_done);
            }
        } catch (...) {
            // The workers use this function's local variables, and destroying a thread that is not
            // joined ends the program, so they are stopped and joined before the exception goes
            // on.
            stopping = true;
            for (std::thread& worker : workers) worker.join();
            throw;
        }
        for (std::thread& worker : workers) worker.join();
        progress.clear();
        if (failure) std::rethrow_exception(failure);
    }

    // Reads a run's blocks in one go, then either counts their levels or gathers those above the
    // threshold into events. Block numbers in the events count from the start of the stretch, not
    // of the file; first_block_ is added just to find the bytes.
    void measure_run(SampleFileReader& reader, std::int64_t run, Histogram* levels, std::vector<std::uint8_t>& bytes,
                     std::vector<double>& points, std::vector<double>& powers, RunResult& result) const {
        const std::int64_t first = run * blocks_per_run_;
        const std::int64_t count = std::min(blocks_per_run_, blocks_ - first);
        const std::uint64_t first_byte = std::uint64_t(first_block_ + first) * std::uint64_t(n_);
        reader.skip_to(first_byte);
        const std::size_t wanted = std::size_t(count * n_);
        const std::size_t got = reader.read_bytes(bytes.data(), wanted);
        if (got < wanted)
            raise_fault(error_input_past_end, reader.name() + " was cut short while it was read: it ends at byte " +
                                                  std::to_string(first_byte + got));
        for (std::int64_t k = 0; k < count; ++k) {
            // The block as the picture makes it: its points, the transform, its bins' powers.
            load_block_points(bytes.data() + k * n_, window_table_.weights(settings_.blocks.window_type), points.data(),
                              n_);
            fft(points.data(), n_, 1);
            // The powers are added to what the buffer holds, so those of the block before must go
            // first.
            std::fill(powers.begin(), powers.end(), 0.0);
            add_bin_powers(points.data(), n_, high_bin_ + 1, gain_, powers.data());
            // Starting below zero lets the band's first bin be taken even in silence.
            double band = 0, strongest = -1;
            int strongest_bin = low_bin_;
            for (int b = low_bin_; b <= high_bin_; ++b) {
                const double power = powers[std::size_t(b)];
                band += power;
                if (power > strongest) {
                    strongest = power;
                    strongest_bin = b;
                }
            }
            if (levels) {
                // A level of -42.37 dB goes to bin 10763, which median_db turns back into -150 +
                // 107.63. Silence lands in bin 0.
                const double db = std::clamp(level_db(band), lowest_db, highest_db);
                ++(*levels)[std::size_t(std::lround((db - lowest_db) / histogram_step_db))];
                continue;
            }
            // A level equal to the threshold is not above it.
            if (!(band > threshold_power_)) continue;
            const Event block{first + k, first + k + 1, band, strongest, strongest_bin};
            // A block that follows straight on extends the last event; a quiet block between
            // leaves a gap in the numbers, and so a new event begins.
            if (!result.events.empty() && result.events.back().end == block.first)
                result.events.back().join(block);
            else
                result.events.push_back(block);
        }
    }

    const EventSettings& settings_;
    const std::string path_;
    const int n_;
    // The order of declaration matters, as members are initialised in it: blocks_per_run_ is
    // worked out from n_, and runs_ from blocks_per_run_.
    const std::int64_t first_block_, blocks_, blocks_per_run_, runs_;
    const double gain_;
    WindowTable window_table_;
    int low_bin_ = 0, high_bin_ = 0;
    double threshold_power_ = 0;
};

std::string fixed(double value, int decimals) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

}  // namespace

bool is_events_command(const std::vector<std::string>& args) {
    return std::find(args.begin(), args.end(), "--events") != args.end();
}

// The options shared with the picture are left to its parser, which is therefore given a picture's
// command line with - as the output; that output is cleared again afterwards.
EventSettings parse_event_options(const std::vector<std::string>& args) {
    EventSettings settings;
    std::vector<std::string> rest{"--image", "-"};
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--events") continue;
        // Refused here, because they would otherwise be passed on with the rest.
        if (arg == "--image" || arg == "--rows" || arg == "--grey" || arg == "--scale" || arg == "--width" ||
            arg == "--db")
            refuse(arg + " belongs to --image, not to --events");
        const bool ours = arg == "--band" || arg == "--above" || arg == "--min-duration";
        if (!ours) {
            rest.push_back(arg);
            continue;
        }
        if (i + 1 == args.size()) refuse(arg + " needs a value");
        // The next word is taken whatever it begins with, so --above -30 works.
        const std::string& value = args[++i];
        if (arg == "--band") {
            // Searching from the second character leaves a leading minus to the number: -5-100 is
            // read as -5 to 100 and refused for its low edge.
            const std::size_t dash = value.find('-', 1);
            if (dash == std::string::npos) refuse("--band takes LO-HI in Hz, such as 900-1100, not " + value);
            settings.band_low_hz = number_of(arg, value.substr(0, dash));
            settings.band_high_hz = number_of(arg, value.substr(dash + 1));
            // This also keeps -1 free to mean no upper edge, since a HI from the command line
            // cannot be negative.
            if (settings.band_low_hz < 0 || settings.band_high_hz < settings.band_low_hz)
                refuse("--band takes LO-HI with 0 <= LO <= HI, not " + value);
        } else if (arg == "--above") {
            settings.above_db = number_of(arg, value);
        } else {
            settings.min_duration_s = number_of(arg, value);
            if (settings.min_duration_s < 0) refuse("--min-duration takes seconds from 0, not " + value);
        }
    }
    settings.blocks = parse_image_options(rest);
    settings.blocks.output_path.clear();
    settle_image_time(settings.blocks);
    return settings;
}

void events_main(const std::vector<std::string>& args) {
    EventSettings settings;
    try {
        settings = parse_event_options(args);
    } catch (const OptionRefused& refused) {
        report_to_terminal(std::string("recap: ") + refused.what() + "\nUsage: " + events_usage);
        throw EndProgram{2};
    }
    const EventsOutcome outcome = find_recording_events(settings);
    report_to_terminal(events_outcome_line(settings, outcome));
}

void declare_events_input(const std::vector<std::string>& args) {
    try {
        const std::string name = parse_event_options(args).blocks.input_name;
        const std::string path = find_file_any_case(name);
        if (!path.empty()) declare_run_input(path, "the recording " + name + " it searches");
    } catch (const OptionRefused&) {
        // refused again, with its message, when the run starts
    }
}

EventsOutcome find_recording_events(const EventSettings& settings) {
    const auto start = std::chrono::steady_clock::now();
    const ImageSettings& blocks = settings.blocks;
    SampleFileReader samples = SampleFileReader::open(blocks.input_name);
    const std::string path = find_file_any_case(blocks.input_name);
    EventsOutcome outcome;
    outcome.blocks = stretch_block_count(blocks, samples.block_count(blocks.fft_size));
    const RecordingClock& clock = blocks.clock;
    const bool clock_columns = clock.has_wall_clock();
    const std::string zone = clock.local ? "local" : "utc";
    // Printed before the search, so a recording without a whole block still gives the header.
    std::printf("start_s,end_s,duration_s,peak_hz,peak_db%s\n",
                clock_columns ? (",start_" + zone + ",end_" + zone).c_str() : "");
    std::fflush(stdout);
    if (outcome.blocks > 0) {
        EventFinder finder(settings, path, blocks.first_block, outcome.blocks);
        const int threads = thread_count(blocks.threads);
        if (settings.above_db) {
            outcome.threshold_db = *settings.above_db;
        } else {
            outcome.median_db = finder.median_db(threads);
            outcome.threshold_db = *outcome.median_db + settings.above_median_db;
        }
        const double block_s = blocks.fft_size / blocks.sampling_rate_hz;
        const double bin_width_hz = blocks.sampling_rate_hz / blocks.fft_size;
        finder.find(threads, outcome.threshold_db, [&](const Event& event) {
            // Adding first_block makes the times count from the recording's start, as moment_iso
            // expects. With 1024 points at 10000 Hz a block lasts 0.1024 s, so blocks [100, 103)
            // print as 10.240 to 10.547.
            const double from_s = double(blocks.first_block + event.first) * block_s;
            const double to_s = double(blocks.first_block + event.end) * block_s;
            // Tested on the joined event and before rounding; one that is too short is neither
            // printed nor counted.
            if (to_s - from_s < settings.min_duration_s) return;
            ++outcome.events;
            std::string line = fixed(from_s, 3) + "," + fixed(to_s, 3) + "," + fixed(to_s - from_s, 3) + "," +
                               fixed(event.peak_bin * bin_width_hz, 1) + "," + fixed(level_db(event.peak_power), 2);
            if (clock_columns) line += "," + clock.moment_iso(from_s) + "," + clock.moment_iso(to_s);
            std::printf("%s\n", line.c_str());
            // Flushed line by line, so that a program reading through a pipe gets an event as soon
            // as it is found.
            std::fflush(stdout);
        });
    }
    outcome.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return outcome;
}

std::string events_outcome_line(const EventSettings& settings, const EventsOutcome& outcome) {
    const ImageSettings& blocks = settings.blocks;
    // Without an upper edge the line names half the sampling rate, 5000.0 at 10000 Hz.
    std::string band = fixed(settings.band_low_hz, 1) + "-" +
                       (settings.band_high_hz < 0 ? fixed(blocks.sampling_rate_hz / 2, 1) : fixed(settings.band_high_hz, 1));
    std::string threshold = fixed(outcome.threshold_db, 2) + " dB";
    if (outcome.median_db)
        threshold += " (median " + fixed(*outcome.median_db, 2) + " dB + " + fixed(settings.above_median_db, 0) + ")";
    return "recap: " + std::to_string(outcome.events) + (outcome.events == 1 ? " event" : " events") + " above " + threshold + " in " + band + " Hz over " +
           std::to_string(outcome.blocks) + " blocks of " + std::to_string(blocks.fft_size) + ", " +
           fixed(outcome.seconds, 2) + " s";
}

}  // namespace dsp::recap
