// The clipper's top-rate kernels, included by Clipper.cpp once per instruction set (see
// Simd.inl). They see only arrays: per-host-sample values (thresholds, clarity, envelope) are
// spread over the Os top-rate samples of that host sample lane by lane.

#include "dsp/Simd.inl"

// The per-host-sample value p[h] for each lane of the top-rate vector starting at t.
template <int Os>
inline V spread (const float* p, int t) noexcept
{
    if constexpr (Os == 1)
    {
        return load (p + t);
    }
    else if constexpr (Os >= W)
    {
        return splat (p[t / Os]);
    }
    else
    {
        const V v = load (p + t / Os);
#if KX_AVX512
        if constexpr (Os == 2)
            return __builtin_shuffle (v, VI { 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7 });
        else if constexpr (Os == 4)
            return __builtin_shuffle (v, VI { 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3 });
        else
            return __builtin_shuffle (v, VI { 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1 });
#elif KX_AVX2
        if constexpr (Os == 2)
            return __builtin_shuffle (v, VI { 0, 0, 1, 1, 2, 2, 3, 3 });
        else
            return __builtin_shuffle (v, VI { 0, 0, 0, 0, 1, 1, 1, 1 });
#else
        return __builtin_shuffle (v, VI { 0, 0, 1, 1 });
#endif
    }
}

// The position k (0 .. Os - 1) of each lane's sample within its host sample.
template <int Os>
inline V phase (int t) noexcept
{
    constexpr float k0 = 0.0f, k1 = 1 % Os, k2 = 2 % Os, k3 = 3 % Os;
#if KX_AVX512
    constexpr float k4 = 4 % Os, k5 = 5 % Os, k6 = 6 % Os, k7 = 7 % Os;
    constexpr float k8 = 8 % Os, k9 = 9 % Os, k10 = 10 % Os, k11 = 11 % Os, k12 = 12 % Os, k13 = 13 % Os, k14 = 14 % Os, k15 = 15 % Os;
    V k { k0, k1, k2, k3, k4, k5, k6, k7, k8, k9, k10, k11, k12, k13, k14, k15 };
#elif KX_AVX2
    constexpr float k4 = 4 % Os, k5 = 5 % Os, k6 = 6 % Os, k7 = 7 % Os;
    V k { k0, k1, k2, k3, k4, k5, k6, k7 };
#else
    V k { k0, k1, k2, k3 };
#endif
    if constexpr (Os > W)
        k += static_cast<float> (t % Os);
    return k;
}

// The largest of each group of Os lanes, in the group's first lane (Os <= W).
template <int Os>
inline V groupMax (V v) noexcept
{
#if KX_AVX512
    v = vmax (v, __builtin_shuffle (v, VI { 1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14 }));
    if constexpr (Os >= 4)
        v = vmax (v, __builtin_shuffle (v, VI { 2, 3, 0, 1, 6, 7, 4, 5, 10, 11, 8, 9, 14, 15, 12, 13 }));
    if constexpr (Os >= 8)
        v = vmax (v, __builtin_shuffle (v, VI { 4, 5, 6, 7, 0, 1, 2, 3, 12, 13, 14, 15, 8, 9, 10, 11 }));
    if constexpr (Os >= 16)
        v = vmax (v, __builtin_shuffle (v, VI { 8, 9, 10, 11, 12, 13, 14, 15, 0, 1, 2, 3, 4, 5, 6, 7 }));
#elif KX_AVX2
    v = vmax (v, __builtin_shuffle (v, VI { 1, 0, 3, 2, 5, 4, 7, 6 }));
    if constexpr (Os >= 4)
        v = vmax (v, __builtin_shuffle (v, VI { 2, 3, 0, 1, 6, 7, 4, 5 }));
    if constexpr (Os >= 8)
        v = vmax (v, __builtin_shuffle (v, VI { 4, 5, 6, 7, 0, 1, 2, 3 }));
#else
    v = vmax (v, __builtin_shuffle (v, VI { 1, 0, 3, 2 }));
    if constexpr (Os >= 4)
        v = vmax (v, __builtin_shuffle (v, VI { 2, 3, 0, 1 }));
#endif
    return v;
}

