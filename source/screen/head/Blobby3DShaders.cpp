/*
 * Supplies the GLSL text and the colour table for a head drawn by ray marching. The vertex shader
 * only places the triangle; the fragment shader finds the surface for each pixel, decides which
 * material it hit and looks up a shade in the table, which reaches it as the uniform array R.
 * Material numbers tie the two together: material m, from 1 to 8, reads the eight colours starting
 * at 8 * (m - 1), so the rows of the table and the numbers in the shader must change together.
 */
#include "screen/head/Blobby3DShaders.h"

#include <cstddef>

namespace blobby
{
// Written for GLSL 1.10; the framework turns it into 1.50 on newer contexts, so the words it
// rewrites (the old attribute and fragment-output names) appear only where they are meant.
const char* vertexShader()
{
    // The position passes straight through as clip coordinates. No varyings are needed because the
    // fragment shader works from gl_FragCoord, and the renderer looks the input up by the name
    // `a`.
    return R"(
attribute vec2 a;
void main()
{
    gl_Position = vec4 (a, 0.0, 1.0);
}
)";
}

// All rays of main() are parallel, so there is no perspective. Instead of turning the head,
// rotateView() turns the rays and the light, which keeps the shape and the material tests in the
// head's own coordinates. Each ray advances by the distance scene() reports, for at most 110
// steps; below 0.001 counts as a hit, and a miss writes alpha 0, so the background stays
// transparent. With `hgt` at 2.8 the picture spans -1.4 to 1.4 vertically, which puts the floor
// FL, at -1.3, just above the lower edge.
const char* fragmentShader()
{
    // Order matters in material(): eyeballs win over the nose, the nose over the skin, and on the
    // front of the body cheeks, mouth and painted eye marks overwrite one another in that order.
    // When any of blink, happy, strain or sleep is above 0.5, eyes() returns a huge distance, so
    // the eyeballs vanish from the shape and painted marks take their place. Material 9, the glint
    // in the eye, is plain white and must not reach ramp(), whose last row is 8.
    return R"(
uniform vec2 res;
uniform float hgt;
uniform float H;
uniform float W;
uniform float mo;
uniform float blink;
uniform float happy;
uniform float strain;
uniform float sleep;
uniform float ya;
uniform float pb;
uniform vec3 gaze;
uniform vec3 R[64];

const float FL = -1.3;

float ellipsoid (vec3 p, vec3 c, vec3 r)
{
    return (length ((p - c) / r) - 1.0) * min (r.x, min (r.y, r.z));
}

float smin (float a, float b, float k)
{
    float h = max (k - abs (a - b), 0.0) / k;
    return min (a, b) - h * h * k * 0.25;
}

float capsule (vec3 p, vec3 a, vec3 b, float r)
{
    vec3 pa = p - a;
    vec3 ba = b - a;
    float h = clamp (dot (pa, ba) / dot (ba, ba), 0.0, 1.0);
    return length (pa - ba * h) - r;
}

float depth() { return 0.78 * W; }

float frontZ (float x, float y)
{
    float u = x / (0.95 * W);
    float v = (y - (FL + 0.5 * H)) / (0.56 * H);
    return depth() * sqrt (max (0.0, 1.0 - u * u - v * v));
}

float noseR() { return min (clamp (0.17 * W, 0.17, 0.3), 0.26 * H); }

vec3 noseA()
{
    float y = FL + 0.62 * H;
    return vec3 (0.0, y, frontZ (0.0, y) - 0.3 * noseR());
}

vec3 noseB()
{
    float y = FL + 0.36 * H;
    return vec3 (0.0, y, frontZ (0.0, y) + 0.15 * noseR());
}

float eyeR() { return clamp (0.05 * H, 0.06, 0.09); }

vec3 eyeC (float s)
{
    float x = s * 0.5 * W;
    float y = FL + 0.6 * H;
    return vec3 (x, y, frontZ (x, y) - 0.02);
}

bool eyesOpen() { return blink <= 0.5 && happy <= 0.5 && strain <= 0.5 && sleep <= 0.5; }

float body (vec3 p)
{
    float D = depth();
    float d = ellipsoid (p, vec3 (0.0, FL + 0.5 * H, 0.0), vec3 (0.95 * W, 0.56 * H, D));
    d = smin (d, ellipsoid (p, vec3 (0.0, FL + 0.12 * H, 0.0), vec3 (1.1 * W, 0.16 * H + 0.06, 1.03 * D)), 0.3);
    float fins = min (ellipsoid (p, vec3 (1.12 * W, FL + 0.07, 0.1), vec3 (0.22, 0.06, 0.16)),
                      ellipsoid (p, vec3 (-1.12 * W, FL + 0.07, 0.1), vec3 (0.22, 0.06, 0.16)));
    d = smin (d, fins, 0.12);
    return max (d, FL - p.y);
}

float nose (vec3 p)
{
    float r = noseR();
    vec3 b = noseB();
    return smin (capsule (p, noseA(), b, 0.55 * r), length (p - b) - r, 0.18);
}

float eyes (vec3 p)
{
    if (! eyesOpen())
        return 1e9;
    return min (length (p - eyeC (-1.0)), length (p - eyeC (1.0))) - eyeR();
}

float scene (vec3 p)
{
    return min (smin (body (p), nose (p), 0.12), eyes (p));
}

int material (vec3 p)
{
    float e = eyes (p);
    float b = body (p);
    float n = nose (p);

    if (e < 0.002 && e <= min (b, n))
    {
        float s = p.x < 0.0 ? -1.0 : 1.0;
        vec2 q = (p.xy - eyeC (s).xy) / eyeR();
        if (length (q - (vec2 (-0.35, 0.4) + 0.2 * gaze.xy)) < 0.32)
            return 9;
        return 3;
    }

    if (n < b + 0.02 && n < 0.02)
        return 2;

    int m = 1;
    if (p.z <= 0.0)
        return m;

    float s = p.x < 0.0 ? -1.0 : 1.0;
    float eyeY = FL + 0.6 * H;

    // Cheeks.
    vec2 c = (p.xy - vec2 (s * 1.02 * 0.5 * W, eyeY - 0.2)) / vec2 (0.2, 0.09);
    if (length (c) < 1.0)
        m = 6;

    // Mouth: a smiling line that opens downwards.
    float mw = 0.42 * W;
    float my = max (noseB().y - noseR() - 0.1, FL + 0.22 * H);
    float x = p.x / mw;
    if (abs (x) < 1.0 && n > 0.03)
    {
        float cy = my + 0.16 * x * x;
        float o = mo * 0.13 * (1.0 - x * x);
        if (p.y > cy - o && p.y < cy)
            m = (strain > 0.5 && p.y > cy - 0.45 * o) ? 8 : 5;
        if (abs (p.y - cy) < 0.032 || (o > 0.01 && abs (p.y - (cy - o)) < 0.03))
            m = 4;
    }

    // Painted eyes: closed lines, happy arches or straining chevrons.
    vec2 l = (p.xy - vec2 (s * 0.5 * W, eyeY)) / vec2 (0.13, 0.11);
    if (sleep > 0.5 || blink > 0.5)
    {
        if (abs (l.y) < 0.25 && abs (l.x) < 1.0)
            m = 7;
    }
    else if (happy > 0.5)
    {
        if (abs (l.y - (0.1 - 0.8 * l.x * l.x)) < 0.3 && abs (l.x) < 0.95)
            m = 7;
    }
    else if (strain > 0.5)
    {
        if (abs (abs (l.y) - (0.6 + 0.6 * s * l.x)) < 0.28 && abs (l.x) < 1.0 && abs (l.y) < 1.0)
            m = 7;
    }
    return m;
}

vec3 ramp (int m, float pos)
{
    float t = clamp (pos, 0.0, 7.0);
    int i = int (floor (t));
    int j = i < 7 ? i + 1 : 7;
    int base = 8 * (m - 1);
    return mix (R[base + i], R[base + j], t - float (i));
}

vec3 rotateView (vec3 v)
{
    // rotateY (-ya) * rotateX (-pb) * v
    float cx = cos (-pb);
    float sx = sin (-pb);
    vec3 r = vec3 (v.x, cx * v.y - sx * v.z, sx * v.y + cx * v.z);
    float cy = cos (-ya);
    float sy = sin (-ya);
    return vec3 (cy * r.x + sy * r.z, r.y, -sy * r.x + cy * r.z);
}

vec3 normalAt (vec3 p)
{
    vec2 e = vec2 (1.0, -1.0) * 0.002;
    return normalize (e.xyy * scene (p + e.xyy) + e.yyx * scene (p + e.yyx)
                      + e.yxy * scene (p + e.yxy) + e.xxx * scene (p + e.xxx));
}

void main()
{
    vec2 uv = (gl_FragCoord.xy - 0.5 * res) / res.y * hgt;
    vec3 ro = rotateView (vec3 (uv, 6.0));
    vec3 rd = rotateView (vec3 (0.0, 0.0, -1.0));
    vec3 L = rotateView (normalize (vec3 (-0.55, 0.6, 0.65)));
    vec3 V = -rd;

    float t = 2.0;
    bool hit = false;
    for (int i = 0; i < 110; i++)
    {
        float d = scene (ro + rd * t);
        if (d < 0.001)
        {
            hit = true;
            break;
        }
        t += d;
        if (t > 10.0)
            break;
    }

    if (! hit)
    {
        gl_FragColor = vec4 (0.0);
        return;
    }

    vec3 p = ro + rd * t;
    vec3 n = normalAt (p);
    int m = material (p);

    float df = max (0.0, dot (n, L));
    float sp = pow (max (0.0, dot (n, normalize (L + V))), 55.0);
    float bb = 0.16 + 0.6 * df + 0.12 * max (0.0, n.y);
    if (m == 5)
        bb = 0.45;
    if (m == 3)
        bb = 0.3 + 0.4 * df;

    vec3 col = m == 9 ? vec3 (1.0) : ramp (m, 7.2 * bb);
    col += vec3 (sp) * ((m == 3 || m == 9) ? 1.2 : 0.9);
    float nv = dot (n, V);
    col *= mix (0.45, 1.0, smoothstep (0.0, 0.35, nv));
    col += vec3 (0.35, 0.5, 1.0) * pow (1.0 - max (0.0, nv), 3.0) * 0.22;
    gl_FragColor = vec4 (col, 1.0);
}
)";
}

