// recorder: records a given number of raw samples, one in every d, from the converter into a
// stored sample file, on the terminal it was started from, and ends with a short tone.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "link/capture.h"
#include "entry.h"
#include "fault.h"
#include "help_text.h"
#include "live/live_state.h"
#include "number_template.h"
#include "numbers.h"
#include "machine/display.h"
#include "machine/dos_files.h"
#include "machine/keyboard.h"
#include "machine/machine.h"
#include "host/program.h"
#include "machine/serial.h"
#include "machine/speaker_clock.h"
#include "host/writer_rule.h"
#include "files/recording_target.h"
#include "files/sample_file.h"
#include "link/startup.h"
#include "take_sidecar.h"
#include "triggered_recording.h"
#include "word_wrap.h"
#include "recording_wav.h"

namespace dsp {
namespace {

const std::string recorder_help =
    std::string("Usage: recorder [--wav] [FILE] [--when-above DB [--before S] [--after S]]\n"
    "Records raw samples of the serial A/D converter into the stored sample file FILE\n"
    "(\".dat\" is added to a name without a \".\"). Without FILE it asks for the name (an\n"
    "empty one is asked again). It then asks for the decimation (one sample in every d is\n"
    "kept, default 1) and the number of samples (default 100000), shows the collection time\n"
    "at the converter's four rates and records at once; the file holds the samples asked\n"
    "for plus one. Ctrl+C or Ctrl+\\ stops the recording and keeps the samples taken so\n"
    "far (exit status 130, or 131 after Ctrl+\\; 143 after SIGTERM, 129 when the terminal\n"
    "closes). The samples reach the file four times a second and the disk once a second,\n"
    "so a killed recorder or a power cut loses about a second.\n"
    "--wav writes the same bytes to a WAV file too (take.wav beside take.dat: 8-bit\n"
    "unsigned, mono, at the rate taken), its header right after every write.\n"
    "An existing FILE is replaced only after Y; a missing folder is said at once.\n"
    "FILE must be a regular file (or a new name); a recording into the file being replayed\n"
    "(DSPCOM=file:PATH) or into a file named by DSP_TRACE, DSP_SPECTRA or DSP_SNAPSHOT is\n"
    "refused. A file removed while it is recorded ends the recording with an error.\n"
    "Beside FILE, FILE.json tells when the recording started (UTC), the rate,\n"
    "decimation, samples, DSPCOM and line errors, and \"cut_short\": true until it\n"
    "ends as asked.\n"
    "\n"
    "recorder FILE --when-above DB [--before S] [--after S] stores only the\n"
    "stretches where the level (10 log10 of the mean of (byte - 128)^2 over 50 ms; a\n"
    "full-scale sine is 39 dB) goes above DB, each as FILE-0001.dat, FILE-0002.dat,\n"
    "... with its .json, from S seconds before (default 1) to S seconds after\n"
    "(default 1); the samples asked for are then the samples watched. The line above\n"
    "the progress says armed or STORING.\n"
    "\n") +
    std::string(dspcom_forms_help_text) +
    "The rate at which bytes arrive is measured over 3 s of steady reception; a rate that is\n"
    "none of the converter's four (more than 3 % off), or new line errors on a real serial\n"
    "device, are shown under the progress line and on standard error. Pseudo-terminals and\n"
    "some USB adapters offer no line error counters and are simply not counted. The closing\n"
    "line gives the bytes taken, the measured rate and the line errors of the recording.\n";

// The run's settings.
std::string file_name;
std::int16_t decimation_factor = 1;   // one converter sample in every d is stored
std::int32_t sample_count = 100000;   // n; the file receives n + 1 samples
std::int64_t bytes_taken = 0;         // reads of the converter's stream
SampleFileWriter output;
TakeSidecar sidecar;
RecordingWav wav;  // --wav

constexpr int progress_row = 18;
constexpr int link_row = 19;
constexpr int silence_row = 20;
constexpr int stop_row = 21;
// The clock is looked at once in this many reads, so the loop costs nothing per byte.
constexpr int reads_per_clock_check = 64;
constexpr double seconds_between_updates = 0.25;
// What a power cut may cost at most: the file is synced to the disk this often.
constexpr double seconds_between_syncs = 1.0;

// Seconds since start on the time of day, across midnight.
double seconds_since(double start) {
    double elapsed = time_of_day_seconds() - start;
    return elapsed < 0 ? elapsed + 86400 : elapsed;
}

// Samples the recording stores: n + 1, none for a negative n or d.
std::int64_t samples_to_store() {
    if (sample_count < 0 || decimation_factor < 1) return 0;
    return std::int64_t(sample_count) + 1;
}

void show_message(int row, std::string_view text) {
    locate(row, 1);
    std::string line(text);
    line.resize(79, ' ');
    print(line);
    present_screen();
}

// A closing line on as many rows as it needs from row on, broken between words, and whole on
// standard error at the end.
void show_closing_line(int row, const std::string& line) {
    for (const std::string& part : wrap_words(line, 79)) show_message(row++, part);
    report_to_terminal(line);
}

// "100001 bytes taken at 10000 bytes/s, no line errors"
std::string link_words() { return std::to_string(bytes_taken) + " bytes taken " + link_summary().words(); }

// A name whose last part is empty ("", "sub/") would make the hidden file ".dat".
bool names_no_file(const std::string& name) { return name.empty() || name.back() == '/'; }

// --wav, read once from the command line.
bool wav_asked() {
    static const bool asked = take_wav_option(command_line_text()).wanted;
    return asked;
}

const RecorderCommandLine& recorder_command_line() {
    static const RecorderCommandLine line = [] {
        const WavChoice wav_choice = take_wav_option(command_line_text());
        RecorderCommandLine parsed = parse_recorder_command_line(wav_choice.rest);
        if (wav_choice.wanted && parsed.trigger.active)
            raise_fault(error_illegal_function_call, "--wav and --when-above do not go together: the takes are .dat files");
        return parsed;
    }();
    return line;
}

std::string typed_name_on_command_line() { return recorder_command_line().name; }

std::string file_name_on_command_line() {
    const std::string name = typed_name_on_command_line();
    return names_no_file(name) ? name : stored_file_name(name);
}

// The recording named on the command line is the run's own before any output opens.
void declare_recording() {
    if (const std::string name = file_name_on_command_line(); !names_no_file(name)) {
        declare_run_output("recording", path_for_create(name));
        if (wav_asked())
            declare_run_output("recording", path_for_create(wav_name_for(name)));
    }
}

// Recording into a file the run reads (the file the converter's stream is replayed from,
// under any name) or another output writes would spoil both.
void refuse_recording_into_a_run_file() {
    const std::string path = path_for_create(file_name);
    const std::string role = protected_file_role("recording", path);
    if (!role.empty())
        raise_fault(error_bad_file_name,
                    "cannot record into " + file_name + ": it is " + role + "; record into another file");
    declare_run_output("recording", path);
    if (recorder_command_line().trigger.active) return;  // the takes are checked as they open
    require_may_write("recording", recording_sidecar_path(path), recording_sidecar_path(file_name));
    declare_run_output("recording", recording_sidecar_path(path));
}

void show_name_message(std::string_view text) {
    locate(8, 15);
    print(std::string(text.substr(0, 65)) + std::string(65 - std::min<std::size_t>(65, text.size()), ' '));
}

// Each file of the recording that exists (with --wav the WAV too) is replaced only after Y.
bool may_replace_recording_files() {
    std::vector<std::string> names{file_name};
    if (wav_asked()) names.push_back(wav_name_for(file_name));
    for (const std::string& name : names)
        if (const std::string question = replace_question(name); !question.empty()) {
            show_name_message(question);
            if (!answers_yes(read_key())) return false;
        }
    return true;
}

// The name, checked as soon as it is known: a name the file cannot have is said at once (an
// error for the command line's, asked again at the prompt), and an existing file is
// replaced only after Y; any other key asks for another name. file_name is then the file
// as it is on the disk (an existing one found in any letter case).
void ask_file_name() {
    std::string typed = typed_name_on_command_line();
    const bool from_command_line = !typed.empty();
    constexpr std::string_view prompt = "Filename for stored data    (.DAT)           ";
    for (bool first = true;; first = false) {
        if (typed.empty()) typed = read_text_entry(7, 15, prompt);
        std::string why = names_no_file(typed) ? "The file needs a name (an empty one gives the hidden file .dat)"
                                               : recording_name_problem(typed, stored_file_name(typed));
        if (from_command_line && first && !why.empty())
            raise_fault(error_bad_file_name, names_no_file(typed) ? "no file name in \"" + typed +
                                                                      "\": give a name for the recording"
                                                                : "cannot record into " + typed + ": " + why);
        if (why.empty()) {
            file_name = path_for_create(stored_file_name(typed));
            refuse_recording_into_a_run_file();
            if (may_replace_recording_files()) break;
        }
        show_name_message(why);
        locate(7, 15);
        print(std::string(65, ' '));
        typed.clear();
    }
    show_name_message("");
}

void ask_decimation() {
    decimation_factor = entry_to_int16(read_number_entry_within(10, 15, "Decimation from hardware sampling rate  (1)  ",
                                                                0, 32767, "The decimation is 1 to 32767 (Enter: 1)"),
                                       "Decimation", "1 to 32767");
    if (decimation_factor == 0) decimation_factor = 1;
}

void ask_sample_count() {
    sample_count = entry_to_int32(read_number_entry_within(13, 15, "Number of samples          (100000)          ", 0,
                                                           2147483647, "The number of samples is 1 to 2147483647 (Enter: 100000)"),
                                  "Number of samples", "1 to 2147483647");
    if (sample_count == 0) sample_count = 100000;
}

void show_time_estimate() {
    const float total_samples = float(decimation_factor) * float(sample_count);
    locate(15, 1);
    print_line(format_template("Collection time ###.#s at 10000 Hz   ###.#s at 7142 Hz",
                               {double(total_samples / 10000.0f), double(total_samples / 7142.0f)}));
    print_line(format_template("                #### s  / 2500 Hz    ####s   / 1000 Hz",
                               {double(total_samples / 2500.0f), double(total_samples / 1000.0f)}));
}

void show_progress(std::int64_t stored, double elapsed_seconds) {
    locate(progress_row, 1);
    print(format_template("Stored ########## of ########## samples   ######.# s",
                          {double(stored), double(samples_to_store()), elapsed_seconds}));
    present_screen();
}

// A converter that stops sending is reported on the screen while the recording waits on.
void show_silence(bool silent, const std::string& words) {
    std::string line;
    if (silent) {
        line = words + "; still waiting (Ctrl+C stops the recording)";
        line[0] = 'N';
    }
    show_message(silence_row, line);
}

// A rate that is none of the converter's, or line errors, under the progress line.
void show_link_health(const std::string& notice) { show_message(link_row, notice); }

// Takes the stream in order: every read is the next byte, and the first of each d reads is
// stored. The clock and the interrupt flag are looked at once in a few dozen reads; at each
// progress update the samples go to the system (and once a second onto the disk), and the
// progress counts what is in the file.
void record_samples() {
    const double start = time_of_day_seconds();
    double last_update = 0, last_sync = 0;
    int reads_until_check = reads_per_clock_check;
    const std::int64_t total = samples_to_store();  // no read at all for a negative n or d
    show_progress(0, 0);
    serial_expect_bytes(std::uint64_t(total) * std::uint64_t(decimation_factor));
    for (std::int64_t outer = 0; outer < total; ++outer) {
        for (int inner = 1; inner <= decimation_factor; ++inner) {
            const std::uint8_t byte = serial_read_next();
            ++bytes_taken;
            if (inner == 1) {
                output.append_sample(byte);
                wav.append_sample(byte);
            }
            if (--reads_until_check == 0) {
                reads_until_check = reads_per_clock_check;
                if (interrupt_requested()) throw Interrupted{};
                const double elapsed = seconds_since(start);
                if (elapsed - last_update >= seconds_between_updates) {
                    last_update = elapsed;
                    if (elapsed - last_sync >= seconds_between_syncs) {
                        last_sync = elapsed;
                        output.sync_to_disk();
                        wav.sync_to_disk();
                        // The sidecar never counts more samples than the disk holds.
                        sidecar.update(output.bytes_in_file());
                    } else {
                        output.hand_to_system();
                        wav.hand_to_system();
                    }
                    show_progress(std::int64_t(output.bytes_in_file()), elapsed);
                }
            }
        }
    }
    output.hand_to_system();
    wav.hand_to_system();
    show_progress(std::int64_t(output.bytes_in_file()), seconds_since(start));
}

// The recording and its WAV: both are closed whatever fails; the first fault is reported.
void close_recording_files() {
    try {
        output.close();
    } catch (const Fault&) {
        try {
            wav.close();
        } catch (const Fault&) {
            // the recording's fault is the one to report
        }
        throw;
    }
    wav.close();
}

// "rec.dat", or "rec.dat and rec.wav" with --wav.
std::string recording_names() { return file_name + (wav.planned() ? " and " + wav.name() : ""); }

// The converter's lines stay on after the port layer's close.
void close_port_holding_lines() {
    serial_close();
    hold_converter_lines();
}

// A fault while recording (a full disk, a device unplugged) or a run cut short: keep what
// reached the file.
void keep_what_was_recorded() {
    try {
        close_recording_files();
        sidecar.finish(output.bytes_in_file(), false);
    } catch (const Fault&) {
        // the fault being reported already says what failed
    }
    close_port_holding_lines();
}

// The fault's report says that the recording was cut short and what the file holds.
[[noreturn]] void report_cut_short(const Fault& fault) {
    keep_what_was_recorded();
    if (output.was_removed())
        raise_fault(fault.error_number(), std::string(fault.words()) + "; the recording was cut short after " +
                                              std::to_string(output.bytes_in_file()) + " samples, which are lost");
    raise_fault(fault.error_number(), std::string(fault.words()) + "; the recording was cut short: " +
                                          std::to_string(output.bytes_in_file()) + " samples are safely in " +
                                          file_name);
}

// Ctrl+C, Ctrl+\, a closing terminal or Esc while no data came: what was taken goes into
// the file.
void stop_recording() {
    try {
        close_recording_files();
        sidecar.finish(output.bytes_in_file(), false);
    } catch (const Fault& fault) {
        report_cut_short(fault);
    }
    close_port_holding_lines();
    show_closing_line(stop_row, "Recording stopped: " + std::to_string(output.bytes_in_file()) +
                                    " samples stored in " + recording_names() + "; " + link_words());
}

// Only the stretches above the level, each its own numbered take.
void record_triggered() {
    serial_open(port_text, monitor_settings);
    set_silence_observer(show_silence);
    set_link_health_observer(show_link_health);
    TriggeredRecording takes(file_name, recorder_command_line().trigger, decimation_factor,
                             recording_rate_hz() / decimation_factor, now_utc_ms());
    const auto closing = [&](std::string_view how) {
        return std::string(how) + std::to_string(takes.takes()) + (takes.takes() == 1 ? " take" : " takes") + " of " + file_name + " (" +
               std::to_string(takes.stored_samples()) + " samples); " + link_words();
    };
    try {
        record_triggered_samples(takes, samples_to_store(), decimation_factor, bytes_taken,
                                 [&](std::int64_t watched, double elapsed) {
                                     locate(progress_row, 1);
                                     print(format_template("Watched ########## of ########## samples   ######.# s",
                                                           {double(watched), double(samples_to_store()), elapsed}));
                                     show_message(progress_row - 1, takes.status());
                                 });
        takes.finish();
    } catch (const Interrupted&) {
        takes.finish();
        close_port_holding_lines();
        show_closing_line(stop_row, closing("Recording stopped: "));
        throw EndProgram{interrupt_exit_code()};
    } catch (...) {
        try {
            takes.finish();
        } catch (const Fault&) {
            // the fault being reported already says what failed
        }
        close_port_holding_lines();
        throw;
    }
    sound_tone(2000, 0.054);
    close_port_holding_lines();
    show_closing_line(stop_row, closing("Recorded "));
}

void recorder_main() {
    clear_screen();                                   // 1
    require_dspcom(2);                                // 2: tone, message and end when unset
    find_port_and_hold_lines();                       // 3: port_address, DTR and RTS on
    ask_file_name();                                  // 4, the file checked as it is named
    if (wav_asked()) wav.plan(file_name);
    ask_decimation();                                 // 5
    ask_sample_count();                               // 6
    show_time_estimate();                             // 7
    if (recorder_command_line().trigger.active) return record_triggered();
    output = SampleFileWriter::create(file_name);     // 8: before the port is opened
    wav.create(port_text, decimation_factor);
    serial_open(port_text, monitor_settings);         // 9
    set_silence_observer(show_silence);
    set_link_health_observer(show_link_health);
    try {
        sidecar = TakeSidecar(path_for_create(file_name), decimation_factor);
        sidecar.update(0);
        record_samples();                             // 10
        // The file is complete and on the disk before the tone says so.
        close_recording_files();
        sidecar.finish(output.bytes_in_file(), true);
    } catch (const Interrupted&) {
        stop_recording();
        throw EndProgram{interrupt_exit_code()};
    } catch (const EndProgram&) {
        stop_recording();
        throw;
    } catch (const Fault& fault) {
        report_cut_short(fault);
    } catch (ScriptedRunError& error) {
        // A headless run past DSP_LIMIT: the file is partial, and the report says how much.
        keep_what_was_recorded();
        error.message += "; the recording stopped there: " + std::to_string(output.bytes_in_file()) + " of " +
                         std::to_string(samples_to_store()) + " samples are in " + file_name;
        throw;
    } catch (...) {
        keep_what_was_recorded();
        throw;
    }
    sound_tone(2000, 0.054);                          // 11
    close_port_holding_lines();                       // 12
    show_closing_line(stop_row, "Recorded " + std::to_string(output.bytes_in_file()) + " samples in " +
                                    recording_names() + ": " + link_words());
}

}  // namespace
}  // namespace dsp

int main(int argc, char** argv) {
    return dsp::run_program({"recorder", dsp::recorder_help, dsp::ProgramScreen::terminal, dsp::declare_recording},
                            argc, argv, dsp::recorder_main);
}