// For each host sample of the top-rate run a (Os * m values), the largest value of its Os.
template <int Os>
inline void hostMax (const float* a, int m, float* out) noexcept
{
    if constexpr (Os > W)
    {
        for (int h = 0; h < m; ++h)
        {
            V v = load (a + Os * h);
            for (int k = W; k < Os; k += W)
                v = vmax (v, load (a + Os * h + k));
            out[h] = groupMax<W> (v)[0];
        }
    }
    else
    {
        for (int t = 0; t < Os * m; t += W)
        {
            const V v = groupMax<Os> (load (a + t));
            for (int g = 0; g < W / Os; ++g)
                out[t / Os + g] = v[g * Os];
        }
    }
}

// The curve gain, lane by lane, with the scalar path's operations (branches become selects).
inline V curveGains (V v, V invPos, V invNeg, const CurveTable& c) noexcept
{
    const V one = splat (1.0f);
    const V n = vabs (v) * (v < splat (0.0f) ? invNeg : invPos);
    const V u = n * splat (c.invSlope);
    const VI below = u < one;
    // Where every lane is past the table's end (or silent), the lookups are not needed.
    if (! anyLane (below))
        return n <= splat (0.000000001f) ? one : one / n;
    // A NaN lane picks 1 here, so the index below stays in the table.
    const V pos = (below ? u : one) * splat (static_cast<float> (curveSizeOf));
    VI i = __builtin_convertvector (pos, VI);
    i = i > splatInt (curveSizeOf - 1) ? splatInt (curveSizeOf - 1) : i;
#if KX_AVX512
    // Both table entries of a lane in one 64-bit lookup, then split.
    const auto first = reinterpret_cast<__m256i> (__builtin_shufflevector (i, i, 0, 1, 2, 3, 4, 5, 6, 7));
    const auto second = reinterpret_cast<__m256i> (__builtin_shufflevector (i, i, 8, 9, 10, 11, 12, 13, 14, 15));
    const auto pairs = reinterpret_cast<const double*> (c.pairs);
    // The masked form: the plain one starts from an undefined vector, which GCC 12 warns about.
    const __m512d none = _mm512_setzero_pd();
    const V a = reinterpret_cast<V> (_mm512_mask_i32gather_pd (none, 0xff, first, pairs, 8));
    const V b = reinterpret_cast<V> (_mm512_mask_i32gather_pd (none, 0xff, second, pairs, 8));
    const V lo = __builtin_shuffle (a, b, VI { 0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30 });
    const V hi = __builtin_shuffle (a, b, VI { 1, 3, 5, 7, 9, 11, 13, 15, 17, 19, 21, 23, 25, 27, 29, 31 });
#elif KX_AVX2
    // Both table entries of a lane in one 64-bit lookup, then split.
    const __m256i wide = reinterpret_cast<__m256i> (i);
    const auto pairs = reinterpret_cast<const double*> (c.pairs);
    const __m256d none = _mm256_setzero_pd(), all = _mm256_castsi256_pd (_mm256_set1_epi32 (-1));
    const V a = reinterpret_cast<V> (_mm256_mask_i32gather_pd (none, pairs, _mm256_castsi256_si128 (wide), all, 8));
    const V b = reinterpret_cast<V> (_mm256_mask_i32gather_pd (none, pairs, _mm256_extracti128_si256 (wide, 1), all, 8));
    const V lo = __builtin_shuffle (a, b, VI { 0, 2, 4, 6, 8, 10, 12, 14 });
    const V hi = __builtin_shuffle (a, b, VI { 1, 3, 5, 7, 9, 11, 13, 15 });
#else
    const V lo = gather (c.table, i), hi = gather (c.table + 1, i);
#endif
    const V q = below ? lo + (hi - lo) * (pos - __builtin_convertvector (i, V)) : one;
    return n <= splat (0.000000001f) ? one : q / n;
}