const std::array<float, 64 * 3>& ramps()
{
    // A function-local static is initialised once even if threads race for it, and it lives until
    // the program ends, so callers may keep the reference or its data pointer.
    static const std::array<float, 64 * 3> table = []
    {
        // dark, mid, light per material: skin, nose, eyes, lip lines, open mouth, cheeks,
        // painted eye marks, teeth.
        const unsigned colours[8][3] = {
            { 0x4a1424, 0xf2a4b0, 0xffe4ea }, { 0x5a1c2c, 0xf8bcc6, 0xfff0f4 }, { 0x000000, 0x10101c, 0x4a5070 },
            { 0x3a0620, 0xb0306a, 0xff8ab8 }, { 0x000000, 0x14081a, 0x2a1030 }, { 0x5a1030, 0xff7aa8, 0xffc8dc },
            { 0x000000, 0x2a0a18, 0x4a1828 }, { 0x4a4638, 0xfff3d6, 0xffffff },
        };
        std::array<float, 64 * 3> t {};
        for (int r = 0; r < 8; ++r)
        {
            for (int w = 0; w < 8; ++w)
            {
                const float F = (float) w / 7.0f;
                for (int ch = 0; ch < 3; ++ch)
                {
                    // Picks one byte of 0xRRGGBB by shifting 16, 8 or 0 bits and scales it to 0
                    // ... 1: channel 0 of 0x4a1424 is 0x4a, or 74 / 255.
                    auto channel = [&] (unsigned hex) { return (float) ((hex >> (16 - 8 * ch)) & 0xff) / 255.0f; };
                    const float dark = channel (colours[r][0]), mid = channel (colours[r][1]), light = channel (colours[r][2]);
                    float v;
                    // The last step leaves the ramp and goes 55 % of the way from light to white,
                    // as a highlight. The others blend dark to mid for w = 0 to 3 and mid to light
                    // for w = 4 to 6; F never equals 0.5, so the pure mid colour is not itself an
                    // entry.
                    if (w == 7)
                        v = light + 0.55f * (1.0f - light);
                    else if (F < 0.5f)
                        v = dark + 2.0f * F * (mid - dark);
                    else
                        v = mid + (2.0f * F - 1.0f) * (light - mid);
                    // Laid out by material, then step, then channel, matching an array of 64 vec3.
                    // For skin (r = 0), w = 2, red: F is 2/7, so the value is 74 + 4/7 * (242 -
                    // 74) = 170 out of 255, about 0.667, stored at index 6.
                    t[(std::size_t) (3 * (8 * r + w) + ch)] = v;
                }
            }
        }
        return t;
    }();
    return table;
}
} // namespace blobby
