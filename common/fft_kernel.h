// The butterfly stages of the in-place transform, generic over the lane type (Lanes: the
// register of points and its operations) and the rounding of the butterfly products.
// Included only by fft.cpp, once for each instruction set, inside that set's namespace; it
// uses Twiddle, TwiddleTable and reorder_values from there. No include guard, for that
// reason.

// Where the next twiddles of one stage are read: the stage's run in the table, from
// factor `next` on.
template <class Real>
struct StageTwiddles {
    const Real* wr;
    const Real* wi;
    int next = 0;

    StageTwiddles(const TwiddleTable<Real>& table, int half, int first = 0)
        : wr(table.wr + half), wi(table.wi + half), next(first) {}
};

// Twiddles taken together from one stage: enough to keep each group's inner run long,
// few enough to stay in registers and the first cache level.
constexpr int twiddle_run = 16;

// The next `count` twiddles of a stage, as the factors of the complex product.
template <class Lanes>
struct TwiddleRun {
    using Real = typename Lanes::Real;
    using Vector = typename Lanes::Vector;
    Vector real_factors[twiddle_run / Lanes::points];
    Vector swap_factors[twiddle_run / Lanes::points];

    void take(StageTwiddles<Real>& twiddles, int count) {
        const Real* wr = twiddles.wr + twiddles.next;
        const Real* wi = twiddles.wi + twiddles.next;
        twiddles.next += count;
        for (int v = 0; v < count / Lanes::points; ++v) {
            real_factors[v] = Lanes::real_factors(wr + v * Lanes::points);
            swap_factors[v] = Lanes::swap_factors(wi + v * Lanes::points);
        }
    }
};

// One butterfly per lane: temp = w * high; high = low - temp; low = low + temp.
template <class Lanes, class Rounding>
inline void butterfly(typename Lanes::Vector& low, typename Lanes::Vector& high,
                      const TwiddleRun<Lanes>& run, int v) {
    const auto temp = Rounding::vector(
        Lanes::add(Lanes::mul(run.real_factors[v], high),
                   Lanes::mul(run.swap_factors[v], Lanes::swap_parts(high))));
    high = Lanes::sub(low, temp);
    low = Lanes::add(low, temp);
}

// A stage of `half` butterflies per group, one at a time (for groups too small for a
// register).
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

// A stage of `half` butterflies per group, a run of twiddles at a time over every group.
template <class Lanes, class Rounding>
void vector_stage(typename Lanes::Real* a, int n, int half,
                  const TwiddleTable<typename Lanes::Real>& table) {
    using Vector = typename Lanes::Vector;
    const int mmax = 2 * half;
    StageTwiddles<typename Lanes::Real> twiddle(table, half);
    const int run = half < twiddle_run ? half : twiddle_run;
    TwiddleRun<Lanes> w;
    for (int first = 0; first < half; first += run) {
        w.take(twiddle, run);
        for (int i = 2 * first + 1; i <= n; i += 2 * mmax) {
            for (int v = 0; v < run / Lanes::points; ++v) {
                auto* low = a + i + 2 * Lanes::points * v;
                Vector x0 = Lanes::load(low);
                Vector x1 = Lanes::load(low + mmax);
                butterfly<Lanes, Rounding>(x0, x1, w, v);
                Lanes::store(low, x0);
                Lanes::store(low + mmax, x1);
            }
        }
    }
}

// Two stages in one sweep: the stage of `half` butterflies per group and the next one of
// 2 * half. Each set of four points (k, k + h, k + 2h, k + 3h of a group of 4h) goes
// through its two butterflies of the first stage and its two of the second while it is in
// registers; the second stage's twiddles for k and for k + h are both read from that
// stage's run in the table, the second half factors on.
template <class Lanes, class Rounding>
void fused_stages(typename Lanes::Real* a, int n, int half,
                  const TwiddleTable<typename Lanes::Real>& table) {
    using Real = typename Lanes::Real;
    using Vector = typename Lanes::Vector;
    StageTwiddles<Real> first_stage(table, half);
    StageTwiddles<Real> second_low(table, 2 * half);
    StageTwiddles<Real> second_high(table, 2 * half, half);
    const int run = half < twiddle_run ? half : twiddle_run;
    TwiddleRun<Lanes> w1, w2_low, w2_high;
    const int h = 2 * half;  // values between the four points
    for (int first = 0; first < half; first += run) {
        w1.take(first_stage, run);
        w2_low.take(second_low, run);
        w2_high.take(second_high, run);
        for (int i = 2 * first + 1; i <= n; i += 4 * h) {
            for (int v = 0; v < run / Lanes::points; ++v) {
                Real* p = a + i + 2 * Lanes::points * v;
                Vector x0 = Lanes::load(p);
                Vector x1 = Lanes::load(p + h);
                Vector x2 = Lanes::load(p + 2 * h);
                Vector x3 = Lanes::load(p + 3 * h);
                butterfly<Lanes, Rounding>(x0, x1, w1, v);
                butterfly<Lanes, Rounding>(x2, x3, w1, v);
                butterfly<Lanes, Rounding>(x0, x2, w2_low, v);
                butterfly<Lanes, Rounding>(x1, x3, w2_high, v);
                Lanes::store(p, x0);
                Lanes::store(p + h, x1);
                Lanes::store(p + 2 * h, x2);
                Lanes::store(p + 3 * h, x3);
            }
        }
    }
}

