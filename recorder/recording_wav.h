// recorder --wav: the recording written a second time as a WAV file beside the stored sample
// file (take.dat and take.wav), the same bytes at the rate taken, so any audio tool opens it.
//
//   const WavChoice choice = take_wav_option(command_line_text());   // "--wav take"
//   if (choice.wanted) wav.start(file_name, port_text, decimation);
//   wav.append_sample(byte); ... wav.keep_rate_current(); wav.hand_to_system(); wav.close();
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "files/wav_writer.h"

namespace dsp {

struct WavChoice {
    bool wanted = false;
    std::string rest;  // the command line without --wav
};
// "--wav" as the first word of the command line asks for the WAV file.
WavChoice take_wav_option(const std::string& command_line);

// take.dat gives take.wav, rec.bin rec.wav, ../rec1 ../rec1.wav.
std::string wav_name_for(const std::string& recording_name);

// The recording's WAV, when one was asked for; every call does nothing otherwise.
class RecordingWav {
public:
    // Refuses a WAV that would be the recording itself or a file of the run; declares it
    // the run's output. Call before the files are created.
    void plan(const std::string& recording_name);
    // Creates the file, at the rate of the converter's source divided by the decimation.
    void create(std::string_view port_text, int decimation);
    void append_sample(std::uint8_t byte) {
        if (writer_) writer_->append_sample(byte);
    }
    // A line's rate is known once the link has measured it: the nearest converter rate.
    void keep_rate_current();
    void hand_to_system();
    void sync_to_disk();
    void close();
    bool planned() const { return !name_.empty(); }
    const std::string& name() const { return name_; }

private:
    std::string name_;
    double source_rate_hz_ = 0;  // 0: a line, measured as it goes
    int decimation_ = 1;
    std::optional<WavFileWriter> writer_;
};

}  // namespace dsp
