// Reading recap's picture command line, option by option, with the dialogue's limits.
#include "image_options.h"

#include <cctype>
#include <cmath>
#include <cstdlib>

#include "numbers.h"
#include "files/sample_file.h"

namespace dsp::recap {

// Turns the argument list into one ImageSettings, or throws OptionRefused with the words to print.
// The parser goes through the arguments once, left to right, and each option writes its own
// fields, so a repeated option overwrites the earlier one; only the output and the recording are
// refused a second time. Numbers pass through number_of or whole_number_of before they are stored.
// Fields that no option touches keep the defaults of ImageSettings, and the --from and --to texts
// are stored unread.
const char* const image_usage =
    "recap --image OUT.png [--fft N] [--window N|H|B] [--rate HZ] [--grey] [--scale S] "
    "[--rows R|all] [--threads T] [--width W] [--db [RANGE]] [--from T] [--to T] [--local] FILE";

namespace {

constexpr int most_threads = 1024;
constexpr int most_data_columns = 65536;

[[noreturn]] void refuse(const std::string& words) { throw OptionRefused(words); }

// True when the whole argument is a number (blanks after it allowed).
bool is_number(const std::string& text) {
    // strtod also accepts forms such as 1e3, inf and nan, so passing here says nothing about the
    // range; each caller checks that itself.
    char* end = nullptr;
    std::strtod(text.c_str(), &end);
    while (end && *end == ' ') ++end;
    return !text.empty() && end != text.c_str() && end && *end == '\0';
}

// The whole argument as a number, or a refusal naming the option.
double number_of(const std::string& option, const std::string& text) {
    if (!is_number(text)) refuse(option + " takes a number, not \"" + text + "\"");
    return std::strtod(text.c_str(), nullptr);
}

// A whole number from 1 to most, or a refusal naming the option.
int whole_number_of(const std::string& option, const std::string& text, int most) {
    const double value = number_of(option, text);
    // Written as a negated condition because every comparison with NaN is false, so NaN is refused
    // too. The range is settled before the cast to int below; 2.5 fails because its floor is 2.
    if (!(value >= 1 && value <= most && value == std::floor(value)))
        refuse(option + " takes a whole number from 1 to " + std::to_string(most) + ", not " + text);
    return int(value);
}

void take_input_name(ImageSettings& settings, bool& have_input, const std::string& arg) {
    // Both ways of giving a file name, plain and after "--", come through here, so the limit of
    // one recording holds for them together.
    if (have_input) refuse("one recording at a time: " + settings.input_name + " and " + arg);
    settings.input_name = stored_file_name(arg);
    have_input = true;
}

}  // namespace

bool is_image_command(const std::vector<std::string>& args) {
    for (const std::string& arg : args)
        if (arg == "--image") return true;
    return false;
}

ImageSettings parse_image_options(const std::vector<std::string>& args) {
    ImageSettings settings;
    bool have_output = false, have_input = false, options_ended = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (!options_ended && arg == "--") {  // what follows is a file name, "-x.dat" too
            options_ended = true;
            continue;
        }
        // Past the marker nothing is read as an option: "--fft" or a second "--" is a file name
        // here.
        if (options_ended) {
            take_input_name(settings, have_input, arg);
            continue;
        }
        // An option with a required value must be listed here as well as in the chain below, or
        // its branch sees an empty value. --db is left out because its value is optional.
        const bool takes_value = arg == "--image" || arg == "--fft" || arg == "--window" ||
                                 arg == "--rate" || arg == "--scale" || arg == "--rows" ||
                                 arg == "--threads" || arg == "--width" || arg == "--from" || arg == "--to";
        if (takes_value && i + 1 == args.size()) refuse(arg + " needs a value");
        // Steps over the value so that the loop does not read it as an argument of its own. It is
        // taken whatever it looks like: "--scale -1" reaches the scale's own check instead of
        // being an unknown option.
        const std::string value = takes_value ? args[++i] : "";
        if (arg == "--image") {
            if (value.empty()) refuse("--image needs the name of the PNG file to write");
            if (have_output) refuse("one picture at a time: --image " + settings.output_path + " and --image " + value);
            settings.output_path = value;
            have_output = true;
        } else if (arg == "--fft") {
            // The dialogue's entry: rounded to a whole number, then to a power of two.
            const double entry = round_half_even(number_of(arg, value));
            // The limits apply to the rounded entry, and the negated form refuses NaN as well.
            if (!(entry >= 1 && entry <= largest_fft_size))
                refuse("--fft: the FFT size must be 1 to 8192, not " + value);
            // Keeps the rounded entry beside the power of two made from it.
            settings.fft_entry = entry;
            settings.fft_size = fft_size_for_entry(entry);
        } else if (arg == "--window") {
            // A single letter is matched in either case; longer words stay as typed and fall
            // through to the refusal.
            const std::string letter = value.size() == 1 ? std::string(1, char(std::toupper(value[0]))) : value;
            if (letter == "N")
                settings.window_type = window_none;
            else if (letter == "H")
                settings.window_type = window_hamming;
            else if (letter == "B")
                settings.window_type = window_blackman_harris;
            else
                refuse("--window takes N (none), H (Hamming) or B (Blackman-Harris), not " + value);
        } else if (arg == "--rate") {
            const double rate = number_of(arg, value);
            if (!sampling_rate_acceptable(rate))
                refuse("--rate: the sampling rate must be a finite number above 0 Hz, not " + value);
            settings.sampling_rate_hz = rate;
            // Tells a typed 10000 from the default of the same value.
            settings.rate_given = true;
        } else if (arg == "--from") {
            settings.from_text = value;
        } else if (arg == "--to") {
            settings.to_text = value;
        } else if (arg == "--local") {
            settings.local = true;
        } else if (arg == "--grey") {
            settings.grey = true;
        } else if (arg == "--scale") {
            const double scale = number_of(arg, value);
            if (!(std::isfinite(scale) && scale > 0))
                refuse("--scale: the colour scale must be a finite number above 0, not " + value);
            settings.colour_scale = scale;
        } else if (arg == "--rows" && value == "all") {
            // 0 stands for one row per block. This branch has to come before the numeric one,
            // where "all" would be refused as not a number.
            settings.rows = 0;
        } else if (arg == "--rows") {
            const double rows = number_of(arg, value);
            // Up to 1e15 a double holds each whole number exactly, so the floor test is reliable
            // and the cast to 64 bits loses nothing.
            if (!(rows >= 1 && rows <= 1e15 && rows == std::floor(rows)))
                refuse("--rows takes a whole number of rows from 1, or all, not " + value);
            settings.rows = std::int64_t(rows);
        } else if (arg == "--threads") {
            settings.threads = whole_number_of(arg, value, most_threads);
        } else if (arg == "--width") {
            settings.data_width = whole_number_of(arg, value, most_data_columns);
        } else if (arg == "--db") {
            // The range is optional: taken when the next word is a number.
            settings.db_range = default_db_range;
            // "--db 80 x.dat" takes 80, while "--db x.dat" keeps the default and leaves the name
            // for the next turn. A recording named by a bare number needs the marker: "--db -- 5".
            if (i + 1 < args.size() && is_number(args[i + 1])) {
                const double range = number_of(arg, args[++i]);
                if (!(std::isfinite(range) && range > 0))
                    refuse("--db: the range must be a finite number of dB above 0, not " + args[i]);
                settings.db_range = range;
            }
        } else if (arg.size() > 1 && arg[0] == '-') {
            refuse("unknown option " + arg);
        } else {
            // A lone "-" also arrives here, as a file name.
            take_input_name(settings, have_input, arg);
        }
    }
    // Checked after the loop because the options and the file may come in any order.
    if (!have_output) refuse("--image needs the name of the PNG file to write");
    if (!have_input) refuse("the recording to show is missing");
    return settings;
}

}  // namespace dsp::recap
