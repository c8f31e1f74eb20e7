/*
 * Turns the parameter table into numbers and texts: defaults, lookups by name, the value a host
 * parameter holds after rounding, display texts, and the settings the audio path runs with. A
 * value goes through snap, then to a 0..1 proportion and back, which imitates the trip through a
 * host's range; held makes that trip twice, initial once and without the last snap. The settings
 * overloads then convert a whole value array to the path's units. Nothing is kept between calls.
 */
#include "Params.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>

namespace params
{
Values defaults() noexcept
{
    Values v {};
    for (int i = 0; i < count; ++i)
        v[(size_t) i] = table[(size_t) i].fallback;
    return v;
}

std::optional<int> indexOf (std::string_view id) noexcept
{
    for (int i = 0; i < count; ++i)
        if (id == table[(size_t) i].id)
            return i;
    return std::nullopt;
}

// Ids are searched through the whole table before any option, so an id wins over another row's
// option. "detail" and "clarity" both give index 3. Case matters.
std::optional<int> named (std::string_view name) noexcept
{
    if (const auto i = indexOf (name))
        return i;
    for (int i = 0; i < count; ++i)
        if (name == table[(size_t) i].option)
            return i;
    return std::nullopt;
}

namespace
{
// The range arithmetic of the framework's parameters, in single precision like theirs.
float snap (const Param& s, float v) noexcept
{
    if (s.kind == Kind::choice)
        return std::nearbyint (std::clamp (v, s.start, s.end)); // halves to even, as the framework rounds
    // Steps are counted from the start of the range and a half step goes up: drive 3.14 is 31.4
    // steps, so 3.1. Switches skip this and are only clamped, so 0.3 stays 0.3.
    if (s.kind == Kind::number)
        v = s.start + s.step * std::floor ((v - s.start) / s.step + 0.5f);
    return (v <= s.start || s.end <= s.start) ? s.start : (v >= s.end ? s.end : v);
}

float toProportion (const Param& s, float v) noexcept
{
    // Dividing by the end alone relies on choices starting at 0: quality 1 of 0..2 gives 0.5.
    if (s.kind == Kind::choice)
        return std::clamp (v / s.end, 0.0f, 1.0f);
    return std::clamp ((v - s.start) / (s.end - s.start), 0.0f, 1.0f);
}

float fromProportion (const Param& s, float p) noexcept
{
    p = std::clamp (p, 0.0f, 1.0f);
    if (s.kind == Kind::choice)
        return std::clamp (p * s.end, 0.0f, s.end);
    return s.start + (s.end - s.start) * p;
}

float normalised (const Param& s, float v) noexcept { return toProportion (s, snap (s, v)); }
float plainOf (const Param& s, float n) noexcept { return snap (s, fromProportion (s, n)); }

std::string oneDecimal (float v)
{
    char text[64];
    std::snprintf (text, sizeof (text), "%.1f", static_cast<double> (v));
    return text;
}
} // namespace

float held (int index, float v) noexcept
{
    const auto& s = table[(size_t) index];
    // Set normalised, stored plain, and read back normalised by the parameter tree.
    return plainOf (s, normalised (s, plainOf (s, normalised (s, v))));
}

// Without held's final snap, the result may differ from a set default in a float's last bits.
float initial (int index) noexcept
{
    const auto& s = table[(size_t) index];
    return fromProportion (s, normalised (s, s.fallback));
}

Values initialValues() noexcept
{
    Values v {};
    for (int i = 0; i < count; ++i)
        v[(size_t) i] = initial (i);
    return v;
}

std::string text (int index, float v)
{
    switch (table[(size_t) index].text)
    {
        case Text::onOff: return v > 0.5f ? "ON" : "OFF";
        case Text::truePeak: return v > 0.5f ? "TP" : "OFF";
        case Text::decibels: return oneDecimal (v) + " dB";
        case Text::signedDecibels: return (v > 0.0f ? "+" : "") + oneDecimal (v) + " dB";
        // nearbyint rounds halves to even in the default rounding mode.
        case Text::percent: return std::to_string (static_cast<int> (std::nearbyint (v))) + " %";
        case Text::choice: return qualityChoices[std::clamp (static_cast<int> (std::lround (v)), 0, 2)];
    }
    return {};
}

std::vector<std::string> stateTexts (int index)
{
    const auto& s = table[(size_t) index];
    if (s.kind == Kind::number)
        return {};
    std::vector<std::string> result;
    // Switches and choices have a step of 1, so counting in floats is exact and the end is
    // included: quality gives 2x, 4x, 8x.
    for (float v = s.start; v <= s.end; v += s.step)
        result.push_back (text (index, v));
    return result;
}

float switchValue (int index, std::string_view t) noexcept
{
    while (! t.empty() && std::isspace ((unsigned char) t.front()))
        t.remove_prefix (1);
    while (! t.empty() && std::isspace ((unsigned char) t.back()))
        t.remove_suffix (1);
    std::string upper (t);
    for (auto& c : upper)
        c = (char) std::toupper ((unsigned char) c);
    const bool tp = table[(size_t) index].text == Text::truePeak && upper == "TP";
    return (upper == "ON" || upper == "1" || upper == "TRUE" || tp) ? 1.0f : 0.0f;
}

float linearGain (float db) noexcept
{
    // 6 dB gives about 1.995 and -20 dB gives 0.1.
    return db <= -100.0f ? 0.0f : std::pow (10.0f, db / 20.0f);
}

int factorOf (float q) noexcept
{
    // The limits lie midway between the indices, so 0, 1 and 2 give 2, 4 and 8 even when slightly
    // off.
    return q < 0.5f ? 2 : (q < 1.5f ? 4 : 8);
}

bool truePeakOn (const Values& v) noexcept
{
    return v[truePeak] > 0.5f;
}

// The gains are linear factors, not dB, and the input and output entries of the values are not
// read here. Clarity and symmetry go from percent to fractions (-50 becomes -0.5), while shape
// stays on 0..100.
kx::PathSettings settings (const Values& v, bool bypass, float inputGain, float outputGain) noexcept
{
    kx::PathSettings s;
    auto& p = s.clip;
    p.on = v[on] > 0.5f ? 1 : 0;
    p.shape = v[shape];
    p.drive = v[drive];
    p.ceiling = v[ceiling];
    p.detail = v[detail] / 100.0f;
    // True peak holds the samples too: it counts as both on, whatever "hardLimit" says.
    p.hardLimit = v[hardLimit] > 0.5f || truePeakOn (v);
    p.symmetry = v[symmetry] / 100.0f;
    p.delta = v[delta] > 0.5f;
    p.oversampling = factorOf (v[quality]);
    s.inputGain = inputGain;
    s.outputGain = outputGain;
    s.truePeak = truePeakOn (v);
    s.bypass = bypass;
    return s;
}

kx::PathSettings settings (const Values& v, bool bypass) noexcept
{
    return settings (v, bypass, linearGain (v[input]), linearGain (v[output]));
}
} // namespace params