// A stage whose groups are smaller than a register, over pairs of registers: low_of(r0, r1)
// gathers the first points of the butterflies into one register and high_of(r0, r1) the
// second ones, each lane with its twiddle factor wr[p], wi[p] (p = 0 .. Lanes::points - 1);
// the same two functions put the points back.
template <class Lanes, class Rounding, auto low_of, auto high_of>
void stage_in_registers(typename Lanes::Real* a, int n, const typename Lanes::Real* wr,
                        const typename Lanes::Real* wi) {
    using Vector = typename Lanes::Vector;
    constexpr int values = 2 * Lanes::points;  // per register
    TwiddleRun<Lanes> w;
    w.real_factors[0] = Lanes::real_factors(wr);
    w.swap_factors[0] = Lanes::swap_factors(wi);
    for (int i = 1; i + 2 * values - 1 <= n; i += 2 * values) {
        const Vector r0 = Lanes::load(a + i);
        const Vector r1 = Lanes::load(a + i + values);
        Vector low = low_of(r0, r1);
        Vector high = high_of(r0, r1);
        butterfly<Lanes, Rounding>(low, high, w, 0);
        Lanes::store(a + i, low_of(low, high));
        Lanes::store(a + i + values, high_of(low, high));
    }
}

// The first stage with two or four points per register: butterflies of neighbouring points
// (the even points of two registers against their odd points), with the stage's only
// twiddle (1, 0).
template <class Lanes, class Rounding>
void first_stage_in_registers(typename Lanes::Real* a, int n,
                              const TwiddleTable<typename Lanes::Real>& table) {
    using Real = typename Lanes::Real;
    Real wr[Lanes::points];
    Real wi[Lanes::points];
    for (int p = 0; p < Lanes::points; ++p) {
        wr[p] = table.wr[1];
        wi[p] = table.wi[1];
    }
    stage_in_registers<Lanes, Rounding, Lanes::even_points, Lanes::odd_points>(a, n, wr, wi);
}

// The second stage with four points per register, which then holds one group: its first
// two points against its last two, with the stage's twiddles 0 and 1.
template <class Lanes, class Rounding>
void second_stage_in_registers(typename Lanes::Real* a, int n,
                               const TwiddleTable<typename Lanes::Real>& table) {
    using Real = typename Lanes::Real;
    static_assert(Lanes::points == 4);
    const Real wr[4] = {table.wr[2], table.wr[3], table.wr[2], table.wr[3]};
    const Real wi[4] = {table.wi[2], table.wi[3], table.wi[2], table.wi[3]};
    stage_in_registers<Lanes, Rounding, Lanes::low_halves, Lanes::high_halves>(a, n, wr, wi);
}

template <class Lanes, class Rounding>
void transform(typename Lanes::Real* a, int points, int direction,
               const TwiddleTable<typename Lanes::Real>& table) {
    using Real = typename Lanes::Real;
    const int n = 2 * points;
    reorder_values(a, n);

    // The stages whose groups are smaller than a register, by shuffles in registers.
    int half = 1;
    if constexpr (Lanes::points >= 2) {
        if (points >= 2 * Lanes::points) {
            first_stage_in_registers<Lanes, Rounding>(a, n, table);
            half = 2;
            if constexpr (Lanes::points == 4) {
                second_stage_in_registers<Lanes, Rounding>(a, n, table);
                half = 4;
            }
        }
    }
    // Otherwise (the smallest sizes), one butterfly at a time.
    for (; half < Lanes::points && half < points; half *= 2)
        scalar_stage<Real, Rounding>(a, n, half, direction);
    // An odd number of stages left: one alone, then the rest two at a time.
    int stages_left = 0;
    for (int h = half; h < points; h *= 2) ++stages_left;
    if (stages_left % 2 == 1) {
        vector_stage<Lanes, Rounding>(a, n, half, table);
        half *= 2;
    }
    for (; half < points; half *= 4) fused_stages<Lanes, Rounding>(a, n, half, table);
}
