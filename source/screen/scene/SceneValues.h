#pragma once

#include "screen/head/HeadParams.h"

#include <juce_core/juce_core.h>

#include <array>
#include <optional>

class Telemetry;

namespace screen
{
constexpr int traceLength = 300;

// What the scene keeps of the telemetry: sampled at most 15 times a second, smoothed per sample.
struct Meters
{
    double meterTime = -9.0;
    float beat = 0.0f;
    float grDisplay = 0.0f; // dB, to 0.1; 0 while the telemetry is stale
    float squash = 0.0f;    // 0..1, flattens BLOBBY
    std::array<float, traceLength> traceIn {}, traceOut {}; // oldest first, to 1/64

    // Takes a sample when one is due; true when it did. nowMs is the framework's millisecond counter.
    bool sample (double t, Telemetry& telemetry, juce::uint32 nowMs, bool on, bool eco);
};

// Blinks 0.15 s long, 2 to 6 s apart.
struct Blink
{
    double nextBlink = 2.0;
    double blinkStart = -9.0;

    bool step (double t, juce::Random& rng);
};

// BLOBBY's look for one frame, quantised so that an unchanged look draws the same commands.
struct Look
{
    bool on = false, delta = false;
    float sq = 0, mouthLevel = 0, pump = 0, gaze = 0;
    bool blink = false, happy = false, strain = false, sleep = true;
    int dropPhase = -1;
    float k = 0, H = 42, W = 24, top = 47, pressY = 45.5f;
};

// mouseX in canvas pixels, negative while the pointer is outside; reactionSmile is set while a
// reaction shows.
Look look (const Meters&, double t, bool on, bool delta, float mouseX, bool blinking,
           std::optional<bool> reactionSmile);

HeadParams headParams (const Look&);
} // namespace screen
