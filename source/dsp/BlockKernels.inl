// The block helpers' kernels, included by BlockOps.cpp once per instruction set (see Simd.inl).
// Compiled without contraction: a fused multiply-add would round differently from the scalar
// expressions these stand for.

#include "dsp/Simd.inl"

inline V limited (V v, V lo, V hi, V big) noexcept
{
    const V l = vmin (vmax (v, lo), hi);
    return vabs (v) <= big ? l : splat (0.0f);
}

inline float limitedScalar (float v, float lo, float hi) noexcept
{
    return std::isfinite (v) ? std::min (std::max (v, lo), hi) : 0.0f;
}

inline void copy (const float* in, float* out, int n) noexcept
{
    int k = 0;
    for (; k + W <= n; k += W)
        store (out + k, load (in + k));
    for (; k < n; ++k)
        out[k] = in[k];
}

inline void finiteLimited (const float* in, const float* gain, float* raw, float* gained, int n, float limit) noexcept
{
    const V lo = splat (-limit), hi = splat (limit), big = splat (3.40282347e+38f);
    int k = 0;
    for (; k + W <= n; k += W)
    {
        const V r = limited (load (in + k), lo, hi, big);
        store (raw + k, r);
        store (gained + k, limited (load (gain + k) * r, lo, hi, big));
    }
    for (; k < n; ++k)
    {
        raw[k] = limitedScalar (in[k], -limit, limit);
        gained[k] = limitedScalar (gain[k] * raw[k], -limit, limit);
    }
}

inline void absMax (const float* a, const float* b, float scale, float* out, int n) noexcept
{
    const V s = splat (scale);
    int k = 0;
    if (b != nullptr)
    {
        for (; k + W <= n; k += W)
            store (out + k, vmax (vabs (load (a + k)), vabs (load (b + k))) * s);
        for (; k < n; ++k)
            out[k] = std::max (std::abs (a[k]), std::abs (b[k])) * scale;
    }
    else
    {
        for (; k + W <= n; k += W)
            store (out + k, vabs (load (a + k)) * s);
        for (; k < n; ++k)
            out[k] = std::abs (a[k]) * scale;
    }
}

inline void towards (const float* from, const float* to, const float* t, float* out, int n) noexcept
{
    int k = 0;
    for (; k + W <= n; k += W)
    {
        const V f = load (from + k);
        store (out + k, f + load (t + k) * (load (to + k) - f));
    }
    for (; k < n; ++k)
        out[k] = from[k] + t[k] * (to[k] - from[k]);
}

inline float maxOf (float acc, const float* v, int n) noexcept
{
    V m[4] = { splat (acc), splat (acc), splat (acc), splat (acc) };
    int k = 0;
    for (; k + 4 * W <= n; k += 4 * W)
        for (int j = 0; j < 4; ++j)
            m[j] = vmax (m[j], load (v + k + j * W));
    for (; k + W <= n; k += W)
        m[0] = vmax (m[0], load (v + k));
    m[0] = vmax (vmax (m[0], m[1]), vmax (m[2], m[3]));
    for (int l = 0; l < W; ++l)
        acc = std::max (acc, m[0][l]);
    for (; k < n; ++k)
        acc = std::max (acc, v[k]);
    return acc;
}

inline float crossfade (const float* wet, const float* gain, const float* dry, const float* mix, float* out, int n, float peak) noexcept
{
    const V one = splat (1.0f);
    V m = splat (peak);
    int k = 0;
    for (; k + W <= n; k += W)
    {
        const V w = load (wet + k) * load (gain + k);
        const V x = load (mix + k), d = load (dry + k);
        const V y = x < one ? w + x * (d - w) : d;
        store (out + k, y);
        m = vmax (m, vabs (y));
    }
    for (int l = 0; l < W; ++l)
        peak = std::max (peak, m[l]);
    for (; k < n; ++k)
    {
        const float w = wet[k] * gain[k];
        out[k] = mix[k] < 1.0f ? w + mix[k] * (dry[k] - w) : dry[k];
        peak = std::max (peak, std::abs (out[k]));
    }
    return peak;
}

