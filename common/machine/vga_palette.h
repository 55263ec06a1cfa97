// The VGA colour model as programs saw it: 16 attribute registers holding 6-bit EGA colour
// numbers, 256 DAC registers of 6-bit red, green and blue, and the DAC pixel mask.
// In the 16-colour modes pixel value k is shown as DAC[attribute[k]]; in the 256-colour
// mode pixel byte i is shown as DAC[i & pixel_mask].
#pragma once

#include <array>
#include <cstdint>

namespace dsp {

struct DacColour {
    std::uint8_t red = 0, green = 0, blue = 0;  // 6-bit levels, 0 to 63
    friend bool operator==(const DacColour&, const DacColour&) = default;
};

// An 8-bit-per-channel colour as a screen shows it (level * 255 / 63, rounded).
struct Rgb8 {
    std::uint8_t red = 0, green = 0, blue = 0;
    friend bool operator==(const Rgb8&, const Rgb8&) = default;
};

// The standard EGA colour of number 0 to 63: bit 0 blue, bit 1 green, bit 2 red at
// two-thirds intensity (42); bits 3, 4, 5 blue, green, red at one-third (21).
DacColour ega_colour(int ega_number);
Rgb8 to_rgb8(DacColour colour);

class VgaPalette {
public:
    // Defaults of the 16-colour modes (640 x 480 and the text screen): attribute registers
    // 0-5 and 7 -> 0-5 and 7, 6 -> 20, 8-15 -> 56-63; DAC 0-63 the 64 EGA colours.
    void load_16_colour_defaults();
    // Defaults of the 320 x 200 x 256 mode: the VGA's standard 256-colour table
    // (16 CGA colours, 16 greys, then hue rings), pixel mask FFh.
    void load_256_colour_defaults();

    void set_attribute(int index, int ega_colour_number);  // index 0-15, colour 0-63
    int attribute(int index) const;
    void set_dac(int index, DacColour colour);              // levels above 63 are masked to 6 bits
    DacColour dac(int index) const;
    void set_pixel_mask(std::uint8_t mask);
    std::uint8_t pixel_mask() const { return pixel_mask_; }

    DacColour displayed_16(int pixel_value) const;   // DAC[attribute[pixel_value & 15]]
    DacColour displayed_256(int pixel_byte) const;   // DAC[pixel_byte & pixel_mask]

    // Bumped on every register write, so a backend knows when to rebuild its colour table.
    std::uint64_t generation() const { return generation_; }

private:
    std::array<std::uint8_t, 16> attribute_{};
    std::array<DacColour, 256> dac_{};
    std::uint8_t pixel_mask_ = 0xFF;
    std::uint64_t generation_ = 0;
};

}  // namespace dsp
