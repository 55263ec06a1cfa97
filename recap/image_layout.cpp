// The picture's decorations, in the style of recap's screen: its header line, a key of the
// 15 colours, the frequency axis in Hz and the time axis in h:mm:ss, in the 8 x 16 font.
#include "image_layout.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "block_kernels.h"
#include "number_template.h"
#include "numbers.h"
#include "host/progress_line.h"
#include "machine/text_font.h"

namespace dsp::recap {

namespace {

constexpr int cell_width = 8, cell_height = 16;
constexpr int title_top = 0, key_top = 16, key_labels_top = 32, frequency_labels_top = 48,
              frequency_ticks_top = 64;
constexpr int frequency_tick_length = 4;
// The header ends where its ticks end, at 48 + 4 = 52 rows, so the ticks touch the first row of
// data.
constexpr int header_height = frequency_ticks_top + frequency_tick_length;
constexpr int time_tick_length = 5;
constexpr int right_margin = 8;
constexpr int least_width = 80 * cell_width;  // the header line in full
// The least distance of two time labels, in rows, and the gap between frequency labels.
constexpr double time_label_spacing = 40;
constexpr int frequency_label_gap = 16;
constexpr char full_block = '\xDB';

// Products of a row and a block count can pass 2^63 for the longest files.
__extension__ using wide_int = __int128;

// a * b / c with the product taken in 128 bits, so that it cannot wrap before the division. The
// quotient rounds towards zero, which is down for the row and block counts used here; c must not
// be 0.
std::int64_t mul_div(std::int64_t a, std::int64_t b, std::int64_t c) {
    return std::int64_t(static_cast<wide_int>(a) * b / c);
}

std::string frequency_label(double hz, int decimals) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, hz);
    return text;
}

int text_width(std::string_view text) { return int(text.size()) * cell_width; }

// The recording's start date at the end of the title, where its sidecar gives it, and the
// width the title then takes.
std::string title_date(const RecordingClock& clock) {
    const std::string words = clock.start_words();
    return words.empty() ? words : "  " + words;
}
int title_width(const RecordingClock& clock) { return least_width + text_width(title_date(clock)); }

}  // namespace

// Draws one pixel row of a text: pixels is a single picture row of width bytes, and line picks the
// row of the glyphs, 0 to 15. A whole text therefore takes 16 calls. Blank pixels of a cell are
// written as 0, so the text replaces what lay beneath it; what falls outside the row is clipped,
// and x may be negative.
void draw_text_line(std::uint8_t* pixels, int width, int x, int line, std::string_view text, int colour) {
    if (line < 0 || line >= cell_height) return;
    for (const char character : text) {
        const std::uint8_t bits = glyph_8x16(std::uint8_t(character))[line];
        // Bit 0x80 is the leftmost pixel of a glyph. x runs on from one character to the next,
        // clipped pixels included, so the visible part of a clipped text keeps its place.
        for (int bit = 0; bit < cell_width; ++bit, ++x)
            if (x >= 0 && x < width) pixels[x] = (bits & (0x80 >> bit)) ? std::uint8_t(colour) : 0;
    }
}

ImageLayout::ImageLayout(const ImageSettings& settings, std::string_view file_label, std::int64_t blocks)
    : blocks_(blocks),
      rows_(settings.rows > 0 && settings.rows < blocks ? settings.rows : blocks),
      bins_(settings.fft_size / 2) {
    const int n = settings.fft_size;
    const double duration_s = double(blocks) * n / settings.sampling_rate_hz;
    const int label_cells = std::max(2, settings.clock.label_cells(duration_s));
    data_left_ = cell_width + label_cells * cell_width + cell_width;
    data_top_ = header_height;
    widen_data_area(settings.data_width);
    width_ = std::max({least_width, data_left_ + data_width_ + right_margin, title_width(settings.clock)});
    choose_frequency_ticks(settings.sampling_rate_hz, n);
    choose_time_ticks(settings.sampling_rate_hz, n, settings.clock);
    draw_header(settings, file_label);
}

