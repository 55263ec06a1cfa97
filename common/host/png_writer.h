// A PNG picture of 16 palette colours written row by row, top row first, into a new file
// beside the target that finish() renames over it: a picture that is not finished (a fault,
// an end before the last row) leaves no file and the target as it was. Memory does not grow
// with the height: rows are compressed in pieces as they come, by the writer itself
// (write_row) or beforehand on other threads (write_piece, png_pieces.h); either way the
// image data is one zlib stream, unfiltered rows, in IDAT chunks of a fixed size.
//
//   PngWriter png = PngWriter::create("rec.png", {width, height, colours}, "--image");
//   for (int y = 0; y < height; ++y) png.write_row(packed_row);  // 4 bits a pixel, high first
//   png.finish();                    // rec.png is there now, whole
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "host/png_pieces.h"
#include "machine/vga_palette.h"

namespace dsp {

struct PngSettings {
    int width = 0, height = 0;      // pixels, both at least 1
    std::array<Rgb8, 16> colours;   // the colour of each pixel value 0 .. 15
    // zlib's level 0 .. 9; rows are never filtered. Measured on a one-hour picture
    // (bench/recording_image_bench.cpp): levels 1 and 3 take the same time (0.035 s),
    // level 3 makes the file 16 % smaller, level 6 takes 2.6 times as long for 27 % less;
    // libpng's adaptive row filters took 3.4 times as long and made the file larger.
    int compression_level = 3;
};

class PngWriter {
public:
    PngWriter();
    PngWriter(PngWriter&&) noexcept;
    PngWriter& operator=(PngWriter&&) noexcept;
    ~PngWriter();  // an unfinished picture: its new file goes, the target stays as it was

    // Starts the picture; a file that cannot be made is a Fault naming it.
    // writer_name names the output for the writer rule (a file the run reads is refused).
    static PngWriter create(const std::string& path, const PngSettings& settings, std::string_view writer_name);

    // Bytes a packed row takes: two pixels to a byte, the left one in the high half.
    static std::size_t packed_row_bytes(int width) { return std::size_t(width + 1) / 2; }
    // Bytes a row takes in the image data: its filter byte (0, none) and the packed row.
    static std::size_t data_row_bytes(int width) { return packed_row_bytes(width) + 1; }
    // The next row, packed_row_bytes(width) bytes. More rows than the height is a Fault.
    void write_row(const std::uint8_t* packed_row);
    // The next rows as a piece compressed elsewhere, from `raw`, the rows' data_row_bytes
    // each (whose last 32 KiB prime what follows). The piece must have been primed with
    // last_data() (or less of it, or nothing) and not ended.
    void write_piece(const CompressedPiece& piece, const std::uint8_t* raw, int rows);
    // The compression level, for the pieces made elsewhere.
    int compression_level() const;
    // Ends the picture (every row must have been written) and puts it in place.
    void finish();

    struct State;  // the writer's own, named here for libpng's callbacks

private:
    std::unique_ptr<State> state_;
};

// Packs pixel values 0 .. 15 two to a byte, the left one in the high half (an odd width's
// last byte has its low half 0).
void pack_4_bit_row(const std::uint8_t* pixels, int width, std::uint8_t* packed);

}  // namespace dsp
