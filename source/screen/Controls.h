#pragma once

#include <juce_graphics/juce_graphics.h>

#include <vector>

namespace screen
{
// The ids of the clickable regions. The numbers are fixed: the layout and the tests speak them.
enum class Id : int
{
    none = 0,
    settings = 1,
    help = 2,
    slotA = 3,
    slotB = 4,
    save = 5,
    presetBack = 6,
    presetNext = 7,
    presetName = 8,
    scene = 9,
    press = 10,
    on = 11,
    delta = 12,
    limit = 13,
    quality = 14,
    input = 15,
    shape = 16,
    symmetry = 17,
    drive = 18,
    clarity = 19,
    ceiling = 20,
    output = 21,
    version = 23,
    settingsPanel = 24,
    swatch = 50,   // + palette 0 to 3
    row = 100,     // + settings row: the whole row, a click steps forwards
    rowBack = 200, // + settings row: its ◀
    rowNext = 300, // + settings row: its ▶
};

// A numbered member of a family: a palette's swatch, a settings row's regions.
constexpr int operator+ (Id family, int index) noexcept { return static_cast<int> (family) + index; }
constexpr bool operator== (int id, Id named) noexcept { return id == static_cast<int> (named); }
constexpr bool operator!= (int id, Id named) noexcept { return ! (id == named); }

// What a control does, which decides how it is drawn, what a click or a drag does to it and
// which cursor it shows.
enum class Kind
{
    action,  // a button whose click is its own: SETTINGS, help, save
    slot,    // A or B: switches to slot `index`
    preset,  // steps the preset list by `step`
    link,    // the version row: opens the product page once a newer version is known
    toggle,  // switches its parameter off and on
    limit,   // LIMIT: its parameter, then its second one too (OFF, ON, TP), a click to the next
    stepper, // steps its choice parameter to the next choice, wrapping
    bar,     // a parameter dragged along its track; a double-click sets the default
    press,   // BLOBBY's press: "drive" dragged up and down; a double-click sets the default
    scene,   // BLOBBY: a click makes him react
    panel,   // takes the pointer and does nothing (the settings page over the main page)
    swatch,  // picks palette `index`
    row,     // steps setting `index` by `step`
};

// One control: where it is, what it changes, what its help bubble says and what it shows.
struct Control
{
    Id id;
    Kind kind;
    // Canvas pixels. The press's is where it rests: it moves with BLOBBY's head (pressArea).
    juce::Rectangle<float> area;
    // The key of its help text (Help.h); nullptr: no bubble.
    const char* help = nullptr;
    const char* paramId = nullptr;
    // A button's text (for a toggle, while on) or a bar's name.
    const char* label = nullptr;
    // A toggle's text while off; nullptr: the same as on.
    const char* offLabel = nullptr;
    // LIMIT's second parameter (the true-peak switch) and its text while that is on: it counts as
    // on whatever the first says.
    const char* secondParamId = nullptr;
    const char* secondLabel = nullptr;
    // A bar that grows from the middle of its track and snaps to it.
    bool centred = false;
    // A bar that names its two ends instead of showing its name and value.
    const char* lowEnd = nullptr;
    const char* highEnd = nullptr;
    // The slot, palette or settings row it stands for, and which way a row or a preset arrow steps.
    int index = 0;
    int step = 0;

    bool draggable() const noexcept { return kind == Kind::bar || kind == Kind::press; }
};

// Every control: the main page's, then the settings page's (one row of regions per setting,
// and the swatches). Built once.
const std::vector<Control>& controls();

// The control with this id; nullptr for none.
const Control* find (int id) noexcept;
// A named control.
const Control& control (Id id);

// The line the press's bar rests on while BLOBBY stands tall, and its area with the line at
// `line`: the table's area moved down as far as the head went.
constexpr float pressRestLine = 45.5f;
juce::Rectangle<float> pressArea (float line);

// A bar's track, which its value fills and a drag measures: 4 pixels in from either end of the
// bar, 3 up from its bottom, 7 pixels thick on a bar over 22 pixels tall and 3.4 on the others.
juce::Rectangle<float> track (const Control&);
} // namespace screen
