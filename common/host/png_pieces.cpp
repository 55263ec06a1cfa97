// Raw deflate pieces over zlib: one z_stream per compressor, reset for every piece.
#include "host/png_pieces.h"

#include <zlib.h>

#include <algorithm>
#include <new>

#include "fault.h"

namespace dsp {

struct PieceCompressor::Stream {
    z_stream z{};
};

PieceCompressor::PieceCompressor(int level) : stream_(std::make_unique<Stream>()) {
    // windowBits -15: raw deflate, no zlib header or sum of its own (the writer adds them).
    if (deflateInit2(&stream_->z, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        raise_fault(error_device_io, "cannot start the PNG compressor");
}

// Defined here, where Stream is a complete type; deflateEnd frees zlib's own allocations before
// the unique_ptr frees the Stream.
PieceCompressor::~PieceCompressor() { deflateEnd(&stream_->z); }

void PieceCompressor::compress(const std::uint8_t* raw, std::size_t size, const std::uint8_t* dictionary,
                               std::size_t dictionary_size, bool last, CompressedPiece& out) {
    z_stream& z = stream_->z;
    // Reset clears the previous piece's history but keeps the level and the allocated memory, and
    // it must come before the dictionary is set.
    deflateReset(&z);
    // Only the end of the dictionary is kept, the bytes nearest the piece: of 20000 bytes the
    // first 11808 are skipped and 8192 remain.
    if (dictionary_size > priming_bytes) {
        dictionary += dictionary_size - priming_bytes;
        dictionary_size = priming_bytes;
    }
    if (dictionary_size > 0) deflateSetDictionary(&z, dictionary, uInt(dictionary_size));
    // Sized for the worst case so that one deflate call suffices; the spare 16 bytes leave room
    // for the flush marker.
    out.bytes.resize(deflateBound(&z, uLong(size)) + 16);
    z.next_in = const_cast<Bytef*>(raw);
    z.avail_in = uInt(size);
    z.next_out = out.bytes.data();
    z.avail_out = uInt(out.bytes.size());
    const int result = deflate(&z, last ? Z_FINISH : Z_FULL_FLUSH);
    if (result == Z_STREAM_ERROR || z.avail_in != 0 || (last && result != Z_STREAM_END))
        raise_fault(error_device_io, "the PNG compressor failed");
    out.bytes.resize(out.bytes.size() - z.avail_out);
    // 1 is the Adler-32 of no bytes; the dictionary is not counted.
    out.adler = std::uint32_t(adler32_z(1, raw, size));
    out.raw_bytes = size;
}

std::uint32_t combine_adler(std::uint32_t first, std::uint32_t second, std::size_t second_bytes) {
    return std::uint32_t(adler32_combine(first, second, z_off_t(second_bytes)));
}

}  // namespace dsp
