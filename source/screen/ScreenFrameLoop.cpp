/*
 * Paces, builds and shows the page's frames. The timer calls tick, which leaves early while the
 * page is hidden or no frame is due; otherwise render gathers the Frame, has step draw it, lets
 * the canvas redraw what changed and passes that region to composeFrame, which updates the
 * composite. tick then asks for a repaint of the matching component areas, and paint scales the
 * composite onto them. Pacing and animation follow the page's own clock, while diagnostics and the
 * minimised check use real time.
 */
#include "screen/Screen.h"

#include "BinaryData.h"
#include "UserFiles.h"
#include "screen/QueuedXEvents.h"

int Screen::nFrames = 0;
int Screen::nChanged = 0;
int Screen::verifyFrames = 0;
int Screen::verifyBad = 0;
int Screen::verifyPixels = 0;
// Running totals in milliseconds. msPaint grows per paint, which need not come once per rendered
// frame.
double Screen::msDraw = 0.0;
double Screen::msComposite = 0.0;
double Screen::msPaint = 0.0;

namespace
{
// The diagnostics count real time, whatever clock the page runs on.
double wallClock()
{
    return juce::Time::getMillisecondCounterHiRes() / 1000.0;
}

juce::ImageType& screenImageType()
{
    static juce::NativeImageType type;
    return type;
}

bool environmentSet (const char* name)
{
    const char* v = std::getenv (name);
    return v != nullptr && *v != 0;
}

juce::PropertiesFile::Options settingsFileOptions()
{
    juce::PropertiesFile::Options o;
    o.applicationName = "Brask Clipper";
    o.filenameSuffix = ".settings";
    o.folderName = "Quarnel";
    o.osxLibrarySubFolder = "Application Support";
    o.commonToAllUsers = false;
    o.ignoreCaseOfKeyNames = false;
    o.doNotSave = false;
    // Saving waits until three seconds after the latest change, so a run of changes ends in one
    // write.
    o.millisecondsBeforeSaving = 3000;
    o.storageFormat = juce::PropertiesFile::storeAsXML;
    o.processLock = nullptr;
    return o;
}

} // namespace

Screen::Screen (EditorFace editorFace, screen::Options options)
    : face (editorFace),
      clock (options.clock ? std::move (options.clock) : std::function<double()> (wallClock)),
      presets (face.parameters, face.uiState, [this] (const char* id, float v) { setParam (id, v); }),
      blobby3d (std::move (options.headShader))
{
    if (options.seed.has_value())
        rng.setSeed (*options.seed);
    canvas.begin (3);
    canvas.requestFullRedraw();
    setOpaque (true);

    localSettings = std::make_unique<juce::PropertiesFile> (userFiles::settingsFile(), settingsFileOptions());
    startTime = now();

    if (environmentSet ("KV_SETTINGS"))
        settingsOpen = true;

    canvas.setTypeface (juce::Typeface::createSystemTypefaceFor (BinaryData::IBMPlexSansCondensedSemiBold_ttf,
                                                                 BinaryData::IBMPlexSansCondensedSemiBold_ttfSize));
    // Seed, start time and typeface must be set by now, since this builds the first frame; it also
    // fills the composite before the first paint.
    renderNow();
    startFrameTimer();
}

Screen::~Screen()
{
    // The timer stops first so that no tick builds another frame or attaches the head again. The
    // head is detached while the component it was attached to is still whole.
    stopTimer();
    endDrag();
    blobby3d.detach();
}

void Screen::startFrameTimer()
{
    startTimer (setting ("fps") == "60" ? 16 : 33);
}

int Screen::crtMode() const
{
    return screen::crtModeOf (setting ("crt"), setting ("eco") == "ON");
}

void Screen::timerCallback()
{
    tick();
}

bool Screen::showing()
{
    // The framework's isShowing asks the X server whether the window is minimised on every call,
    // a round trip; visibility is checked every time, minimising at most once a second.
    const juce::Component* c = this;
    for (; c != nullptr; c = c->getParentComponent())
    {
        if (! c->isVisible())
            return false;
        if (c->getParentComponent() == nullptr)
            break;
    }
    auto* peer = c != nullptr ? c->getPeer() : nullptr;
    if (peer == nullptr)
        return false;
    // Real seconds: the round trips are what is being spared, whatever clock the page runs on.
    const double t = wallClock();
    // Asks again for a different window, after a second, or when the clock has gone backwards,
    // which could otherwise keep an old answer standing.
    if (peer != minimisedPeer || t - minimisedCheckedAt >= 1.0 || t < minimisedCheckedAt)
    {
        minimised = peer->isMinimised();
        minimisedPeer = peer;
        minimisedCheckedAt = t;
    }
    return ! minimised;
}

