#pragma once

#include <cmath>

// The ten numbers the scene hands to the 3D head, in the order of the shader's uniforms.
// Each is a multiple of 1/256, so an unchanged look never asks the renderer for a new frame.
struct HeadParams
{
    float H = 2.1f, W = 1.2f, mo = 0, blink = 0, happy = 0, strain = 0, sleep = 0, ya = 0, pb = 0.1f, gaze = 0;

    static float quantise (float v) noexcept { return std::round (v * 256.0f) / 256.0f; }

    HeadParams quantised() const noexcept
    {
        return { quantise (H), quantise (W), quantise (mo), quantise (blink), quantise (happy),
                 quantise (strain), quantise (sleep), quantise (ya), quantise (pb), quantise (gaze) };
    }

    bool operator== (const HeadParams& o) const noexcept
    {
        return H == o.H && W == o.W && mo == o.mo && blink == o.blink && happy == o.happy && strain == o.strain
            && sleep == o.sleep && ya == o.ya && pb == o.pb && gaze == o.gaze;
    }
    bool operator!= (const HeadParams& o) const noexcept { return ! (*this == o); }
};