// Natural logarithm for normal positive x, within about one float ulp.
inline V logOf (V x) noexcept
{
    const VI bits = reinterpret_cast<VI> (x);
    VI e = ((bits >> 23) & 0xff) - 127;
    V m = reinterpret_cast<V> ((bits & 0x007fffff) | 0x3f800000);
    const VI big = m > splat (1.41421356f);
    m = big ? m * 0.5f : m;
    e -= big;
    const V f = m - 1.0f;
    const V z = f * f;
    V y = splat (7.0376836292e-2f);
    y = y * f - 1.1514610310e-1f;
    y = y * f + 1.1676998740e-1f;
    y = y * f - 1.2420140846e-1f;
    y = y * f + 1.4249322787e-1f;
    y = y * f - 1.6668057665e-1f;
    y = y * f + 2.0000714765e-1f;
    y = y * f - 2.4999993993e-1f;
    y = y * f + 3.3333331174e-1f;
    y = y * f * z;
    const V fe = __builtin_convertvector (e, V);
    y += fe * -2.12194440e-4f;
    y += z * -0.5f;
    return f + y + fe * 0.693359375f;
}

// e^x for x from about -80 to 80, within about one float ulp; exp (0) is exactly 1.
inline V expOf (V x) noexcept
{
    const V magic = splat (12582912.0f);
    const V n = (x * 1.44269504088896341f + magic) - magic;
    V r = x - n * 0.693359375f;
    r = r - n * -2.12194440e-4f;
    const V z = r * r;
    V y = splat (1.9875691500e-4f);
    y = y * r + 1.3981999507e-3f;
    y = y * r + 8.3334519073e-3f;
    y = y * r + 4.1665795894e-2f;
    y = y * r + 1.6666665459e-1f;
    y = y * r + 5.0000001201e-1f;
    y = y * z + r + 1.0f;
    const VI scale = (__builtin_convertvector (n, VI) + 127) << 23;
    return y * reinterpret_cast<V> (scale);
}

// Running sums of moving averages: lanes of doubles, one lane per average.
typedef double D4 __attribute__ ((vector_size (32)));
typedef double D2 __attribute__ ((vector_size (16)));
typedef float F4 __attribute__ ((vector_size (16)));
typedef int VI4 __attribute__ ((vector_size (16)));
typedef float F2 __attribute__ ((vector_size (8)));
typedef float F4U __attribute__ ((vector_size (16), aligned (4), may_alias));
typedef float F2U __attribute__ ((vector_size (8), aligned (4), may_alias));

inline F4 load4 (const float* p) noexcept { return *reinterpret_cast<const F4U*> (p); }
inline F2 load2 (const float* p) noexcept { return *reinterpret_cast<const F2U*> (p); }
inline void store4 (float* p, F4 v) noexcept { *reinterpret_cast<F4U*> (p) = v; }
inline void store2 (float* p, F2 v) noexcept { *reinterpret_cast<F2U*> (p) = v; }

// Four float lanes to double lanes and back, rounding to nearest. Macros: without AVX a function
// taking or giving a 32-byte vector would change the calling convention.
#if KX_AVX2
 #define KX_WIDE(v) reinterpret_cast<D4> (_mm256_cvtps_pd (reinterpret_cast<__m128> (v)))
 #define KX_NARROW(v) reinterpret_cast<F4> (_mm256_cvtpd_ps (reinterpret_cast<__m256d> (v)))
#else
 #define KX_WIDE(v) __builtin_convertvector (v, D4)
 #define KX_NARROW(v) __builtin_convertvector (v, F4)
#endif

// This instruction set's entry points as one type: the chunk runner takes it as a template
// parameter.
struct Kernels
{
    // Whole-band detector of m host samples: the reduction of each new top-rate sample s (kept for
    // the apply step), then for each host sample the largest over its Os samples and the log of the
    // resulting gain, for the geometric mean.
    template <int Os>
    static void detect (const float* s, const float* invPos, const float* invNeg, const CurveTable& c, int m, float* reduction, float* logGain) noexcept
    {
        for (int t = 0; t < Os * m; t += W)
            store (reduction + t, 1.0f - curveGains (load (s + t), spread<Os> (invPos, t), spread<Os> (invNeg, t), c));

        hostMax<Os> (reduction, m, logGain);

        const V zero = splat (0.0f), one = splat (1.0f);
        for (int h = 0; h < m; h += W)
        {
            const V dz = vmax (zero, load (logGain + h));
            const V g = dz > one ? zero : one - dz;
            store (logGain + h, logOf (vmax (g, splat (0.000001f))));
        }
    }

