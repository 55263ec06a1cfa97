// Pieces of a PNG's image data compressed apart, on any thread, and joined into one zlib
// stream (as parallel gzip tools do): each piece is raw deflate data primed with the 32 KiB
// of the stream just before it (where its compressor has them) and ended by a full flush,
// so that the pieces' bytes follow one another as one stream; their Adler-32 sums are
// combined by the writer. The bytes depend only on the pieces' contents and the
// dictionaries given, never on which thread compressed them.
//
//   PieceCompressor compressor(3);                          // one per thread
//   CompressedPiece piece;
//   compressor.compress(raw, size, previous_tail, tail_size, false, piece);
//   png.write_piece(piece, raw, size);                      // in the stream's order
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace dsp {

// The most of the stream before a piece that primes its compressor. Measured on recap's
// picture of 4 hours (n = 512, pieces of 128 KiB, one thread): 8 KiB make the picture 1.6 %
// smaller at no cost in time; deflate's whole window, 32 KiB, 3.2 % smaller but 9 % slower
// (zlib hashes the whole dictionary before it starts).
constexpr std::size_t priming_bytes = 8 * 1024;

struct CompressedPiece {
    std::vector<std::uint8_t> bytes;  // raw deflate data, ending on a byte (full flush)
    std::uint32_t adler = 1;          // Adler-32 of the piece's uncompressed bytes
    std::size_t raw_bytes = 0;
};

class PieceCompressor {
public:
    explicit PieceCompressor(int level);
    ~PieceCompressor();
    PieceCompressor(const PieceCompressor&) = delete;
    PieceCompressor& operator=(const PieceCompressor&) = delete;

    // Compresses size bytes into out (its bytes replaced), primed with the dictionary (the
    // bytes of the stream just before these, only the last priming_bytes are used); `last`
    // ends the deflate stream instead of flushing it.
    void compress(const std::uint8_t* raw, std::size_t size, const std::uint8_t* dictionary,
                  std::size_t dictionary_size, bool last, CompressedPiece& out);

    struct Stream;

private:
    std::unique_ptr<Stream> stream_;
};

// The Adler-32 of a stream of two parts, from the parts' sums and the second's length.
std::uint32_t combine_adler(std::uint32_t first, std::uint32_t second, std::size_t second_bytes);

}  // namespace dsp
