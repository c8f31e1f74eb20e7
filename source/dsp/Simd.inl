// Vector helpers for the kernels. Included inside a namespace once per instruction set: with
// KX_AVX512 set (and KX_AVX2) it is compiled for AVX-512 with sixteen lanes, with KX_AVX2 alone
// under #pragma GCC target ("avx2,fma") with eight lanes, otherwise with four (SSE2). No include
// guard on purpose.
//
// Every lane runs the same operations in the same order, so a result never depends on where a
// sample falls in a vector or a block: block sizes cannot change the output.

#if KX_AVX512
constexpr int W = 16;
#elif KX_AVX2
constexpr int W = 8;
#else
constexpr int W = 4;
#endif

typedef float V __attribute__ ((vector_size (4 * W)));
typedef int VI __attribute__ ((vector_size (4 * W)));
typedef float VU __attribute__ ((vector_size (4 * W), aligned (4), may_alias));

inline V load (const float* p) noexcept { return *reinterpret_cast<const VU*> (p); }
inline void store (float* p, V v) noexcept { *reinterpret_cast<VU*> (p) = v; }

// Spelled out lane by lane: filled in a loop, the compiler builds the vector through memory.
inline V splat (float x) noexcept
{
#if KX_AVX512
    return reinterpret_cast<V> (_mm512_set1_ps (x));
#elif KX_AVX2
    return V { x, x, x, x, x, x, x, x };
#else
    return V { x, x, x, x };
#endif
}

inline VI splatInt (int x) noexcept
{
#if KX_AVX512
    return reinterpret_cast<VI> (_mm512_set1_epi32 (x));
#elif KX_AVX2
    return VI { x, x, x, x, x, x, x, x };
#else
    return VI { x, x, x, x };
#endif
}

// Same selection as std::max (a, b) and std::min (a, b), lane by lane.
inline V vmax (V a, V b) noexcept { return a < b ? b : a; }
inline V vmin (V a, V b) noexcept { return b < a ? b : a; }
inline V vabs (V a) noexcept { return reinterpret_cast<V> (reinterpret_cast<VI> (a) & 0x7fffffff); }

// Whether any lane of a comparison's result is set.
inline bool anyLane (VI mask) noexcept
{
#if KX_AVX512
    return _mm512_test_epi32_mask (reinterpret_cast<__m512i> (mask), reinterpret_cast<__m512i> (mask)) != 0;
#elif KX_AVX2
    return ! _mm256_testz_si256 (reinterpret_cast<__m256i> (mask), reinterpret_cast<__m256i> (mask));
#elif KX_X86
    return _mm_movemask_ps (reinterpret_cast<__m128> (mask)) != 0;
#else
    return (mask[0] | mask[1] | mask[2] | mask[3]) != 0;
#endif
}

// Table lookups at integer positions.
inline V gather (const float* table, VI index) noexcept
{
#if KX_AVX512
    return reinterpret_cast<V> (_mm512_i32gather_ps (reinterpret_cast<__m512i> (index), table, 4));
#elif KX_AVX2
    return reinterpret_cast<V> (_mm256_i32gather_ps (table, reinterpret_cast<__m256i> (index), 4));
#else
    V r;
    for (int l = 0; l < W; ++l)
        r[l] = table[index[l]];
    return r;
#endif
}
