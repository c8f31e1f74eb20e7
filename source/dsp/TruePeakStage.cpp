/*
 * Crossfades a stereo signal with its delayed, limited version, so that switching the limiter
 * glides rather than jumps. prepare must come first, as it sizes the buffers run writes into. run
 * primes the limiter through start when the stage goes from idle to wanted, then moves two ramps,
 * align and limit, which carry over between blocks. The pointers it returns lead into the stage's
 * own buffers, which the next active run overwrites.
 */
#include "dsp/TruePeakStage.h"

#include <algorithm>
#include <cmath>

namespace kx
{
void TruePeakStage::prepare (double sampleRate, simd::Level kernels)
{
    limiter.prepare (sampleRate, 2, kernels);
    look = limiter.latency();
    // At 48000 Hz a full switch takes 960 steps and a limit fade 240; the minimum of 1 keeps run's
    // divisions finite.
    switchSteps = std::max (1, (int) std::lround (switchSeconds * sampleRate));
    fadeSteps = std::max (1, (int) std::lround (limitFadeSeconds * sampleRate));
    shares.assign ((size_t) maxBlock, 1.0f);
    for (int ch = 0; ch < 2; ++ch)
    {
        limited[ch].assign ((size_t) maxBlock, 0.0f);
        mixed[ch].assign ((size_t) maxBlock, 0.0f);
        prime[ch].assign ((size_t) (2 * look), 0.0f);
    }
    reset (false);
}

void TruePeakStage::reset (bool on) noexcept
{
    limiter.reset();
    active = on;
    align = on ? 1.0f : 0.0f;
    limit = 1.0f;
}

void TruePeakStage::start (const float* const* past, float ceiling) noexcept
{
    // Over twice its look-ahead, so that the first samples it lets out had their whole look-ahead
    // in front of them.
    limiter.reset();
    limiter.setCeiling (ceiling);
    float* rows[2] = { prime[0].data(), prime[1].data() };
    for (int ch = 0; ch < 2; ++ch)
        std::copy (past[ch], past[ch] + 2 * look, rows[ch]);
    // This output is discarded: the pass only fills the delay line and brings the gain up to date.
    limiter.process (rows, 2 * look);
    active = true;
}

TruePeakStage::Out TruePeakStage::run (const float* const* wet, const float* const* plain, const float* const* past, int n,
                                        const Block& b) noexcept
{
    if (! active && b.on)
        start (past, b.ceiling);

    Out out;
    if (! active)
        return out;

    limiter.setCeiling (b.ceiling);
    float* rows[2] = { limited[0].data(), limited[1].data() };
    for (int ch = 0; ch < 2; ++ch)
        std::copy (wet[ch], wet[ch] + n, rows[ch]);
    // Runs even while limiting is off, so delay and gain are current when limit fades back in.
    limiter.process (rows, n);
    out.running = true;

    const float alignTarget = b.on ? 1.0f : 0.0f, limitTarget = b.limiting ? 1.0f : 0.0f;
    if (align == 1.0f && alignTarget == 1.0f && limit == 1.0f && limitTarget == 1.0f)
    {
        // Settled: the limiter's output as it is.
        out.settled = true;
        out.signal[0] = rows[0];
        out.signal[1] = rows[1];
        out.alignMix = shares.data();
        std::fill (shares.begin(), shares.begin() + n, 1.0f);
        return out;
    }

    const float alignStep = 1.0f / (float) switchSteps, limitStep = 1.0f / (float) fadeSteps;
    for (int k = 0; k < n; ++k)
    {
        align = align < alignTarget ? std::min (alignTarget, align + alignStep) : std::max (alignTarget, align - alignStep);
        limit = limit < limitTarget ? std::min (limitTarget, limit + limitStep) : std::max (limitTarget, limit - limitStep);
        shares[(size_t) k] = align;
        for (int ch = 0; ch < 2; ++ch)
        {
            const float longer = plain[ch][k] + limit * (rows[ch][k] - plain[ch][k]);
            // At full align the longer path is taken directly, without the mix's rounding.
            mixed[ch][(size_t) k] = align >= 1.0f ? longer : wet[ch][k] + align * (longer - wet[ch][k]);
        }
    }
    out.signal[0] = mixed[0].data();
    out.signal[1] = mixed[1].data();
    out.alignMix = shares.data();
    // The block that ends the glide still goes out mixed; switching on again before then reverses
    // the ramp without priming.
    if (align == 0.0f && ! b.on)
        active = false;
    return out;
}
} // namespace kx
