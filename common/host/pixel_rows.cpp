// Palette indices to 32-bit pixels: the plain loop, and for 16 colours a vector form that
// looks each byte of the colour up in a 16-entry register table (SSSE3, chosen at run time),
// with plain stores or with streaming ones for rows another process reads next.
// The changed pieces of a row: one 32-byte comparison a piece where the processor has AVX2
// (chosen at run time), else two 16-byte ones (SSE2, always there on x86-64), memcmp elsewhere.
#include "host/pixel_rows.h"

#include <algorithm>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define DSP_PIXEL_ROWS_SSSE3 1
#endif

namespace dsp {

namespace {

void colour_row_16_plain(const std::uint8_t* source, int count, const std::uint32_t* colours, std::uint32_t* out) {
    for (int i = 0; i < count; ++i) out[i] = colours[source[i] & 15];
}

#if DSP_PIXEL_ROWS_SSSE3
// Byte k of the 16 colours, in a register, for the byte shuffle to look up.
__attribute__((target("ssse3"))) __m128i colour_byte_table(const std::uint32_t* colours, int k) {
    alignas(16) std::uint8_t bytes[16];
    for (int i = 0; i < 16; ++i) bytes[i] = std::uint8_t(colours[i] >> (8 * k));
    return _mm_load_si128(reinterpret_cast<const __m128i*>(bytes));
}

// How the pixels are stored: plainly, or streamed past the caches from the first 16-byte
// boundary of out on.
enum class Store { cached, streamed };

template <Store store>
__attribute__((target("ssse3"))) void colour_row_16_ssse3(const std::uint8_t* source, int count,
                                                           const std::uint32_t* colours, std::uint32_t* out) {
    const __m128i table0 = colour_byte_table(colours, 0), table1 = colour_byte_table(colours, 1);
    const __m128i table2 = colour_byte_table(colours, 2), table3 = colour_byte_table(colours, 3);
    const __m128i low_nibble = _mm_set1_epi8(0x0F);
    int i = 0;
    if constexpr (store == Store::streamed) {  // the first pixels up to a 16-byte boundary
        while (i < count && (reinterpret_cast<std::uintptr_t>(out + i) & 15) != 0) {
            out[i] = colours[source[i] & 15];
            ++i;
        }
    }
    for (; i + 16 <= count; i += 16) {
        const __m128i index = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(source + i)), low_nibble);
        const __m128i byte0 = _mm_shuffle_epi8(table0, index), byte1 = _mm_shuffle_epi8(table1, index);
        const __m128i byte2 = _mm_shuffle_epi8(table2, index), byte3 = _mm_shuffle_epi8(table3, index);
        // Bytes 0 and 1, and 2 and 3, side by side, then the two halves of each pixel.
        const __m128i low01 = _mm_unpacklo_epi8(byte0, byte1), high01 = _mm_unpackhi_epi8(byte0, byte1);
        const __m128i low23 = _mm_unpacklo_epi8(byte2, byte3), high23 = _mm_unpackhi_epi8(byte2, byte3);
        const __m128i pixels[4] = {_mm_unpacklo_epi16(low01, low23), _mm_unpackhi_epi16(low01, low23),
                                   _mm_unpacklo_epi16(high01, high23), _mm_unpackhi_epi16(high01, high23)};
        auto* to = reinterpret_cast<__m128i*>(out + i);
        for (int k = 0; k < 4; ++k) {
            if constexpr (store == Store::streamed) _mm_stream_si128(to + k, pixels[k]);
            else _mm_storeu_si128(to + k, pixels[k]);
        }
    }
    colour_row_16_plain(source + i, count - i, colours, out + i);
}

bool ssse3_available() {
    static const bool available = __builtin_cpu_supports("ssse3");
    return available;
}
#endif

}  // namespace

