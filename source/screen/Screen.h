#pragma once

#include "screen/Controls.h"
#include "screen/Frame.h"
#include "screen/Hit.h"
#include "screen/Options.h"
#include "screen/Palette.h"
#include "screen/canvas/Canvas.h"
#include "screen/crt/Crt.h"
#include "screen/head/Blobby3D.h"
#include "screen/scene/Scene.h"

#include "EditorFace.h"
#include "Presets.h"
#include "update/UpdateCheck.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace juce
{
class RangedAudioParameter;
}

// The pixel-art page: owns the canvas, builds a frame per timer tick, lets the canvas repaint
// only what changed and carries the changed pixels into `composite`, which paint scales up.
class Screen : public juce::Component,
               private juce::Timer
{
public:
    explicit Screen (EditorFace, screen::Options = {});
    ~Screen() override;

    //==============================================================================
    using Hit = screen::Hit;
    using Palette = screen::Palette;

    //==============================================================================
    // UI settings (ScreenSettings.cpp): always one of the row's options; "" for an unknown key.
    juce::String setting (const char* key) const;
    void setValue (int row, const juce::String& value);
    // The plain value of a processor parameter; 0 for an unknown ID.
    float val (const char* paramId) const;

    // What the UI changes (ScreenPointer.cpp): parameters outside drags, drags of a bar or
    // the press, and stepping a setting through its options.
    void setParam (const char* paramId, float value);
    void dragParam (int id, float x);
    void cycle (int row, int step);
    // A toast for 1.8 s, replacing any other.
    void say (const juce::String& message);

    // The frame loop (ScreenFrameLoop.cpp): the timer's pacing, and one frame built and composited.
    void tick();
    bool renderNow();
    // Starts the daily update check once and takes its result when there is one; the frame
    // loop calls it while the page is showing, tools that draw without a window call it themselves.
    void checkForUpdates();
    const kv::UpdateCheck& updateCheck() const noexcept { return *updates; }
    int crtMode() const;

    void paint (juce::Graphics&) override;
    void resized() override;

    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;

    //==============================================================================
    // Read-only views for tools and tests.
    const px::Canvas& getCanvas() const noexcept { return canvas; }
    const juce::Image& getComposite() const noexcept { return composite; }
    const Palette& palette() const noexcept { return P; }
    // What the last frame was built from: its time, the settings, the head, the pointer.
    const screen::Frame& lastFrame() const noexcept { return frame; }
    int getTimerInterval() const noexcept { return juce::Timer::getTimerInterval(); }
    const std::vector<Hit>& getHits() const noexcept { return hits; }
    // The id of the newest Hit of the last frame at a canvas point; 0 for none.
    int hitAt (float x, float y) const noexcept;
    int getHoverId() const noexcept { return pointer.hoverId; }
    int getDragId() const noexcept { return pointer.dragId; }
    bool isSettingsOpen() const noexcept { return settingsOpen; }
    juce::String getToast() const { return toastText; }
    juce::String getReaction() const { return reaction ? reaction->text : juce::String(); }

    static const Palette& paletteAt (int index) { return screen::palette (index); }

    // The 3D head: its renderer, and the image the canvas shows (RGBA, rows bottom-up).
    Blobby3D& headRenderer() noexcept { return blobby3d; }
    juce::int64 headVersionShown() const noexcept { return headVersion; }

    // Hands the head's look to the renderer when it changed (PIXEL renders one pixel per big
    // pixel, HD up to two device pixels per canvas pixel) and takes its newest image for the
    // scene. Empty while there is no image to show: the sprite is drawn instead.
    std::optional<screen::HeadImage> head3D (const HeadParams&, bool pixel);

    // Seconds between frames: quicker while the user acts or something animates, slower when
    // idle, slowest in eco mode.
    static double frameInterval (bool eco, bool fps60, bool busy, bool animating, float level);

    // Diagnostics, for inspection in a debugger. Every screen of the process adds to them.
    static int nFrames, nChanged, verifyFrames, verifyBad, verifyPixels;
    static double msDraw, msComposite, msPaint;

private:
    void timerCallback() override;
    void startFrameTimer();
    // Whether the page can be seen, as isShowing says, without a round trip to the X server on
    // every frame.
    bool showing();
    // The six settings, each read once.
    screen::Settings readSettings() const;
    bool render (const screen::Settings&);
    // The parameters and the UI state the page shows, read into the frame as it begins.
    void readShown (screen::Frame&) const;
    void composeFrame (const juce::RectangleList<int>& dirty, int mode, bool& changed);
    void verifyFrame();
    void endDrag();
    void attachHead (const screen::Frame&);
    // Seconds of the screen's clock.
    double now() const { return clock(); }

    // The page, in frame order (ScreenControls.cpp, ScreenScene.cpp, ScreenSettingsPage.cpp,
    // ScreenHelp.cpp); every part is handed the frame.
    void step (const screen::Frame&);
    void header();
    void topRow (const screen::Frame&);
    void controls (const screen::Frame&);
    // A control's panel and its Hit.
    void pan (const screen::Frame&, const screen::Control&, char colour);
    void button (const screen::Frame&, const screen::Control&);
    void bar (const screen::Frame&, const screen::Control&);
    void label (const juce::String& text, float centreX, float y, juce::uint32 colour);
    void addHit (const screen::Control&);
    void toast (double t);
    void helpBubble (const screen::Frame&);
    void settings (const screen::Frame&);
    void scene (const screen::Frame&);

    // Pointer helpers (ScreenPointer.cpp).
    juce::Point<float> toCanvas (juce::Point<float> position) const;
    void hover (const juce::MouseEvent&);
    void noteMoveSincePress (const juce::MouseEvent&);
    void click (int id);
    void act (screen::Id);
    juce::MouseCursor cursorFor (int id) const;
    void react();
    juce::RangedAudioParameter* parameter (const char* paramId) const;

    // Presets, A/B slots and the update check (ScreenPresets.cpp).
    void switchAB (bool toB);
    void savePreset();
    juce::StringArray presetNames() const;
    void loadPreset (int index);
    void stepPreset (int delta);
    std::pair<juce::String, juce::String> available() const;
    void openProductPage();

    // The parameters, the telemetry and the project's UI tree.
    EditorFace face;
    std::unique_ptr<juce::PropertiesFile> localSettings;
    // Where the page's time comes from.
    std::function<double()> clock;
    px::Canvas canvas;
    juce::Image composite;
    int lastCrtMode = -1;
    juce::RectangleList<int> repaintList;
    bool resizing = false;
    double resizeTime = 0.0, startTime = 0.0, lastRender = 0.0;
    juce::ComponentPeer* minimisedPeer = nullptr;
    bool minimised = false;
    double minimisedCheckedAt = 0.0;
    Palette P {};
    screen::Frame frame;

    // Clickable regions of the last frame, in drawing order; looked up newest first.
    std::vector<Hit> hits;
    bool settingsOpen = false;

    // Pointer state, in canvas pixels and seconds of the screen's clock: what a frame sees of it,
    // and what a press remembers.
    screen::PointerState pointer;
    juce::Point<float> pressPoint;
    float pressDrive = 0.0f;
    // Set once the pointer strays 4 component pixels from where it went down: the framework's
    // own drag flag also counts a press held over 300 ms, which would swallow slow clicks.
    bool movedSincePress = false;
    double lastInput = -9.0;

    juce::String toastText;
    double toastUntil = 0.0;

    // BLOBBY's answer to a click.
    struct Reaction
    {
        juce::String text;
        bool smile = false;
        double start = 0.0;
    };
    std::optional<Reaction> reaction;
    juce::String lastReaction;
    // The page's dice: BLOBBY's blinks and reactions.
    juce::Random rng;

    //==============================================================================
    // The preset list and A/B slots; the update check shared by every open editor.
    Presets presets;
    juce::SharedResourcePointer<kv::UpdateCheck> updates;
    bool updateStarted = false;

    //==============================================================================
    // Main scene (ScreenScene.cpp) and the CRT look (crt/Crt.cpp).
    screen::Meters meters;
    screen::Blink blinks;
    screen::Sprite sprite;
    screen::Crt crt;

    // 3D head: the renderer and the scene's copy of its newest image.
    Blobby3D blobby3d;
    std::vector<juce::uint8> headPixels;
    int headWidth = 0, headHeight = 0;
    juce::int64 headVersion = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Screen)
};
