// The PNG writer: signature, IHDR, PLTE, the image data as one zlib stream in IDAT chunks,
// IEND, each chunk with its CRC, into a file made whole by DosFile. Rows written here are
// gathered into pieces of a fixed size and compressed like those made on other threads, so
// that a picture's bytes depend only on its rows and where the pieces begin.
#include "host/png_writer.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "fault.h"
#include "machine/dos_files.h"

namespace dsp {

namespace {

constexpr std::size_t own_piece_bytes = 128 * 1024;  // rows gathered before they are compressed
constexpr std::size_t idat_chunk_bytes = 256 * 1024;

void put_u32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(std::uint8_t(value >> shift));
}

}  // namespace

struct PngWriter::State {
    DosFile file;
    std::string name;
    int height = 0, rows_written = 0, level = 3;
    std::size_t row_bytes = 0;
    PieceCompressor compressor{3};
    CompressedPiece own;
    std::vector<std::uint8_t> pending;  // rows written here, not yet compressed
    std::vector<std::uint8_t> tail;     // the last priming_bytes of the stream's uncompressed bytes
    std::vector<std::uint8_t> data;     // compressed bytes not yet in an IDAT chunk
    std::vector<std::uint8_t> chunk;
    std::uint32_t adler = 1;

    explicit State(int compression_level) : level(compression_level), compressor(compression_level) {}

    void write_chunk(const char* type, const std::uint8_t* bytes, std::size_t size) {
        chunk.clear();
        put_u32(chunk, std::uint32_t(size));
        chunk.insert(chunk.end(), type, type + 4);
        chunk.insert(chunk.end(), bytes, bytes + size);
        put_u32(chunk, std::uint32_t(crc32_z(0, chunk.data() + 4, size + 4)));
        file.write(chunk.data(), chunk.size());
    }

    // Compressed bytes in stream order; whole IDAT chunks go out as they fill.
    void add_data(const std::uint8_t* bytes, std::size_t size) {
        data.insert(data.end(), bytes, bytes + size);
        std::size_t at = 0;
        for (; data.size() - at >= idat_chunk_bytes; at += idat_chunk_bytes)
            write_chunk("IDAT", data.data() + at, idat_chunk_bytes);
        data.erase(data.begin(), data.begin() + std::ptrdiff_t(at));
    }

    void keep_tail(const std::uint8_t* raw, std::size_t size) {
        if (size >= priming_bytes) {
            tail.assign(raw + size - priming_bytes, raw + size);
            return;
        }
        tail.insert(tail.end(), raw, raw + size);
        if (tail.size() > priming_bytes)
            tail.erase(tail.begin(), tail.end() - std::ptrdiff_t(priming_bytes));
    }

    void add_piece(const CompressedPiece& piece, const std::uint8_t* raw) {
        add_data(piece.bytes.data(), piece.bytes.size());
        adler = combine_adler(adler, piece.adler, piece.raw_bytes);
        keep_tail(raw, piece.raw_bytes);
    }

    void compress_pending(bool last) {
        if (pending.empty() && !last) return;
        compressor.compress(pending.data(), pending.size(), tail.data(), tail.size(), last, own);
        add_piece(own, pending.data());
        pending.clear();
    }
};

PngWriter::PngWriter() = default;
PngWriter::PngWriter(PngWriter&&) noexcept = default;
PngWriter& PngWriter::operator=(PngWriter&&) noexcept = default;
PngWriter::~PngWriter() = default;

