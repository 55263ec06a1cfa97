// The program-wide state shared by the live programs and the engine: the start-up state
// (port, rate, decimation), the transform size, and the two working arrays, created once
// at start-up and kept for the whole run.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace dsp {

// Positions 0 to 16384; a block of N complex points occupies positions 1 to 2N, point m's
// real part at 2m + 1 and imaginary part at 2m + 2; position 0 is never used.
inline std::array<float, 16385> transform_buffer{};
// Positions 0 to 16383; bin k accumulates |X(k)|^2 over the blocks of one frame.
inline std::array<float, 16384> power_sum{};

inline std::string port_text;            // the value of DSPCOM, exactly as found
inline std::uint16_t port_address = 0;   // I/O base address of the serial port
inline bool quick_start = false;         // the command line holds "QUICK"
inline float converter_rate = 10000;     // samples per second, chosen in the rate menu
inline std::int16_t decimation = 1;      // converter samples averaged per point
inline float effective_rate = 10000;     // converter_rate / decimation, Hz
inline std::int16_t transform_size = 1024;  // N, points per block

}  // namespace dsp
