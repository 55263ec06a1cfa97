// The butterfly stages of the in-place transform, generic over the lane type (Lanes: the
// register of points and its operations) and the rounding of the butterfly products.
// Included only by fft.cpp, once for each instruction set, inside that set's namespace; it
// uses Twiddle, TwiddleTable, reorder_values and bit_reversed from there. No include guard,
// for that reason.
//
// Points are counted from `base` = buffer + 1: point p is base[2p], base[2p + 1].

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

// A stage of `half` butterflies per group, one at a time (for groups smaller than a
// register, at the smallest sizes).
template <class Real, class Rounding>
void scalar_stage(Real* a, int n, int half, int direction) {
    const int mmax = 2 * half;
    const int istep = 2 * mmax;
    Twiddle<Real> twiddle(mmax, direction);
    for (int m = 1; m < mmax; m += 2) {
        const Real wr = twiddle.wr;
        const Real wi = twiddle.wi;
        for (int i = m; i <= n; i += istep) {
            const int j = i + mmax;
            const Real tempr = Rounding::scalar(Real(wr * a[j] - wi * a[j + 1]));
            const Real tempi = Rounding::scalar(Real(wr * a[j + 1] + wi * a[j]));
            a[j] = a[i] - tempr;
            a[j + 1] = a[i + 1] - tempi;
            a[i] = a[i] + tempr;
            a[i + 1] = a[i + 1] + tempi;
        }
        twiddle.advance();
    }
}

// `stages` consecutive stages in one sweep from `in` to `out` (the same points or others),
// the first with `half` (a multiple of Lanes::points) butterflies per group. The 2^stages points k + j * half (j = 0 ..
// 2^stages - 1) of a group of 2^stages * half points need no other point for these stages,
// so they go through all of them in registers: in stage f (half * 2^f butterflies per group)
// point j meets point j + 2^f, with the twiddle of its place k + (j mod 2^f) * half.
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

template <class Lanes, class Rounding>
void transform(typename Lanes::Real* a, int points, int direction,
               const TwiddleTable<typename Lanes::Real>& table) {
    using Real = typename Lanes::Real;
    using Tile = ReorderTile<Lanes, Rounding>;
    Real* base = a + 1;
    if (points >= Tile::size * Tile::size) {
        // Into the work area, and back by the last sweep (at least three stages follow the
        // tile's).
        Real* work = work_area<Real>();
        reorder_with_first_stages<Lanes, Rounding>(base, work, points, table);
        remaining_stages<Lanes, Rounding>(work, base, points, Tile::size, table);
        return;
    }
    // The smallest sizes: the plain exchanges, then one butterfly at a time while the
    // groups are smaller than a register.
    reorder_values(a, 2 * points);
    int half = 1;
    for (; half < Lanes::points && half < points; half *= 2)
        scalar_stage<Real, Rounding>(a, 2 * points, half, direction);
    remaining_stages<Lanes, Rounding>(base, base, points, half, table);
}
