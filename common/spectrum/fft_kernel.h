// The butterfly stages of the in-place transform, written once for every processor with the
// compiler's vector extension: a register (Lanes::Vector) holds `vector_bytes` bytes of
// points, 16 or 32, and the compiler turns its operations into the processor's own vector
// instructions, or into plain ones where it has none. Included only by fft.cpp, once for
// each width, inside a namespace that defines vector_bytes and rounds_whole_registers (and
// is compiled for AVX2 for the 32-byte width); it uses TwiddleTable, bit_reversed and
// work_area from there. No include guard, for that reason.
//
// Points are counted from `base` = buffer + 1: point p is base[2p], base[2p + 1].

// Complex points of one precision, two values each, as many as a register holds.
template <class R>
struct Lanes {
    using Real = R;
    typedef Real Vector __attribute__((vector_size(vector_bytes)));
    static constexpr int values = vector_bytes / int(sizeof(Real));
    static constexpr int points = values / 2;
    static Vector load(const Real* p) {
        Vector v;
        std::memcpy(&v, p, sizeof v);
        return v;
    }
    static void store(Real* p, Vector v) { std::memcpy(p, &v, sizeof v); }
    static Vector add(Vector a, Vector b) { return a + b; }
    static Vector sub(Vector a, Vector b) { return a - b; }
    static Vector mul(Vector a, Vector b) { return a * b; }
    // [im0 re0 im1 re1 ...]
    static Vector swap_parts(Vector v) {
        if constexpr (values == 2) return __builtin_shufflevector(v, v, 1, 0);
        else if constexpr (values == 4) return __builtin_shufflevector(v, v, 1, 0, 3, 2);
        else return __builtin_shufflevector(v, v, 1, 0, 3, 2, 5, 4, 7, 6);
    }
    // Transposes the square of points: v[i]'s point l becomes v[l]'s point i.
    static void transpose(Vector (&v)[points]) {
        if constexpr (points == 2) {
            const Vector first = __builtin_shufflevector(v[0], v[1], 0, 1, 4, 5);
            v[1] = __builtin_shufflevector(v[0], v[1], 2, 3, 6, 7);
            v[0] = first;
        } else if constexpr (points == 4) {
            // Points 0 and 2 of v[0] and v[1] (even01), points 1 and 3 (odd01), and so on.
            const Vector even01 = __builtin_shufflevector(v[0], v[1], 0, 1, 8, 9, 4, 5, 12, 13);
            const Vector odd01 = __builtin_shufflevector(v[0], v[1], 2, 3, 10, 11, 6, 7, 14, 15);
            const Vector even23 = __builtin_shufflevector(v[2], v[3], 0, 1, 8, 9, 4, 5, 12, 13);
            const Vector odd23 = __builtin_shufflevector(v[2], v[3], 2, 3, 10, 11, 6, 7, 14, 15);
            v[0] = __builtin_shufflevector(even01, even23, 0, 1, 2, 3, 8, 9, 10, 11);
            v[1] = __builtin_shufflevector(odd01, odd23, 0, 1, 2, 3, 8, 9, 10, 11);
            v[2] = __builtin_shufflevector(even01, even23, 4, 5, 6, 7, 12, 13, 14, 15);
            v[3] = __builtin_shufflevector(odd01, odd23, 4, 5, 6, 7, 12, 13, 14, 15);
        }
    }
};

// The products tempr, tempi as computed.
struct KeepProducts {
    template <class Vector>
    static Vector vector(Vector t) { return t; }
};

// The products rounded as the plain loop rounds them: limited to -32768 .. 32767 (a NaN
// gives -32768), written so that the compiler takes its maximum and minimum instructions
// (GCC 12 does so only for limits it cannot see as constants); then to the nearest integer,
// halves to even, by nearbyint value by value, which the compiler makes one rounding
// instruction per register where the processor has one (SSE4.1 and AVX2, NEON). Where it has
// none (SSE2 alone), adding and taking away 1.5 * 2^23 rounds the same way in the default
// rounding mode, but gives +0 for a product that rounds to zero from below (-0.25), where
// nearbyint gives -0 and a later -0 - (-0) would show it: the sign is put back, as every
// other rounded value has the product's sign anyway.
struct RoundProductsToInt16 {
    using Vector = Lanes<float>::Vector;
    static Vector vector(Vector t) {
        const Vector lowest = Vector{} + fft_paths::lowest_rounded_product;
        const Vector highest = Vector{} + fft_paths::highest_rounded_product;
        const Vector above = t > lowest ? t : lowest;
        const Vector limited = above < highest ? above : highest;
        if constexpr (rounds_whole_registers) {
            Vector rounded;
#pragma GCC unroll 16
            for (int i = 0; i < Lanes<float>::values; ++i) rounded[i] = std::nearbyint(limited[i]);
            return rounded;
        } else {
            typedef std::int32_t Bits __attribute__((vector_size(vector_bytes)));
            const Vector shift = Vector{} + 12582912.0f;
            const Vector rounded = (limited + shift) - shift;
            const Bits sign = Bits{} + std::numeric_limits<std::int32_t>::min();
            return (Vector)((Bits)rounded | ((Bits)limited & sign));
        }
    }
};

