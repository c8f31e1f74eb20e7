#pragma once

// Whether the display can give the 3D head an OpenGL context: on X11, the server must offer GLX,
// a visual matching the context's pixel format, and a context made with it. Asks the display
// itself, on its own connection; the framework's render thread must never start where this is
// false, because it does not survive a missing visual.
bool displayOffersOpenGL();
