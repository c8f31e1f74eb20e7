/*
 * Draws BLOBBY into a grid of colours and sends it to the canvas as horizontal bars. paint hashes
 * the look and leaves the grid alone when the hash is unchanged; otherwise it clears the grid and
 * layers body, glints, nose, eyes, cheeks, mouth and sweat drop, later parts over earlier ones.
 * Boolean masks carry shapes between the steps: the nose is cut to the body, and the mouth stays
 * behind the nose. emit only reads the grid, so paint has to run first for a new look to show.
 */
#include "screen/scene/Sprite.h"

#include "screen/canvas/Canvas.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace screen
{
namespace
{
constexpr int C = Sprite::cols, R = Sprite::rows;

using Mask = std::array<bool, C * R>;

int cellRound (double v)
{
    // Halves go up for negative values too, unlike std::round: -0.5 gives 0.
    return (int) std::floor (v + 0.5);
}

bool inside (const Mask& m, int x, int y)
{
    // Cells beyond the grid count as empty, so a region touching the edge still gets its outline
    // there.
    return x >= 0 && x < C && y >= 0 && y < R && m[(size_t) (y * C + x)];
}

struct Roles
{
    juce::uint32 outline, shade, light, base;
};

// Light from the upper left: an outline, a shaded lower right, a lit upper left.
void colourRegion (std::array<juce::uint32, C * R>& grid, const Mask& q, Roles c)
{
    for (int y = 0; y < R; ++y)
        for (int x = 0; x < C; ++x)
        {
            if (! q[(size_t) (y * C + x)])
                continue;
            juce::uint32 v = c.base;
            // The first match wins: a thin part becomes all outline, and shade beats light where
            // both would fit. Cells outside the mask are left alone, which lets the nose go over
            // the body.
            if (! inside (q, x - 1, y) || ! inside (q, x + 1, y) || ! inside (q, x, y - 1) || ! inside (q, x, y + 1))
                v = c.outline;
            else if (! inside (q, x + 2, y + 1) || ! inside (q, x + 1, y + 2))
                v = c.shade;
            else if (! inside (q, x - 2, y - 2))
                v = c.light;
            grid[(size_t) (y * C + x)] = v;
        }
}

// Below the height fraction a the body bulges; above it, it closes like a narrowing ellipse.
double profile (double u, double a)
{
    // u runs from 0 at the base to 1 at the top. The width factor is 1.14 at the base, 1 at a from
    // both sides and 0 at the top, so the two parts join without a step. a must lie strictly
    // between 0 and 1.
    if (u <= a)
        return 1.0 + 0.14 * std::pow ((a - u) / a, 1.5);
    const double v = (u - a) / (1.0 - a);
    return (1.0 - 0.12 * v) * std::sqrt (std::max (0.0, 1.0 - v * v));
}

// FNV-1a's xor and multiply, applied to whole values. k, H, W, top and pressY are left out because
// look derives them from sq and pump; a field that varies by itself must be added, or its changes
// would not repaint.
juce::uint64 keyOf (const Look& l)
{
    juce::uint64 h = 0xcbf29ce484222325ull;
    auto add = [&h] (juce::uint64 v) { h = (h ^ v) * 1099511628211ull; };
    auto bits = [] (float f) { juce::uint32 u; std::memcpy (&u, &f, 4); return (juce::uint64) u; };
    add (bits (l.sq));
    add (bits (l.pump));
    add (bits (l.mouthLevel));
    add (bits (l.gaze));
    add ((juce::uint64) l.blink | (juce::uint64) l.happy << 1 | (juce::uint64) l.strain << 2 | (juce::uint64) l.sleep << 3
         | (juce::uint64) l.delta << 4 | (juce::uint64) l.on << 5);
    add ((juce::uint64) (l.dropPhase + 1));
    return h;
}
} // namespace

bool Sprite::paint (const Look& l)
{
    const auto key = keyOf (l);
    // drawn forces the first paint, whatever key the look yields.
    if (drawn && key == spriteKey)
        return false;
    drawn = true;
    spriteKey = key;
    // Without this a body that shrinks would leave its old edge behind.
    sprite.fill (0);

    auto set = [this] (int x, int y, juce::uint32 colour)
    {
        if (x >= 0 && x < C && y >= 0 && y < R)
            sprite[(size_t) (y * C + x)] = colour;
    };

    const double H = l.H, W = l.W, k = l.k;
    const double yTop = 55.0 - H;
    const double a = 0.5 - 0.25 * k;

    // 1. Body and fins.
    Mask body {}, region {};
    // The fins attach at the body's width two cells above the base.
    const double u2 = 2.0 / H;
    const double hw2 = (u2 >= 0.0 && u2 <= 1.0) ? W * profile (u2, a) : 0.0;
    const double xL = 75.0 - hw2, xR = 75.0 + hw2;
    for (int y = 0; y < R; ++y)
    {
        const double u = (55.0 - y) / H;
        const bool rowInBody = y <= 54 && u >= 0.0 && u <= 1.0;
        const double half = rowInBody ? W * profile (u, a) : -1.0;
        const bool finRow = 54 - y >= 0 && 54 - y < 5;
        // The fins taper over five rows, from 6 cells at row 54 to 1.2 at row 50.
        const double ext = 6.0 - 1.2 * (54 - y);
        for (int x = 0; x < C; ++x)
        {
            const bool b = rowInBody && std::abs (x - 75.0) < half;
            const bool fin = finRow && ((xL - ext < x && x <= xL + 1.0) || (xR - 1.0 <= x && x < xR + ext));
            body[(size_t) (y * C + x)] = b;
            // The fins go into region only; body stays separate so that the nose can be confined
            // to it.
            region[(size_t) (y * C + x)] = b || fin;
        }
    }
    colourRegion (sprite, region, { 0xFF8A4058, 0xFFD98494, 0xFFFFE0E8, 0xFFF4AAB4 });

    // 2. Glints.
    static constexpr double glints[6][2] = { { -0.42, 0.12 }, { -0.36, 0.09 }, { -0.48, 0.17 },
                                             { -0.30, 0.07 }, { 0.32, 0.10 },  { 0.38, 0.13 } };
    for (const auto& g : glints)
        set (cellRound (75.0 + g[0] * W), cellRound (yTop + 1.0 + g[1] * H), 0xFFFFFFFF);

    // 3. Nose: a bulb hanging from a narrow top.
    const double nc = yTop + (0.36 - 0.14 * k) * H;
    const double nr = (0.42 - 0.06 * k) * H;
    const double hwn = std::max (3.5, (0.22 + 0.1 * k) * W);
    Mask nose {};
    for (int y = 0; y <= 54; ++y)
    {
        const double t = (y - nc) / nr;
        if (t < 0.0 || t > 1.0)
            continue;
        // The width grows from 0.35 at the top to 1 at t = 0.6, then rounds off to 0 at the tip.
        const double f = t < 0.6 ? 0.35 + 0.65 * std::pow (t / 0.6, 0.9)
                                 : std::sqrt (std::max (0.0, 1.0 - std::pow ((t - 0.6) / 0.4, 2.0)));
        for (int x = 0; x < C; ++x)
            nose[(size_t) (y * C + x)] = hwn * f > std::abs (x - 75.5) && body[(size_t) (y * C + x)];
    }
    colourRegion (sprite, nose, { 0xFFC46C84, 0xFFE8A0AE, 0xFFFFEEF2, 0xFFF9C4CC });

    // 4. Eyes.
    const int ey = cellRound (yTop + (0.38 + 0.04 * k) * H);
    const double ex = (0.5 + 0.05 * k) * W;
    for (int side : { -1, 1 })
    {
        const int ec = cellRound (75.0 + side * ex);
        constexpr juce::uint32 ink = 0xFF10101C;
        // Closed lids win over strain and strain over a smile; only the open eyes below follow the
        // gaze.
        if (l.blink || l.sleep)
        {
            for (int dx = -1; dx <= 1; ++dx)
                set (ec + dx, ey + 1, 0xFF5A2030);
        }
        else if (l.strain)
        {
            // Two chevrons opening towards the nose; subtracting side mirrors them.
            set (ec - side, ey - 1, ink);
            set (ec, ey, ink);
            set (ec - side, ey + 1, ink);
        }
        else if (l.happy)
        {
            set (ec, ey, ink);
            set (ec - 1, ey + 1, ink);
            set (ec + 1, ey + 1, ink);
            set (ec - 2, ey + 2, ink);
            set (ec + 2, ey + 2, ink);
        }
        else
        {
            // look keeps gaze within -1..1, so the eye moves by at most one cell, from 0.5 on.
            const int cx = ec + (int) std::round (l.gaze);
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx)
                    set (cx + dx, ey + dy, ink);
            set (cx - 1, ey - 1, 0xFFFFFFFF);
        }
    }

    // 5. Cheeks.
    for (double cc : { 75.0 - (ex + 0.5), 75.0 + ex + 0.5 })
        for (int d = -1; d <= 1; ++d)
        {
            set (cellRound (cc + d), ey + 3, 0xFFFF7AA8);
            set (cellRound (cc + d), ey + 4, 0xFFFF9AC0);
        }

    // 6. Mouth: a smile under the nose, opening with the beat.
    const double mw = std::max (8.0, (0.7 + 0.1 * k) * W);
    const int n = l.on ? (int) std::round ((3.0 - 1.5 * k) * l.mouthLevel) : 0;
    // Held at 53 so that the lower lip, one row further down, stays within the last body row, 54.
    const int my = std::min (53, cellRound (nc + nr + 1.0));
    for (int i = (int) std::round (-mw / 2.0), last = (int) std::round (mw / 2.0); i <= last; ++i)
    {
        const double xn = i / (mw / 2.0);
        const int x = 75 + i;
        // The corners rise by about 3 rows. With k = 0, H = 42 and W = 24 the middle is at row 47
        // and the cell eight columns out at row 44.
        const int row = cellRound (my - 3.0 * xn * xn);
        if (inside (nose, x, row))
            continue;
        set (x, row, 0xFFB0306A);
        set (x, row + 1, 0xFFE0708E);
        if (n > 0 && std::abs (xn) < 0.75 && ! inside (nose, x, row - 1))
        {
            // The opening is deepest in the middle: n = 3 gives three rows there and one near xn =
            // 0.74. Strain puts a pale row directly above the lip, so the dark part starts one row
            // higher.
            const int d = (int) std::round ((1.0 - xn * xn) * n);
            int from = row - 1;
            if (l.strain)
            {
                set (x, row - 1, 0xFFFFF3D6);
                from = row - 2;
            }
            for (int y = from; y >= row - d; --y)
                set (x, y, 0xFF14081A);
        }
    }

    // 7. Sweat drop.
    if (l.dropPhase >= 0)
    {
        const int x = cellRound (75.0 + 0.7 * W);
        const int y = cellRound (yTop + 1.0 + l.dropPhase);
        set (x, y, 0xFF8AD8FF);
        set (x, y + 1, 0xFF4FA8FF);
    }

    // 8. See-through in delta mode, so the traces behind show.
    if (l.delta)
        for (auto& v : sprite)
            if (v != 0)
                v = (v & 0x00FFFFFFu) | 0x73000000u;

    return true;
}

void Sprite::emit (px::Canvas& canvas) const
{
    for (int y = 0; y < R; ++y)
    {
        const auto* row = sprite.data() + y * C;
        for (int x0 = 0; x0 < C;)
        {
            int x1 = x0 + 1;
            while (x1 < C && row[x1] == row[x0])
                ++x1;
            // Alpha 0 marks an empty cell. A run of 20 cells from column 65 becomes one bar at x =
            // 140, 40 wide.
            if ((row[x0] >> 24) != 0)
                canvas.rect (10.0f + 2.0f * (float) x0, 21.0f + 2.0f * (float) y, 2.0f * (float) (x1 - x0), 2.0f, row[x0]);
            x0 = x1;
        }
    }
}
} // namespace screen
