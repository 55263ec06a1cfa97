// Snapshots of the machine's screen for scripted runs: the picture in the colours displayed
// at the mode's own resolution, and the text grid as lines of text.
#include <cstdint>
#include <string>
#include <vector>

#include "fault.h"
#include "machine/bmp_writer.h"
#include "machine/dos_files.h"
#include "machine/machine.h"
#include "machine/text_font.h"

namespace dsp {

namespace {

void put_u16(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t value) {
    out[at] = std::uint8_t(value);
    out[at + 1] = std::uint8_t(value >> 8);
}

void put_u32(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t value) {
    put_u16(out, at, value);
    put_u16(out, at + 2, value >> 16);
}

// Writes all of bytes to path, whole or not at all: a failure leaves whatever path named as
// it was, and a path that names a device or anything but a regular file is refused.
void write_whole_file(const std::string& path, const void* bytes, std::size_t size) {
    DosFile file = DosFile::create_whole_at_path(path, "DSP_SNAPSHOT");
    file.write(bytes, size);
    file.close();
}

// The 80 x 25 text screen as the PC's text mode shows it: 8 x 16 glyphs on black.
Rgb8 text_screen_pixel(const Machine& m, int x, int y) {
    const TextCell& cell = m.text_80x25.cell(y / 16 + 1, x / 8 + 1);
    const std::uint8_t* glyph = glyph_8x16(cell.printed ? cell.character : std::uint8_t(' '));
    const bool ink = glyph[y % 16] & (0x80 >> (x % 8));
    return to_rgb8(m.palette.displayed_16(ink ? cell.colour : 0));
}

}  // namespace

void write_bmp_24(const std::string& path, int width, int height, const PixelRgbFn& pixel_rgb) {
    if (width <= 0 || height <= 0)
        raise_fault(error_illegal_function_call, "cannot write " + path + ": the picture is empty");
    const std::size_t row_bytes = (std::size_t(width) * 3 + 3) / 4 * 4;
    const std::size_t data_bytes = row_bytes * std::size_t(height);
    std::vector<std::uint8_t> file(54 + data_bytes, 0);
    file[0] = 'B';
    file[1] = 'M';
    put_u32(file, 2, std::uint32_t(file.size()));
    put_u32(file, 10, 54);                       // pixel data offset
    put_u32(file, 14, 40);                       // information header size
    put_u32(file, 18, std::uint32_t(width));
    put_u32(file, 22, std::uint32_t(height));    // positive: bottom row first
    put_u16(file, 26, 1);                        // planes
    put_u16(file, 28, 24);                       // bits per pixel
    put_u32(file, 34, std::uint32_t(data_bytes));
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = &file[54 + row_bytes * std::size_t(height - 1 - y)];
        for (int x = 0; x < width; ++x) {
            const Rgb8 c = pixel_rgb(x, y);
            row[3 * x] = c.blue;
            row[3 * x + 1] = c.green;
            row[3 * x + 2] = c.red;
        }
    }
    write_whole_file(path, file.data(), file.size());
}

void write_snapshot(const std::string& bmp_path, const std::string& txt_path) {
    const Machine& m = machine();
    switch (m.mode) {
    case ScreenMode::graphics_640x480x16:
        write_bmp_24(bmp_path, Screen16::width, Screen16::height, [&m](int x, int y) {
            return to_rgb8(m.palette.displayed_16(m.screen16.pixel(x, y)));
        });
        break;
    case ScreenMode::graphics_320x200x256:
        write_bmp_24(bmp_path, Screen256::width, Screen256::height, [&m](int x, int y) {
            return to_rgb8(m.palette.displayed_256(m.screen256.pixel(x, y)));
        });
        break;
    case ScreenMode::text_80x25:
        write_bmp_24(bmp_path, 8 * m.text_80x25.columns(), 16 * m.text_80x25.rows(),
                     [&m](int x, int y) { return text_screen_pixel(m, x, y); });
        break;
    }
    const TextGrid& grid = m.mode == ScreenMode::graphics_640x480x16 ? m.text_80x30 : m.text_80x25;
    const std::string text = grid.as_text();
    write_whole_file(txt_path, text.data(), text.size());
}

}  // namespace dsp
