/*
 * Gives a picture the look of a tube screen in two stages. composite shapes the colours and adds a
 * soft glow to the changed areas, writing the result to out; paint scales a composite to physical
 * pixels, folds in a prebuilt overlay of scanlines, stripes, dark corners and a highlight, and
 * draws it. framePending carries changed areas from composite to paint, and glowPending holds
 * changes until the next glow pass. Glow, overlay and frame each have a key of size and mode that
 * tells when they are out of date.
 */
#include "screen/crt/Crt.h"

#include <algorithm>
#include <cstring>
#include <cmath>

namespace screen
{
namespace
{
struct ModeConstants
{
    int sat, con;         // in 1/256
    float glow, scan, mask;
};

constexpr ModeConstants kMode[2] = {
    { 294, 276, 0.6f, 0.44f, 0.035f }, // STRONG
    { 269, 264, 0.3f, 0.22f, 0.018f }, // LIGHT
};

// Mode 0 picks the first row and any other value the second, so an unknown mode never reads past
// the table.
const ModeConstants& constants (int mode)
{
    return kMode[mode == 0 ? 0 : 1];
}

juce::uint8 toByte (float v)
{
    return (juce::uint8) std::clamp ((int) (v * 255.0f + 0.5f), 0, 255);
}
} // namespace

// Returns true when out was changed. A full pass hands back an empty list, so true with an empty
// list means the whole picture. out must already be as large as image, with 32-bit pixels, because
// shade writes into it through row pointers.
bool Crt::composite (const juce::Image& image, int scale, int mode, const juce::RectangleList<int>& dirty, bool full,
                     juce::Image& out, juce::RectangleList<int>& repaintList)
{
    const int W = image.getWidth(), H = image.getHeight();
    if (W <= 0 || H <= 0)
        return false;
    const juce::Rectangle<int> all (0, 0, W, H);

    const auto key = juce::String (W) + "x" + juce::String (H) + "/" + juce::String (mode);
    // A new size or mode forces a full pass, so glowRows is built for this width before shade
    // reads it.
    if (key != glowKey)
    {
        glowKey = key;
        full = true;
    }
    if (full)
        glowPending.add (all);
    else
        glowPending.add (dirty);

    juce::RectangleList<int> area;
    bool glowFrame = full;
    if (full)
        area.add (all);
    else
    {
        area = dirty;
        // The glow is recomputed on every second frame only; odd frames reuse the old one.
        glowFrame = ++glowPhase % 2 == 0 && ! glowPending.isEmpty();
    }
    if (glowFrame)
    {
        // Must run before shade, which reads the rows built here. The reach of 6 is three cells of
        // 2 canvas pixels: two from the blur and one from the interpolation between cells.
        makeGlow (image, scale, mode);
        // The glow reaches about 6 canvas pixels, so a change re-tints its surroundings.
        for (const auto& r : glowPending)
            area.add (r.expanded (6 * scale).getIntersection (all));
        glowPending.clear();
    }

    area.consolidate();
    if (area.isEmpty())
        return false;
    // Areas in composite pixels, waiting for paint; several calls may add up before paint clears
    // them.
    framePending.add (full ? juce::RectangleList<int> (all) : area);
    repaintList = full ? juce::RectangleList<int>() : area;
    shade (image, scale, mode, area, out);
    return true;
}

void Crt::shade (const juce::Image& image, int scale, int mode, const juce::RectangleList<int>& area, juce::Image& out)
{
    const int W = image.getWidth();
    shaped.resize ((size_t) W * 3);
    const int sat = constants (mode).sat, con = constants (mode).con;
    const juce::Image::BitmapData src (image, juce::Image::BitmapData::readOnly);
    juce::Image::BitmapData dst (out, juce::Image::BitmapData::readWrite);

    for (auto r : area)
    {
        r = r.getIntersection (image.getBounds());
        for (int y = r.getY(); y < r.getBottom(); ++y)
        {
            // Position between glow rows, counted from cell centres, each cell being 2 * scale
            // pixels high: y = 5 at scale 2 gives 0.875, so row 0 with f = 224. The upper bound
            // keeps row at 98 or less, so g1 is row 99 at most.
            const float q = std::clamp (((float) y + 0.5f) / (2.0f * (float) scale) - 0.5f, 0.0f, 98.999f);
            const int row = (int) q;
            const int f = (int) ((q - (float) row) * 256.0f);
            const auto* g0 = glowRows.data() + (size_t) row * (size_t) W * 3;
            const auto* g1 = g0 + (size_t) W * 3;
            const auto* s = reinterpret_cast<const juce::PixelARGB*> (src.getLinePointer (y));
            auto* d = reinterpret_cast<juce::uint32*> (dst.getLinePointer (y));
            const int x0 = r.getX(), n = r.getWidth();

            // Pages are drawn in runs of one colour: the colour shaping is redone only when the
            // colour changes; the glow is added in a second, branch-free pass.
            juce::uint32 last = 0;
            // last starts at 0, which is also a valid pixel value, so known forces the first pixel
            // of the row to be shaped.
            bool known = false;
            int v[3] = {};
            for (int i = 0; i < n; ++i)
            {
                const auto& px = s[x0 + i];
                if (! known || px.getNativeARGB() != last)
                {
                    known = true;
                    last = px.getNativeARGB();
                    const int c[3] = { px.getRed(), px.getGreen(), px.getBlue() };
                    // The weights add up to 256, so a grey keeps its value. Saturation stretches
                    // each channel away from Y, and contrast stretches it around 128: grey 200 in
                    // STRONG gives t = 72, then (72 * 276) >> 8 = 77, an output of 205 before
                    // glow.
                    const int Y = (54 * c[0] + 183 * c[1] + 19 * c[2]) >> 8;
                    for (int ch = 0; ch < 3; ++ch)
                    {
                        int t = Y + (((c[ch] - Y) * sat) >> 8) - 128;
                        t = (t * con) >> 8;
                        v[ch] = t > 127 ? 127 : (t < -127 ? -128 : t);
                    }
                }
                // Kept as u = 127 - v (0..255): out = v + 128 + ((127 - v) gc >> 8) = 255 - u + (u gc >> 8),
                // which never passes 255 and stays in 16 bits, so the pass below vectorises.
                shaped[(size_t) (i * 3)] = (juce::uint16) (127 - v[0]);
                shaped[(size_t) (i * 3 + 1)] = (juce::uint16) (127 - v[1]);
                shaped[(size_t) (i * 3 + 2)] = (juce::uint16) (127 - v[2]);
            }

            const auto* a = g0 + x0 * 3;
            const auto* b = g1 + x0 * 3;
            auto* o = shaped.data();
            const auto wa = (juce::uint16) (256 - f), wb = (juce::uint16) f;
            for (int i = 0; i < n * 3; ++i)
            {
                const auto gc = (juce::uint16) ((juce::uint16) (a[i] * wa + b[i] * wb) >> 8);
                // For u = 50 and gc = 51 the result is 255 - 50 + (2550 >> 8) = 214. A full
                // channel, u = 0, stays 255 under any glow.
                o[i] = (juce::uint16) (255 - o[i] + ((juce::uint16) (o[i] * gc) >> 8));
            }
            for (int i = 0; i < n; ++i)
                d[x0 + i] = 0xFF000000u | (juce::uint32) o[i * 3] << 16 | (juce::uint32) o[i * 3 + 1] << 8 | (juce::uint32) o[i * 3 + 2];
        }
    }
}

// Builds glowRows: W RGB bytes for each grid row, already stretched horizontally, so that shade
// only has to mix two rows. The grid vectors are not sized here and must already hold gridW *
// gridH * 3 floats.
void Crt::makeGlow (const juce::Image& image, int scale, int mode)
{
    const int W = image.getWidth(), H = image.getHeight();
    const int s = scale;
    {
        const juce::Image::BitmapData src (image, juce::Image::BitmapData::readOnly);
        for (int cy = 0; cy < gridH; ++cy)
            for (int cx = 0; cx < gridW; ++cx)
            {
                float sum[3] = {};
                for (int dy : { 0, s })
                    for (int dx : { 0, s })
                    {
                        // Four samples, one from each canvas pixel of the 2 x 2 cell; the minimum
                        // repeats the last column or row where the grid reaches past the picture.
                        const int x = std::min (2 * s * cx + dx, W - 1), y = std::min (2 * s * cy + dy, H - 1);
                        const auto* p = reinterpret_cast<const juce::PixelARGB*> (src.getPixelPointer (x, y));
                        sum[0] += p->getRed();
                        sum[1] += p->getGreen();
                        sum[2] += p->getBlue();
                    }
                for (int ch = 0; ch < 3; ++ch)
                    glowGrid[(size_t) ((cy * gridW + cx) * 3 + ch)] = sum[ch] / 4.0f / 255.0f;
            }
    }

    // 1-2-3-2-1 over five cells, clamped at the edges.
    auto blur = [] (const std::vector<float>& a, std::vector<float>& b, bool horizontal)
    {
        for (int cy = 0; cy < gridH; ++cy)
            for (int cx = 0; cx < gridW; ++cx)
                for (int ch = 0; ch < 3; ++ch)
                {
                    auto at = [&] (int d)
                    {
                        const int x = horizontal ? std::clamp (cx + d, 0, gridW - 1) : cx;
                        const int y = horizontal ? cy : std::clamp (cy + d, 0, gridH - 1);
                        return a[(size_t) ((y * gridW + x) * 3 + ch)];
                    };
                    b[(size_t) ((cy * gridW + cx) * 3 + ch)] = (at (-2) + 2 * at (-1) + 3 * at (0) + 2 * at (1) + at (2)) / 9.0f;
                }
    };
    // Across into glowTmp, then down and back into glowGrid: each pass needs an untouched source,
    // as a cell reads neighbours on both sides. A single inner cell of 1.0 ends with 1/9 at its
    // centre.
    blur (glowGrid, glowTmp, true);
    blur (glowTmp, glowGrid, false);

    const float strength = constants (mode).glow;
    for (int cell = 0; cell < gridW * gridH; ++cell)
    {
        float* c = glowGrid.data() + cell * 3;
        const float r = 1.5f * c[0], g = 1.5f * c[1], b = 1.5f * c[2];
        const float Y = 0.2126f * r + 0.7152f * g + 0.0722f * b;
        // Brightened by 1.5 and pushed 1.3 times away from its own luma, then clamped before the
        // strength is applied, so STRONG never exceeds 0.6, about 153 as a byte.
        c[0] = std::clamp ((r - Y) * 1.3f + Y, 0.0f, 1.0f) * strength;
        c[1] = std::clamp ((g - Y) * 1.3f + Y, 0.0f, 1.0f) * strength;
        c[2] = std::clamp ((b - Y) * 1.3f + Y, 0.0f, 1.0f) * strength;
    }

    glowCol.resize ((size_t) W);
    glowFrac.resize ((size_t) W);
    for (int x = 0; x < W; ++x)
    {
        // The same centre-based mapping as for the rows in shade: x = 7 at s = 2 gives 1.375, so
        // column 1 and fraction 96 of 256. The bound keeps col + 1 at 159 or less.
        const float p = std::clamp (((float) x + 0.5f) / (2.0f * (float) s) - 0.5f, 0.0f, 158.999f);
        glowCol[(size_t) x] = (int) p;
        glowFrac[(size_t) x] = (int) ((p - (float) glowCol[(size_t) x]) * 256.0f);
    }

    glowRows.resize ((size_t) gridH * (size_t) W * 3);
    for (int row = 0; row < gridH; ++row)
    {
        const float* cells = glowGrid.data() + row * gridW * 3;
        auto* out = glowRows.data() + (size_t) row * (size_t) W * 3;
        for (int x = 0; x < W; ++x)
        {
            const int col = glowCol[(size_t) x];
            const float f = (float) glowFrac[(size_t) x] / 256.0f;
            for (int ch = 0; ch < 3; ++ch)
            {
                const float v = (cells[col * 3 + ch] * (1.0f - f) + cells[(col + 1) * 3 + ch] * f) * 255.0f + 0.5f;
                out[x * 3 + ch] = (juce::uint8) std::clamp ((int) v, 0, 255);
            }
        }
    }
}

// One overlay pixel as premultiplied ARGB, with layers put on from the bottom up: scanlines,
// colour stripes, corner darkening, highlight. Each layer scales what lies below by one minus its
// own alpha, for colour and alpha alike, so no colour passes the alpha; makeFrame relies on that
// to keep its sums within a byte.
juce::uint32 Crt::overlayPixel (int x, int y, int PW, int PH, int mode, int s)
{
    const auto& k = constants (mode);

    int n = 200 * s;
    // Halves the number of scanlines while each would be less than 2.5 physical pixels high, but
    // only once after n has reached 401 or less. With s = 4 and PH = 1080, 800 lines give 1.35 and
    // 400 give 2.7, so it stops at 400.
    if (s >= 2)
        while ((double) PH / n < 2.5)
        {
            const bool again = n > 401;
            n /= 2;
            if (! again)
                break;
        }
    const double p = (double) PH / n;
    // The dark second half of each scanline period, integrated.
    auto F = [p] (double t) { return std::floor (t / p) * p / 2.0 + std::max (std::fmod (t, p) - p / 2.0, 0.0); };
    // The difference of F at the pixel's two edges is the share of it that is dark. With p = 3 the
    // dark part runs from 1.5 to 3, so rows 0, 1 and 2 get 0, 0.5 and 1. From s = 3 on the
    // strength falls as 2 / s.
    const double w = std::clamp (F (y + 1) - F (y), 0.0, 1.0) * k.scan * (s < 3 ? 1.0 : 2.0 / s);

    double a = k.mask + (1.0 - k.mask) * w;
    double c[3] = {};
    c[x % 3] = k.mask;

    const double u = (x + 0.5) / PW, v = (y + 0.5) / PH;
    const double d = std::sqrt (std::pow ((u - 0.5) / 1.2, 2.0) + std::pow (v - 0.5, 2.0));
    if (d > 0.58)
    {
        // Black laid on top. The very corner has d of about 0.65, so kv is about 0.12 there; the
        // middle of the top edge has about 0.5 and is left as it is.
        const double kv = 0.73 * std::min (1.0, (d - 0.58) / 0.42);
        for (auto& ch : c)
            ch *= 1.0 - kv;
        a = kv + (1.0 - kv) * a;
    }

    const double e = std::sqrt (std::pow (u - 0.24, 2.0) + std::pow (v - 0.1, 2.0)) / 1.18;
    if (e < 0.38)
    {
        const double h = 0.09 * (1.0 - e / 0.38);
        for (auto& ch : c)
            ch = ch * (1.0 - h) + h;
        a = a * (1.0 - h) + h;
    }

    return (juce::uint32) toByte ((float) a) << 24 | (juce::uint32) toByte ((float) c[0]) << 16
         | (juce::uint32) toByte ((float) c[1]) << 8 | toByte ((float) c[2]);
}

bool Crt::buildOverlay (int PW, int PH, int mode, int scale, bool resizing)
{
    const auto key = juce::String (PW) + "x" + juce::String (PH) + "/" + juce::String (mode) + "/" + juce::String (scale);
    // While resizing, an existing overlay is kept along with its old key, so the first call after
    // the resize sees any mismatch and rebuilds.
    if (key == overlayKey || (resizing && ! overlay.isNull()))
        return false;
    overlayKey = key;
    overlay = juce::Image (juce::Image::ARGB, PW, PH, true, juce::NativeImageType());
    overlayAdd.resize ((size_t) PW * (size_t) PH * 4);
    overlayKeep.resize (overlayAdd.size());
    juce::Image::BitmapData bits (overlay, juce::Image::BitmapData::writeOnly);
    for (int y = 0; y < PH; ++y)
    {
        auto* row = reinterpret_cast<juce::PixelARGB*> (bits.getLinePointer (y));
        auto* add = overlayAdd.data() + (size_t) y * (size_t) PW * 4;
        auto* keep = overlayKeep.data() + (size_t) y * (size_t) PW * 4;
        for (int x = 0; x < PW; ++x)
        {
            const auto v = overlayPixel (x, y, PW, PH, mode, scale);
            row[x] = juce::PixelARGB ((juce::uint8) (v >> 24), (juce::uint8) (v >> 16), (juce::uint8) (v >> 8), (juce::uint8) v);
            // Byte order of the frame's native pixels; the alpha byte ends up 255.
            const juce::uint32 addWord = row[x].getNativeARGB() | juce::PixelARGB (255, 0, 0, 0).getNativeARGB();
            // Alpha is 0 here and 255 in addWord, so the byte formula in makeFrame gives an opaque
            // pixel without treating alpha apart.
            const juce::uint32 keepWord = juce::PixelARGB (0, (juce::uint8) (255 - (v >> 24)), (juce::uint8) (255 - (v >> 24)),
                                                           (juce::uint8) (255 - (v >> 24))).getNativeARGB();
            std::memcpy (add + x * 4, &addWord, 4);
            std::memcpy (keep + x * 4, &keepWord, 4);
        }
    }
    ++builds;
    // The frame was mixed with the previous overlay; an empty key makes paint redo all of it.
    frameKey = {};
    return true;
}

// Mixes composite and overlay into frame for the physical pixels of r. frameCol and the overlay
// tables must match the frame's size, which paint sees to before calling. rowShade, when given,
// holds a factor in 1/256 and an addend for each row, indexed by the frame's own y and not from
// the top of r.
void Crt::makeFrame (const juce::Image& picture, juce::Rectangle<int> r, const juce::uint16* rowShade)
{
    const int H = picture.getHeight();
    const int PW = frame.getWidth(), PH = frame.getHeight();
    r = r.getIntersection (frame.getBounds());
    if (r.isEmpty())
        return;
    frameRow.resize ((size_t) PW);
    const juce::Image::BitmapData src (picture, juce::Image::BitmapData::readOnly);
    juce::Image::BitmapData dst (frame, juce::Image::BitmapData::readWrite);
    const int n = r.getWidth() * 4;
    int lastRow = -1;
    for (int y = r.getY(); y < r.getBottom(); ++y)
    {
        // Source row under the centre of the physical row: H = 200 and PH = 300 map rows 0, 1 and
        // 2 to 0, 1 and 1. A repeated row reuses frameRow.
        const int sy = (int) (((int64_t) (2 * y + 1) * H) / (2 * PH));
        if (sy != lastRow)
        {
            lastRow = sy;
            const auto* s = reinterpret_cast<const juce::uint32*> (src.getLinePointer (sy));
            for (int x = r.getX(); x < r.getRight(); ++x)
                frameRow[(size_t) x] = s[frameCol[(size_t) x]];
        }
        const auto* p = reinterpret_cast<const juce::uint8*> (frameRow.data() + r.getX());
        const size_t at = ((size_t) y * (size_t) PW + (size_t) r.getX()) * 4;
        const auto* add = overlayAdd.data() + at;
        const auto* keep = overlayKeep.data() + at;
        auto* d = dst.getLinePointer (y) + r.getX() * 4;
        // The overlay drawn over the picture: c + p (255 - a) / 255, rounded.
        if (rowShade == nullptr)
            for (int i = 0; i < n; ++i)
            {
                // Division by 255 in shifts: 200 * 155 + 128 = 31128, plus its high byte 121 and
                // shifted gives 122, which is 31000 / 255 rounded.
                const unsigned t = (unsigned) p[i] * keep[i] + 128u;
                d[i] = (juce::uint8) (add[i] + ((t + (t >> 8)) >> 8));
            }
        else
        {
            const auto mul = rowShade[2 * y], plus = rowShade[2 * y + 1];
            for (int i = 0; i < n; ++i)
            {
                const auto t = (juce::uint16) (p[i] * keep[i] + 128u);
                const auto v = (juce::uint16) (add[i] + (juce::uint16) ((t + (t >> 8)) >> 8));
                d[i] = (juce::uint8) (((juce::uint16) (v * mul) >> 8) + plus);
            }
            // The row factor and addend changed the alpha byte as well, so it is set back to 255.
            auto* px = reinterpret_cast<juce::uint32*> (d);
            const juce::uint32 opaque = juce::PixelARGB (255, 0, 0, 0).getNativeARGB();
            for (int i = 0; i < r.getWidth(); ++i)
                px[i] |= opaque;
        }
    }
}

void Crt::paint (juce::Graphics& g, const juce::Image& picture, int width, int height, int mode, int scale, bool resizing,
                 double now, double startTime)
{
    const float k = std::max (1.0f, g.getInternalContext().getPhysicalPixelScaleFactor());
    const int PW = std::max (1, (int) std::nearbyint (k * (float) width));
    const int PH = std::max (1, (int) std::nearbyint (k * (float) height));
    buildOverlay (PW, PH, mode, scale, resizing);

    if (overlay.getWidth() != PW || overlay.getHeight() != PH || ! picture.isValid())
    {
        // While a resize settles the old overlay is stretched over the scaled picture.
        g.fillAll (juce::Colours::black);
        if (picture.isValid())
        {
            g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);
            g.drawImageTransformed (picture, juce::AffineTransform::scale ((float) width / (float) picture.getWidth(),
                                                                           (float) height / (float) picture.getHeight()));
        }
        paintLayers (g, width, height, mode, scale, resizing, now, startTime);
        return;
    }

