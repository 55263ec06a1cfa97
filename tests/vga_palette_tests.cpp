// The VGA colour registers: the defaults of both mode families, the EGA colour numbers
// against their bit formula, what a pixel value is shown as through the attribute registers
// or the pixel mask, and the grey and colour palettes the programs load.
#include <gtest/gtest.h>

#include "machine/vga_palette.h"

namespace dsp {
namespace {

// The EGA colour number's bits, straight from the hardware's definition.
DacColour ega_reference(int n) {
    const int blue = (n & 1 ? 42 : 0) + (n & 8 ? 21 : 0);
    const int green = (n & 2 ? 42 : 0) + (n & 16 ? 21 : 0);
    const int red = (n & 4 ? 42 : 0) + (n & 32 ? 21 : 0);
    return DacColour{std::uint8_t(red), std::uint8_t(green), std::uint8_t(blue)};
}

DacColour rgb(int r, int g, int b) {
    return DacColour{std::uint8_t(r), std::uint8_t(g), std::uint8_t(b)};
}

TEST(EgaColours, EveryNumberFollowsItsBits) {
    for (int n = 0; n < 64; ++n) EXPECT_EQ(ega_colour(n), ega_reference(n)) << n;
    EXPECT_EQ(ega_colour(20), rgb(42, 21, 0));  // brown
    EXPECT_EQ(ega_colour(64 + 5), ega_colour(5));  // six bits only
}

TEST(EgaColours, SixBitLevelsScaleToEightBitsRounded) {
    for (int level = 0; level < 64; ++level) {
        const int expected = int(level * 255.0 / 63.0 + 0.5);
        const DacColour c = rgb(level, 63 - level, level);
        EXPECT_EQ(to_rgb8(c), (Rgb8{std::uint8_t(expected), std::uint8_t(255 - expected),
                                    std::uint8_t(expected)}))
            << level;
    }
    EXPECT_EQ(to_rgb8(rgb(42, 21, 0)), (Rgb8{170, 85, 0}));
}

TEST(SixteenColourDefaults, AttributesPointAtTheEgaColoursOfTheDac) {
    VgaPalette palette;
    palette.load_16_colour_defaults();
    const int attributes[16] = {0, 1, 2, 3, 4, 5, 20, 7, 56, 57, 58, 59, 60, 61, 62, 63};
    for (int k = 0; k < 16; ++k) EXPECT_EQ(palette.attribute(k), attributes[k]) << k;
    for (int i = 0; i < 64; ++i) EXPECT_EQ(palette.dac(i), ega_reference(i)) << i;
    for (int i = 64; i < 256; ++i) EXPECT_EQ(palette.dac(i), DacColour{}) << i;
    EXPECT_EQ(palette.pixel_mask(), 0xFF);
    // The colours the programs name: 3 cyan, 6 brown, 7 light grey, 14 yellow, 15 white.
    EXPECT_EQ(palette.displayed_16(3), rgb(0, 42, 42));
    EXPECT_EQ(palette.displayed_16(6), rgb(42, 21, 0));
    EXPECT_EQ(palette.displayed_16(7), rgb(42, 42, 42));
    EXPECT_EQ(palette.displayed_16(12), rgb(63, 21, 21));
    EXPECT_EQ(palette.displayed_16(14), rgb(63, 63, 21));
    EXPECT_EQ(palette.displayed_16(15), rgb(63, 63, 63));
}

TEST(SixteenColourDefaults, PixelValueIsShownThroughItsAttributeRegister) {
    VgaPalette palette;
    palette.load_16_colour_defaults();
    // DAC register 9 is not what pixel value 9 shows: that goes through register 57.
    palette.set_dac(9, rgb(1, 2, 3));
    EXPECT_EQ(palette.displayed_16(9), ega_reference(57));
    palette.set_dac(57, rgb(10, 20, 30));
    EXPECT_EQ(palette.displayed_16(9), rgb(10, 20, 30));
    EXPECT_EQ(palette.displayed_16(9 + 16), rgb(10, 20, 30));  // four bits of the pixel
    palette.set_attribute(9, 9);
    EXPECT_EQ(palette.displayed_16(9), rgb(1, 2, 3));
}

TEST(RegisterWrites, KeepSixBitsAndCountAsChanges) {
    VgaPalette palette;
    palette.load_16_colour_defaults();
    const auto before = palette.generation();
    palette.set_dac(300, rgb(64 + 1, 255, 63));  // register 300 & 255 = 44
    EXPECT_EQ(palette.dac(44), rgb(1, 63, 63));
    palette.set_attribute(2, 64 + 7);
    EXPECT_EQ(palette.attribute(2), 7);
    palette.set_attribute(16, 5);  // no such register: nothing changes
    palette.set_attribute(-1, 5);
    EXPECT_EQ(palette.attribute(0), 0);
    EXPECT_EQ(palette.attribute(16), 0);
    palette.set_pixel_mask(0x0F);
    EXPECT_GE(palette.generation(), before + 3);
}

// The grey palette the programs load: every index through its own register, level 4k + 3.
TEST(LoadedPalettes, GreyRampRunsFromNearBlackToWhite) {
    VgaPalette palette;
    palette.load_16_colour_defaults();
    for (int k = 0; k < 16; ++k) {
        palette.set_attribute(k, k);
        const auto level = std::uint8_t(4 * k + 3);
        palette.set_dac(k, DacColour{level, level, level});
    }
    EXPECT_EQ(palette.displayed_16(0), rgb(3, 3, 3));
    EXPECT_EQ(palette.displayed_16(1), rgb(7, 7, 7));
    EXPECT_EQ(palette.displayed_16(15), rgb(63, 63, 63));
    EXPECT_EQ(to_rgb8(palette.displayed_16(7)), (Rgb8{125, 125, 125}));  // 31 * 255 / 63 = 125.48
}

// The colour palette: attribute registers set to EGA numbers over the mode's default DAC.
TEST(LoadedPalettes, ColourTableShowsBlackThroughBluesPurplesRedsAndYellowsToWhite) {
    struct Entry {
        int ega;
        DacColour shown;
    };
    const Entry table[16] = {{0, rgb(0, 0, 0)},     {8, rgb(0, 0, 21)},     {1, rgb(0, 0, 42)},
                             {9, rgb(0, 0, 63)},    {25, rgb(0, 21, 63)},   {5, rgb(42, 0, 42)},
                             {12, rgb(42, 0, 21)},  {4, rgb(42, 0, 0)},     {36, rgb(63, 0, 0)},
                             {52, rgb(63, 21, 0)},  {38, rgb(63, 42, 0)},   {26, rgb(0, 63, 21)},
                             {22, rgb(42, 63, 0)},  {62, rgb(63, 63, 21)},  {55, rgb(63, 63, 42)},
                             {63, rgb(63, 63, 63)}};
    VgaPalette palette;
    palette.load_16_colour_defaults();
    for (int k = 0; k < 16; ++k) palette.set_attribute(k, table[k].ega);
    for (int k = 0; k < 16; ++k) EXPECT_EQ(palette.displayed_16(k), table[k].shown) << k;
}

TEST(TwoFiftySixColourDefaults, StandardTable) {
    VgaPalette palette;
    palette.load_256_colour_defaults();
    EXPECT_EQ(palette.pixel_mask(), 0xFF);
    // The 16 CGA colours.
    const int cga[16] = {0, 1, 2, 3, 4, 5, 20, 7, 56, 57, 58, 59, 60, 61, 62, 63};
    for (int i = 0; i < 16; ++i) EXPECT_EQ(palette.dac(i), ega_reference(cga[i])) << i;
    // The greys.
    const int greys[16] = {0, 5, 8, 11, 14, 17, 20, 24, 28, 32, 36, 40, 45, 50, 56, 63};
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(palette.dac(16 + i), rgb(greys[i], greys[i], greys[i])) << 16 + i;
    // Hue rings: blue, magenta, red, yellow, green, cyan at each sixth of a ring.
    struct Probe {
        int index;
        DacColour colour;
    };
    for (const Probe& p : {Probe{32, rgb(0, 0, 63)},    Probe{36, rgb(63, 0, 63)},
                           Probe{40, rgb(63, 0, 0)},    Probe{41, rgb(63, 16, 0)},
                           Probe{44, rgb(63, 63, 0)},   Probe{48, rgb(0, 63, 0)},
                           Probe{52, rgb(0, 63, 63)},   Probe{55, rgb(0, 16, 63)},
                           Probe{56, rgb(31, 31, 63)},  Probe{80, rgb(45, 45, 63)},
                           Probe{104, rgb(0, 0, 28)},   Probe{128, rgb(14, 14, 28)},
                           Probe{152, rgb(20, 20, 28)}, Probe{176, rgb(0, 0, 16)},
                           Probe{200, rgb(8, 8, 16)},   Probe{224, rgb(11, 11, 16)},
                           Probe{247, rgb(11, 12, 16)}, Probe{248, rgb(0, 0, 0)},
                           Probe{255, rgb(0, 0, 0)}})
        EXPECT_EQ(palette.dac(p.index), p.colour) << p.index;
}

TEST(TwoFiftySixColourDefaults, PixelMaskSelectsTheRegister) {
    VgaPalette palette;
    palette.load_256_colour_defaults();
    palette.set_dac(200, rgb(1, 2, 3));
    palette.set_dac(200 & 0x0F, rgb(4, 5, 6));
    EXPECT_EQ(palette.displayed_256(200), rgb(1, 2, 3));
    palette.set_pixel_mask(0x0F);
    EXPECT_EQ(palette.displayed_256(200), rgb(4, 5, 6));
}

}  // namespace
}  // namespace dsp
