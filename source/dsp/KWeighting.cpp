#include "dsp/KWeighting.h"
#include "dsp/Simd.h"

#include <cmath>
#include <utility>

namespace kx
{
namespace
{
constexpr double pi = 3.14159265358979323846;
}

void KWeighting::prepare (double sampleRate, int numChannels, simd::Level kernelSet) noexcept
{
    kernels = kernelSet;
    channels = numChannels;

    // The shelf: gain G in dB above f0, quality Q, through the bilinear transform with the
    // frequency pre-warped (at 48 kHz this gives the recommendation's published coefficients).
    {
        const double f0 = 1681.974450955533, gainDb = 3.999843853973347, q = 0.7071752369554196;
        const double k = std::tan (pi * f0 / sampleRate);
        const double vh = std::pow (10.0, gainDb / 20.0), vb = std::pow (vh, 0.4996667741545416);
        const double a0 = 1.0 + k / q + k * k;
        shelf[0] = (vh + vb * k / q + k * k) / a0;
        shelf[1] = 2.0 * (k * k - vh) / a0;
        shelf[2] = (vh - vb * k / q + k * k) / a0;
        shelf[3] = 2.0 * (k * k - 1.0) / a0;
        shelf[4] = (1.0 - k / q + k * k) / a0;
    }
    // The high-pass (the revised low-frequency B curve): numerator 1, -2, 1.
    {
        const double f0 = 38.13547087602444, q = 0.5003270373238773;
        const double k = std::tan (pi * f0 / sampleRate);
        const double a0 = 1.0 + k / q + k * k;
        highPass[0] = 1.0;
        highPass[1] = -2.0;
        highPass[2] = 1.0;
        highPass[3] = 2.0 * (k * k - 1.0) / a0;
        highPass[4] = (1.0 - k / q + k * k) / a0;
    }
    reset();
}

void KWeighting::reset() noexcept
{
    for (auto& s : state)
        s = Pair { 0.0, 0.0 };
}

namespace
{
typedef double Pair __attribute__ ((vector_size (16)));
typedef double Quad __attribute__ ((vector_size (32)));

// The two biquads on the lanes of a vector, one channel a lane, each lane's sum of squares into
// `sum`. The same operations on every lane and in every build (nothing is fused), so the same
// sums whatever the vector's width.
template <typename Vec, size_t... Lane>
__attribute__ ((always_inline)) inline void filter (const double* s, const double* h, const float* const* rows, Vec* state, int n, Vec& sum,
                                                    std::index_sequence<Lane...>) noexcept
{
    Vec s1 = state[0], s2 = state[1], h1 = state[2], h2 = state[3];
    sum = Vec {};
    for (int i = 0; i < n; ++i)
    {
        const Vec x { (double) rows[Lane][i]... };
        const Vec y = s[0] * x + s1;
        s1 = s[1] * x - s[3] * y + s2;
        s2 = s[2] * x - s[4] * y;
        const Vec z = h[0] * y + h1;
        h1 = h[1] * y - h[3] * z + h2;
        h2 = h[2] * y - h[4] * z;
        sum += z * z;
    }
    state[0] = s1;
    state[1] = s2;
    state[2] = h1;
    state[3] = h2;
}

// Four lanes (two pairs): one vector with AVX2, two without.
#if KX_X86
__attribute__ ((target ("avx2"))) void filterFourAvx2 (const double* s, const double* h, const float* const* rows, Quad* state, int n,
                                                       Quad& sum) noexcept
{
    filter (s, h, rows, state, n, sum, std::make_index_sequence<4> {});
}
#endif

void filterFour (simd::Level k, const double* s, const double* h, const float* const* rows, Quad* state, int n, Quad& sum) noexcept
{
#if KX_X86
    if (simd::hasAvx2 (k))
        return filterFourAvx2 (s, h, rows, state, n, sum);
#endif
    filter (s, h, rows, state, n, sum, std::make_index_sequence<4> {});
}

// Whatever is left after a fade to silence is flushed long before it could become denormal and
// slow every sample down: a pair whose lanes are both that small is cleared.
Pair flushed (double a, double b)
{
    return std::abs (a) < 1e-30 && std::abs (b) < 1e-30 ? Pair { 0.0, 0.0 } : Pair { a, b };
}
} // namespace

double KWeighting::energy (const float* const* data, int n) noexcept
{
    const float* rows[2] = { data[0], channels > 1 ? data[1] : data[0] };
    Pair next[4];
    for (int k = 0; k < 4; ++k)
        next[k] = state[k];
    Pair sum;
    filter (shelf, highPass, rows, next, n, sum, std::make_index_sequence<2> {});
    for (int k = 0; k < 4; ++k)
        state[k] = flushed (next[k][0], next[k][1]);
    // A mono signal ran in both lanes: count it once.
    return channels > 1 ? sum[0] + sum[1] : sum[0];
}

void KWeighting::energies (KWeighting& a, const float* const* x, KWeighting& b, const float* const* y, int n, double& energyA,
                           double& energyB) noexcept
{
    const float* rows[4] = { x[0], a.channels > 1 ? x[1] : x[0], y[0], b.channels > 1 ? y[1] : y[0] };
    Quad state[4];
    for (int k = 0; k < 4; ++k)
        state[k] = Quad { a.state[k][0], a.state[k][1], b.state[k][0], b.state[k][1] };
    Quad sum;
    filterFour (a.kernels, a.shelf, a.highPass, rows, state, n, sum);
    for (int k = 0; k < 4; ++k)
    {
        a.state[k] = flushed (state[k][0], state[k][1]);
        b.state[k] = flushed (state[k][2], state[k][3]);
    }
    energyA = a.channels > 1 ? sum[0] + sum[1] : sum[0];
    energyB = b.channels > 1 ? sum[2] + sum[3] : sum[2];
}

} // namespace kx