    const int W = picture.getWidth(), H = picture.getHeight();
    const auto key = overlayKey + "/" + juce::String (W) + "x" + juce::String (H);
    const juce::Rectangle<int> all (0, 0, PW, PH);
    if (key != frameKey || frame.getWidth() != PW || frame.getHeight() != PH)
    {
        frameKey = key;
        if (frame.getWidth() != PW || frame.getHeight() != PH)
            frame = juce::Image (juce::Image::ARGB, PW, PH, false, juce::NativeImageType());
        frameCol.resize ((size_t) PW);
        for (int x = 0; x < PW; ++x)
            frameCol[(size_t) x] = (int) (((int64_t) (2 * x + 1) * W) / (2 * PW));
        framePending = juce::RectangleList<int> (picture.getBounds());
    }

    if (mode == 0)
    {
        // The flicker and the rolling band change every frame, so STRONG shades what is painted
        // each time, with them folded in per row: x (1 - flicker) (1 - band) + band.
        const double f = std::abs (std::sin (13.0 * now) * std::sin (47.0 * now));
        // Rounded to a whole 1/255 like the alpha in paintEffects, so both routes darken alike; at
        // f = 0 it is 4 / 255.
        const double dark = (double) std::lround (0.015 * (1.0 - f) * 255.0) / 255.0;
        const double j = std::fmod ((now - startTime) * 0.08, 1.3);
        const double y0 = (1.2 * j - 0.2) * height, bandH = 0.12 * height;
        frameShade.resize ((size_t) PH * 2);
        for (int y = 0; y < PH; ++y)
        {
            const double at = (((double) y + 0.5) / k - y0) / bandH;
            const double band = at > 0.0 && at < 1.0 ? (9.0 / 255.0) * (1.0 - std::abs (2.0 * at - 1.0)) : 0.0;
            // At the band's peak with dark = 0 the factor is 246 and the addend 9: white gives
            // ((255 * 246) >> 8) + 9 = 254.
            frameShade[(size_t) (2 * y)] = (juce::uint16) std::floor (256.0 * (1.0 - dark) * (1.0 - band)); // never past 255 with the addend
            frameShade[(size_t) (2 * y + 1)] = (juce::uint16) std::lround (255.0 * band);
        }
        const auto clip = g.getClipBounds().toFloat().transformedBy (juce::AffineTransform::scale (k)).getSmallestIntegerContainer();
        makeFrame (picture, clip.expanded (1), frameShade.data());
        // These can be dropped because each STRONG paint redoes its own clip, and a switch to
        // LIGHT changes the key, which queues the whole picture again.
        framePending.clear();
    }
    else if (! framePending.isEmpty())
    {
        framePending.consolidate();
        // With W = 200 and PW = 300, a change in columns 10 and 11 covers physical columns 15 to
        // 17; the bounds become 14 and 20, the right one exclusive.
        for (const auto& r : framePending)
        {
            // Physical pixels whose nearest composite pixel lies in r, with a pixel to spare.
            const int x0 = (int) ((int64_t) r.getX() * PW / W) - 1, x1 = (int) ((int64_t) r.getRight() * PW / W) + 2;
            const int y0 = (int) ((int64_t) r.getY() * PH / H) - 1, y1 = (int) ((int64_t) r.getBottom() * PH / H) + 2;
            makeFrame (picture, juce::Rectangle<int>::leftTopRightBottom (x0, y0, x1, y1), nullptr);
        }
        framePending.clear();
    }

