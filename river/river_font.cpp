// The font file read into memory, and text drawn from it into the 320 x 200 frame buffer.
#include "river_font.h"

#include <array>

#include "fault.h"
#include "machine/display.h"
#include "host/writer_rule.h"
#include "machine/dos_files.h"
#include "host/program.h"

namespace dsp::river {

namespace {

// The four blocks one after the other, 256 glyphs each in character-code order, one byte
// per glyph row with bit 7 the leftmost pixel.
std::array<std::uint8_t, font_file_bytes> font_data{};

constexpr std::string_view font_file_name = "allfonts";

}  // namespace

// Fills font_data from the start of the file; bytes beyond the 11776 needed are not read.
void load_fonts_from(const std::string& path) {
    declare_run_input(path, "river's font file");  // in these words, before a generic open's
    DosFile file = DosFile::open_for_reading(path);
    std::size_t got = 0;
    while (got < font_data.size()) {
        // A read may return fewer bytes than asked for, so the loop goes on from where the last
        // one ended until the array is full or a read returns 0, the end of the file.
        const std::size_t n = file.read(font_data.data() + got, font_data.size() - got);
        if (n == 0) break;
        got += n;
    }
    file.close();
    if (got < font_data.size())
        raise_fault(error_input_past_end, "the font file " + path + " holds " +
                                              std::to_string(got) + " bytes, " +
                                              std::to_string(font_data.size()) + " needed");
}

void load_fonts() {
    const DataFileLookup font = look_up_data_file(font_file_name);
    // A regular file wins over an unsuitable entry of the same name elsewhere; the two faults
    // below are reached just when no such file was found.
    if (!font.path.empty()) return load_fonts_from(font.path);
    if (!font.not_regular.empty())
        raise_fault(error_path_file_access, "the font file " + font.not_regular +
                                                " is not a regular file: it is " + font.kind);
    std::string places;
    for (const std::string& place : font.places) places += (places.empty() ? "" : ", ") + place;
    raise_fault(error_file_not_found,
                "the font file " + std::string(font_file_name) + " is in none of " + places);
}

// Each offset is the one before plus 256 glyphs of that block's height: 256 x 8 = 2048, 4096, then
// 256 x 14 more is 7680, and 256 x 16 more is 11776, the file's length. For an unknown code block
// is left as it was.
bool font_block_of(int font_code, FontBlock& block) {
    switch (font_code) {
    case 1: case 5: case 7: block = {0, 8, 6}; return true;
    case 2: case 8: block = {2048, 8, 8}; return true;
    case 3: case 14: block = {4096, 14, 8}; return true;
    case 4: case 16: block = {7680, 16, 8}; return true;
    default: return false;
    }
}

void draw_text(std::string_view text, int x, int y, std::uint8_t colour, int font_code) {
    FontBlock block;
    if (!font_block_of(font_code, block)) return;
    Screen256& screen = frame_buffer();
    for (std::size_t i = 0; i < text.size(); ++i) {
        const int left = x + int(i) * block.advance;
        // The cast keeps character codes from 128 up from becoming negative indices. In font 1,
        // 'A' (65) starts at byte 8 x 65 = 520.
        const std::size_t glyph =
            block.file_offset + std::size_t(block.height) * static_cast<unsigned char>(text[i]);
        for (int r = 0; r < block.height; ++r) {
            const std::uint8_t g = font_data[glyph + std::size_t(r)];
            const int row = y - block.height + r;
            if (g == 0 || row < 0 || row >= Screen256::height) continue;
            // All 8 bits are tested even where characters are 6 pixels apart; since 0 bits draw
            // nothing, a neighbour's pixels are not erased.
            for (int b = 0; b < 8; ++b) {
                const int column = left + b;
                if ((g & (0x80 >> b)) && column >= 0 && column < Screen256::width)
                    screen.set_pixel(column, row, colour);
            }
        }
    }
}

}  // namespace dsp::river