// One butterfly per lane: temp = w * high; high = low - temp; low = low + temp, with w's
// multipliers real_factors = [wr wr ...] and swap_factors = [-wi wi ...].
template <class Lanes, class Rounding>
inline void butterfly(typename Lanes::Vector& low, typename Lanes::Vector& high,
                      typename Lanes::Vector real_factors, typename Lanes::Vector swap_factors) {
    const auto temp = Rounding::vector(Lanes::add(
        Lanes::mul(real_factors, high), Lanes::mul(swap_factors, Lanes::swap_parts(high))));
    high = Lanes::sub(low, temp);
    low = Lanes::add(low, temp);
}

// `stages` consecutive stages in one sweep from `in` to `out` (the same points or others),
// the first with `half` (a multiple of Lanes::points) butterflies per group. The 2^stages
// points k + j * half (j = 0 .. 2^stages - 1) of a group of 2^stages * half points need no
// other point for these stages, so they go through all of them in registers: in stage f
// (half * 2^f butterflies per group) point j meets point j + 2^f, with the twiddle of its
// place k + (j mod 2^f) * half.
template <class Lanes, class Rounding, int stages>
void fused_stages(const typename Lanes::Real* in, typename Lanes::Real* out, int points,
                  int half, const TwiddleTable<typename Lanes::Real>& table) {
    using Vector = typename Lanes::Vector;
    constexpr int count = 1 << stages;
    for (int group = 0; group < points; group += count * half) {
        for (int k = 0; k < half; k += Lanes::points) {
            const int first = 2 * (group + k);
            Vector x[count];
#pragma GCC unroll 16
            for (int j = 0; j < count; ++j) x[j] = Lanes::load(in + first + 2 * j * half);
#pragma GCC unroll 16
            for (int f = 0; f < stages; ++f) {
                const int distance = 1 << f;
                const int stage_half = half << f;
#pragma GCC unroll 16
                for (int j = 0; j < count; ++j) {
                    if (j & distance) continue;
                    const int index = 2 * (stage_half + k + (j & (distance - 1)) * half);
                    butterfly<Lanes, Rounding>(x[j], x[j + distance],
                                               Lanes::load(table.real_factors + index),
                                               Lanes::load(table.swap_factors + index));
                }
            }
#pragma GCC unroll 16
            for (int j = 0; j < count; ++j) Lanes::store(out + first + 2 * j * half, x[j]);
        }
    }
}

// Stages done on the way by the reordering: three, in tiles of 8 x 8 points.
constexpr int tile_bits = 3;

// The reordering together with the first tile_bits stages, a square tile of points at a
// time. With R = 2^tile_bits, a point's index is (a, m, b): its top tile_bits bits a, the
// middle bits m and the low tile_bits bits b; it goes to (rev b, rev m, rev a). So the R x R
// points of all a and b for one m (R rows of R neighbouring points) go to the R x R points
// for rev m, and every output row of R points, a group of the first tile_bits stages, is
// made of one column b of the tile. Loaded as rows, the butterflies of those stages run down
// the columns, many groups per register operation; the columns are then transposed into the
// output rows.
template <class Lanes, class Rounding>
struct ReorderTile {
    using Real = typename Lanes::Real;
    using Vector = typename Lanes::Vector;
    static constexpr int bits = tile_bits;
    static constexpr int size = 1 << bits;                 // R
    static constexpr int columns = size / Lanes::points;   // registers per row

    // The twiddles of the tile's stages, stage half's factor t at half + t, in every lane.
    Vector real_factors[size];
    Vector swap_factors[size];

    explicit ReorderTile(const TwiddleTable<Real>& table) {
        for (int index = 1; index < size; ++index) {
            Real real[2 * Lanes::points];
            Real swap[2 * Lanes::points];
            for (int i = 0; i < 2 * Lanes::points; ++i) {
                real[i] = table.real_factors[2 * index + i % 2];
                swap[i] = table.swap_factors[2 * index + i % 2];
            }
            real_factors[index] = Lanes::load(real);
            swap_factors[index] = Lanes::load(swap);
        }
    }