// Rounds down, so the rows share the blocks as evenly as whole blocks allow: 10 blocks in 4 rows
// start at 0, 2, 5 and 7. Equal counts also cover an empty picture, where the division would be by
// 0.
std::int64_t ImageLayout::first_block_of_row(std::int64_t r) const {
    if (rows_ == blocks_) return r;
    return mul_div(r, blocks_, rows_);
}

// The inverse of first_block_of_row. With 10 blocks in 4 rows, block 4 gives (5 * 4 - 1) / 10 = 1
// and block 5 gives 23 / 10 = 2, the row that starts at 5.
std::int64_t ImageLayout::row_of_block(std::int64_t t) const {
    if (rows_ == blocks_) return t;
    // The last row r whose first block, r * blocks div rows, is at most t.
    return std::int64_t((static_cast<wide_int>(t + 1) * rows_ - 1) / blocks_);
}

void ImageLayout::choose_frequency_ticks(double sampling_rate_hz, int n) {
    if (bins_ < 1) return;
    if (bins_ == 1) {
        frequency_ticks_.push_back({0, "0"});
        return;
    }
    const double bin_width_hz = sampling_rate_hz / n;
    const double top_hz = (bins_ - 1) * bin_width_hz;
    // The smallest step of 1, 2 or 5 times a power of ten whose labels do not crowd.
    double step = 0;
    int decimals = 0;
    for (int exponent = -9; exponent <= 15 && step == 0; ++exponent) {
        for (const int mantissa : {1, 2, 5}) {
            const double candidate = mantissa * std::pow(10.0, exponent);
            const int candidate_decimals = std::max(0, -exponent);
            const std::string widest =
                frequency_label(std::floor(top_hz / candidate) * candidate, candidate_decimals);
            const double columns = candidate / bin_width_hz * data_width_ / bins_;
            if (columns >= text_width(widest) + frequency_label_gap || candidate > top_hz) {
                step = candidate;
                decimals = candidate_decimals;
                break;
            }
        }
    }
    if (step == 0) step = top_hz + 1;
    for (std::int64_t k = 0;; ++k) {
        const double hz = double(k) * step;
        const double column = round_half_even(hz / bin_width_hz);
        if (column > bins_ - 1) break;
        frequency_ticks_.push_back({column_of_bin_centre(std::int64_t(column)), frequency_label(hz, decimals)});
    }
    label_the_highest_bin(bin_width_hz);
}

void ImageLayout::choose_time_ticks(double sampling_rate_hz, int n, const RecordingClock& clock) {
    if (blocks_ < 1) return;
    const long double block_s = static_cast<long double>(n) / sampling_rate_hz;
    const long double duration_s = block_s * blocks_;
    const long double rows_per_second = rows_ / duration_s;
    constexpr double candidates[] = {1,    2,    5,     10,    15,    30,    60,    120,  300, 600,
                                     900,  1200, 1800,  3600,  7200,  10800, 21600, 43200, 86400};
    long double interval = 0;
    for (const double candidate : candidates)
        if (candidate * rows_per_second >= time_label_spacing) {
            interval = candidate;
            break;
        }
    if (interval == 0)
        for (interval = 2 * 86400.0L; interval * rows_per_second < time_label_spacing;) interval *= 2;
    const long double first_s = clock.first_tick_s(double(interval));
    for (std::int64_t k = 0;; ++k) {
        const long double seconds = first_s + k * interval;
        if (seconds >= duration_s) break;
        const std::int64_t block = std::int64_t(std::floor(seconds / block_s));
        if (block >= blocks_) break;
        time_ticks_.push_back({row_of_block(block), clock.label(double(seconds))});
    }
    // A stretch shorter than the step between round times still says when it starts.
    if (time_ticks_.empty()) time_ticks_.push_back({0, clock.label(0)});
}

