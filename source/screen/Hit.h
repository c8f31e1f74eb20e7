#pragma once

namespace screen
{
// A clickable region of one frame, in canvas pixels; its id names the control it stands for
// (Controls.h).
struct Hit
{
    int id;
    float x, y, w, h;

    bool contains (float px, float py) const noexcept { return x <= px && px < x + w && y <= py && py < y + h; }
};
} // namespace screen
