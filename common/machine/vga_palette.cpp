// The VGA colour registers: the defaults the video BIOS loads with each mode, register writes
// as the hardware takes them (6-bit levels, 6-bit EGA colour numbers), and the colour a pixel
// value is shown in.
#include "machine/vga_palette.h"

namespace dsp {

namespace {

// Levels of the five steps of one hue ring of the 256-colour table, lowest first: three
// saturations at each of the intensities 63, 28 and 16.
constexpr std::uint8_t ring_levels[9][5] = {
    {0, 16, 31, 47, 63}, {31, 39, 47, 55, 63}, {45, 49, 54, 58, 63},
    {0, 7, 14, 21, 28},  {14, 17, 21, 24, 28}, {20, 22, 24, 26, 28},
    {0, 4, 8, 12, 16},   {8, 10, 12, 14, 16},  {11, 12, 13, 15, 16},
};

constexpr std::uint8_t grey_levels[16] = {0,  5,  8,  11, 14, 17, 20, 24,
                                          28, 32, 36, 40, 45, 50, 56, 63};

// The 16 CGA colours at the start of the 256-colour table, as EGA colour numbers.
constexpr int cga_as_ega[16] = {0, 1, 2, 3, 4, 5, 20, 7, 56, 57, 58, 59, 60, 61, 62, 63};

// One ring of 24 colours: from blue round through magenta, red, yellow, green and cyan back
// towards blue, each of the six sides in four steps.
void fill_ring(std::array<DacColour, 256>& dac, int first, const std::uint8_t (&level)[5]) {
    // Step s of a side moves one channel from level[0] up to level[4] or back down.
    int red = 0, green = 0, blue = 4;
    const int moves[6][2] = {{0, +1}, {2, -1}, {1, +1}, {0, -1}, {2, +1}, {1, -1}};
    int index = first;
    for (const auto& move : moves) {
        for (int step = 0; step < 4; ++step) {
            dac[index++] = DacColour{level[red], level[green], level[blue]};
            int& channel = move[0] == 0 ? red : move[0] == 1 ? green : blue;
            channel += move[1];
        }
    }
}

}  // namespace

DacColour ega_colour(int ega_number) {
    const int n = ega_number & 63;
    const auto level = [n](int two_thirds_bit, int one_third_bit) {
        return std::uint8_t(((n >> two_thirds_bit) & 1) * 42 + ((n >> one_third_bit) & 1) * 21);
    };
    return DacColour{level(2, 5), level(1, 4), level(0, 3)};
}

Rgb8 to_rgb8(DacColour colour) {
    // level * 255 / 63 never falls on a half, so adding 31 before dividing rounds it.
    const auto scale = [](std::uint8_t level) {
        return std::uint8_t(((level & 63) * 255 + 31) / 63);
    };
    return Rgb8{scale(colour.red), scale(colour.green), scale(colour.blue)};
}

void VgaPalette::load_16_colour_defaults() {
    for (int k = 0; k < 16; ++k) attribute_[std::size_t(k)] = std::uint8_t(k);
    attribute_[6] = 20;  // brown: the EGA's dark yellow with half the green
    for (int k = 8; k < 16; ++k) attribute_[std::size_t(k)] = std::uint8_t(k + 48);
    for (int i = 0; i < 64; ++i) dac_[std::size_t(i)] = ega_colour(i);
    for (int i = 64; i < 256; ++i) dac_[std::size_t(i)] = DacColour{};
    pixel_mask_ = 0xFF;
    ++generation_;
}

void VgaPalette::load_256_colour_defaults() {
    for (int k = 0; k < 16; ++k) attribute_[std::size_t(k)] = std::uint8_t(k);
    for (int i = 0; i < 16; ++i) dac_[std::size_t(i)] = ega_colour(cga_as_ega[i]);
    for (int i = 0; i < 16; ++i) {
        const std::uint8_t g = grey_levels[i];
        dac_[std::size_t(16 + i)] = DacColour{g, g, g};
    }
    for (int ring = 0; ring < 9; ++ring) fill_ring(dac_, 32 + 24 * ring, ring_levels[ring]);
    for (int i = 248; i < 256; ++i) dac_[std::size_t(i)] = DacColour{};
    pixel_mask_ = 0xFF;
    ++generation_;
}

void VgaPalette::set_attribute(int index, int ega_colour_number) {
    if (index < 0 || index > 15) return;  // the BIOS call addresses registers 0-15 only
    attribute_[std::size_t(index)] = std::uint8_t(ega_colour_number & 63);
    ++generation_;
}

int VgaPalette::attribute(int index) const {
    return index >= 0 && index < 16 ? attribute_[std::size_t(index)] : 0;
}

void VgaPalette::set_dac(int index, DacColour colour) {
    // The DAC takes the low 8 bits of the register number and 6 bits of each level.
    dac_[std::size_t(index & 255)] = DacColour{std::uint8_t(colour.red & 63),
                                               std::uint8_t(colour.green & 63),
                                               std::uint8_t(colour.blue & 63)};
    ++generation_;
}

DacColour VgaPalette::dac(int index) const { return dac_[std::size_t(index & 255)]; }

void VgaPalette::set_pixel_mask(std::uint8_t mask) {
    pixel_mask_ = mask;
    ++generation_;
}

DacColour VgaPalette::displayed_16(int pixel_value) const {
    return dac_[attribute_[std::size_t(pixel_value & 15)]];
}

DacColour VgaPalette::displayed_256(int pixel_byte) const {
    return dac_[std::size_t(pixel_byte & pixel_mask_)];
}

}  // namespace dsp