    // The reductions (1 - curve gain) of m host-rate values of each of Lanes interleaved channels
    // against their host samples' thresholds.
    template <int Lanes>
    static void reductions (const float* v, const float* invPos, const float* invNeg, const CurveTable& c, int m, float* out) noexcept
    {
        for (int t = 0; t < Lanes * m; t += W)
            store (out + t, 1.0f - curveGains (load (v + t), spread<Lanes> (invPos, t), spread<Lanes> (invNeg, t), c));
    }

    // The low band's three boxes and the whole band's two log-gain averages over m host samples,
    // both channels at once, in one pass: each stage takes the sample its predecessor has just
    // given. Every running sum still adds in sample order, exactly as a ring with a running sum
    // would; the vectors only keep the averages side by side.
    static void boxPeakAverages (const BoxPeakPass& a, int m) noexcept
    {
        const int os = a.os, box = a.boxLen, ms = a.msLen;
        const D4 inv { a.invBox, a.invBox, a.invMs, a.invMs };
        const D2 invBox { a.invBox, a.invBox };
        D4 s1 { a.sum1[0], a.sum1[1], a.sum1[2], a.sum1[3] };
        D4 s2 { a.sum2[0], a.sum2[1], a.sum2[2], a.sum2[3] };
        D2 s3 { a.sum3[0], a.sum3[1] };
        const float *topL = a.top[0], *topR = a.top[1], *logL = a.logGain[0], *logR = a.logGain[1];
        float* const l1 = a.line1;
        float* const l2 = a.line2;
        float* const l3 = a.line3;
        float* const peak = a.peakAverage;
        float* const lowPass = a.lowPass;
        for (int h = 0; h < m; ++h)
        {
            const F4 in { topL[os * h], topR[os * h], logL[h], logR[h] };
            store4 (l1 + 4 * h, in);
            F4 old = __builtin_shuffle (load4 (l1 + 4 * (h - box)), load4 (l1 + 4 * (h - ms)), VI4 { 0, 1, 6, 7 });
            s1 += KX_WIDE (in) - KX_WIDE (old);
            const F4 o1 = KX_NARROW (s1 * inv);

            store4 (l2 + 4 * h, o1);
            old = __builtin_shuffle (load4 (l2 + 4 * (h - box)), load4 (l2 + 4 * (h - ms)), VI4 { 0, 1, 6, 7 });
            s2 += KX_WIDE (o1) - KX_WIDE (old);
            const F4 o2 = KX_NARROW (s2 * inv);

            const F2 b { o2[0], o2[1] };
            store2 (l3 + 2 * h, b);
            store2 (peak + 2 * h, F2 { o2[2], o2[3] });
            s3 += __builtin_convertvector (b, D2) - __builtin_convertvector (load2 (l3 + 2 * (h - box)), D2);
            store2 (lowPass + 2 * h, __builtin_convertvector (s3 * invBox, F2));
        }
        for (int k = 0; k < 4; ++k)
        {
            a.sum1[k] = s1[k];
            a.sum2[k] = s2[k];
        }
        a.sum3[0] = s3[0];
        a.sum3[1] = s3[1];
    }

    // The low band's two reduction averages over m host samples, both channels at once.
    static void lowAverages (const LowPass& a, int m) noexcept
    {
        const int ms = a.msLen;
        const D2 inv { a.invMs, a.invMs };
        D2 s1 { a.sum1[0], a.sum1[1] };
        D2 s2 { a.sum2[0], a.sum2[1] };
        const float* const l1 = a.line1;
        float* const l2 = a.line2;
        float* const smooth = a.smooth;
        for (int h = 0; h < m; ++h)
        {
            s1 += __builtin_convertvector (load2 (l1 + 2 * h), D2) - __builtin_convertvector (load2 (l1 + 2 * (h - ms)), D2);
            const F2 o1 = __builtin_convertvector (s1 * inv, F2);
            store2 (l2 + 2 * h, o1);
            s2 += __builtin_convertvector (o1, D2) - __builtin_convertvector (load2 (l2 + 2 * (h - ms)), D2);
            store2 (smooth + 2 * h, __builtin_convertvector (s2 * inv, F2));
        }
        a.sum1[0] = s1[0];
        a.sum1[1] = s1[1];
        a.sum2[0] = s2[0];
        a.sum2[1] = s2[1];
    }