void Screen::tick()
{
    if (! showing())
        return;

    readQueuedXEvents();
    checkForUpdates();
    const double t = now();

    // resized moves resizeTime on with every call while the page shows, so this waits for 0.3 s of
    // rest and no mouse button down before it drops the overlay and repaints.
    if (resizing && t - resizeTime > 0.3 && ! juce::ModifierKeys::currentModifiers.isAnyMouseButtonDown())
    {
        resizing = false;
        crt.forgetOverlay();
        repaint();
    }

    const bool busy = t - lastInput < 0.3 || pointer.dragId != 0;
    const bool animating = reaction.has_value() || (toastText.isNotEmpty() && toastUntil > t);
    // After half a second without an audio block the level counts as silence, whatever peak the
    // last block left behind.
    const bool recentAudio = juce::Time::getMillisecondCounter() - face.telemetry.lastBlockMs() < 500;
    const float level = recentAudio ? face.telemetry.outputPeak() : 0.0f;

    const auto settingsNow = readSettings();
    const double interval = frameInterval (settingsNow.eco, settingsNow.fps60, busy, animating, level);
    // The 3 ms allowance makes up for ticks that come a little early: at 60 frames a second the
    // interval is 16.7 ms but the timer runs at 16, so without it a frame would wait for the
    // second tick, at 32 ms.
    if (t - lastRender < interval - 0.003)
        return;
    lastRender = t;
    const bool changed = render (settingsNow);

    if (settingsNow.crtMode == 0)
    {
        repaint();
        return;
    }
    if (! changed)
        return;
    // An empty list together with changed means the whole page, as composeFrame leaves it after a
    // full copy.
    if (repaintList.isEmpty() || composite.getBounds().isEmpty())
    {
        repaint();
        return;
    }

    const float sx = (float) getWidth() / (float) composite.getWidth();
    const float sy = (float) getHeight() / (float) composite.getHeight();
    for (const auto& r : repaintList)
    {
        // With a 960 pixel composite on a 1200 pixel component, a rectangle from 10 to 15 becomes
        // 12.5 to 18.75 and is widened to 12 to 19. The next line adds one more pixel around it,
        // since scaling can touch the neighbours.
        const auto area = r.toFloat().transformedBy (juce::AffineTransform::scale (sx, sy)).getSmallestIntegerContainer();
        repaint (area.expanded (1).getIntersection (getLocalBounds()));
    }
}

double Screen::frameInterval (bool eco, bool fps60, bool busy, bool animating, float level)
{
    // In eco mode the fps setting, animation and level have no say; user activity alone raises 15
    // frames a second to 30.
    if (eco)
        return busy ? 1.0 / 30 : 1.0 / 15;
    if (busy || animating)
        return fps60 ? 1.0 / 60 : 1.0 / 30;
    // Idle frames come slower in silence than while audio plays.
    return level > 0.003f ? 1.0 / 15 : 1.0 / 20;
}

bool Screen::renderNow()
{
    return render (readSettings());
}

bool Screen::render (const screen::Settings& settingsNow)
{
    const double start = wallClock();

    // What the whole frame depends on, taken once.
    frame.t = now();
    frame.ms = juce::Time::getMillisecondCounter();
    frame.settings = settingsNow;
    frame.headFailed = blobby3d.failed();
    frame.head = screen::headOf (settingsNow, frame.headFailed);
    frame.pointer = pointer;
    // Has to come before meters.sample, which is given the "on" switch from the frame's
    // parameters.
    readShown (frame);
    meters.sample (frame.t, face.telemetry, frame.ms, frame.params["on"].on(), settingsNow.eco);

    P = screen::palette (settingsNow.palette);
    canvas.begin (settingsNow.scale);
    attachHead (frame);

    // Emptied just before step adds the new ones, so between frames hitAt still answers from the
    // last frame.
    hits.clear();
    step (frame);
    canvas.end();
    const auto dirty = canvas.diff();
    canvas.swap();
    canvas.replay (dirty);
    const double drawn = wallClock();
    msDraw += (drawn - start) * 1000.0;
    ++nFrames;

    // The environment is read once per process. drawn was taken before the check, so the time it
    // costs is added to msComposite.
    static const bool verify = environmentSet ("KV_VERIFY_INCR");
    if (verify)
        verifyFrame();

    bool changed = false;
    composeFrame (dirty, settingsNow.crtMode, changed);
    msComposite += (wallClock() - drawn) * 1000.0;
    if (changed)
        ++nChanged;
    return changed;
}

void Screen::readShown (screen::Frame& f) const
{
    for (const auto& c : screen::controls())
        for (const char* id : { c.paramId, c.secondParamId })
            if (auto* param = parameter (id))
            {
                auto& value = f.params.set (id);
                value.plain = val (id);
                value.normalised = param->getValue();
                value.text = param->getCurrentValueAsText();
            }
    f.help = face.uiState.getProperty ("help", false);
    f.slotB = face.uiState.getProperty ("ab", false);
    f.preset = face.uiState.getProperty ("preset", "DEFAULT").toString();
    f.update = available().first;
}

