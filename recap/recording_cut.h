// recap --cut FROM TO FILE OUT: the stretch FROM to TO of a recording written as a new
// recording, the same bytes, with a sidecar of its own whose start is moved on to FROM.
// The writer rule keeps it off its input, and it never replaces a file: OUT and OUT.json
// must be new names.
//
//   if (is_cut_command(args)) cut_recording(parse_cut_options(args));  // throws OptionRefused
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace dsp::recap {

struct CutSettings {
    std::string from_text, to_text;
    std::string input_name, output_name;  // ".dat" added as recap adds it
    double sampling_rate_hz = 10000;
    bool rate_given = false;
    bool local = false;
};

bool is_cut_command(const std::vector<std::string>& args);
CutSettings parse_cut_options(const std::vector<std::string>& args);
extern const char* const cut_usage;

// The run of recap --cut: the clip written and its line printed; a refused command line
// ends with status 2. declare_cut_input declares FILE as the run's input before any output
// opens.
void cut_main(const std::vector<std::string>& args);
void declare_cut_input(const std::vector<std::string>& args);

// Writes the clip and its sidecar and returns the line to print. A refused stretch is an
// OptionRefused; a file that cannot be read or written, a Fault.
std::string cut_recording(const CutSettings& settings);

}  // namespace dsp::recap