    if (k == 1.0f)
        g.drawImageAt (frame, 0, 0);
    else
    {
        g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);
        g.drawImageTransformed (frame, juce::AffineTransform::scale ((float) width / (float) PW, (float) height / (float) PH));
    }
}

void Crt::paintLayers (juce::Graphics& g, int width, int height, int mode, int scale, bool resizing, double now, double startTime)
{
    const float k = std::max (1.0f, g.getInternalContext().getPhysicalPixelScaleFactor());
    const int PW = std::max (1, (int) std::nearbyint (k * (float) width));
    const int PH = std::max (1, (int) std::nearbyint (k * (float) height));
    buildOverlay (PW, PH, mode, scale, resizing);

    if (overlay.isValid())
    {
        g.setImageResamplingQuality (juce::Graphics::mediumResamplingQuality);
        g.drawImageTransformed (overlay, juce::AffineTransform::scale ((float) width / (float) overlay.getWidth(),
                                                                       (float) height / (float) overlay.getHeight()));
    }
    paintEffects (g, width, height, mode, now, startTime);
}

void Crt::paintEffects (juce::Graphics& g, int width, int height, int mode, double now, double startTime)
{
    // The same flicker and band as in paint, drawn as layers; a constant changed in one place must
    // be changed in the other, or the look jumps when a resize starts.
    if (mode != 0)
        return;

    const double f = std::abs (std::sin (13.0 * now) * std::sin (47.0 * now));
    const int alpha = (int) std::lround (0.015 * (1.0 - f) * 255.0);
    if (alpha > 0)
    {
        g.setColour (juce::Colour ((juce::uint8) 0, (juce::uint8) 0, (juce::uint8) 0, (juce::uint8) alpha));
        g.fillRect (0, 0, width, height);
    }

    // A faint bright band that rolls down once every 1.3 / 0.08 s, starting above the top edge.
    const double j = std::fmod ((now - startTime) * 0.08, 1.3);
    // y0 runs from -0.2 to 1.36 heights. From j = 1 on the band lies below the bottom edge, which
    // leaves a pause before the next one.
    const float y0 = (float) ((1.2 * j - 0.2) * height), bandH = 0.12f * (float) height;
    juce::ColourGradient band (juce::Colour (0x00FFFFFFu), 0.0f, y0, juce::Colour (0x00FFFFFFu), 0.0f, y0 + bandH, false);
    band.addColour (0.5, juce::Colour (0x09FFFFFFu));
    g.setGradientFill (band);
    g.fillRect (0.0f, y0, (float) width, bandH);
}
} // namespace screen
