// Capture of one block of converter samples into transform_buffer, the port opened for the
// block and closed after it, with DTR and RTS held on before and after.
#include "link/capture.h"

#include <string>

#include "fault.h"
#include "live/live_state.h"
#include "machine/serial.h"

namespace dsp {

void hold_converter_lines() { out_port(static_cast<std::uint16_t>(port_address + 4), 3); }

ConverterPortOpen::ConverterPortOpen(std::string_view settings) {
    if (serial_is_open()) serial_close();
    hold_converter_lines();
    serial_open(port_text, settings);
}

ConverterPortOpen::~ConverterPortOpen() {
    try {
        serial_close();
    } catch (...) {
        // the port is going away; its trouble is not this operation's report
    }
    hold_converter_lines();
}

void fill_block(float* buffer, int n, int d, const std::function<std::uint8_t()>& next_byte) {
    if (d < 1) d = 1;  // a factor below 1 counts as 1
    const float divisor = static_cast<float>(d);
    for (int m = 0; m < n; ++m) {
        // The mean in single precision, in order of arrival: first value / d, then each
        // further value / d added.
        float mean = 0.0f;
        for (int r = 0; r < d; ++r) {
            const int value = int(next_byte()) - 128;  // offset binary: 128 is 0
            mean += static_cast<float>(value) / divisor;
        }
        buffer[2 * m + 1] = mean;
        buffer[2 * m + 2] = 0.0f;
    }
}

void capture_block(std::int16_t n) {
    if (n < 0 || 2 * int(n) + 1 > int(transform_buffer.size()))
        raise_fault(error_subscript_out_of_range,
                    "a block of " + std::to_string(n) + " points does not fit the transform buffer");
    ConverterPortOpen port(acquisition_settings);
    serial_expect_bytes(std::uint64_t(n) * std::uint64_t(decimation < 1 ? 1 : decimation));
    fill_block(transform_buffer.data(), n, decimation, [] { return serial_read_next(); });
}

}  // namespace dsp
