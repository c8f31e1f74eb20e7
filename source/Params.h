#pragma once

#include "dsp/SignalPath.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The plugin's parameters as plain data: what the host sees (ids, names, ranges, defaults, value
// texts, in host order) and how the audio path reads their values. The processor builds its
// parameter tree from this table; tools that run the path without a processor read it too.
namespace params
{
enum Index : int
{
    on,
    drive,
    shape,
    detail,
    ceiling,
    hardLimit,
    input,
    output,
    symmetry,
    delta,
    quality,
    truePeak,
    count
};

enum class Kind
{
    onOff,  // a two-state switch: ON above 0.5
    number, // a float in steps of `step`
    choice, // an index into `choices`
};

enum class Text
{
    onOff,
    truePeak,       // "TP" / "OFF"
    decibels,       // one decimal + " dB"
    signedDecibels, // the same with "+" above 0
    percent,        // the nearest whole number (ties to even) + " %"
    choice,
};

struct Param
{
    const char* id;
    const char* name;
    const char* option; // the command-line tools' name for it
    Kind kind;
    float start, end, step, fallback; // plain values; fallback is the default
    Text text;
};

inline constexpr const char* qualityChoices[] = { "2x", "4x", "8x" };

inline constexpr std::array<Param, count> table { {
    { "on", "On", "on", Kind::onOff, 0.0f, 1.0f, 1.0f, 1.0f, Text::onOff },
    { "drive", "Drive", "drive", Kind::number, 0.0f, 24.0f, 0.1f, 0.0f, Text::decibels },
    { "shape", "Shape", "shape", Kind::number, 0.0f, 100.0f, 0.1f, 0.0f, Text::percent },
    { "detail", "Clarity", "clarity", Kind::number, 0.0f, 100.0f, 0.1f, 100.0f, Text::percent },
    { "ceiling", "Ceiling", "ceiling", Kind::number, -12.0f, 0.0f, 0.1f, -0.2f, Text::decibels },
    { "hardLimit", "Hard Limit", "hard-limit", Kind::onOff, 0.0f, 1.0f, 1.0f, 1.0f, Text::onOff },
    { "input", "Input", "input", Kind::number, -24.0f, 24.0f, 0.1f, 0.0f, Text::signedDecibels },
    { "output", "Output", "output", Kind::number, -24.0f, 24.0f, 0.1f, 0.0f, Text::signedDecibels },
    { "symmetry", "Symmetry", "symmetry", Kind::number, -100.0f, 100.0f, 0.1f, 0.0f, Text::percent },
    { "delta", "Delta", "delta", Kind::onOff, 0.0f, 1.0f, 1.0f, 0.0f, Text::onOff },
    { "quality", "Quality", "quality", Kind::choice, 0.0f, 2.0f, 1.0f, 1.0f, Text::choice },
    // After the first eleven, so hosts and projects that know those keep them.
    { "truePeak", "True Peak", "truePeak", Kind::onOff, 0.0f, 1.0f, 1.0f, 0.0f, Text::truePeak },
} };

// Plain values in table order.
using Values = std::array<float, count>;

Values defaults() noexcept;

// The table index of a parameter id, if there is one; `named` also takes the tools' name.
std::optional<int> indexOf (std::string_view id) noexcept;
std::optional<int> named (std::string_view idOrOption) noexcept;

// What the host's parameter holds once set to a plain value, and what it holds before it is ever
// set: the framework's parameters step every value through their range (to 0..1 and back,
// snapped to the step), and a path run without them must see the same numbers.
float held (int index, float plain) noexcept;
float initial (int index) noexcept;
Values initialValues() noexcept;

// The value text the host shows for a plain value.
std::string text (int index, float plain);

// The states of a switch or a choice as their value texts, in order of their values (none for a
// number).
std::vector<std::string> stateTexts (int index);

// A switch's text to its value: ON, 1 or TRUE (and TP for "truePeak") in any case with blanks
// around is 1, anything else 0.
float switchValue (int index, std::string_view text) noexcept;

// A gain in dB as a factor: 0 at or below -100 dB.
float linearGain (float db) noexcept;

// The oversampling factor of a Quality value: 2, 4 or 8.
int factorOf (float quality) noexcept;

// Whether these values ask for the true-peak stage: "truePeak" on, whatever "hardLimit" says.
bool truePeakOn (const Values& v) noexcept;

// What the audio path runs with for these values. The gains are worked out here; a caller that
// keeps them from block to block may pass them in instead.
kx::PathSettings settings (const Values& v, bool bypass) noexcept;
kx::PathSettings settings (const Values& v, bool bypass, float inputGain, float outputGain) noexcept;
} // namespace params
