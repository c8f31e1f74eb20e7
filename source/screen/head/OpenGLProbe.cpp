/*
 * Answers by trial whether GLX rendering works: on Linux and BSD it opens a private X connection,
 * goes from extension to framebuffer config to visual to context, and reports true once a context
 * was really created. Each step runs only if the one before succeeded, and what it acquired is
 * released on the way out. Other platforms answer true without a test.
 */
#include "screen/head/OpenGLProbe.h"

#include <juce_core/system/juce_TargetPlatform.h>

#if JUCE_LINUX || JUCE_BSD
 #include <GL/glx.h>
 #include <X11/Xlib.h>

namespace
{
// A failed request must not end the process through the default X error handler.
int ignoreXError (Display*, XErrorEvent*)
{
    return 0;
}
} // namespace

bool displayOffersOpenGL()
{
    Display* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return false;

    bool ok = false;
    int errorBase = 0, eventBase = 0;
    if (glXQueryExtension (display, &errorBase, &eventBase))
    {
        // The attributes the framework asks for with its default pixel format.
        const int attributes[] = { GLX_RENDER_TYPE, GLX_RGBA_BIT, GLX_DOUBLEBUFFER, True,
                                   GLX_RED_SIZE, 8, GLX_GREEN_SIZE, 8, GLX_BLUE_SIZE, 8, GLX_ALPHA_SIZE, 8,
                                   GLX_DEPTH_SIZE, 16, GLX_STENCIL_SIZE, 0,
                                   GLX_ACCUM_RED_SIZE, 0, GLX_ACCUM_GREEN_SIZE, 0, GLX_ACCUM_BLUE_SIZE, 0, GLX_ACCUM_ALPHA_SIZE, 0,
                                   None };
        int count = 0;
        if (GLXFBConfig* configs = glXChooseFBConfig (display, DefaultScreen (display), attributes, &count))
        {
            if (count > 0)
            {
                if (XVisualInfo* visual = glXGetVisualFromFBConfig (display, configs[0]))
                {
                    // Xlib keeps one error handler for the whole process, so the old one is put
                    // back as soon as the attempt is over.
                    auto* previous = XSetErrorHandler (ignoreXError);
                    if (GLXContext context = glXCreateNewContext (display, configs[0], GLX_RGBA_TYPE, nullptr, True))
                    {
                        ok = true;
                        glXDestroyContext (display, context);
                    }
                    // X errors arrive asynchronously. Waiting for the server here delivers a late
                    // one while ignoreXError is still installed.
                    XSync (display, False);
                    XSetErrorHandler (previous);
                    XFree (visual);
                }
            }
            XFree (configs);
        }
    }
    XCloseDisplay (display);
    return ok;
}
#else
bool displayOffersOpenGL()
{
    return true;
}
#endif
