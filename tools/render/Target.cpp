#include "render/Target.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace brask
{
namespace
{
constexpr int top = 240; // 24 dB in tenths
constexpr double close = 0.05; // stop searching this near: the meter's own steps are 0.1 LU
constexpr double tolerance = 0.1;
} // namespace

DriveSearch searchDrive (double target, double startDb, const std::function<double (double)>& loudnessAt)
{
    std::map<int, double> seen; // drive in tenths of a dB -> loudness minus target
    DriveSearch r;
    const auto error = [&] (int t)
    {
        if (auto it = seen.find (t); it != seen.end())
            return it->second;
        ++r.passes;
        const double e = loudnessAt (t / 10.0) - target;
        seen[t] = e;
        return e;
    };
    const auto best = [&]
    {
        auto b = seen.begin();
        for (auto it = seen.begin(); it != seen.end(); ++it)
            if (std::abs (it->second) < std::abs (b->second))
                b = it;
        return *b;
    };

    int lastWidth = 0;
    int next = std::clamp ((int) std::lround (startDb * 10.0), 0, top);
    for (int guard = 0; guard < 24; ++guard)
    {
        const double e = error (next);
        if (std::abs (e) <= close)
            break;

        // The nearest points below and above the target.
        int lo = -1, hi = -1;
        for (const auto& [t, v] : seen)
        {
            if (v < 0.0)
                lo = std::max (lo, t);
            else if (hi < 0 || t < hi)
                hi = t;
        }

        if (lo >= 0 && hi >= 0)
        {
            if (hi - lo <= 1)
                break;
            const double elo = seen[lo], ehi = seen[hi];
            // Interpolation that has stopped halving the bracket gives way to halving it.
            int guess = (lo + hi) / 2;
            if (std::isfinite (elo) && (lastWidth == 0 || (hi - lo) * 2 <= lastWidth))
                guess = (int) std::lround (lo - elo * (hi - lo) / (ehi - elo));
            lastWidth = hi - lo;
            next = std::clamp (guess, lo + 1, hi - 1);
        }
        else if (lo >= 0)
        {
            if (lo == top)
                break;
            // More drive: a step the size of the shortfall raises the loudness by at most as much
            // when the output is clipped, so aim a little past it.
            const double elo = seen[lo];
            const int step = std::isfinite (elo) ? std::max (1, (int) std::lround (-elo * 10.0 * 1.5)) : top;
            next = std::min (top, lo + step);
        }
        else
        {
            if (hi == 0)
                break;
            const int step = std::max (1, (int) std::lround (seen[hi] * 10.0 * 1.5));
            next = std::max (0, hi - step);
        }
    }

    const auto [t, e] = best();
    r.driveDb = t / 10.0;
    r.lufs = target + e;
    r.reached = std::abs (e) <= tolerance;
    return r;
}
namespace
{
juce::String db (double v)
{
    return juce::String (v, 1);
}
} // namespace

TargetFound findTarget (double target, double startDb, const MeasuringPass& measure)
{
    TargetFound r;
    std::optional<Measured> first;
    const auto found = searchDrive (target, startDb, [&] (double d)
    {
        const auto m = measure ((float) d, {}, "drive " + db (d) + " dB");
        if (! first)
            first = m;
        // Nothing to search for in an input the meter cannot measure.
        return std::isfinite (m.inputLufs) ? m.outputLufs : target;
    });
    if (! std::isfinite (first->inputLufs))
    {
        r.note = "target " + db (target) + " LUFS cannot be reached: the input is too quiet or too short to measure its loudness"
                 " (below the -70 LUFS gate, or under 0.4 s); rendered as given";
        return r;
    }

    r.driveDb = (float) found.driveDb;
    double lufs = found.lufs;
    r.reached = found.reached;
    // Louder than the target even without drive: the output gain comes down, after the clipper,
    // so the sound stays as the settings make it, only quieter.
    juce::String how = "drive " + db (found.driveDb) + " dB";
    if (! found.reached && found.driveDb == 0.0 && lufs > target)
    {
        float gain = first->outputDb;
        for (int attempt = 0; attempt < 3 && std::abs (lufs - target) > 0.05; ++attempt)
        {
            gain = std::clamp ((float) std::round ((gain + target - lufs) * 10.0) / 10.0f, -24.0f, 24.0f);
            lufs = measure (0.0f, gain, "output " + db (gain) + " dB").outputLufs;
        }
        r.outputDb = gain;
        r.reached = std::abs (lufs - target) <= 0.1;
        how << " and output " << db (gain) << " dB";
    }
    if (r.reached)
        r.note = how + (r.outputDb ? " reach" : " reaches") + " the target of " + db (target) + " LUFS";
    else if (! std::isfinite (lufs))
        r.note = "target " + db (target) + " LUFS cannot be reached: the output stays below the loudness gate";
    else
        r.note = "target " + db (target) + " LUFS cannot be reached: at " + how + " the output is " + db (lufs) + " LUFS, "
                 + db (std::abs (lufs - target)) + " LU " + (lufs < target ? "short" : "over");
    return r;
}
} // namespace brask
