// Capture of one block of samples from the converter into transform_buffer: the port is
// opened for the block (fresh data) and closed after it, DTR and RTS held on around it.
// Every read takes the next byte of the stream in order of arrival; d = decimation
// consecutive values (byte - 128) are averaged into one point.
//
//   capture_block(transform_size);   // positions 1 .. 2N of transform_buffer
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

namespace dsp {

// Writes 3 to the modem-control register of the converter's port: DTR and RTS on.
void hold_converter_lines();

// The converter's port open for one operation (a block, the monitor's run): an open port is
// closed first, 3 is written to the modem-control register before the open, and however the
// operation ends the port is closed and 3 written again, so the converter never sees DTR and
// RTS dropped for longer than a moment.
class ConverterPortOpen {
public:
    explicit ConverterPortOpen(std::string_view settings);
    ~ConverterPortOpen();
    ConverterPortOpen(const ConverterPortOpen&) = delete;
    ConverterPortOpen& operator=(const ConverterPortOpen&) = delete;
};

// Writes 3 to the modem-control register, opens the port with the acquisition settings,
// reads N x decimation bytes into points 0 .. N-1 (real part the mean of d values, imaginary
// part 0), closes the port and writes 3 again. Positions above 2N keep their values.
void capture_block(std::int16_t n);

// The point-building part of a capture, from any byte source: fills points 0 .. n-1 of
// buffer (1-based interleaved layout) from n x d bytes taken with next_byte.
void fill_block(float* buffer, int n, int d, const std::function<std::uint8_t()>& next_byte);

}  // namespace dsp
