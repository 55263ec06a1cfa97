// recorder's WAV file beside the stored sample file.
#include "recording_wav.h"

#include "fault.h"
#include "host/writer_rule.h"
#include "link/link_health.h"
#include "machine/dos_files.h"
#include "machine/serial.h"

namespace dsp {

WavChoice take_wav_option(const std::string& command_line) {
    WavChoice choice;
    const std::size_t start = command_line.find_first_not_of(" \t");
    if (start != std::string::npos && command_line.compare(start, 5, "--wav") == 0 &&
        (command_line.size() == start + 5 || command_line[start + 5] == ' ' || command_line[start + 5] == '\t')) {
        choice.wanted = true;
        choice.rest = command_line.substr(start + 5);
        return choice;
    }
    choice.rest = command_line;
    return choice;
}

std::string wav_name_for(const std::string& recording_name) {
    const std::size_t slash = recording_name.rfind('/');
    const std::size_t point = recording_name.rfind('.');
    if (point == std::string::npos || (slash != std::string::npos && point < slash) ||
        point == (slash == std::string::npos ? 0 : slash + 1))
        return recording_name + ".wav";
    return recording_name.substr(0, point) + ".wav";
}

void RecordingWav::plan(const std::string& recording_name) {
    name_ = wav_name_for(recording_name);
    const std::string path = path_for_create(name_);
    if (path == path_for_create(recording_name))
        raise_fault(error_bad_file_name, "cannot write the WAV file " + name_ + ": it is the recording itself; "
                                         "give the recording another extension (take.dat)");
    const std::string role = protected_file_role("recording", path);
    if (!role.empty())
        raise_fault(error_bad_file_name, "cannot write the WAV file " + name_ + ": it is " + role);
    declare_run_output("recording", path);
}

void RecordingWav::create(std::string_view port_text, int decimation) {
    if (!planned()) return;
    decimation_ = decimation > 0 ? decimation : 1;
    source_rate_hz_ = known_converter_rate_hz(port_text);
    const double rate_hz = (source_rate_hz_ > 0 ? source_rate_hz_ : converter_rates_hz[0]) / decimation_;
    writer_ = WavFileWriter::create(name_, rate_hz);
}

void RecordingWav::keep_rate_current() {
    if (!writer_ || source_rate_hz_ > 0) return;
    const LinkSummary link = link_summary();
    if (link.measured_seconds > 0)
        writer_->set_rate_hz(nearest_converter_rate(double(link.measured_bytes) / link.measured_seconds) / decimation_);
}

void RecordingWav::hand_to_system() {
    keep_rate_current();
    if (writer_) writer_->hand_to_system();
}

void RecordingWav::sync_to_disk() {
    keep_rate_current();
    if (writer_) writer_->sync_to_disk();
}

void RecordingWav::close() {
    keep_rate_current();
    if (writer_) writer_->close();
}

}  // namespace dsp
