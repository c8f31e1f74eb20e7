// Stands in for the 3D head renderer until it arrives: it never fails, so the page keeps the
// settings it has.
#include "screen/Screen.h"

bool Screen::headFailed() const
{
    return false;
}
