/*
 * Draws the head on JUCE's OpenGL render thread and passes finished RGBA pixels to the message
 * thread through one mutex-guarded block. A request goes in through publish(), which wakes the
 * render thread; renderOpenGL() copies it, reuses a remembered image or ray-marches a new one, and
 * swaps the pixels to where takeImage() can copy them out. The context lives between attach() and
 * detach(), and its GPU objects are dropped in the closing callback. A failure sets one atomic
 * flag that nothing here clears, and attach() then does nothing.
 */
#include "screen/head/Blobby3D.h"

#include "screen/head/Blobby3DShaders.h"
#include "screen/head/OpenGLProbe.h"

using namespace juce::gl;

Blobby3D::Blobby3D (juce::String fragmentShader)
    : fragment (fragmentShader.isNotEmpty() ? std::move (fragmentShader) : juce::String (blobby::fragmentShader()))
{
    context.setRenderer (this);
    // The host draws nothing; without component painting the render thread never waits for the
    // message thread's lock.
    context.setComponentPaintingEnabled (false);
    context.setContinuousRepainting (false);
}

// The context has to be detached before any member goes: the render thread uses members declared
// after `context`, and those are destroyed before it.
Blobby3D::~Blobby3D()
{
    detach();
    context.detach();
}

//==============================================================================
bool Blobby3D::fail()
{
    failure.exchange (true);
    return false;
}

void Blobby3D::newOpenGLContextCreated()
{
    shader.reset();
    frameBuffer.reset();
    uniforms.clear();
    attribute = -1;

    auto program = std::make_unique<juce::OpenGLShaderProgram> (context);
    if (! program->addVertexShader (juce::OpenGLHelpers::translateVertexShaderToV3 (blobby::vertexShader()))
        || ! program->addFragmentShader (juce::OpenGLHelpers::translateFragmentShaderToV3 (fragment))
        || ! program->link())
    {
        program.reset();
        fail();
        return;
    }
    shader = std::move (program);

    // One triangle fills the view: its long edge from (3, -1) to (-1, 3) follows x + y = 2 and
    // just touches the corner (1, 1), so the whole clip square from -1 to 1 lies inside.
    const GLfloat triangle[] = { -1.0f, -1.0f, 3.0f, -1.0f, -1.0f, 3.0f };
    glGenBuffers (1, &vertexBuffer);
    glBindBuffer (GL_ARRAY_BUFFER, vertexBuffer);
    glBufferData (GL_ARRAY_BUFFER, sizeof (triangle), triangle, GL_STATIC_DRAW);
    glBindBuffer (GL_ARRAY_BUFFER, 0);
}

void Blobby3D::renderOpenGL()
{
    juce::OpenGLHelpers::clear (juce::Colours::black);
    if (shader == nullptr)
        return;

    HeadParams p;
    int width = 0, height = 0;
    juce::int64 request = 0;
    {
        const std::lock_guard<std::mutex> l (shared.lock);
        if (! shared.dirty)
            return;
        // Cleared in the same locked step as the copy, so a publish() that arrives during the
        // render sets it again and its values get their own pass.
        shared.dirty = false;
        p = shared.params;
        width = shared.width;
        height = shared.height;
        request = shared.requested;
    }
    if (width >= 4 && height >= 4)
    {
        if (const auto* pixels = recent (p, width, height))
        {
            // Copied rather than moved, because handOver() swaps the back buffer away and the
            // remembered image must stay whole.
            back = *pixels;
            handOver (width, height, false);
        }
        else
        {
            render (p, width, height);
        }
    }

    const std::lock_guard<std::mutex> l (shared.lock);
    // Stores the number copied with the values, not the current one: if publish() raises the
    // counter from 5 to 6 during the render, 5 is stored and idle() stays false. Sizes under 4
    // count as served too, though they give no image.
    shared.served = request;
}

