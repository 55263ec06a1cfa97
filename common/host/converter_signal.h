// The simulated converter's test signal, worth looking at on every display: a modulated
// carrier, a few steady tones of different strengths, a slow sweep and noise, inside the
// 8-bit range with headroom. Deterministic for a given rate and start.
//
//   ConverterSignal signal(10000);
//   std::uint8_t byte = signal.next_byte();
#pragma once

#include <cstdint>

namespace dsp {

class ConverterSignal {
public:
    explicit ConverterSignal(double rate_hz);
    std::uint8_t next_byte();
    double rate_hz() const { return rate_hz_; }

private:
    double rate_hz_;
    std::uint64_t sample_index_ = 0;
    std::uint32_t noise_state_ = 12345;
};

}  // namespace dsp
