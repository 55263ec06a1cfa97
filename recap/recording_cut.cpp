// The clip of a recording: the bytes of the stretch copied as they stand, in pieces, into a
// file made only where no file stands, then its sidecar.
#include "recording_cut.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "fault.h"
#include "host/program.h"
#include "host/writer_rule.h"
#include "files/recording_sidecar.h"
#include "files/sample_file.h"
#include "image_options.h"
#include "machine/dos_files.h"
#include "recording_stretch.h"

namespace dsp::recap {

// Copies a stretch of a recording byte for byte into a new file and writes a sidecar describing
// the copy. The command line is parsed into a CutSettings twice, once to declare the input and
// once for the run. cut_recording turns FROM and TO into sample numbers, which serve as byte
// offsets because a sample is one byte. It makes sure the output names are free before it copies,
// and writes the sidecar last.
const char* const cut_usage = "recap --cut FROM TO FILE OUT [--rate HZ] [--local]";

namespace {
constexpr std::size_t piece_bytes = 1 << 20;
}

bool is_cut_command(const std::vector<std::string>& args) {
    return std::find(args.begin(), args.end(), "--cut") != args.end();
}

// Options may stand before, between or after the four names, whose order alone gives them their
// meaning.
CutSettings parse_cut_options(const std::vector<std::string>& args) {
    CutSettings settings;
    std::vector<std::string> positional;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--cut") continue;
        if (arg == "--local") {
            settings.local = true;
        } else if (arg == "--rate") {
            if (i + 1 == args.size()) throw OptionRefused("--rate needs a value");
            const std::string& value = args[++i];
            char* end = nullptr;
            settings.sampling_rate_hz = std::strtod(value.c_str(), &end);
            // Refuses text with no number in it or with a tail, such as 10k, where strtod stops at
            // the k.
            if (end == value.c_str() || *end != '\0' || !sampling_rate_acceptable(settings.sampling_rate_hz))
                throw OptionRefused("--rate: the sampling rate must be a finite number above 0 Hz, not " + value);
            // Tells --rate 10000 from the default of 10000: a given rate wins over the sidecar's,
            // the default gives way to it.
            settings.rate_given = true;
        } else if (arg.size() > 2 && arg.rfind("--", 0) == 0) {
            throw OptionRefused("unknown option " + arg);
        } else {
            positional.push_back(arg);
        }
    }
    if (positional.size() != 4) throw OptionRefused("--cut takes FROM TO FILE OUT");
    settings.from_text = positional[0];
    settings.to_text = positional[1];
    settings.input_name = stored_file_name(positional[2]);
    settings.output_name = stored_file_name(positional[3]);
    return settings;
}

void cut_main(const std::vector<std::string>& args) {
    try {
        std::printf("%s\n", cut_recording(parse_cut_options(args)).c_str());
    } catch (const OptionRefused& refused) {
        report_to_terminal(std::string("recap: ") + refused.what() + "\nUsage: " + cut_usage);
        throw EndProgram{2};
    }
}

void declare_cut_input(const std::vector<std::string>& args) {
    try {
        const std::string name = parse_cut_options(args).input_name;
        const std::string path = find_file_any_case(name);
        // A missing file is passed over here; cut_recording looks it up again and raises the
        // fault.
        if (!path.empty()) declare_run_input(path, "the recording " + name + " it cuts");
    } catch (const OptionRefused&) {
        // refused again, with its message, when the run starts
    }
}

std::string cut_recording(const CutSettings& settings) {
    const std::string input_path = find_file_any_case(settings.input_name);
    if (input_path.empty())
        raise_fault(error_file_not_found, "No file " + settings.input_name + ": " + why_no_file(settings.input_name));
    const auto sidecar = read_recording_sidecar(input_path);
    RecordingClock clock;
    clock.local = settings.local;
    double rate_hz = settings.sampling_rate_hz;
    if (sidecar) {
        clock.start_utc_ms = sidecar->start_utc_ms;
        if (!settings.rate_given) rate_hz = sidecar->sample_rate_hz();
    }
    // The clock needs the sidecar's start by now, since FROM and TO may be times of day.
    const Stretch stretch = parse_stretch(settings.from_text, settings.to_text, clock, "FROM", "TO");
    SampleFileReader input = SampleFileReader::open(input_path);
    const std::uint64_t length = input.length();
    // Seconds become offsets by the rate: 90 s at 10000 Hz is byte 900000.
    const std::uint64_t first = std::uint64_t(std::llround(stretch.from_s * rate_hz));
    // A TO past the end is drawn back to the length; no TO at all gives 0, which the next check
    // refuses.
    const std::uint64_t end =
        std::min<std::uint64_t>(length, std::uint64_t(std::llround(stretch.to_s.value_or(0) * rate_hz)));
    if (first >= length || end <= first)
        throw OptionRefused("FROM " + settings.from_text + " is at or past the end of " + settings.input_name +
                            " (" + std::to_string(length) + " samples)");

    const std::string output_path = settings.output_name;
    const std::string sidecar_path = recording_sidecar_path(output_path);
    // Looked for before the output is created, so that this refusal leaves no new file behind.
    if (!find_file_any_case(sidecar_path).empty())
        raise_fault(error_path_file_access, "cannot write " + sidecar_path + ": it exists, and --cut replaces no file");
    DosFile output = DosFile::create_new_at_path(output_path, "--cut");
    if (!output.is_open())
        raise_fault(error_path_file_access, "cannot write " + output_path + ": it exists, and --cut replaces no file");
    input.skip_to(first);
    std::vector<std::uint8_t> piece(piece_bytes);
    // 2500000 bytes go as two pieces of 1048576 and a last one of 402848.
    for (std::uint64_t at = first; at < end;) {
        const std::size_t wanted = std::size_t(std::min<std::uint64_t>(piece_bytes, end - at));
        const std::size_t got = input.read_bytes(piece.data(), wanted);
        // The end was held to the length found at opening, so a short read means the file has
        // shrunk since.
        if (got < wanted)
            raise_fault(error_input_past_end, settings.input_name + " was cut short while it was read: it ends at byte " +
                                                  std::to_string(at + got));
        output.write(piece.data(), got);
        at += got;
    }
    output.sync();
    output.close();

    RecordingSidecar facts = sidecar.value_or(RecordingSidecar{});
    if (!sidecar) facts.rate_hz = rate_hz;
    // Samples skipped become milliseconds: 900000 at 10000 Hz moves the start on by 90000 ms.
    if (facts.start_utc_ms) *facts.start_utc_ms += std::llround(double(first) * 1000 / rate_hz);
    facts.samples = std::int64_t(end - first);
    // The copy holds its whole stretch by now, even when the source was itself cut short.
    facts.cut_short = false;
    write_recording_sidecar(output_path, facts, "--cut");
    return "recap: bytes " + std::to_string(first) + " to " + std::to_string(end) + " of " + settings.input_name +
           " (" + std::to_string(end - first) + " samples) written to " + output_path + " and " + sidecar_path;
}

}  // namespace dsp::recap
