// river's program-wide settings and the state of its screen: one instance for the whole run,
// shared by the main program and the waterfall's procedures. The start-up state (port, rate,
// decimation, transform_size) and the working arrays are the live programs' own (live_state.h).
#pragma once

#include <cstdint>

namespace dsp::river {

// Colour maps, chosen in the dialogue.
constexpr std::int16_t map_voltage = 0;
constexpr std::int16_t map_power = 1;
constexpr std::int16_t map_log = 2;

// Palette settings: scheme 0 to 4, gain above 0, offset (no limits on gain and offset).
inline std::int16_t palette_scheme = 0;
inline float palette_gain = 2.0f;
inline std::int16_t palette_offset = 0;

// Fixed by the dialogue for the rest of the run.
inline std::int16_t window_kind = 0;             // none, Hamming, Blackman-Harris (spectrum.h)
inline std::int16_t colour_map = map_voltage;
inline float marker_frequency_hz = 0;            // 0: no marker
inline bool scrolling = true;

inline std::int16_t averages = 2;                // M: blocks summed per waterfall line
inline std::int16_t pan_offset = 0;              // o: the bin shown in screen column 0
inline float bin_width_hz = 10000.0f / 512;      // b = effective_rate / N
inline float span_hz = 5000;                     // w: effective_rate / 2, or 256 b when N > 512

// The waterfall on screen.
inline std::int32_t line_counter = 0;            // n: lines drawn since the last restart
inline int indicator_row = 0, indicator_column = 0;  // the current-line indicator's pixel
inline std::int16_t marker_column = 0;           // m
inline int tick_column = -1;                     // where a marker tick is drawn, -1: none

}  // namespace dsp::river
