#pragma once

#include "screen/SettingsRows.h"

#include <juce_graphics/juce_graphics.h>

#include <array>
#include <utility>
#include <vector>

namespace screen
{
// How BLOBBY is drawn: the 3D head at full or big-pixel resolution, or the pixel art.
enum class Head
{
    hd,
    pixel,
    flat,
};

// The six UI settings as read once for a frame: each row's option, and what they mean.
struct Settings
{
    std::array<juce::String, numRows> values;
    int palette = 0;      // 0 LAB, 1 DARK, 2 PHOSPHOR, 3 AMBER
    int scale = 3;        // device pixels per canvas pixel, 1 to 4
    int crtMode = 1;      // 0 STRONG, 1 LIGHT, 2 off (also in eco mode)
    Head head = Head::hd; // as set; eco mode and a failed renderer are the frame's to weigh
    bool fps60 = false;
    bool eco = false;

    // From each row's option, in row order (values a setting may hold).
    static Settings from (const std::array<juce::String, numRows>& values);
};

// The CRT mode of the "crt" option: eco mode turns the tube off.
int crtModeOf (const juce::String& crt, bool eco);

// The pointer as the frame begins, in canvas pixels and seconds of the screen's clock.
struct PointerState
{
    juce::Point<float> position { -1.0f, -1.0f }; // (-1, -1) while outside
    int hoverId = 0;                              // the Hit under it at its last move
    double hoverSince = 0.0;                      // when hoverId last changed
    int dragId = 0;                               // the control being dragged, 0 for none
    bool down = false;                            // a button is held
};

// A parameter as a frame shows it.
struct ParamValue
{
    float plain = 0.0f;      // in its own unit: dB, %, a choice's index, a switch's 0 or 1
    float normalised = 0.0f; // 0 to 1 along its range: where a bar's marker stands
    juce::String text;       // its value text, as a host shows it

    bool on() const noexcept { return plain > 0.5f; }
};

// The parameters a frame shows, by id. One it does not hold reads as 0 with no text.
class ParamValues
{
public:
    const ParamValue& operator[] (const char* id) const noexcept;
    // Where the value of `id` goes; added the first time.
    ParamValue& set (const char* id);

private:
    std::vector<std::pair<juce::String, ParamValue>> values;
};

// What a frame depends on, computed once as it begins and handed to every part of the page.
struct Frame
{
    double t = 0.0;      // seconds of the screen's clock
    juce::uint32 ms = 0; // the framework's millisecond counter, which the telemetry's block times follow
    Settings settings;
    // The parameters the page draws, and the project's UI state it shows.
    ParamValues params;
    bool help = false;               // help mode
    bool slotB = false;              // B is the slot in use
    juce::String preset = "DEFAULT"; // the current preset's name
    juce::String update;             // the newer version on offer; empty for none
    // What the head does: flat in eco mode, once the renderer has failed, or when set so.
    Head head = Head::flat;
    bool headFailed = false;
    PointerState pointer;

    // Whether the pointer hovers or drags this control.
    bool hot (int id) const noexcept { return id != 0 && (pointer.hoverId == id || pointer.dragId == id); }
};

// The head for these settings once the renderer has or has not failed.
Head headOf (const Settings&, bool failed);
} // namespace screen