void ImageLayout::draw_header(const ImageSettings& settings, std::string_view file_label) {
    header_.assign(std::size_t(data_top_) * std::size_t(width_), 0);
    const auto row_at = [&](int y) { return header_.data() + std::size_t(y) * std::size_t(width_); };
    const std::string title =
        format_template("File \\          \\ #### Points  Sampling rate ##### Hz ###.# Hz Bins",
                        {std::string(file_label), double(settings.fft_size), settings.sampling_rate_hz,
                         settings.sampling_rate_hz / settings.fft_size}) +
        "  " + std::string(window_type_name(settings.window_type)) + title_date(settings.clock);
    draw_key(settings);
    const std::string frequency_unit = "Hz";
    for (int line = 0; line < cell_height; ++line) {
        draw_text_line(row_at(title_top + line), width_, 0, line, title, text_colour);
        std::uint8_t* label_row = row_at(frequency_labels_top + line);
        draw_text_line(label_row, width_, data_left_ - cell_width - text_width(frequency_unit), line,
                       frequency_unit, text_colour);
        int free_from = data_left_ - cell_width / 2;  // labels never overlap one another
        for (const Tick& tick : frequency_ticks_) {
            const int wide = text_width(tick.label);
            const int x = std::clamp(data_left_ + int(tick.position) - wide / 2, 0, width_ - wide);
            if (x < free_from) continue;
            draw_text_line(label_row, width_, x, line, tick.label, text_colour);
            free_from = x + wide + cell_width;
        }
    }
    for (const Tick& tick : frequency_ticks_)
        for (int y = frequency_ticks_top; y < frequency_ticks_top + frequency_tick_length; ++y)
            row_at(y)[data_left_ + tick.position] = text_colour;
}

// Fills one whole picture row of width_ bytes. Below the header it clears the data columns too, so
// the spectrum has to be written into the row after this call.
void ImageLayout::draw_decorations(std::int64_t y, std::uint8_t* pixels) const {
    if (y < data_top_) {
        std::copy_n(header_.data() + std::size_t(y) * std::size_t(width_), width_, pixels);
        return;
    }
    std::fill_n(pixels, width_, std::uint8_t(0));
    const std::int64_t row = y - data_top_;
    // A label centred on its tick where it can be, kept inside the rows below the header.
    const auto label_top = [&](const Tick& tick) {
        // The tick at row 0 has its label on rows 0 to 15 instead of -8 to 7.
        return std::clamp<std::int64_t>(tick.position - cell_height / 2, 0,
                                        std::max<std::int64_t>(0, rows_ + bottom_margin - cell_height));
    };
    // The binary search relies on choose_time_ticks adding its ticks in order of time. The range
    // from 32 rows above to 16 below is wider than a centred label needs, which leaves room for
    // labels moved off their ticks; the test of line drops the rest.
    const auto first = std::lower_bound(time_ticks_.begin(), time_ticks_.end(), row - 2 * cell_height,
                                        [](const Tick& tick, std::int64_t r) { return tick.position < r; });
    for (auto tick = first; tick != time_ticks_.end() && tick->position <= row + cell_height; ++tick) {
        const std::int64_t line = row - label_top(*tick);
        if (line >= 0 && line < cell_height)
            draw_text_line(pixels, width_, data_left_ - cell_width - text_width(tick->label), int(line),
                           tick->label, text_colour);
        if (tick->position == row)
            std::fill_n(pixels + data_left_ - time_tick_length - 1, time_tick_length, std::uint8_t(text_colour));
    }
}

// ---- the data area's width: one column per bin, or each bin a run of columns ----

void ImageLayout::widen_data_area(int columns) { data_width_ = std::max(bins_, columns); }

int ImageLayout::first_column_of_bin(int b) const {
    if (data_width_ == bins_) return b;
    return int(std::int64_t(b) * data_width_ / bins_);
}

