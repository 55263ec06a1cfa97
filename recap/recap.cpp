// recap: a stored sample file as a colour spectrogram, either a flat waterfall (one screen
// row per block) or an oblique 3D time/frequency plot (one line per block), pass after pass
// with a new FFT size, window and display kind. recap never talks to the converter.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "files/bitmap_capture.h"
#include "entry.h"
#include "fault.h"
#include "spectrum/fft.h"
#include "help_text.h"
#include "image_options.h"
#include "number_template.h"
#include "machine/display.h"
#include "machine/dos_files.h"
#include "machine/keyboard.h"
#include "host/program.h"
#include "machine/speaker_clock.h"
#include "host/writer_rule.h"
#include "recording_clock.h"
#include "recording_cut.h"
#include "recording_events.h"
#include "recording_image.h"
#include "recording_stretch.h"
#include "files/recording_sidecar.h"
#include "recording_rate.h"
#include "link/link_health.h"
#include "files/sample_file.h"
#include "files/spectra_writer.h"
#include "spectrogram.h"
#include "link/startup.h"

namespace dsp::recap {
namespace {

const std::string recap_help =
    std::string("Usage: recap [FILE]\n"
    "       recap --image OUT.png [--fft N] [--window N|H|B] [--rate HZ] [--grey]\n"
    "             [--scale S] [--rows R|all] [--threads T] [--width W]\n"
    "             [--db [RANGE]] [--from T] [--to T] [--local] FILE\n"
    "       recap --events [--band LO-HI] [--above DB] [--min-duration S] [--fft N]\n"
    "             [--window N|H|B] [--rate HZ] [--threads T] [--local] FILE\n"
    "       recap --cut FROM TO FILE OUT\n"
    "Shows a stored sample file (made by recorder) as a colour spectrogram: a waterfall of\n"
    "one screen row per block, or an oblique 3D time/frequency plot. \".dat\" is added to a\n"
    "name without a \".\"; without FILE recap lists the *.dat files here and asks for the name.\n"
    "FILE is found by its path as given, each part in any letter case where the exact one\n"
    "does not exist (sub/rec.dat, \"sub dir/take\", /data/rec.dat).\n"
    "It asks once for grey or colour and for the sampling rate (0 gives 10000), then for\n"
    "every pass the FFT size (1 to 8192, rounded to a power of two on a log scale; 0 keeps\n"
    "the last one), the window (None, Hamming, Blackman-Harris) and the display kind\n"
    "(Waterfall or 3D).\n"
    "\n"
    "Keys while a pass draws (one is handled after each block):\n"
    "  C / Ctrl+D     colour scale 10 % higher / lower (kept for the whole run)\n"
    "  W              next window for the following blocks\n"
    "  Esc            stop the pass\n"
    "When a pass is done (after a short tone):\n"
    "  F1             save the screen as RECAP001.BMP, RECAP002.BMP, ... here (as\n"
    "                 often as wanted)\n"
    "  N              end; any other key starts the next pass on the same file\n"
    "\n"
    "With --image, recap draws the whole recording as one PNG picture, without a window or\n"
    "a question, and prints one line: the blocks drawn, the picture's size and the seconds\n"
    "taken. Block 0 at the top, one row per block up to 4000 blocks (past that,\n"
    "4000 rows of mean powers); one column per bin, all N/2 of them; the colours a\n"
    "pass shows, with a title line, the colours' key, a frequency axis in Hz and a\n"
    "time axis in h:mm:ss. OUT.png appears only when it is whole, and never replaces FILE.\n"
    "  --fft N        FFT size, 1 to 8192, rounded to a power of two as above (512)\n"
    "  --window N|H|B none, Hamming or Blackman-Harris (H)\n"
    "  --rate HZ      sampling rate, above 0 (10000)\n"
    "  --grey         the grey palette instead of the colour one\n"
    "  --scale S      colour scale, above 0 (0.1, as a pass starts)\n"
    "  --rows R|all   at most R rows (4000), each the mean power of an even share\n"
    "                 of the blocks; all: one row per block, as a pass draws them\n"
    "  --db [RANGE]   colours by 10 log10 P over RANGE dB (60) below the recording's\n"
    "                 peak, colour 15 at the peak, the key labelled in dB\n"
    "  --width W      a data area of W columns, each bin a run of them (one a bin)\n"
    "  --threads T    transform on T threads (every core); the picture is the same for any T\n"
    "  --from T, --to T  only that stretch: an offset (1:30:00, 90, 5400.5) or,\n"
    "                 where FILE.json gives the start, a clock time (T14:05 or\n"
    "                 2027-01-02T14:05:00)\n"
    "  --local        clock times in local time, not UTC\n"
    "A terminal shows a progress line while it works. Status 2 for a refused option value\n"
    "(64 for an unknown option), 1 for a file that cannot be read (nothing is written\n"
    "then).\n"
    "Where FILE.json (written by recorder) exists, its rate is the default and times\n"
    "are clock times: the time axis in UTC and the start date in the title.\n"
    "\n"
    "With --events, recap finds the stretches where the level in a band stands above\n"
    "a threshold and prints them as CSV: start_s, end_s, duration_s, peak_hz (the\n"
    "strongest bin), peak_db (the loudest block), and with FILE.json the clock\n"
    "times. A block's level is 10 log10 of the sum of P over the band's bins (P as a\n"
    "pass computes it); the threshold, without --above, is 10 dB above the median\n"
    "level of the recording's blocks. Exit status 0, also when there is none.\n"
    "  --band LO-HI   the band in Hz (all bins)    --above DB  the threshold in dB\n"
    "  --min-duration S  shorter stretches are left out (0)\n"
    "With --cut, recap writes the stretch FROM to TO of FILE (times as for --from)\n"
    "as the new recording OUT, the same bytes, with OUT.json (its start moved on);\n"
    "OUT and OUT.json must not exist yet.\n"
    "\n") +
    scripted_runs_help_text("'REC{Enter}C{Enter}{Enter}HW{idle}{F1}N'");

enum class DisplayKind { waterfall, three_d };

// The run: the file (its name as the screens show it and its path on disk), its palette and
// its sampling rate.
std::string file_name;
std::string file_path;
SampleFileReader samples;
bool grey = false;
double sampling_rate_hz = 10000;
double default_rate_hz = 10000;  // the sidecar's rate where the recording has one
RecordingClock recording_clock;

// The pass dialogue's remembered answers. The display-kind setting itself starts as 3D:
// on the first pass a key other than W, 3, D or Enter leaves it there.
double remembered_fft_entry = 512;
int remembered_window = window_hamming;
DisplayKind remembered_kind = DisplayKind::waterfall;
DisplayKind display_kind = DisplayKind::three_d;
double colour_scale = initial_colour_scale;  // C and Ctrl+D change it for the whole run

// The pass.
int fft_size = 512;
int strip_width = 0;
int window_type = window_hamming;

std::array<double, sample_array_size> sample_array{};
std::array<std::uint8_t, largest_fft_size / 2> block_colours{};
WindowTable window_table;

// ---- the file ----

// One listing entry: an 8.3 name as an 8-character name and a 4-character extension with
// its point, then 6 blanks; a longer name in full, padded to whole 18-character places.
std::string listing_entry(const std::string& name) {
    const std::size_t point = name.rfind('.');
    const std::string base = name.substr(0, point);
    const std::string extension = point == std::string::npos ? "" : name.substr(point);
    std::string entry;
    if (base.size() <= 8 && extension.size() <= 4) {
        entry = base + std::string(8 - base.size(), ' ') + extension +
                std::string(4 - extension.size(), ' ');
    } else {
        entry = name + "  ";
    }
    entry.resize((entry.size() + 6 + 17) / 18 * 18, ' ');
    return entry;
}

// Every "*.dat" file here, four places to a line, and the free space. A folder without one
// shows no names.
void list_stored_files() {
    set_text_colour(7);
    locate(12, 1);
    print_line();
    std::size_t used = 0;
    for (const std::string& name : search_files("*.dat")) {
        const std::string entry = listing_entry(name);
        if (used > 0 && used + entry.size() > 72) {
            print_line();
            used = 0;
        }
        print(entry);
        used += entry.size();
    }
    if (used > 0) print_line();
    print_line(std::to_string(free_disk_bytes()) + " Bytes free");
}

std::string file_name_on_command_line() {
    const std::string& command = command_line_text();
    const std::size_t start = command.find_first_not_of(' ');
    std::string name = start == std::string::npos ? "" : command.substr(start);
    while (!name.empty() && name.back() == ' ') name.pop_back();
    return name;
}

const std::string recording_shown = "the recording recap shows";

// The recording named on the command line is read by the run: no output may write it.
void declare_recording() {
    const std::string name = file_name_on_command_line();
    if (name.empty()) return;
    const std::string path = find_file_any_case(stored_file_name(name));  // as the pass finds it
    if (!path.empty()) declare_run_input(path, recording_shown);
}

void choose_file() {
    file_name = file_name_on_command_line();
    locate(5, 20);
    set_text_colour(11);
    if (file_name.empty()) file_name = read_text_entry(5, 20, "File name  ");
    // Found by the path as given (each part in any letter case), shown in upper case.
    const std::string given = stored_file_name(file_name);
    file_name = upper_case(given);
    file_path = find_file_any_case(given);
    if (file_path.empty()) {
        sound_tone(400, 1);
        print("No file");
        report_to_terminal("recap: No file " + file_name + ": " + why_no_file(given));
        throw EndProgram{1};
    }
}

void choose_palette() {
    clear_screen();
    locate(5, 20);
    set_text_colour(12);
    print("G");
    set_text_colour(15);
    print("rey scale or ");
    set_text_colour(12);
    print("C");
    set_text_colour(15);
    print("olour");
    grey = upper_key(read_key()) == "G";
}

// A refused entry: the reason below the prompt, the prompt's row cleared for the next try.
void refuse_entry(int row, std::string_view reason) {
    const int colour = text_colour();
    locate(row + 1, 20);
    set_text_colour(12);
    print(reason);
    set_text_colour(colour);
    locate(row, 1);
    print(std::string(79, ' '));
}

void clear_refusal(int row) {
    locate(row + 1, 1);
    print(std::string(79, ' '));
}

// What the recording's sidecar says: when it started, and its rate as the default.
void show_recording_time() {
    const auto sidecar = read_recording_sidecar(file_path);
    if (!sidecar) return;
    recording_clock.start_utc_ms = sidecar->start_utc_ms;
    default_rate_hz = sidecar->sample_rate_hz();
    const int colour = text_colour();
    locate(6, 20);
    set_text_colour(7);
    std::string words = recording_clock.start_words();
    if (!words.empty()) words[0] = 'S';
    print((words.empty() ? std::string("Recorded") : words) + ", " + std::to_string(std::llround(default_rate_hz)) +
          " Hz (0 takes it)");
    set_text_colour(colour);
}

void enter_sampling_rate() {
    // An audio file carries its rate: the prompt shows it as the default (a recording's
    // sidecar gives its own, shown above the prompt).
    const double default_rate = samples.audio_rate_hz() > 0 ? samples.audio_rate_hz() : default_rate_hz;
    const std::string prompt = sampling_rate_prompt(samples);
    for (;;) {
        const double rate = read_number_entry(7, 20, prompt);
        // An infinite rate (1e999) would give times of 0 and bins of infinite width.
        if (rate == 0 || sampling_rate_acceptable(rate)) {
            sampling_rate_hz = rate == 0 ? default_rate : rate;
            clear_refusal(7);
            return;
        }
        refuse_entry(7, "The sampling rate must be finite and above 0 (0 gives " + rate_words(default_rate) + ")");
    }
}

// ---- the pass dialogue ----

void enter_fft_size() {
    constexpr std::string_view prompt = "FFT Size             ";
    for (;;) {
        locate(9, 20);
        print(prompt);
        const std::string line = line_input();
        double entry = number_entry_value(line);
        if (entry == 0) {
            // The remembered size follows the entry on its line.
            entry = remembered_fft_entry;
            const std::size_t column = 20 + prompt.size() + line.size();
            if (column <= 80) {
                locate(9, int(column));
                print(std::to_string(std::int64_t(entry)));
            }
        }
        locate(10, 1);
        if (entry >= 1 && entry <= largest_fft_size) {
            clear_refusal(9);
            remembered_fft_entry = entry;
            fft_size = fft_size_for_entry(entry);
            strip_width = strip_width_for(fft_size);
            return;
        }
        refuse_entry(9, "The FFT size must be 1 to 8192");
    }
}

void choose_window() {
    locate(11, 8);
    set_text_colour(15);
    print("Window type ");
    for (std::string_view part : {"N", "one    ", "H", "amming   ", "B", "lackman Harris"}) {
        set_text_colour(part.size() == 1 ? 10 : 15);
        print(part);
    }
    const std::string key = upper_key(read_key());
    constexpr std::string_view letters = "NHB";
    const std::size_t position = key.size() == 1 ? letters.find(key[0]) : std::string_view::npos;
    if (position != std::string_view::npos) remembered_window = int(position) + 1;
    window_type = remembered_window;
}

void choose_display_kind() {
    locate(13, 8);
    for (std::string_view part : {"W", "aterfall display    or   3", "D", "  time / frequency"}) {
        set_text_colour(part.size() == 1 ? 10 : 15);
        print(part);
    }
    const std::string key = upper_key(read_key());
    if (key == "W")
        display_kind = DisplayKind::waterfall;
    else if (key == "3" || key == "D")
        display_kind = DisplayKind::three_d;
    else if (key == key_enter)
        display_kind = remembered_kind;
    remembered_kind = display_kind;
}

// ---- the pass ----

void draw_header() {
    clear_screen();
    locate(30, 1);
    print(format_template("File \\          \\ #### Points  Sampling rate ##### Hz ###.# Hz Bins",
                          {file_name, double(fft_size), sampling_rate_hz,
                           sampling_rate_hz / fft_size}));
    for (int i = 0; i < 16; ++i) {
        set_text_colour(i);
        locate(7 + i, 80);
        print("\xDB");
    }
}

void draw_waterfall_block(std::int64_t t, double gain) {
    // From 256 points on, bin b is drawn at x = b + 1: the bins past x = 639 are never seen.
    const int bins = fft_size >= 256 ? std::min(fft_size / 2, screen_width - 1) : fft_size / 2;
    bin_colours(sample_array.data(), fft_size, bins, gain, colour_scale, block_colours.data());
    Screen16& screen = graphics();
    const int y = waterfall_row(t);
    for (int b = 0; b < bins; ++b) {
        const std::int64_t x = waterfall_x(t, b, fft_size, strip_width);
        if (x >= screen_width) break;  // x grows with b
        const int c = block_colours[std::size_t(b)];
        screen.set_pixel(int(x), y, c);
        if (fft_size < 256 && x + 1 < screen_width) screen.set_pixel(int(x + 1), y, c);
    }
}

void draw_3d_block(std::int64_t t, double gain) {
    Screen16& screen = graphics();
    PlotPoint last;
    for (int b = 0; b < fft_size / 2; ++b) {
        const double power = bin_power(sample_array.data(), b, fft_size, gain);
        const int c = colour_of_power(power, colour_scale);
        const PlotPoint point = plot_point(t, b, power);
        if (b == 0)
            screen.pset(double(point.x), double(point.y), c);
        else
            screen.line(double(last.x), double(last.y), double(point.x), double(point.y), c);
        last = point;
    }
}

// The blocks of the file in order, until the last or Esc.
void draw_blocks() {
    samples.rewind();
    start_new_spectra_file();  // each pass its own file of numbers
    window_table.prepare(fft_size);
    const std::int64_t blocks = samples.block_count(fft_size);
    int shown_window = 0;  // the name at row 30, column 70 (0: none yet)
    for (std::int64_t t = 0; t < blocks; ++t) {
        samples.read_block(fft_size, sample_array);
        // A recording cut short while it is shown ends the pass as its end would; the
        // blocks drawn so far stay.
        if (samples.ended_early()) {
            report_to_terminal("recap: " + file_name + " ended early, at byte " + std::to_string(samples.ended_at()) +
                               " (it was cut short while it was shown); the pass ends there");
            break;
        }
        apply_weights(window_table.weights(window_type), sample_array.data(), fft_size);
        if (fft_size >= 2) fft(sample_array.data(), fft_size, 1);
        const double gain = window_gain(window_type);
        // The row's time is the end of the block in the recording.
        write_spectra_row_at(double(t + 1) * fft_size / sampling_rate_hz, fft_size / 2,
                             sampling_rate_hz / fft_size,
                             [&](int b) { return bin_power(sample_array.data(), b, fft_size, gain); });
        if (display_kind == DisplayKind::waterfall)
            draw_waterfall_block(t, gain);
        else
            draw_3d_block(t, gain);
        // The waterfall never reaches the bottom text row, so its name needs printing only
        // when it changes; the 3D plot may have drawn over it.
        if (window_type != shown_window || display_kind == DisplayKind::three_d) {
            locate(30, 70);
            print(window_type_name(window_type));
            shown_window = window_type;
        }
        const std::string key = upper_key(inkey());
        if (key == key_escape) break;
        if (key == "C") {
            if (std::isfinite(colour_scale * 1.1)) colour_scale *= 1.1;
        } else if (key == control_key('D')) {
            colour_scale /= 1.1;
        } else if (key == "W") {
            window_type = next_window_type(window_type);
        }
    }
}

// The end tone, F1 captures while waiting, and the repeat question; true for another pass.
bool finish_pass() {
    sound_tone(400, 2);
    // The question comes after the first key; until then a window says what the keys do.
    set_waiting_line("F1 saves the picture \u00B7 N ends \u00B7 any other key: another pass");
    std::string key = read_key();
    while (key == key_f1) {
        save_screen_bitmap("RECAP");
        key = read_key();
    }
    set_waiting_line("");
    locate(30, 1);
    print(std::string(79, ' '));
    locate(30, 1);
    print("Repeat FFT   Y / n");
    if (upper_key(key) != "N") return true;
    locate(30, 1);
    return false;
}

void recap_main() {
    set_screen_mode(ScreenMode::graphics_640x480x16);
    set_text_colour(15);
    locate(2, 10);
    print("Display data stored in data file ");
    list_stored_files();
    choose_file();
    choose_palette();
    declare_run_input(file_path, recording_shown);  // in these words, before a generic open's
    samples = SampleFileReader::open(file_path);
    show_recording_time();
    enter_sampling_rate();
    if (grey)
        set_grey_palette();
    else
        set_colour_palette();
    do {
        clear_screen();
        enter_fft_size();
        choose_window();
        choose_display_kind();
        draw_header();
        draw_blocks();
    } while (finish_pass());
}

// The command line of a picture run, for the declaration of its recording before any
// output (DSP_TRACE) opens.
std::vector<std::string> image_command;

void declare_image_input() {
    try {
        const std::string name = parse_image_options(image_command).input_name;
        const std::string path = find_file_any_case(name);
        if (!path.empty()) declare_run_input(path, "the recording " + name + " it draws");
    } catch (const OptionRefused&) {
        // refused again, with its message, when the run starts
    }
}

// The picture of a whole recording: no window, no question, one line at the end.
void image_main(const std::vector<std::string>& args) {
    ImageSettings settings;
    try {
        settings = parse_image_options(args);
        settle_image_time(settings);
    } catch (const OptionRefused& refused) {
        report_to_terminal(std::string("recap: ") + refused.what() + "\nUsage: " + image_usage);
        throw EndProgram{2};
    }
    const ImageOutcome outcome = write_recording_image(settings);
    if (outcome.height == 0) {  // a script must see that no picture came
        report_to_terminal(image_outcome_line(settings, outcome));
        throw EndProgram{1};
    }
    std::printf("%s\n", image_outcome_line(settings, outcome).c_str());
}

}  // namespace
}  // namespace dsp::recap

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (dsp::recap::is_cut_command(args)) {
        dsp::recap::image_command = args;
        return dsp::run_program({"recap", dsp::recap::recap_help, dsp::ProgramScreen::none,
                                 [] { dsp::recap::declare_cut_input(dsp::recap::image_command); }},
                                argc, argv, [&] { dsp::recap::cut_main(args); });
    }
    if (dsp::recap::is_events_command(args)) {
        dsp::recap::image_command = args;
        return dsp::run_program({"recap", dsp::recap::recap_help, dsp::ProgramScreen::none,
                                 [] { dsp::recap::declare_events_input(dsp::recap::image_command); }},
                                argc, argv, [&] { dsp::recap::events_main(args); });
    }
    if (dsp::recap::is_image_command(args)) {
        dsp::recap::image_command = args;
        return dsp::run_program({"recap", dsp::recap::recap_help, dsp::ProgramScreen::none,
                                 dsp::recap::declare_image_input},
                                argc, argv, [&] { dsp::recap::image_main(args); });
    }
    return dsp::run_program({"recap", dsp::recap::recap_help, dsp::ProgramScreen::window, dsp::recap::declare_recording}, argc,
                            argv, dsp::recap::recap_main);
}
