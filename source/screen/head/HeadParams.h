#pragma once

#include <cmath>

// What the 3D head looks like: ten values in the order of the shader's uniforms. The scene
// rounds each to a multiple of 1/256, so an unchanged look compares equal and costs no render.
struct HeadParams
{
    float H = 2.1f;      // body height, in units of 20 big pixels
    float W = 1.2f;      // body half-width, same unit
    float mo = 0.0f;     // mouth opening: 0, 0.25, 0.5, 0.75, 1
    float blink = 0.0f;  // 0 or 1
    float happy = 0.0f;  // 0 or 1
    float strain = 0.0f; // 0 or 1
    float sleep = 0.0f;  // 0 or 1
    float ya = 0.0f;     // head yaw, radians
    float pb = 0.1f;     // head pitch, radians
    float gaze = 0.0f;   // horizontal look direction, -1 ... 1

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

    bool operator!= (const HeadParams& o) const noexcept { return ! operator== (o); }
};