std::int64_t ImageLayout::column_of_bin_centre(std::int64_t b) const {
    const int first = first_column_of_bin(int(b)), end = first_column_of_bin(int(b) + 1);
    return first + (end - first - 1) / 2;
}

void ImageLayout::draw_data(const std::uint8_t* colours, std::uint8_t* pixels) const {
    std::uint8_t* data = pixels + data_left_;
    if (data_width_ == bins_) {
        std::copy_n(colours, bins_, data);
        return;
    }
    for (int b = 0; b < bins_; ++b)
        std::fill(data + first_column_of_bin(b), data + first_column_of_bin(b + 1), colours[b]);
}

// Where no step of labels fits beside 0 (a few bins, a narrow data area), the highest bin's
// frequency is labelled too, so that every size shows its range.
void ImageLayout::label_the_highest_bin(double bin_width_hz) {
    if (bins_ < 2 || frequency_ticks_.size() != 1) return;
    const double top_hz = (bins_ - 1) * bin_width_hz;
    frequency_ticks_.push_back({column_of_bin_centre(bins_ - 1), frequency_label(top_hz, top_hz >= 100 ? 0 : 2)});
}

// ---- the colours' key ----

// A bar of the 15 colours, each three cells wide, with what it stands for under it: the
// power at the middle of its band (P x scale rounded gives the colour), or with --db its
// level in dB below the peak; beside the bar, the rule and, for rows of several blocks, how
// many each row holds.
void ImageLayout::draw_key(const ImageSettings& settings) {
    constexpr int swatch_width = 3 * cell_width, words_x = 15 * swatch_width + cell_width;
    char number[48];
    std::string rule;
    std::vector<std::string> labels;
    for (int c = 1; c <= 15; ++c) {
        if (settings.db_range > 0)
            std::snprintf(number, sizeof number, "%.0f", decibel_level_of_colour(c, settings.db_range));
        else
            std::snprintf(number, sizeof number, "%.3g", c / settings.colour_scale);
        labels.push_back(std::string(number) == "-0" ? "0" : number);
    }
    if (settings.db_range > 0) {
        std::snprintf(number, sizeof number, "%.4g", settings.peak_power);
        rule = "dB below the peak, P = " + std::string(number);
    } else {
        std::snprintf(number, sizeof number, "%g", settings.colour_scale);
        rule = "P: P x " + std::string(number) + ", rounded";
    }
    std::string row_words;
    if (rows_ < blocks_) {
        const std::int64_t fewest = blocks_ / rows_, most = (blocks_ + rows_ - 1) / rows_;
        row_words = "a row: mean P of " + std::to_string(fewest) +
                    (most != fewest ? "-" + std::to_string(most) : std::string()) + " blocks";
    }
    const std::string swatch(3, full_block);
    for (int line = 0; line < cell_height; ++line) {
        std::uint8_t* bar = header_.data() + std::size_t(key_top + line) * std::size_t(width_);
        std::uint8_t* under = header_.data() + std::size_t(key_labels_top + line) * std::size_t(width_);
        for (int c = 1; c <= 15; ++c) draw_text_line(bar, width_, (c - 1) * swatch_width, line, swatch, c);
        draw_text_line(bar, width_, words_x, line, rule, text_colour);
        draw_text_line(under, width_, words_x, line, row_words, text_colour);
        int free_from = 0;  // a label that would touch the one before it is left out
        for (int c = 1; c <= 15; ++c) {
            const std::string& label = labels[std::size_t(c - 1)];
            const int x = (c - 1) * swatch_width + (swatch_width - text_width(label)) / 2;
            if (x < free_from || x + text_width(label) > words_x) continue;
            draw_text_line(under, width_, x, line, label, text_colour);
            free_from = x + text_width(label) + cell_width;
        }
    }
}

}  // namespace dsp::recap
