/*
 * Turns telemetry and time into the numbers a frame is drawn from. Meters::sample refreshes the
 * smoothed levels and the traces, Blink::step times the eyes, look combines both into rounded
 * values and a body shape, and headParams converts that for the 3D head. Rounding comes before the
 * shape is derived, so small changes in level can leave the whole look unchanged.
 */
#include "screen/scene/SceneValues.h"

#include "Telemetry.h"

#include <algorithm>
#include <cmath>

namespace screen
{
namespace
{
float traceValue (float v)
{
    return v < 0.0f ? 0.0f : (v > 4.0f ? 4.0f : std::round (64.0f * v) / 64.0f);
}
} // namespace

bool Meters::sample (double t, Telemetry& telemetry, juce::uint32 nowMs, bool on, bool eco)
{
    if (! (meterTime < 0.0 || t - meterTime >= 1.0 / 15.0))
        return false;

    // Has to be read before meterTime moves on. After a gap of half a second or more the hold
    // spans the gap, so the current peak is used instead.
    const bool recent = t - meterTime < 0.5 && meterTime >= 0.0;
    meterTime = t;

    // Taken on every sample so that a hold never outlives the sample after it.
    const float held = telemetry.takePeakHold();
    const bool fresh = nowMs - telemetry.lastBlockMs() < 500u;
    const float level = fresh ? (recent ? held : telemetry.outputPeak()) : 0.0f;

    // Jumps up at once and decays by 0.6 per sample: from 1 it reaches zero after ten silent
    // samples.
    beat = level > beat ? level : 0.6f * beat;
    if (beat < 0.01f)
        beat = 0.0f;

    grDisplay = fresh ? std::round (telemetry.gainReductionDb() * 10.0f) / 10.0f : 0.0f;

    const float target = on ? std::clamp (grDisplay / 18.0f, 0.0f, 1.0f) : 0.0f;
    // Squashing is faster than recovery. At 9 dB the target is 0.5, so the first sample from 0
    // goes to 0.275, or to 0.4 in eco.
    const float rate = target > squash ? (eco ? 0.80f : 0.55f) : 0.15f;
    squash += (target - squash) * rate;
    if (std::abs (target - squash) < 0.004f)
        squash = target;

    // The rings are copied even when stale: without audio the traces stand still.
    const int p = telemetry.historyPos();
    for (int i = 0; i < traceLength; ++i)
    {
        const int j = (p + 212 + i) % Telemetry::historySize;
        traceIn[(size_t) i] = traceValue (telemetry.historyIn (j));
        traceOut[(size_t) i] = traceValue (telemetry.historyOut (j));
    }
    return true;
}

bool Blink::step (double t, juce::Random& rng)
{
    if (t > nextBlink)
    {
        blinkStart = t;
        nextBlink = t + 2.0 + 4.0 * rng.nextDouble();
    }
    return t - blinkStart < 0.15;
}

Look look (const Meters& m, double t, bool on, bool delta, float mouseX, bool blinking, std::optional<bool> reactionSmile)
{
    Look l;
    l.on = on;
    l.delta = delta;
    const float loud = std::min (1.0f, 1.6f * m.beat);
    l.sq = on ? std::round (m.squash * 64.0f) / 64.0f : 0.0f;
    l.mouthLevel = std::round (4.0f * loud) / 4.0f;
    l.pump = on ? std::round (std::min (1.0f, 0.25f + l.sq) * loud * 8.0f) / 8.0f : 0.0f;
    l.gaze = mouseX >= 0.0f ? std::round (std::clamp (8.0f * (mouseX - 160.0f) / 60.0f, -8.0f, 8.0f)) / 8.0f : 0.0f;
    l.blink = blinking;
    // A reaction overrides both moods: a false smile gives neither happy nor strain.
    l.happy = reactionSmile.has_value() ? *reactionSmile : (on && l.sq < 0.2f);
    l.strain = ! reactionSmile.has_value() && l.sq > 0.72f;
    l.sleep = ! on;
    l.dropPhase = l.sq > 0.7f ? (int) std::fmod (std::floor (4.0 * t), 3.0) : -1;
    l.k = std::pow (l.sq, 0.9f);
    l.H = (42.0f - 29.0f * l.k) * (1.0f - 0.07f * l.pump);
    l.W = (24.0f + 12.0f * l.k) * (1.0f + 0.04f * l.pump);
    // Canvas y of the sprite's grid row 55 - H. At full squash without pump H is 13, so top is 105
    // and the press sits at 103.5.
    l.top = 21.0f + 2.0f * (55.0f - l.H);
    l.pressY = l.top - 1.5f;
    return l;
}

HeadParams headParams (const Look& l)
{
    HeadParams h;
    h.H = l.H / 20.0f;
    h.W = l.W / 20.0f;
    // The beat keeps running while off, so the mouth is shut here.
    h.mo = l.on ? l.mouthLevel : 0.0f;
    h.blink = l.blink ? 1.0f : 0.0f;
    h.happy = l.happy ? 1.0f : 0.0f;
    h.strain = l.strain ? 1.0f : 0.0f;
    h.sleep = l.sleep ? 1.0f : 0.0f;
    h.ya = l.gaze / 4.0f;
    h.pb = 0.1f;
    h.gaze = l.gaze;
    return h.quantised();
}
} // namespace screen
