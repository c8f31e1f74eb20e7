// The interpolation kernels of the true-peak meter and the true-peak limiter, included once per
// instruction set (see Simd.inl).
//
// A phase of a polyphase interpolator is a T-tap FIR over the time-ordered line:
//     y[i] = sum over t of e[t] * x[i + t]
// Outputs are computed G vectors at a time, each tap broadcast once for all of them, and every
// output is the same chain of multiply-adds in tap order whatever its place in the block.

#include "dsp/Simd.inl"

inline V fmadd (V a, V b, V acc) noexcept
{
#if KX_AVX512
    return reinterpret_cast<V> (_mm512_fmadd_ps (reinterpret_cast<__m512> (a), reinterpret_cast<__m512> (b), reinterpret_cast<__m512> (acc)));
#elif KX_AVX2
    return reinterpret_cast<V> (_mm256_fmadd_ps (reinterpret_cast<__m256> (a), reinterpret_cast<__m256> (b), reinterpret_cast<__m256> (acc)));
#else
    return acc + a * b;
#endif
}

template <int T, int G>
inline void phaseGroup (const float* e, const float* x, V* acc) noexcept
{
    const V e0 = splat (e[0]);
    for (int g = 0; g < G; ++g)
        acc[g] = e0 * load (x + g * W);
    for (int t = 1; t < T; ++t)
    {
        const V et = splat (e[t]);
        for (int g = 0; g < G; ++g)
            acc[g] = fmadd (et, load (x + g * W + t), acc[g]);
    }
}

// For G vectors of outputs: the largest magnitude over the interpolated phases and the centre
// sample x[i + T / 2 - 1] (the phase that is the sample itself), into m.
template <int T, int G>
inline void peakGroup (const float* e, int phases, const float* x, V* m) noexcept
{
    for (int g = 0; g < G; ++g)
        m[g] = vabs (load (x + g * W + T / 2 - 1));
    for (int p = 0; p < phases; ++p)
    {
        V acc[G];
        phaseGroup<T, G> (e + p * T, x, acc);
        for (int g = 0; g < G; ++g)
            m[g] = vmax (m[g], vabs (acc[g]));
    }
}

// out[i] = the largest magnitude of sample i and the `phases` interpolated points after it, for
// n samples; with `combine` the larger of that and what out[i] already holds. x points T / 2 - 1
// samples before the first sample and holds T / 2 more after the last; it may be read up to W - 1
// samples further, and those lanes are dropped.
template <int T>
void peaks (const float* e, int phases, const float* x, float* out, int n, bool combine) noexcept
{
    constexpr int G = 4;
    int i = 0;
    for (; n - i >= G * W; i += G * W)
    {
        V m[G];
        peakGroup<T, G> (e, phases, x + i, m);
        for (int g = 0; g < G; ++g)
            store (out + i + g * W, combine ? vmax (m[g], load (out + i + g * W)) : m[g]);
    }
    for (; i < n; i += W)
    {
        V m[1];
        peakGroup<T, 1> (e, phases, x + i, m);
        float lanes[W];
        store (lanes, m[0]);
        for (int k = 0; k < W && i + k < n; ++k)
            out[i + k] = combine ? std::max (lanes[k], out[i + k]) : lanes[k];
    }
}

// The largest magnitude over n samples and their interpolated points, as peaks() would give.
template <int T>
float peakOf (const float* e, int phases, const float* x, int n) noexcept
{
    constexpr int G = 4;
    V best = splat (0.0f);
    int i = 0;
    for (; n - i >= G * W; i += G * W)
    {
        V m[G];
        peakGroup<T, G> (e, phases, x + i, m);
        for (int g = 0; g < G; ++g)
            best = vmax (best, m[g]);
    }
    float lanes[W];
    store (lanes, best);
    float r = 0.0f;
    for (float v : lanes)
        r = std::max (r, v);
    for (; i < n; i += W)
    {
        V m[1];
        peakGroup<T, 1> (e, phases, x + i, m);
        store (lanes, m[0]);
        for (int k = 0; k < W && i + k < n; ++k)
            r = std::max (r, lanes[k]);
    }
    return r;
}

// The largest magnitude of n samples.
inline float absPeak (const float* x, int n) noexcept
{
    V best = splat (0.0f);
    int i = 0;
    for (; i + W <= n; i += W)
        best = vmax (best, vabs (load (x + i)));
    float lanes[W];
    store (lanes, best);
    float r = 0.0f;
    for (float v : lanes)
        r = std::max (r, v);
    for (; i < n; ++i)
        r = std::max (r, std::abs (x[i]));
    return r;
}

// The vector whose lanes are those of v moved up by one, the last lane of `before` first.
inline V shiftIn (V before, V v) noexcept
{
#if KX_AVX512
    return __builtin_shuffle (before, v, VI { 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30 });
#elif KX_AVX2
    return __builtin_shuffle (before, v, VI { 7, 8, 9, 10, 11, 12, 13, 14 });
#else
    return __builtin_shuffle (before, v, VI { 3, 4, 5, 6 });
#endif
}

