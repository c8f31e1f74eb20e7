#include "dsp/Halfband.h"

#include <cmath>

#if defined(__SSE2__)
 #include <immintrin.h>
#endif

namespace kx
{
namespace
{
constexpr double pi = 3.14159265358979323846;

// Modified Bessel function of order zero, by its power series cut at 30 terms.
double besselI0 (double x)
{
    double term = 1.0, sum = 1.0;
    for (int k = 1; k < 30; ++k)
    {
        const double r = x / (2.0 * k);
        term *= r * r;
        sum += term;
    }
    return sum;
}

struct KaiserDesign
{
    double beta, i0Beta;
};

constexpr KaiserDesign designFor (int n)
{
    return n == 127 ? KaiserDesign { 9.0, 1093.5883545113745 }
         : n == 31  ? KaiserDesign { 8.0, 427.56411572180474 }
                    : KaiserDesign { 7.0, 168.59390851028974 };
}

#if defined(__SSE2__)
inline float horizontalSum (__m128 v)
{
    const __m128 hi = _mm_movehl_ps (v, v);
    const __m128 s = _mm_add_ps (v, hi);
    return _mm_cvtss_f32 (_mm_add_ss (s, _mm_shuffle_ps (s, s, 1)));
}
#endif
} // namespace

template <int N>
Halfband<N>::Halfband() noexcept
{
    constexpr int M = centre;
    const KaiserDesign k = designFor (N);
    double design[N];

    for (int i = -M; i <= M; ++i)
    {
        double ideal = 0.0;
        if (i == 0)
            ideal = 0.5;
        else if (i % 2 != 0)
            ideal = std::sin (pi * i / 2.0) / (pi * i);

        const double r = static_cast<double> (i) / M;
        const double window = besselI0 (k.beta * std::sqrt (std::fmax (0.0, 1.0 - r * r))) / k.i0Beta;
        design[i + M] = static_cast<double> (static_cast<float> (window * ideal));
    }

    // Each polyphase branch sums to exactly one half: unity gain at DC both ways.
    double evenSum = 0.0, oddSum = 0.0;
    for (int i = 0; i < N; ++i)
        (i % 2 == 0 ? evenSum : oddSum) += design[i];

    for (int i = 0; i < N; ++i)
        taps[i] = static_cast<float> (design[i] * (i % 2 == 0 ? 0.5 / evenSum : 0.5 / oddSum));

    for (int j = 0; j < numEven; ++j)
        evenTaps[j] = taps[2 * j];
}

template <int N>
void Halfband<N>::reset() noexcept
{
    for (auto& h : history)
        h = 0.0f;
    writeIndex = 0;
}

template <int N>
float Halfband<N>::dot (const float* a, const float* b) noexcept
{
#if defined(__SSE2__)
    static_assert (numEven % 8 == 0, "two four-wide accumulators");
    __m128 acc0 = _mm_setzero_ps(), acc1 = _mm_setzero_ps();
    for (int j = 0; j < numEven; j += 8)
    {
        acc0 = _mm_add_ps (acc0, _mm_mul_ps (_mm_loadu_ps (a + j), _mm_loadu_ps (b + j)));
        acc1 = _mm_add_ps (acc1, _mm_mul_ps (_mm_loadu_ps (a + j + 4), _mm_loadu_ps (b + j + 4)));
    }
    return horizontalSum (_mm_add_ps (acc0, acc1));
#else
    float sum = 0.0f;
    for (int j = 0; j < numEven; ++j)
        sum += a[j] * b[j];
    return sum;
#endif
}

template <int N>
float Halfband<N>::dotStride2 (const float* a, const float* b) noexcept
{
#if defined(__SSE2__)
    // Two unaligned loads and one shuffle pick history[2j] for four taps at a time.
    __m128 acc = _mm_setzero_ps();
    for (int j = 0; j < numEven; j += 4)
    {
        const __m128 lo = _mm_loadu_ps (b + 2 * j);
        const __m128 hi = _mm_loadu_ps (b + 2 * j + 4);
        const __m128 even = _mm_shuffle_ps (lo, hi, _MM_SHUFFLE (2, 0, 2, 0));
        acc = _mm_add_ps (acc, _mm_mul_ps (_mm_loadu_ps (a + j), even));
    }
    return horizontalSum (acc);
#else
    float sum = 0.0f;
    for (int j = 0; j < numEven; ++j)
        sum += a[j] * b[2 * j];
    return sum;
#endif
}

template class Halfband<127>;
template class Halfband<31>;
template class Halfband<15>;

} // namespace kx