    // The envelope of n values: the largest of the low band's smoothed and delayed reductions and
    // the whole band's (at least 0).
    static void envelopes (const float* lowSmooth, const float* lowDelayed, const float* peakDelayed, int n, float* out) noexcept
    {
        const V zero = splat (0.0f);
        for (int t = 0; t < n; t += W)
            store (out + t, vmax (vmax (load (lowSmooth + t), load (lowDelayed + t)), vmax (load (peakDelayed + t), zero)));
    }

    // The meter's reading in dB for m host samples: 0 without input or while mostly faded out.
    static void reductionDb (const float* in, const float* out, const float* onMix, int m, float* db) noexcept
    {
        const V zero = splat (0.0f);
        for (int h = 0; h < m; h += W)
        {
            const V i = load (in + h);
            const V ratio = vmax (splat (0.000000000001f), i / vmax (splat (0.000001f), load (out + h)));
            const VI bits = reinterpret_cast<VI> (ratio);
            const V ex = __builtin_convertvector (((bits >> 23) & 0xff) - 127, V);
            const V t = reinterpret_cast<V> ((bits & 0x007fffff) | 0x3f800000) - 1.0f;
            const V log2 = ex + t * (1.4426689f + t * (-0.7201761f + t * (0.46802858f + t * (-0.30104899f + t * (0.14468563f - 0.034176826f * t)))));
            const V d = vmax (zero, log2 * 6.0206f);
            store (db + h, (i > splat (0.000001f)) & (load (onMix + h) > splat (0.5f)) ? d : zero);
        }
    }

    // 1 - e^x for m values.
    static void oneMinusExp (const float* x, float* y, int m) noexcept
    {
        for (int h = 0; h < m; h += W)
            store (y + h, 1.0f - expOf (load (x + h)));
    }

    // The reduction of the look-ahead samples v (Os per host sample): each one's own curve
    // reduction blended with the envelope, which moves from envelope[h - 1] to envelope[h] across
    // host sample h. Given `known`, the samples' reductions against the current thresholds, it uses
    // those instead of working them out again. Raises the meters with the largest |v| and |out| of
    // each host sample.
    template <int Os>
    static void applyReduction (const float* v, const float* known, const Thresholds& th, const float* clarity, const float* envelope,
                         float softMix, const CurveTable& c, int m, float* out, const ReductionScratch& work, float* meterIn,
                                float* meterOut) noexcept
    {
        // Whole vectors: the last one may run past Os * m.
        assert (work.absIn.size >= Os * m + W && work.absOut.size >= Os * m + W && work.peaks.size >= m + W);
        const V one = splat (1.0f);
        float* absIn = work.absIn.data;
        float* absOut = work.absOut.data;
        for (int t = 0; t < Os * m; t += W)
        {
            const V x = load (v + t);
            const V inst = known != nullptr ? load (known + t) : one - curveGains (x, spread<Os> (th.invPos, t), spread<Os> (th.invNeg, t), c);
            const V prev = spread<Os> (envelope - 1, t);
            const V interp = prev + (spread<Os> (envelope, t) - prev) * phase<Os> (t) / static_cast<float> (Os);
            const V r = inst + spread<Os> (clarity, t) * (vmax (softMix * inst, interp) - inst);
            V y = r > one ? splat (0.0f) : x * (one - r);
            const V lo = -spread<Os> (th.neg, t), hi = spread<Os> (th.pos, t);
            y = y < lo ? lo : (hi < y ? hi : y);
            store (out + t, y);
            store (absIn + t, vabs (x));
            store (absOut + t, vabs (y));
        }

        float* peaks = work.peaks.data;
        hostMax<Os> (absIn, m, peaks);
        for (int h = 0; h < m; ++h)
            meterIn[h] = meterIn[h] < peaks[h] ? peaks[h] : meterIn[h];
        hostMax<Os> (absOut, m, peaks);
        for (int h = 0; h < m; ++h)
            meterOut[h] = meterOut[h] < peaks[h] ? peaks[h] : meterOut[h];
    }
};

#undef KX_WIDE
#undef KX_NARROW