PngWriter PngWriter::create(const std::string& path, const PngSettings& settings, std::string_view writer_name) {
    if (settings.width < 1 || settings.height < 1)
        raise_fault(error_illegal_function_call, "cannot write " + path + ": a picture of " +
                                                     std::to_string(settings.width) + " x " +
                                                     std::to_string(settings.height) + " pixels");
    PngWriter writer;
    writer.state_ = std::make_unique<State>(settings.compression_level);
    State& s = *writer.state_;
    s.name = path;
    s.height = settings.height;
    s.row_bytes = data_row_bytes(settings.width);
    s.pending.reserve(own_piece_bytes + s.row_bytes);
    s.file = DosFile::create_whole_at_path(path, writer_name);
    static const std::uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    s.file.write(signature, sizeof signature);
    std::vector<std::uint8_t> header;
    put_u32(header, std::uint32_t(settings.width));
    put_u32(header, std::uint32_t(settings.height));
    header.insert(header.end(), {4, 3, 0, 0, 0});  // 4 bits, palette, deflate, no filter, no interlace
    s.write_chunk("IHDR", header.data(), header.size());
    std::vector<std::uint8_t> palette;
    for (const Rgb8& colour : settings.colours) palette.insert(palette.end(), {colour.red, colour.green, colour.blue});
    s.write_chunk("PLTE", palette.data(), palette.size());
    // The zlib header: deflate with a 32 KiB window, the level's class as zlib gives it.
    const int level_class = settings.compression_level < 2 ? 0 : settings.compression_level < 6 ? 1
                            : settings.compression_level == 6 ? 2 : 3;
    const unsigned method = 0x78, flags = unsigned(level_class) << 6;
    const std::uint8_t zlib_header[2] = {std::uint8_t(method), std::uint8_t(flags + 31 - (method * 256 + flags) % 31)};
    s.add_data(zlib_header, 2);
    return writer;
}

void PngWriter::write_row(const std::uint8_t* packed_row) {
    State& s = *state_;
    if (s.rows_written == s.height)
        raise_fault(error_subscript_out_of_range, "cannot write " + s.name + ": more rows than its " +
                                                       std::to_string(s.height));
    s.pending.push_back(0);
    s.pending.insert(s.pending.end(), packed_row, packed_row + s.row_bytes - 1);
    ++s.rows_written;
    if (s.pending.size() >= own_piece_bytes) s.compress_pending(false);
}

void PngWriter::write_piece(const CompressedPiece& piece, const std::uint8_t* raw, int rows) {
    State& s = *state_;
    if (rows > s.height - s.rows_written)
        raise_fault(error_subscript_out_of_range, "cannot write " + s.name + ": more rows than its " +
                                                       std::to_string(s.height));
    s.compress_pending(false);
    s.add_piece(piece, raw);
    s.rows_written += rows;
}

int PngWriter::compression_level() const { return state_->level; }

void PngWriter::finish() {
    State& s = *state_;
    if (s.rows_written != s.height)
        raise_fault(error_illegal_function_call, "cannot finish " + s.name + ": " +
                                                      std::to_string(s.rows_written) + " of " +
                                                      std::to_string(s.height) + " rows written");
    s.compress_pending(true);
    std::vector<std::uint8_t> sum;
    put_u32(sum, s.adler);
    s.add_data(sum.data(), sum.size());
    if (!s.data.empty()) s.write_chunk("IDAT", s.data.data(), s.data.size());
    s.write_chunk("IEND", nullptr, 0);
    s.file.close();
}

// Sixteen pixels at a time as eight pairs in 16-bit lanes of a vector (the compiler's vector
// extension: a shift, a mask and a narrowing on processors that have them, plain code
// elsewhere); which half of a lane holds the left pixel depends on the byte order.
void pack_4_bit_row(const std::uint8_t* pixels, int width, std::uint8_t* packed) {
    typedef std::uint16_t Pairs __attribute__((vector_size(16)));
    typedef std::uint8_t Bytes __attribute__((vector_size(8)));
    int x = 0;
    for (; x + 16 <= width; x += 16, packed += 8) {
        Pairs v;
        std::memcpy(&v, pixels + x, sizeof v);
        Pairs both;
        if constexpr (__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__)
            both = ((v << 4) & 0xF0) | ((v >> 8) & 0x0F);
        else
            both = ((v >> 4) & 0xF0) | (v & 0x0F);
        const Bytes out = __builtin_convertvector(both, Bytes);
        std::memcpy(packed, &out, sizeof out);
    }
    for (; x + 1 < width; x += 2) *packed++ = std::uint8_t(pixels[x] << 4 | (pixels[x + 1] & 15));
    if (x < width) *packed = std::uint8_t(pixels[x] << 4);
}

}  // namespace dsp
