// river's colour registers from the palette settings, and the three colour maps.
#include "waterfall_palette.h"

#include <algorithm>
#include <cmath>

#include "numbers.h"
#include "machine/display.h"
#include "river_state.h"

namespace dsp::river {

namespace {

// A DAC level: limited to 0 .. 63, then rounded, halves to even.
std::uint8_t level(float value) {
    return std::uint8_t(round_half_even(double(std::clamp(value, 0.0f, 63.0f))));
}

std::uint8_t rounded_index(float value) {
    return std::uint8_t(round_half_even(double(std::clamp(value, 0.0f, 255.0f))));
}

}  // namespace

DacColour waterfall_colour(int scheme, float gain, int offset, int index) {
    const float v = float(std::max(index - offset, 0));
    const float a = gain * v;
    switch (scheme) {
    case 1: return {level(a / 4), level(a / 4), level(a / 4)};
    case 2: return {level(a / 8), level(a / 2), level(a / 4)};
    case 3: return {level(a / 2), level(a / 4), level(a / 8)};
    case 4: return {level(a / 4), level(a / 2), level(a / 8)};
    default: break;
    }
    // Scheme 0: black, blue, cyan, green, yellow, white. Blue rises to full by a = 42, drops
    // just above 85 and is gone at 122, and rises again from 212; each later test replaces
    // the earlier value.
    const float red = a <= 127 ? 0 : (a - 127) * 1.5f;
    const float green = a <= 42 ? 0 : (a - 42) * 1.5f;
    float blue = gain * 1.5f * v;
    if (a > 85) blue = (122 - a) * 1.5f;
    if (a > 212) blue = (a - 212) * 1.5f;
    return {level(red), level(green), level(blue)};
}

void set_waterfall_palette() {
    set_dac_pixel_mask(0xFF);
    for (int i = 0; i < 256; ++i)
        set_dac_register(i, waterfall_colour(palette_scheme, palette_gain, palette_offset, i));
}

std::uint8_t colour_index(float p, std::int16_t map) {
    if (map == map_power) return rounded_index(std::min(p, 255.0f));
    if (map == map_log) return p > 0 ? rounded_index(50 * std::log10(p)) : 0;
    return rounded_index(std::min(8 * std::sqrt(p), 255.0f));
}

std::uint8_t colour_index(float p) { return colour_index(p, colour_map); }

}  // namespace dsp::river