namespace {

// The whole pieces of a row, [0, pieces), compared and taken.
RowPieces whole_pieces_sse2(const std::uint8_t* row, std::uint8_t* shown, int pieces) {
    RowPieces changed = 0;
#if defined(__SSE2__)
    for (int piece = 0; piece < pieces; ++piece) {
        const int at = piece * row_piece_width;
        const __m128i row_low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + at));
        const __m128i row_high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + at + 16));
        auto* shown_at = reinterpret_cast<__m128i*>(shown + at);
        const __m128i same = _mm_and_si128(_mm_cmpeq_epi8(row_low, _mm_loadu_si128(shown_at)),
                                           _mm_cmpeq_epi8(row_high, _mm_loadu_si128(shown_at + 1)));
        if (_mm_movemask_epi8(same) == 0xFFFF) continue;
        changed |= RowPieces(1) << piece;
        _mm_storeu_si128(shown_at, row_low);
        _mm_storeu_si128(shown_at + 1, row_high);
    }
#else
    for (int piece = 0; piece < pieces; ++piece) {
        const std::size_t at = std::size_t(piece) * row_piece_width;
        if (std::memcmp(row + at, shown + at, row_piece_width) == 0) continue;
        changed |= RowPieces(1) << piece;
        std::memcpy(shown + at, row + at, row_piece_width);
    }
#endif
    return changed;
}

#if DSP_PIXEL_ROWS_SSSE3
__attribute__((target("avx2"))) RowPieces whole_pieces_avx2(const std::uint8_t* row, std::uint8_t* shown, int pieces) {
    RowPieces changed = 0;
    for (int piece = 0; piece < pieces; ++piece) {
        const int at = piece * row_piece_width;
        const __m256i now = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + at));
        auto* shown_at = reinterpret_cast<__m256i*>(shown + at);
        if (_mm256_movemask_epi8(_mm256_cmpeq_epi8(now, _mm256_loadu_si256(shown_at))) == -1) continue;
        changed |= RowPieces(1) << piece;
        _mm256_storeu_si256(shown_at, now);
    }
    return changed;
}
#endif

// The last, narrower piece, at `piece`.
RowPieces last_piece(const std::uint8_t* row, std::uint8_t* shown, int width, int piece) {
    const int at = piece * row_piece_width;
    if (at >= width || std::memcmp(row + at, shown + at, std::size_t(width - at)) == 0) return 0;
    std::memcpy(shown + at, row + at, std::size_t(width - at));
    return RowPieces(1) << piece;
}

}  // namespace

bool changed_pieces_avx2_available() {
#if DSP_PIXEL_ROWS_SSSE3
    static const bool available = __builtin_cpu_supports("avx2");
    return available;
#else
    return false;
#endif
}

RowPieces take_changed_pieces_sse2(const std::uint8_t* row, std::uint8_t* shown, int width) {
    const int pieces = width / row_piece_width;
    return whole_pieces_sse2(row, shown, pieces) | last_piece(row, shown, width, pieces);
}

RowPieces take_changed_pieces_avx2(const std::uint8_t* row, std::uint8_t* shown, int width) {
#if DSP_PIXEL_ROWS_SSSE3
    const int pieces = width / row_piece_width;
    return whole_pieces_avx2(row, shown, pieces) | last_piece(row, shown, width, pieces);
#else
    return take_changed_pieces_sse2(row, shown, width);
#endif
}

RowPieces take_changed_pieces(const std::uint8_t* row, std::uint8_t* shown, int width) {
    return changed_pieces_avx2_available() ? take_changed_pieces_avx2(row, shown, width)
                                           : take_changed_pieces_sse2(row, shown, width);
}

void colour_row(const std::uint8_t* source, int count, const std::uint32_t* colours, std::uint32_t* out) {
    for (int i = 0; i < count; ++i) out[i] = colours[source[i]];
}

void colour_row_16(const std::uint8_t* source, int count, const std::uint32_t* colours, std::uint32_t* out) {
#if DSP_PIXEL_ROWS_SSSE3
    if (ssse3_available()) return colour_row_16_ssse3<Store::cached>(source, count, colours, out);
#endif
    colour_row_16_plain(source, count, colours, out);
}

void colour_row_16_streamed(const std::uint8_t* source, int count, const std::uint32_t* colours, std::uint32_t* out) {
#if DSP_PIXEL_ROWS_SSSE3
    if (ssse3_available()) return colour_row_16_ssse3<Store::streamed>(source, count, colours, out);
#endif
    colour_row_16_plain(source, count, colours, out);
}

void streamed_rows_written() {
#if DSP_PIXEL_ROWS_SSSE3
    _mm_sfence();  // the streaming stores reach memory before what tells the reader to look
#endif
}

}  // namespace dsp