void Blobby3D::render (const HeadParams& p, int width, int height)
{
    if (frameBuffer == nullptr || ! frameBuffer->isValid() || frameBuffer->getWidth() != width || frameBuffer->getHeight() != height)
    {
        frameBuffer = std::make_unique<juce::OpenGLFrameBuffer>();
        if (! frameBuffer->initialise (context, width, height))
        {
            frameBuffer.reset();
            fail();
            return;
        }
    }

    GLint viewport[4] = {};
    glGetIntegerv (GL_VIEWPORT, viewport);
    // The target bound on entry need not be framebuffer 0, so it is saved and bound again on
    // leaving. The viewport changes only after the completeness check, which is why that early
    // return restores just the binding.
    const auto previous = juce::OpenGLFrameBuffer::getCurrentFrameBufferTarget();
    frameBuffer->makeCurrentRenderingTarget();
    if (glCheckFramebufferStatus (GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
    {
        glBindFramebuffer (GL_FRAMEBUFFER, previous);
        frameBuffer.reset();
        fail();
        return;
    }

    glViewport (0, 0, width, height);
    glDisable (GL_BLEND);
    glClearColor (0.0f, 0.0f, 0.0f, 0.0f);
    glClear (GL_COLOR_BUFFER_BIT);
    shader->use();

    // Locations belong to the linked program, so they are looked up once and cleared along with
    // it. The order of the names fixes the indices used below: H, the first of `values`, goes to
    // uniforms[2], pb, the ninth, to uniforms[10], then come gaze at 11 and R at 12.
    if (uniforms.empty())
    {
        static const char* const names[] = { "res", "hgt", "H", "W", "mo", "blink", "happy", "strain", "sleep", "ya", "pb", "gaze", "R" };
        for (auto* name : names)
            uniforms.push_back (glGetUniformLocation (shader->getProgramID(), name));
        attribute = glGetAttribLocation (shader->getProgramID(), "a");
    }

    glUniform2f (uniforms[0], (GLfloat) width, (GLfloat) height);
    glUniform1f (uniforms[1], 2.8f);
    const float values[] = { p.H, p.W, p.mo, p.blink, p.happy, p.strain, p.sleep, p.ya, p.pb };
    for (size_t i = 0; i < std::size (values); ++i)
        glUniform1f (uniforms[2 + i], values[i]);
    glUniform3f (uniforms[11], p.gaze, 0.0f, 1.0f);
    glUniform3fv (uniforms[12], 64, blobby::ramps().data());

    if (attribute >= 0)
    {
        glBindBuffer (GL_ARRAY_BUFFER, vertexBuffer);
        glEnableVertexAttribArray ((GLuint) attribute);
        glVertexAttribPointer ((GLuint) attribute, 2, GL_FLOAT, GL_FALSE, 0, nullptr);
        glDrawArrays (GL_TRIANGLES, 0, 3);
        glDisableVertexAttribArray ((GLuint) attribute);
        glBindBuffer (GL_ARRAY_BUFFER, 0);
    }

    // Has to run while the off-screen buffer is still bound, since glReadPixels reads the bound
    // framebuffer.
    readBack (width, height);
    if (! failed())
    {
        // Comes before handOver(), which swaps the new pixels out of `back`.
        remember (p, width, height);
        handOver (width, height, true);
    }

    glBindFramebuffer (GL_FRAMEBUFFER, previous);
    glViewport (viewport[0], viewport[1], viewport[2], viewport[3]);
}

void Blobby3D::readBack (int width, int height)
{
    // Sized on each read because the swap in handOver() leaves an earlier front buffer here,
    // perhaps of another size.
    back.resize ((size_t) width * (size_t) height * 4);
    glPixelStorei (GL_PACK_ALIGNMENT, 1);
    // Only an error of the read itself counts.
    for (int i = 0; i < 32 && glGetError() != GL_NO_ERROR; ++i)
    {
    }
    glReadPixels (0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, back.data());
    if (glGetError() != GL_NO_ERROR)
    {
        fail();
        return;
    }
}

void Blobby3D::handOver (int width, int height, bool drawn)
{
    const std::lock_guard<std::mutex> l (shared.lock);
    shared.imageWidth = width;
    shared.imageHeight = height;
    std::swap (back, shared.front);
    ++shared.version;
    shared.drawn += drawn ? 1 : 0;
    shared.newImage = true;
}

const std::vector<juce::uint8>* Blobby3D::recent (const HeadParams& p, int width, int height) noexcept
{
    for (auto& r : recentImages)
    {
        if (! r.pixels.empty() && r.params == p && r.width == width && r.height == height)
        {
            r.lastUse = ++useClock;
            return &r.pixels;
        }
    }
    return nullptr;
}

// Overwrites the entry with the lowest stamp. Stamps handed out start at 1, so unused entries, at
// 0, fill first. With stamps 1 to 6, a hit on the oldest makes it 7, and the next new look
// replaces the one stamped 2.
void Blobby3D::remember (const HeadParams& p, int width, int height)
{
    auto& slot = *std::min_element (recentImages.begin(), recentImages.end(),
                                    [] (const Recent& a, const Recent& b) { return a.lastUse < b.lastUse; });
    slot.params = p;
    slot.width = width;
    slot.height = height;
    slot.lastUse = ++useClock;
    slot.pixels = back;
}

void Blobby3D::openGLContextClosing()
{
    for (auto& r : recentImages)
        r = {};
    if (vertexBuffer != 0)
        glDeleteBuffers (1, &vertexBuffer);
    vertexBuffer = 0;
    frameBuffer.reset();
    shader.reset();
    uniforms.clear();
    attribute = -1;
}

//==============================================================================
bool Blobby3D::differs (const HeadParams& p, int width, int height) const noexcept
{
    return p != sentParams || width != sentWidth || height != sentHeight;
}

void Blobby3D::publish (const HeadParams& p, int width, int height)
{
    sentParams = p;
    sentWidth = width;
    sentHeight = height;
    {
        const std::lock_guard<std::mutex> l (shared.lock);
        shared.params = p;
        shared.width = width;
        shared.height = height;
        shared.dirty = true;
        ++shared.requested;
    }
    // Marks the attached component's image as needing a render and wakes the render thread.
    context.triggerRepaint();
}

bool Blobby3D::takeImage (std::vector<juce::uint8>& pixels, int& width, int& height, juce::int64& version)
{
    const std::lock_guard<std::mutex> l (shared.lock);
    // `newImage` stays set after a take, so the caller's `version` is what stops a second copy of
    // the same image. detach() clears the flag, which holds back an old image until a new one is
    // handed over.
    if (! shared.newImage || shared.version == version)
        return false;
    pixels.assign (shared.front.begin(), shared.front.end());
    width = shared.imageWidth;
    height = shared.imageHeight;
    version = shared.version;
    return true;
}

juce::int64 Blobby3D::renders() const
{
    const std::lock_guard<std::mutex> l (shared.lock);
    return shared.version;
}

juce::int64 Blobby3D::draws() const
{
    const std::lock_guard<std::mutex> l (shared.lock);
    return shared.drawn;
}

bool Blobby3D::idle() const
{
    const std::lock_guard<std::mutex> l (shared.lock);
    // The failure test is needed because renderOpenGL() returns early without a shader, and the
    // two counters would then never meet.
    return shared.served == shared.requested || failed();
}

//==============================================================================
void Blobby3D::attach (juce::Component& parent)
{
    if (host != nullptr || failed())
        return;
    // The framework's render thread does not survive a display without a usable visual.
    if (! probed)
    {
        probed = true;
        if (! displayOffersOpenGL())
            fail();
    }
    if (failed())
        return;

    host = std::make_unique<juce::Component>();
    host->setInterceptsMouseClicks (false, false);
    host->setVisible (true);
    parent.addChildComponent (*host);
    host->setBounds (0, 0, 2, 2);
    host->repaint();
    context.attachTo (*host);
}

void Blobby3D::detach()
{
    if (host == nullptr)
        return;
    // Waits for a render in flight; the context's resources are released before this returns.
    context.detach();
    host.reset();
    // No real size has width 0, so differs() is true after this and the look gets published again
    // for the next context.
    sentWidth = 0;
    // Locked only now: held across context.detach(), the lock could block the very render being
    // waited for.
    const std::lock_guard<std::mutex> l (shared.lock);
    shared.newImage = false;
    shared.served = shared.requested;
}
