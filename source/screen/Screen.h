#pragma once

#include "screen/Blobby3D.h"
#include "screen/Canvas.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>
#include <vector>

class BraskClipperProcessor;

// The pixel-art page: owns the canvas, builds a frame per timer tick, lets the canvas repaint
// only what changed and carries the changed pixels into `composite`, which paint scales up.
class Screen : public juce::Component,
               private juce::Timer
{
public:
    explicit Screen (BraskClipperProcessor&);
    ~Screen() override;

    //==============================================================================
    struct Hit
    {
        int id;
        float x, y, w, h;
    };

    struct Palette
    {
        const char* name;
        juce::uint32 c[22];
    };

    //==============================================================================
    // UI settings: always one of the row's options; "" for an unknown key.
    juce::String setting (const char* key) const;
    void setValue (int row, const juce::String& value);
    // The plain value of a processor parameter; 0 for an unknown ID.
    float val (const char* paramId) const;

    void tick();
    bool renderNow();
    int crtMode() const;

    void paint (juce::Graphics&) override;
    void resized() override;

    const px::Canvas& getCanvas() const noexcept { return canvas; }
    const juce::Image& getComposite() const noexcept { return composite; }
    const Palette& palette() const noexcept { return P; }
    int getTimerInterval() const noexcept { return juce::Timer::getTimerInterval(); }

    static const Palette& paletteAt (int index);

    // The 3D head: its renderer, and the image the canvas shows (RGBA, rows bottom-up).
    Blobby3D& headRenderer() noexcept { return blobby3d; }
    juce::int64 headVersionShown() const noexcept { return headVersion; }

    // Hands the head's look to the renderer when it changed (PIXEL renders one pixel per big
    // pixel, HD up to two device pixels per canvas pixel), takes its newest image and blits it
    // onto BLOBBY's area. False while there is no image to show: the sprite is drawn instead.
    bool head3D (const HeadParams&, bool pixel);

    // Seconds between frames: quicker while the user acts or something animates, slower when
    // idle, slowest in eco mode.
    static double frameInterval (bool eco, bool fps60, bool busy, bool animating, float level);

    // Diagnostics, for inspection in a debugger.
    static int nFrames, nChanged, verifyFrames, verifyBad, verifyPixels;
    static double msDraw, msComposite, msPaint;

private:
    void timerCallback() override;
    void startFrameTimer();
    void step (double t);
    void composeFrame (const juce::RectangleList<int>& dirty, bool& changed);
    void verifyFrame();
    void endDrag();
    void attachHead();
    void sceneHead();

    BraskClipperProcessor& processor;
    juce::ValueTree uiState;
    std::unique_ptr<juce::PropertiesFile> localSettings;
    px::Canvas canvas;
    juce::Image composite;
    int lastCrtMode = -1;
    juce::RectangleList<int> repaintList;
    bool resizing = false;
    double resizeTime = 0.0, startTime = 0.0, lastRender = 0.0;
    Palette P {};

    // Page state shared with the controls, scene and pointer handling.
    std::vector<Hit> hits;
    bool settingsOpen = false;
    int dragId = 0;
    double lastInput = -9.0;
    juce::String toastText;
    double toastUntil = 0.0;
    struct Reaction
    {
        juce::String text;
        bool smile = false;
        double start = 0.0;
    };
    std::optional<Reaction> reaction;
    juce::Random rng;

    // 3D head: the renderer and the scene's copy of its newest image.
    Blobby3D blobby3d;
    std::vector<juce::uint8> headPixels;
    int headWidth = 0, headHeight = 0;
    juce::int64 headVersion = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Screen)
};