void Screen::attachHead (const screen::Frame& f)
{
    // Only a showing screen attaches: a constructed editor without a window (the LV2 build
    // helper makes one) never starts an OpenGL context.
    const bool flat = f.head == screen::Head::flat;
    if (! flat && ! settingsOpen && ! blobby3d.attached() && showing())
        blobby3d.attach (*this);
    // Going flat also frees the copied pixels and resets the version to 0, so no old image is left
    // over when a 3D head is picked again.
    if (flat && blobby3d.attached())
    {
        blobby3d.detach();
        headPixels = {};
        headWidth = headHeight = 0;
        headVersion = 0;
    }
}

void Screen::verifyFrame()
{
    // Replays everything into a fresh image and counts where it differs from the incremental one.
    const auto size = canvas.getBounds();
    // The canvas gives up its incremental image for a blank one, replays the full page into that,
    // then gets the incremental image back, so later frames carry on from it.
    auto incremental = canvas.swapImage (juce::Image (juce::Image::ARGB, size.getWidth(), size.getHeight(), true, juce::SoftwareImageType()));
    canvas.replay (juce::RectangleList<int> (size));
    auto full = canvas.swapImage (incremental);

    const juce::Image::BitmapData a (incremental, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData b (full, juce::Image::BitmapData::readOnly);
    int bad = 0;
    for (int y = 0; y < size.getHeight(); ++y)
    {
        const auto* ra = a.getLinePointer (y);
        const auto* rb = b.getLinePointer (y);
        for (int x = 0; x < size.getWidth(); ++x)
        {
            const auto* pa = ra + x * a.pixelStride;
            const auto* pb = rb + x * b.pixelStride;
            // Compares the first three bytes of a pixel and lets a difference of 1 pass: 120
            // against 121 counts as equal, 120 against 122 does not.
            if (std::abs (pa[0] - pb[0]) > 1 || std::abs (pa[1] - pb[1]) > 1 || std::abs (pa[2] - pb[2]) > 1)
                ++bad;
        }
    }
    ++verifyFrames;
    if (bad > 0)
    {
        ++verifyBad;
        verifyPixels += bad;
    }
}

void Screen::composeFrame (const juce::RectangleList<int>& dirty, int mode, bool& changed)
{
    const auto& image = canvas.getImage();
    bool full = false;
    if (composite.isNull() || composite.getBounds() != image.getBounds())
    {
        // The new image's memory is not cleared, so a full copy has to follow to give its pixels a
        // value.
        composite = juce::Image (juce::Image::ARGB, image.getWidth(), image.getHeight(), false, screenImageType());
        full = true;
    }
    full = full || mode != lastCrtMode;
    lastCrtMode = mode;

    if (mode != 2)
    {
        changed = crt.composite (image, canvas.getScale(), mode, dirty, full, composite, repaintList);
        return;
    }

    crt.off();
    const juce::RectangleList<int> area = full ? juce::RectangleList<int> (image.getBounds()) : dirty;
    if (! area.isEmpty())
    {
        const juce::Image::BitmapData src (image, juce::Image::BitmapData::readOnly);
        juce::Image::BitmapData dst (composite, juce::Image::BitmapData::writeOnly);
        for (const auto& r : area)
        {
            // The clip keeps the copy inside the image. Rows are copied with the source's pixel
            // stride, so both images must share one pixel layout.
            const auto clipped = r.getIntersection (image.getBounds());
            for (int y = clipped.getY(); y < clipped.getBottom(); ++y)
                std::memcpy (dst.getPixelPointer (clipped.getX(), y), src.getPixelPointer (clipped.getX(), y),
                             (size_t) (clipped.getWidth() * src.pixelStride));
        }
    }
    repaintList = full ? juce::RectangleList<int>() : area;
    changed = ! area.isEmpty();
}

void Screen::paint (juce::Graphics& g)
{
    const double start = wallClock();
    if (const int mode = crtMode(); mode != 2)
    {
        crt.paint (g, composite, getWidth(), getHeight(), mode, canvas.getScale(), resizing, now(), startTime);
        msPaint += (wallClock() - start) * 1000.0;
        return;
    }
    // The composite is opaque and scaled onto the whole component: nothing shows through, but
    // at a scale that is not whole the last column and row are covered only in part. Black
    // beneath them, the colour of the page's outer border, keeps them opaque.
    if (composite.isValid())
    {
        g.setColour (juce::Colours::black);
        g.fillRect (getWidth() - 1, 0, 1, getHeight());
        g.fillRect (0, getHeight() - 1, getWidth(), 1);
        // Nearest-neighbour scaling keeps the big pixels hard-edged.
        g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);
        g.drawImageTransformed (composite, juce::AffineTransform::scale ((float) getWidth() / (float) composite.getWidth(),
                                                                         (float) getHeight() / (float) composite.getHeight()));
    }
    else
    {
        g.fillAll (juce::Colours::black);
    }
    msPaint += (wallClock() - start) * 1000.0;
}

void Screen::resized()
{
    // resizing is ended by tick, which does nothing while the page is hidden, so a hidden page
    // drops the overlay at once instead.
    if (isShowing())
    {
        resizeTime = now();
        resizing = true;
    }
    else
    {
        crt.forgetOverlay();
    }
}
