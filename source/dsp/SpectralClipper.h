#pragma once

#include "dsp/Halfband.h"

namespace kx
{

// The per-block parameter record.
struct ClipParams
{
    int on = 1;
    float shape = 0.0f;     // percent 0 .. 100
    float drive = 0.0f;     // dB 0 .. 24
    float ceiling = -0.2f;  // dB -12 .. 0
    float detail = 1.0f;    // Clarity 0 .. 1
    bool hardLimit = true;
    float symmetry = 0.0f;  // -1 .. 1
    bool delta = false;
    int oversampling = 4;   // 2, 4 or 8
};

// The oversampled clipping engine for one or two channels.
// Lifecycle: prepare (sizes and tables for the sample rate), clear + set (state), then per host
// sample either processActive or processOff, as isFullyOff() says. Nothing allocates.
class SpectralClipper
{
public:
    static constexpr int osLat[3] = { 63, 70, 72 };
    static constexpr int osAlign[3] = { 1, 1, 5 };

    static constexpr int factorIndex (int oversampling) noexcept
    {
        return oversampling <= 2 ? 0 : (oversampling <= 4 ? 1 : 2);
    }

    SpectralClipper();

    // Derives the sizes, ramp lengths and coefficients for the sample rate and builds the
    // straight-line curve the first time. Does not clear the state.
    void prepare (double sampleRate);

    // Clears the engine state for running at the given oversampling factor (2, 4 or 8): both
    // delays and their position, resetDsp, fullyOff = !on, warmup = 0.
    void clear (int oversampling, bool on);

    void set (const ClipParams& p);
    void resetDsp();
    void buildCurve (double slope);

    // One host sample of one (numChannels 1: right ignored, outR not written) or two channels,
    // including the gain-reduction measurement and the check for entering the off path.
    void processActive (float xL, float xR, int numChannels, float& outL, float& outR) noexcept;

    // The cheap path while fully off: the clean delay only.
    void processOff (float xL, float xR, int numChannels, float& outL, float& outR) noexcept;

    bool isFullyOff() const noexcept;
    // Still warming up or fading in after being switched on.
    bool isSwitchingOn() const noexcept;

    double getSampleRate() const noexcept;
    int getLookahead() const noexcept;
    int getFactor() const noexcept;
    float getHeldGrDb() const noexcept;
    const ClipParams& getParams() const noexcept;
    double getCurveSlope() const noexcept;
    double getBuiltSlope() const noexcept;

private:
    // The implementation's state lives here (the engine issue fills it in).
};

} // namespace kx