inline float clipperOutputScalar (float y, float delta, float driven, const float* ceiling, float onMix, float clean) noexcept
{
    float v = y + delta * (driven - 2.0f * y);
    if (ceiling != nullptr)
        v = v < -*ceiling ? -*ceiling : (*ceiling < v ? *ceiling : v);
    return onMix >= 1.0f ? v : clean + onMix * (v - clean);
}

inline void clipperOutput (const float* y, const float* delta, const float* driven, const float* ceiling, const float* onMix,
                           const float* clean, float* out, int n) noexcept
{
    const V one = splat (1.0f), two = splat (2.0f);
    int k = 0;
    for (; k + W <= n; k += W)
    {
        const V a = load (y + k);
        V v = a + load (delta + k) * (load (driven + k) - two * a);
        if (ceiling != nullptr)
        {
            const V c = load (ceiling + k);
            v = v < -c ? -c : (c < v ? c : v);
        }
        const V m = load (onMix + k), x = load (clean + k);
        store (out + k, m >= one ? v : x + m * (v - x));
    }
    for (; k < n; ++k)
        out[k] = clipperOutputScalar (y[k], delta[k], driven[k], ceiling != nullptr ? ceiling + k : nullptr, onMix[k], clean[k]);
}

inline void steadyInput (const float* inL, const float* inR, float gain, float scale, float* rawL, float* rawR, float* gainedL,
                         float* gainedR, float* level, int n, float limit) noexcept
{
    const V lo = splat (-limit), hi = splat (limit), big = splat (3.40282347e+38f), g = splat (gain), s = splat (scale);
    int k = 0;
    for (; k + W <= n; k += W)
    {
        const V l = limited (load (inL + k), lo, hi, big), r = limited (load (inR + k), lo, hi, big);
        const V gl = limited (g * l, lo, hi, big), gr = limited (g * r, lo, hi, big);
        store (rawL + k, l);
        store (rawR + k, r);
        store (gainedL + k, gl);
        store (gainedR + k, gr);
        store (level + k, vmax (vabs (gl), vabs (gr)) * s);
    }
    for (; k < n; ++k)
    {
        rawL[k] = limitedScalar (inL[k], -limit, limit);
        rawR[k] = limitedScalar (inR[k], -limit, limit);
        gainedL[k] = limitedScalar (gain * rawL[k], -limit, limit);
        gainedR[k] = limitedScalar (gain * rawR[k], -limit, limit);
        level[k] = std::max (std::abs (gainedL[k]), std::abs (gainedR[k])) * scale;
    }
}

inline float steadyOutput (const float* wetL, const float* wetR, float gain, const float* dryL, const float* dryR, float* outL,
                           float* outR, float* level, int n, float peak) noexcept
{
    const V g = splat (gain), zero = splat (0.0f);
    V m = splat (peak);
    int k = 0;
    for (; k + W <= n; k += W)
    {
        const V a = load (wetL + k), b = load (wetR + k);
        store (level + k, vmax (vabs (a), vabs (b)));
        const V wl = a * g, wr = b * g;
        const V yl = wl + zero * (load (dryL + k) - wl), yr = wr + zero * (load (dryR + k) - wr);
        store (outL + k, yl);
        store (outR + k, yr);
        m = vmax (m, vmax (vabs (yl), vabs (yr)));
    }
    for (int l = 0; l < W; ++l)
        peak = std::max (peak, m[l]);
    for (; k < n; ++k)
    {
        level[k] = std::max (std::abs (wetL[k]), std::abs (wetR[k]));
        const float wl = wetL[k] * gain, wr = wetR[k] * gain;
        outL[k] = wl + 0.0f * (dryL[k] - wl);
        outR[k] = wr + 0.0f * (dryR[k] - wr);
        peak = std::max (peak, std::max (std::abs (outL[k]), std::abs (outR[k])));
    }
    return peak;
}
