// Writing the numbers behind the picture (DSP_SPECTRA): NumPy or CSV files, one row at a
// time, each file valid after every row.
#include "files/spectra_writer.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "fault.h"
#include "machine/dos_files.h"
#include "host/program.h"
#include "machine/speaker_clock.h"

namespace dsp::spectra_detail {

namespace {

static_assert(std::endian::native == std::endian::little, "the .npy files are written as '<f4'");

// The .npy header, magic to newline: fixed at 128 bytes, so that the row count grows in place.
constexpr std::size_t npy_header_bytes = 128;

struct SpectraFile {
    std::string path_setting;  // DSP_SPECTRA as given
    bool numpy = false;        // a .npy file, else CSV
    int files_opened = 0;
    bool new_file_wanted = false;  // the next row starts the next file
    int bins = 0;
    double bin_width_hz = 0;
    DosFile file;
    std::uint64_t rows = 0;
    double row_end_s = 0;    // the time of the row being written
    std::vector<float> row;  // the time, then the bins
    std::string line;        // a CSV line
};

SpectraFile& spectra() {
    static SpectraFile state;
    return state;
}

bool ends_with(const std::string& text, std::string_view end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// PATH for the first file, then "-2", "-3", ... before the extension of its last component.
std::string numbered_path(const std::string& path, int number) {
    if (number == 1) return path;
    const std::size_t slash = path.rfind('/');
    const std::size_t base = slash == std::string::npos ? 0 : slash + 1;
    std::size_t dot = path.rfind('.');
    if (dot == std::string::npos || dot <= base) dot = path.size();  // ".name" has no extension
    return path.substr(0, dot) + "-" + std::to_string(number) + path.substr(dot);
}

void append_number(std::string& text, double value) {
    char digits[32];
    const auto result = std::to_chars(digits, digits + sizeof digits, value);
    text.append(digits, result.ptr);
}

void append_number(std::string& text, float value) {
    char digits[32];
    const auto result = std::to_chars(digits, digits + sizeof digits, value);
    text.append(digits, result.ptr);
}

void append_seconds(std::string& text, double seconds) {
    char digits[40];
    const auto result = std::to_chars(digits, digits + sizeof digits, seconds, std::chars_format::fixed, 6);
    text.append(digits, result.ptr);
}

// The header for a file of rows x columns: magic, version 1.0, the length of the dictionary,
// the dictionary padded with blanks, a newline. Made without the heap, as it is made again
// after every row.
using NpyHeader = std::array<char, npy_header_bytes>;
NpyHeader npy_header(std::uint64_t rows, int columns) {
    NpyHeader header;
    header.fill(' ');
    char* at = header.data();
    char* const end = header.data() + npy_header_bytes - 1;  // the newline's place
    const auto put = [&](std::string_view text) {
        at = std::copy_n(text.begin(), std::min(text.size(), std::size_t(end - at)), at);
    };
    constexpr std::size_t dict_bytes = npy_header_bytes - 10;
    put(std::string_view("\x93NUMPY\x01\x00", 8));
    put(std::string_view("\x76\x00", 2));
    static_assert(dict_bytes == 0x76, "the dictionary's length, little-endian, as written above");
    put("{'descr': '<f4', 'fortran_order': False, 'shape': (");
    at = std::to_chars(at, end, rows).ptr;
    put(", ");
    at = std::to_chars(at, end, columns).ptr;
    put("), }");
    header.back() = '\n';
    return header;
}

void write_json(const SpectraFile& state, const std::string& path) {
    std::string text = "{\"program\": \"" + std::string(running_program_name()) + "\", \"bins\": " +
                       std::to_string(state.bins) + ", \"bin0_hz\": 0, \"bin_width_hz\": ";
    append_number(text, state.bin_width_hz);
    text += ", \"columns\": \"time_s, then the power of each bin\"}\n";
    DosFile json = DosFile::create_whole_at_path(path, "DSP_SPECTRA");
    json.write(text.data(), text.size());
    json.close();
}

// Opens the next file for rows of the state's bins and width, and names it. The first is
// the path as given; a numbered one is made only where no file stands (nor its .json), the
// next free number taken, so that no other file is ever written over.
void open_next_file(SpectraFile& state) {
    std::string path = numbered_path(state.path_setting, ++state.files_opened);
    if (state.files_opened == 1) {
        state.file = DosFile::create_regular_at_path(path, "DSP_SPECTRA");
    } else {
        for (;;) {
            if (!state.numpy || find_file_any_case(path + ".json").empty())
                state.file = DosFile::create_new_at_path(path, "DSP_SPECTRA");
            if (state.file.is_open()) break;
            path = numbered_path(state.path_setting, ++state.files_opened);
        }
    }
    state.rows = 0;
    std::string note = std::string(running_program_name()) + ": DSP_SPECTRA: writing " + path + " (" +
                       std::to_string(state.bins) + " bins of ";
    append_number(note, state.bin_width_hz);
    note += " Hz from 0 Hz";
    if (state.numpy) {
        const NpyHeader header = npy_header(0, 1 + state.bins);
        state.file.write(header.data(), header.size());
        write_json(state, path + ".json");
        note += ", " + path + ".json";
    } else {
        state.line = "time_s";
        for (int k = 0; k < state.bins; ++k) {
            state.line += ',';
            append_number(state.line, double(k) * state.bin_width_hz);
        }
        state.line += '\n';
        state.file.write(state.line.data(), state.line.size());
    }
    note += ")";
    // A run that reads files named later (recap) keeps the rows beside PATH until its end.
    if (!state.file.waiting_name().empty()) note += "; as " + state.file.waiting_name() + " until the run ends";
    std::fprintf(stderr, "%s\n", note.c_str());
    std::fflush(stderr);
}

// Once, and the writing stops; what the files hold so far stays readable.
void stop_after_failure(SpectraFile& state, const Fault& fault) {
    std::fprintf(stderr, "%s: DSP_SPECTRA: %s; the display goes on\n",
                 std::string(running_program_name()).c_str(), std::string(fault.words()).c_str());
    std::fflush(stderr);
    writing_stopped = true;
    state.file = DosFile();
}

}  // namespace

float* begin_row(int bins, double bin_width_hz, double row_end_s) {
    SpectraFile& state = spectra();
    if (state.path_setting.empty()) {
        state.path_setting = spectra_path_setting();
        if (state.path_setting.empty()) {
            writing_stopped = true;
            return nullptr;
        }
        state.numpy = ends_with(state.path_setting, ".npy");
    }
    if (bins < 1) return nullptr;  // a one-point transform has no bin to show
    if (state.files_opened == 0 || state.new_file_wanted || bins != state.bins ||
        bin_width_hz != state.bin_width_hz) {
        state.new_file_wanted = false;
        state.bins = bins;
        state.bin_width_hz = bin_width_hz;
        try {
            open_next_file(state);
        } catch (const Fault& fault) {
            stop_after_failure(state, fault);
            return nullptr;
        }
    }
    state.row.resize(std::size_t(bins) + 1);
    state.row_end_s = row_end_s < 0 ? steady_seconds() : row_end_s;
    state.row[0] = float(state.row_end_s);
    return state.row.data() + 1;
}

void end_row() {
    SpectraFile& state = spectra();
    try {
        if (state.numpy) {
            // The row first, then the count that takes it in: the file is whole at every moment.
            const std::size_t row_bytes = state.row.size() * sizeof(float);
            state.file.write_at(npy_header_bytes + state.rows * row_bytes, state.row.data(), row_bytes);
            ++state.rows;
            const NpyHeader header = npy_header(state.rows, int(state.row.size()));
            state.file.write_at(0, header.data(), header.size());
        } else {
            // The line goes in whole or not at all: a write that fails part of the way
            // through (a full disk) is cut back to the last whole row.
            state.line.clear();
            append_seconds(state.line, state.row_end_s);
            for (std::size_t k = 1; k < state.row.size(); ++k) {
                state.line += ',';
                append_number(state.line, state.row[k]);
            }
            state.line += '\n';
            state.file.write_whole(state.line.data(), state.line.size());
            ++state.rows;
        }
        // A file removed while it is written takes the rows nowhere: said once, as a failure.
        if (state.file.was_removed())
            raise_fault(error_file_not_found, state.file.name() + " was removed while it was written");
    } catch (const Fault& fault) {
        stop_after_failure(state, fault);
    }
}

}  // namespace dsp::spectra_detail

namespace dsp {

void start_new_spectra_file() {
    spectra_detail::SpectraFile& state = spectra_detail::spectra();
    if (state.files_opened > 0) state.new_file_wanted = true;
}

}  // namespace dsp
