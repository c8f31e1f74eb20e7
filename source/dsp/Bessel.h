#pragma once

namespace kx
{
// The modified Bessel function of order zero, by its power series cut at 30 terms: the Kaiser
// window's. std::cyl_bessel_i calls lgamma, which writes the global signgam: filters designed on
// two threads at once (two renders, two engines) would race on it.
inline double besselI0 (double x) noexcept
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
} // namespace kx