// For G vectors of outputs: the largest magnitude over the centre sample c = x[i + T / 2 - 1] and
// the K - 1 interpolated points after it, refined by the parabola through the largest point and
// its two neighbours (the point before c is the previous sample's last phase, the one after the
// last phase is the next sample). `last` holds, in its top lane, the last phase of the sample
// before the first, and is left holding that of the last. On a tone the parabola is within
// 0.005 dB of the top at 8x, even at Nyquist.
template <int T, int G>
inline void refinedGroup (const float* e, int K, const float* x, V& last, V* m) noexcept
{
    V points[8][G]; // phases 0 to K - 1
    for (int g = 0; g < G; ++g)
        points[0][g] = load (x + g * W + T / 2 - 1);
    for (int p = 1; p < K; ++p)
        phaseGroup<T, G> (e + (p - 1) * T, x, points[p]);

    V best[G], a[G], b[G], c[G];
    for (int g = 0; g < G; ++g)
    {
        V before = shiftIn (last, points[K - 1][g]);
        last = points[K - 1][g];
        best[g] = splat (-1.0f);
        a[g] = b[g] = c[g] = splat (0.0f);
        for (int p = 0; p < K; ++p)
        {
            const V now = points[p][g];
            const V after = p + 1 < K ? points[p + 1][g] : load (x + g * W + T / 2);
            const V level = vabs (now);
            const VI higher = level > best[g];
            best[g] = higher ? level : best[g];
            a[g] = higher ? before : a[g];
            b[g] = higher ? now : b[g];
            c[g] = higher ? after : c[g];
            before = now;
        }
    }
    for (int g = 0; g < G; ++g)
    {
        // Signs turned so that the largest point is positive. Only a top (neither neighbour
        // higher) is lifted, to the vertex, which then lies within half a point of it; on a
        // slope the peak is the neighbouring stretch's.
        const V s = b[g] < splat (0.0f) ? splat (-1.0f) : splat (1.0f);
        const V l = a[g] * s, h = c[g] * s, top = b[g] * s;
        const V bend = l - 2.0f * top + h;
        const VI peak = (l <= top) & (h <= top) & (bend < splat (0.0f));
        const V lift = (h - l) * (h - l) / (-8.0f * (peak ? bend : splat (-1.0f)));
        m[g] = top + (peak ? lift : splat (0.0f));
    }
}

// out[i] = the refined peak of sample i's stretch (see refinedGroup) for n samples, K at most 8.
// x points T / 2 - 1 samples before the first sample, holds W more samples before that and
// T / 2 + 1 after the last; it may be read up to W - 1 samples further, and those lanes are
// dropped.
template <int T>
void refinedPeaks (const float* e, int K, const float* x, float* out, int n) noexcept
{
    constexpr int G = 2;
    V last[1];
    phaseGroup<T, 1> (e + (K - 2) * T, x - W, last);
    int i = 0;
    for (; n - i >= G * W; i += G * W)
    {
        V m[G];
        refinedGroup<T, G> (e, K, x + i, last[0], m);
        for (int g = 0; g < G; ++g)
            store (out + i + g * W, m[g]);
    }
    for (; i < n; i += W)
    {
        V m[1];
        refinedGroup<T, 1> (e, K, x + i, last[0], m);
        float lanes[W];
        store (lanes, m[0]);
        for (int k = 0; k < W && i + k < n; ++k)
            out[i + k] = lanes[k];
    }
}

#if KX_AVX512
// G vectors of outputs as phaseGroup gives them, for x on a 64-byte boundary: the window's vector
// at tap t is the aligned vectors around it shifted by t lanes, one shuffle instead of a load
// across two cache lines. The same multiply-adds in the same order.
template <int S, int... L>
inline V shifted (V lo, V hi, std::integer_sequence<int, L...>) noexcept
{
    return __builtin_shuffle (lo, hi, VI { (L + S)... });
}

template <int T, int G, int... K>
inline void alignedPhaseGroup (const float* e, const float* x, V* acc, std::integer_sequence<int, K...> lanes) noexcept
{
    for (int base = 0; base < T; base += W)
    {
        V a[G + 1];
        for (int g = 0; g <= G; ++g)
            a[g] = *reinterpret_cast<const V*> (x + base + g * W);
        const auto tap = [&] (auto k)
        {
            constexpr int shift = decltype (k)::value;
            const V et = splat (e[base + shift]);
            for (int g = 0; g < G; ++g)
            {
                const V v = shift == 0 ? a[g] : shifted<shift> (a[g], a[g + 1], lanes);
                acc[g] = base + shift == 0 ? et * v : fmadd (et, v, acc[g]);
            }
        };
        (tap (std::integral_constant<int, K> {}), ...);
    }
}
#endif

// out[i] = the point of one phase after x[i + T / 2 - 1], for n samples (read as in peaks()).
// Eight chains of multiply-adds at once keep both of the processor's multiply-add units busy.
template <int T>
void phase (const float* e, const float* x, float* out, int n) noexcept
{
    constexpr int G = 8;
    int i = 0;
#if KX_AVX512
    if constexpr (T % W == 0)
        if ((reinterpret_cast<std::uintptr_t> (x) & 63) == 0)
            for (; n - i >= G * W; i += G * W)
            {
                V acc[G];
                alignedPhaseGroup<T, G> (e, x + i, acc, std::make_integer_sequence<int, W> {});
                for (int g = 0; g < G; ++g)
                    store (out + i + g * W, acc[g]);
            }
#endif
    for (; n - i >= G * W; i += G * W)
    {
        V acc[G];
        phaseGroup<T, G> (e, x + i, acc);
        for (int g = 0; g < G; ++g)
            store (out + i + g * W, acc[g]);
    }
    for (; i < n; i += W)
    {
        V acc[1];
        phaseGroup<T, 1> (e, x + i, acc);
        float lanes[W];
        store (lanes, acc[0]);
        for (int k = 0; k < W && i + k < n; ++k)
            out[i + k] = lanes[k];
    }
}
