// The half-band block kernels, included by Halfband.cpp once per instruction set (see Simd.inl).
//
// Both operations are the even-tap FIR over one time-ordered line plus a delayed copy of another:
//     acc[i] = sum over j of e[j] * x[i + j]
// (the even taps are a palindrome, so this forward sum is the convolution). Outputs are computed
// G vectors at a time, each tap broadcast once for all of them: no horizontal sums, and every
// output is the same chain of multiply-adds in tap order, whatever its place in the block.

#include "dsp/Simd.inl"

// acc + a * b. Spelled out: left to the compiler, a fully unrolled short filter could fuse a
// different product in each variant of the loop, and the variants would round differently.
inline V madd (V a, V b, V acc) noexcept
{
#if KX_AVX512
    return reinterpret_cast<V> (_mm512_fmadd_ps (reinterpret_cast<__m512> (a), reinterpret_cast<__m512> (b), reinterpret_cast<__m512> (acc)));
#elif KX_AVX2
    return reinterpret_cast<V> (_mm256_fmadd_ps (reinterpret_cast<__m256> (a), reinterpret_cast<__m256> (b), reinterpret_cast<__m256> (acc)));
#else
    return acc + a * b;
#endif
}

template <int NE, int G>
inline void firGroup (const float* e, const float* x, V* acc) noexcept
{
    const V e0 = splat (e[0]);
    for (int g = 0; g < G; ++g)
        acc[g] = e0 * load (x + g * W);
    for (int j = 1; j < NE; ++j)
    {
        const V ej = splat (e[j]);
        for (int g = 0; g < G; ++g)
            acc[g] = madd (ej, load (x + g * W + j), acc[g]);
    }
}

// out[2i] = 2 acc[i], out[2i + 1] = c2 * d[i].
template <int NE, int G>
inline void interpolateGroup (const float* e, const float* x, const float* d, float c2, float* out) noexcept
{
    V acc[G];
    firGroup<NE, G> (e, x, acc);
    const V c = splat (c2);
    for (int g = 0; g < G; ++g)
    {
        const V a = 2.0f * acc[g];
        const V b = c * load (d + g * W);
#if KX_AVX512
        store (out + 2 * g * W, __builtin_shuffle (a, b, VI { 0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23 }));
        store (out + 2 * g * W + W, __builtin_shuffle (a, b, VI { 8, 24, 9, 25, 10, 26, 11, 27, 12, 28, 13, 29, 14, 30, 15, 31 }));
#elif KX_AVX2
        store (out + 2 * g * W, __builtin_shuffle (a, b, VI { 0, 8, 1, 9, 2, 10, 3, 11 }));
        store (out + 2 * g * W + W, __builtin_shuffle (a, b, VI { 4, 12, 5, 13, 6, 14, 7, 15 }));
#else
        store (out + 2 * g * W, __builtin_shuffle (a, b, VI { 0, 4, 1, 5 }));
        store (out + 2 * g * W + W, __builtin_shuffle (a, b, VI { 2, 6, 3, 7 }));
#endif
    }
}

// out[i] = acc[i] + c * d[i].
template <int NE, int G>
inline void decimateGroup (const float* e, const float* x, const float* d, float c1, float* out) noexcept
{
    V acc[G];
    firGroup<NE, G> (e, x, acc);
    const V c = splat (c1);
    for (int g = 0; g < G; ++g)
        store (out + g * W, madd (c, load (d + g * W), acc[g]));
}

template <int NE, bool Up, int G>
inline void group (const float* e, const float* x, const float* d, float c, float* out) noexcept
{
    if constexpr (Up)
        interpolateGroup<NE, G> (e, x, d, c, out);
    else
        decimateGroup<NE, G> (e, x, d, c, out);
}

// n outputs (pairs of outputs when interpolating). The line may be read up to W - 1 samples past
// the last input; those lanes are computed and dropped.
template <int NE, bool Up>
void firBlock (const float* e, const float* x, const float* d, float c, float* out, int n) noexcept
{
    constexpr int step = Up ? 2 : 1;
    int i = 0;
    for (; n - i >= 8 * W; i += 8 * W)
        group<NE, Up, 8> (e, x + i, d + i, c, out + step * i);

    switch ((n - i) / W)
    {
        case 7: group<NE, Up, 7> (e, x + i, d + i, c, out + step * i); break;
        case 6: group<NE, Up, 6> (e, x + i, d + i, c, out + step * i); break;
        case 5: group<NE, Up, 5> (e, x + i, d + i, c, out + step * i); break;
        case 4: group<NE, Up, 4> (e, x + i, d + i, c, out + step * i); break;
        case 3: group<NE, Up, 3> (e, x + i, d + i, c, out + step * i); break;
        case 2: group<NE, Up, 2> (e, x + i, d + i, c, out + step * i); break;
        case 1: group<NE, Up, 1> (e, x + i, d + i, c, out + step * i); break;
        default: break;
    }
    i += (n - i) / W * W;

    if (i < n)
    {
        float last[2 * W];
        group<NE, Up, 1> (e, x + i, d + i, c, last);
        for (int k = 0; k < step * (n - i); ++k)
            out[step * i + k] = last[k];
    }
}

// Splits pairs: the first sample of each to `first`, the second to `second`.
inline void deinterleave (const float* in, float* first, float* second, int n) noexcept
{
    int i = 0;
    for (; i + W <= n; i += W)
    {
        const V lo = load (in + 2 * i), hi = load (in + 2 * i + W);
#if KX_AVX512
        store (first + i, __builtin_shuffle (lo, hi, VI { 0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30 }));
        store (second + i, __builtin_shuffle (lo, hi, VI { 1, 3, 5, 7, 9, 11, 13, 15, 17, 19, 21, 23, 25, 27, 29, 31 }));
#elif KX_AVX2
        store (first + i, __builtin_shuffle (lo, hi, VI { 0, 2, 4, 6, 8, 10, 12, 14 }));
        store (second + i, __builtin_shuffle (lo, hi, VI { 1, 3, 5, 7, 9, 11, 13, 15 }));
#else
        store (first + i, __builtin_shuffle (lo, hi, VI { 0, 2, 4, 6 }));
        store (second + i, __builtin_shuffle (lo, hi, VI { 1, 3, 5, 7 }));
#endif
    }
    for (; i < n; ++i)
    {
        first[i] = in[2 * i];
        second[i] = in[2 * i + 1];
    }
}