    // The tile whose rows start `row_stride` points apart at `in`, reordered and through the
    // first stages, as R output rows starting `out_stride` points apart at `out`, one
    // register column at a time (its R registers fit the register file). `out` must not
    // hold points of the tile.
    void transform(const Real* in, int row_stride, Real* out, int out_stride) const {
#pragma GCC unroll 16
        for (int c = 0; c < columns; ++c) {
            // x[r]: the row that goes to column r of the output rows (r = rev a).
            Vector x[size];
#pragma GCC unroll 16
            for (int a = 0; a < size; ++a)
                x[bit_reversed(a, bits)] =
                    Lanes::load(in + 2 * (a * row_stride + c * Lanes::points));
            // Stage s pairs column r with r + 2^s, with the stage's twiddle r mod 2^s, the
            // same in every lane.
#pragma GCC unroll 16
            for (int s = 0; s < bits; ++s) {
                const int half = 1 << s;
#pragma GCC unroll 16
                for (int r = 0; r < size; ++r) {
                    if (r & half) continue;
                    const int index = half + (r & (half - 1));
                    butterfly<Lanes, Rounding>(x[r], x[r + half], real_factors[index],
                                               swap_factors[index]);
                }
            }
            // Lane `lane` of the column is output row rev b, b = c * points + lane.
#pragma GCC unroll 16
            for (int block = 0; block < columns; ++block) {
                Vector square[Lanes::points];
#pragma GCC unroll 16
                for (int i = 0; i < Lanes::points; ++i) square[i] = x[block * Lanes::points + i];
                Lanes::transpose(square);
#pragma GCC unroll 16
                for (int lane = 0; lane < Lanes::points; ++lane) {
                    const int b = c * Lanes::points + lane;
                    Lanes::store(out + 2 * (bit_reversed(b, bits) * out_stride +
                                            block * Lanes::points),
                                 square[lane]);
                }
            }
        }
    }
};

// The reordered points, through the first tile_bits stages, from `base` into `work`.
template <class Lanes, class Rounding>
void reorder_with_first_stages(const typename Lanes::Real* base, typename Lanes::Real* work,
                               int points, const TwiddleTable<typename Lanes::Real>& table) {
    using Tile = ReorderTile<Lanes, Rounding>;
    const Tile tile(table);
    const int row_stride = points / Tile::size;
    const int tiles = row_stride / Tile::size;
    int middle_bits = 0;
    while ((1 << middle_bits) < tiles) ++middle_bits;
    for (int m = 0; m < tiles; ++m) {
        tile.transform(base + 2 * m * Tile::size, row_stride,
                       work + 2 * bit_reversed(m, middle_bits) * Tile::size, row_stride);
    }
}

// The stages from `half` butterflies per group on: three at a time, two at a time where
// three would leave one alone. Every sweep reads `work`; the last one writes `out`, the
// others `work`.
template <class Lanes, class Rounding>
void remaining_stages(typename Lanes::Real* work, typename Lanes::Real* out, int points,
                      int half, const TwiddleTable<typename Lanes::Real>& table) {
    int stages_left = 0;
    for (int h = half; h < points; h *= 2) ++stages_left;
    while (stages_left > 0) {
        const int stages = stages_left == 1 ? 1 : stages_left == 2 || stages_left == 4 ? 2 : 3;
        stages_left -= stages;
        auto* to = stages_left == 0 ? out : work;
        if (stages == 1) fused_stages<Lanes, Rounding, 1>(work, to, points, half, table);
        if (stages == 2) fused_stages<Lanes, Rounding, 2>(work, to, points, half, table);
        if (stages == 3) fused_stages<Lanes, Rounding, 3>(work, to, points, half, table);
        half <<= stages;
    }
}

// The transform of points >= Tile::size * Tile::size: the reordering with the first stages
// into the work area, and the others back (at least three stages follow the tile's).
template <class Lanes, class Rounding>
void transform(typename Lanes::Real* a, int points,
               const TwiddleTable<typename Lanes::Real>& table) {
    using Real = typename Lanes::Real;
    Real* base = a + 1;
    Real* work = work_area<Real>();
    reorder_with_first_stages<Lanes, Rounding>(base, work, points, table);
    constexpr int tile_size = ReorderTile<Lanes, Rounding>::size;
    remaining_stages<Lanes, Rounding>(work, base, points, tile_size, table);
}

// The kernel's three transforms, as the paths call them.
struct Transforms {
    static void single(float* a, int points, const TwiddleTable<float>& table) {
        transform<Lanes<float>, KeepProducts>(a, points, table);
    }
    static void rounded_products(float* a, int points, const TwiddleTable<float>& table) {
        transform<Lanes<float>, RoundProductsToInt16>(a, points, table);
    }
    static void double_precision(double* a, int points, const TwiddleTable<double>& table) {
        transform<Lanes<double>, KeepProducts>(a, points, table);
    }
};
