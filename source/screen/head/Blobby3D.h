#pragma once

#include "screen/head/HeadParams.h"

#include <juce_opengl/juce_opengl.h>

#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

// BLOBBY on the graphics card: ray-marched by a fragment shader into an off-screen framebuffer,
// read back and handed to the message thread, which shows it on the canvas. Renders only when
// the head parameters or the size change. A failure (no OpenGL on this display, a shader that
// does not build, no framebuffer, no read-back) is final: the head stays in 2D from then on.
class Blobby3D : public juce::OpenGLRenderer
{
public:
    // The fragment shader of the head's look; empty for the built-in one.
    explicit Blobby3D (juce::String fragmentShader = {});
    ~Blobby3D() override;

    // Render thread.
    void newOpenGLContextCreated() override;
    void renderOpenGL() override;
    void openGLContextClosing() override;

    //==============================================================================
    // Message thread.

    // Whether the values differ from the ones last handed over.
    bool differs (const HeadParams&, int width, int height) const noexcept;
    // Hands over what to render next and wakes the render thread.
    void publish (const HeadParams&, int width, int height);
    // The newest image (RGBA, rows bottom-up) if its version differs from `version`; then
    // `version` becomes the image's.
    bool takeImage (std::vector<juce::uint8>& pixels, int& width, int& height, juce::int64& version);

    bool failed() const noexcept { return failure.load(); }
    bool attached() const noexcept { return host != nullptr; }

    // Asks the display (once) whether it can give an OpenGL context, then attaches the context to
    // a tiny child of `parent`; a display that cannot sets `failed` instead.
    void attach (juce::Component& parent);
    void detach();

    // Images finished so far (each render counts one).
    juce::int64 renders() const;
    // Of those, the ones drawn by the graphics card; the others were looks seen recently, taken
    // from memory.
    juce::int64 draws() const;
    // Everything handed over has been rendered (or will never be).
    bool idle() const;

private:
    bool fail();
    void render (const HeadParams&, int width, int height);
    void readBack (int width, int height);
    // Hands the back image over as the newest one (drawn: by the graphics card).
    void handOver (int width, int height, bool drawn);
    // A recent image of these values and size, or null.
    const std::vector<juce::uint8>* recent (const HeadParams&, int width, int height) noexcept;
    void remember (const HeadParams&, int width, int height);

    // What the message thread and the render thread share, behind one lock.
    struct Shared
    {
        mutable std::mutex lock;
        HeadParams params;
        int width = 0, height = 0;
        bool dirty = false;
        juce::int64 requested = 0, served = 0;
        int imageWidth = 0, imageHeight = 0;
        std::vector<juce::uint8> front;
        juce::int64 version = 0, drawn = 0;
        bool newImage = false;
    };

    // The last few images rendered, by values and size: BLOBBY's mouth follows the beat and his
    // eyes blink, so a handful of looks come back again and again (render thread only).
    struct Recent
    {
        HeadParams params;
        int width = 0, height = 0;
        juce::uint32 lastUse = 0;
        std::vector<juce::uint8> pixels;
    };
    static constexpr int numRecent = 6;
    std::array<Recent, numRecent> recentImages;
    juce::uint32 useClock = 0;

    juce::OpenGLContext context;
    std::unique_ptr<juce::Component> host;
    bool probed = false;

    HeadParams sentParams;
    int sentWidth = 0, sentHeight = 0;

    // Render thread only (and the message thread once the context is detached).
    std::unique_ptr<juce::OpenGLShaderProgram> shader;
    std::unique_ptr<juce::OpenGLFrameBuffer> frameBuffer;
    juce::uint32 vertexBuffer = 0;
    int attribute = -1;
    std::vector<int> uniforms;
    std::vector<juce::uint8> back;

    Shared shared;
    std::atomic<bool> failure { false };
    // Read by the render thread; never changes.
    const juce::String fragment;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Blobby3D)
};
