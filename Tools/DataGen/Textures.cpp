/*
 * Procedurally builds the textures for the scene: a seamless rusty pole with matching normals, a
 * rippled sand floor, a sky panorama, a lens flare sprite, a water height field and a title card,
 * plus the mip chains that package images for DDS output. The pole colour and pole normals both
 * sample one periodic height field, so grooves, ribs and rivets line up between the two maps.
 * Tiling textures evaluate periodic noise at pixel centres and wrap every neighbour or distance
 * lookup, so opposite edges meet without a seam. Each random layout comes from an Rng with a fixed
 * seed drawn in a fixed order, so reruns give identical images.
 */
#include "Tools/DataGen/Textures.h"

#include <cstring>

#include "Tools/DataGen/PixelFont.h"

namespace DataGen {

namespace {

// Distance between two wrapped coordinates in [0, 1).
float WrapDelta(float a, float b)
{
    // Subtracting the nearest integer gives the shortest signed offset on the unit circle, in
    // [-0.5, 0.5]; e.g. a = 0.95, b = 0.05 gives 0.9 - 1 = -0.1.
    float d = a - b;
    d -= std::round(d);
    return d;
}

// Height field of the pole surface in [-1, 1]-ish; u around, v along.
float PoleHeightAt(float u, float v)
{
    // Sum of a faint noise base, a deep groove at v = 0.5 flanked by raised ribs 0.045 away, and
    // four vertical seams each lined with rivets; all distances use WrapDelta so the field tiles.
    float h = 0.06f * PeriodicFbm(u, v, 8, 4, 11);
    const float dv = std::fabs(WrapDelta(v, 0.5f));
    h -= 0.8f * (1 - Smooth(0.006f, 0.016f, dv));                     // joint groove
    h += 0.45f * (1 - Smooth(0.004f, 0.011f, std::fabs(dv - 0.045f))); // ribs beside it
    for (int k = 0; k < 4; ++k) {
        // Seams at u = 0.125, 0.375, 0.625 and 0.875.
        const float seam = 0.125f + 0.25f * k;
        const float du = WrapDelta(u, seam);
        h -= 0.5f * (1 - Smooth(0.002f, 0.007f, std::fabs(du)));
        for (int side = -1; side <= 1; side += 2) {
            for (int m = 0; m < 8; ++m) {
                // Rivet rows sit at v = 0.0625, 0.1875, ..., 0.9375; the two rows at 0.4375 and
                // 0.5625 fall within 0.1 of the joint and are skipped, leaving six rivets on each
                // side of each seam.
                const float rv = (m + 0.5f) / 8;
                if (std::fabs(WrapDelta(rv, 0.5f)) < 0.1f) continue;
                const float dx = WrapDelta(u, seam + side * 0.028f), dy = WrapDelta(v, rv);
                // Squared distance in units of the 0.011 rivet radius, so d2 < 1 is inside the
                // rivet and sqrt(1 - d2) gives a hemispherical dome.
                const float d2 = (dx * dx + dy * dy) / (0.011f * 0.011f);
                if (d2 < 1) h += 0.7f * std::sqrt(1 - d2);
            }
        }
    }
    return h;
}

Image NormalsFromHeight(const std::vector<float>& h, int n, float strength)
{
    Image out(n, n);
    // Indices wrap in both axes so the central differences at the borders read from the opposite
    // edge, keeping the normal map seamless.
    auto at = [&](int x, int y) { return h[std::size_t((y + n) % n) * n + (x + n) % n]; };
    for (int y = 0; y < n; ++y) {
        for (int x = 0; x < n; ++x) {
            const float dx = (at(x + 1, y) - at(x - 1, y)) * 0.5f * strength;
            const float dy = (at(x, y + 1) - at(x, y - 1)) * 0.5f * strength;
            const float l = std::sqrt(dx * dx + dy * dy + 1);
            const float hv = Clamp01(at(x, y) * 0.5f + 0.5f);
            // Encodes the normal (-dx, -dy, 1) / l into [0, 1]; a flat spot gives (0.5, 0.5, 1).
            // Alpha carries the height remapped from [-1, 1] to [0, 1] and clamped.
            out.At(x, y) = {(-dx / l) * 0.5f + 0.5f, (-dy / l) * 0.5f + 0.5f, (1 / l) * 0.5f + 0.5f, hv};
        }
    }
    return out;
}

std::vector<float> PoleHeights(int n)
{
    std::vector<float> h(std::size_t(n) * n);
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) h[std::size_t(y) * n + x] = PoleHeightAt((x + 0.5f) / n, (y + 0.5f) / n);
    return h;
}

Rgba Over(const Rgba& dst, const Rgba& src, float alpha)
{
    // Linear blend of the colour channels only; the result keeps dst's alpha and ignores src.a, so
    // callers pass opacity through alpha.
    return {dst.r + (src.r - dst.r) * alpha, dst.g + (src.g - dst.g) * alpha, dst.b + (src.b - dst.b) * alpha, dst.a};
}

// Blurs a single-channel map with three box passes per axis (close to a Gaussian).
std::vector<float> Blur(const std::vector<float>& in, int w, int h, int radius)
{
    // Each pass runs a horizontal running-sum box into b, then a vertical one back into a, so
    // after three passes a holds the result.
    std::vector<float> a = in, b(in.size());
    for (int pass = 0; pass < 3; ++pass) {
        for (int y = 0; y < h; ++y) {
            float sum = 0;
            // Primes the sum with the window centred on x = 0; reads past either edge repeat the
            // edge sample.
            for (int x = -radius; x <= radius; ++x) sum += a[std::size_t(y) * w + std::clamp(x, 0, w - 1)];
            for (int x = 0; x < w; ++x) {
                b[std::size_t(y) * w + x] = sum / (2 * radius + 1);
                // Slides the window one step right: adds the sample at x + radius + 1 and drops
                // the one at x - radius, both clamped the same way the priming was.
                sum += a[std::size_t(y) * w + std::min(x + radius + 1, w - 1)];
                sum -= a[std::size_t(y) * w + std::max(x - radius, 0)];
            }
        }
        for (int x = 0; x < w; ++x) {
            float sum = 0;
            for (int y = -radius; y <= radius; ++y) sum += b[std::size_t(std::clamp(y, 0, h - 1)) * w + x];
            for (int y = 0; y < h; ++y) {
                a[std::size_t(y) * w + x] = sum / (2 * radius + 1);
                sum += b[std::size_t(std::min(y + radius + 1, h - 1)) * w + x];
                sum -= b[std::size_t(std::max(y - radius, 0)) * w + x];
            }
        }
    }
    return a;
}

// Gradient through colour stops (positions ascending).
Rgba Ramp(const std::vector<std::pair<float, Rgba>>& stops, float t)
{
    // stops must not be empty. t outside the stop range returns the end colour; when two stops
    // share a position, the earlier stop already caught t, so the division never sees a zero span.
    if (t <= stops.front().first) return stops.front().second;
    for (std::size_t i = 1; i < stops.size(); ++i)
        if (t <= stops[i].first)
            return Mix(stops[i - 1].second, stops[i].second,
                       (t - stops[i - 1].first) / (stops[i].first - stops[i - 1].first));
    return stops.back().second;
}

} // namespace

Image MakePoleColour(int n)
{
    // Shares the height field with MakePoleNormals so colour detail sits where the bumps are.
    const std::vector<float> h = PoleHeights(n);
    Image img(n, n);
    const Rgba paint = Hex(0x3E6E78), paintLight = Hex(0x5E8F96), band = Hex(0xC8662A);
    const Rgba rustDark = Hex(0x5A2E18), rustLight = Hex(0xA4552A);
    for (int y = 0; y < n; ++y) {
        for (int x = 0; x < n; ++x) {
            const float u = (x + 0.5f) / n, v = (y + 0.5f) / n;
            const float hv = h[std::size_t(y) * n + x];
            Rgba c = Mix(paint, paintLight, Clamp01(0.5f + 0.8f * PeriodicFbm(u, v, 4, 3, 21)));
            const float dv = std::fabs(WrapDelta(v, 0.5f));
            // The painted band covers |v - 0.5| < 0.045, exactly out to the ribs beside the joint.
            if (dv < 0.045f) c = Mix(band, Hex(0xE08A3C), Clamp01(0.5f + PeriodicFbm(u, v, 8, 2, 23)));
            // Rust: patches, streaks running down the pole, more near seams and rivets.
            float rust = PeriodicFbm(u, v, 6, 5, 31) + 0.35f * PeriodicNoise(u * 24, v * 3, 24, 3, 37);
            float seamNear = 0;
            for (int k = 0; k < 4; ++k)
                seamNear = std::max(seamNear, 1 - Smooth(0.0f, 0.05f, std::fabs(WrapDelta(u, 0.125f + 0.25f * k))));
            rust += 0.25f * seamNear + 0.3f * (1 - Smooth(0.0f, 0.06f, dv));
            const float rustMask = Smooth(0.18f, 0.5f, rust);
            const Rgba rustCol = Mix(rustDark, rustLight, Clamp01(0.5f + 1.5f * PeriodicNoise(u * 64, v * 64, 64, 64, 41)));
            c = Mix(c, rustCol, rustMask * 0.85f);
            // Grime in the grooves, wear on the highlights.
            c = Scale(c, 0.55f + 0.45f * Smooth(-0.6f, 0.05f, hv));
            c = Mix(c, Hex(0xD8D0C0), 0.25f * Smooth(0.35f, 0.7f, hv));
            const float grain = 0.06f * PeriodicNoise(u * 128, v * 128, 128, 128, 43);
            // The same grain is added to all three channels, shifting brightness without changing
            // hue; alpha is forced opaque.
            c = {c.r + grain, c.g + grain, c.b + grain, 1};
            img.At(x, y) = c;
        }
    }
    return img;
}

// Strength 6 scales the per-texel height differences before normalising.
Image MakePoleNormals(int n) { return NormalsFromHeight(PoleHeights(n), n, 6.0f); }

Image MakeFloor(int n)
{
    Image img(n, n);
    const Rgba sandDark = Hex(0x84745A), sand = Hex(0xB5A07C), sandLight = Hex(0xD4C4A0);
    std::vector<float> height(std::size_t(n) * n);
    for (int y = 0; y < n; ++y) {
        for (int x = 0; x < n; ++x) {
            const float u = (x + 0.5f) / n, v = (y + 0.5f) / n;
            const float wu = u + 0.035f * PeriodicFbm(u, v, 4, 3, 51);
            const float wv = v + 0.035f * PeriodicFbm(u, v, 4, 3, 53);
            // Ripples on an integer wave vector keep the tile seamless; the warp
            // bends them so that no straight line runs across tiles.
            const float phase = 2 * kPi * (13 * wu + 6 * wv) + 1.5f * PeriodicFbm(u, v, 8, 3, 55);
            const float ripple = std::pow(0.5f + 0.5f * std::sin(phase), 1.6f);
            const float strength = Smooth(-0.35f, 0.35f, PeriodicFbm(u, v, 6, 3, 57));
            // Ripples are kept at 30% minimum and reach full height where the strength noise is
            // high.
            height[std::size_t(y) * n + x] = ripple * (0.3f + 0.7f * strength);
        }
    }
    for (int y = 0; y < n; ++y) {
        for (int x = 0; x < n; ++x) {
            const float u = (x + 0.5f) / n, v = (y + 0.5f) / n;
            const float h = height[std::size_t(y) * n + x];
            const float hl = height[std::size_t(y) * n + (x + n - 1) % n];
            const float hu = height[std::size_t((y + n - 1) % n) * n + x];
            // Lighting from backward differences toward the left and upper neighbours, wrapped at
            // the borders; a slope facing that way brightens, the opposite side darkens, flat sand
            // gives 0.5.
            const float light = Clamp01(0.5f + 3.0f * ((h - hl) + 0.6f * (h - hu)));
            Rgba c = Mix(sandDark, sand, 0.55f + 0.45f * h);
            c = Mix(c, sandLight, 0.35f * light);
            c = Scale(c, 0.85f + 0.3f * light);
            const float grain = PeriodicNoise(u * 256, v * 256, 256, 256, 61);
            c = Scale(c, 1 + 0.08f * grain);
            // Scattered pebbles and shell bits.
            float f1, f2;
            PeriodicWorley(u, v, 32, 67, f1, f2);
            const float cellPick = PeriodicNoise(u * 32, v * 32, 32, 32, 71);
            // Only cells whose noise pick exceeds 0.35 get a pebble; above 0.55 it is the dark
            // stone, otherwise the pale shell colour.
            if (cellPick > 0.35f) {
                const float p = 1 - Smooth(0.12f, 0.2f, f1);
                const Rgba pebble = cellPick > 0.55f ? Hex(0x6C6A66) : Hex(0xE8E2D4);
                c = Mix(c, Scale(pebble, 0.8f + 0.4f * (1 - f1 / 0.2f)), p);
            }
            c.a = 1;
            img.At(x, y) = c;
        }
    }
    return img;
}

Image MakeSky(int w, int h)
{
    Image img(w, h);
    const std::vector<std::pair<float, Rgba>> ramp = {
        {0.0f, Hex(0x070920)},  {0.35f, Hex(0x181C52)}, {0.62f, Hex(0x432A6C)},
        {0.82f, Hex(0xA04C7E)}, {0.94f, Hex(0xEC845E)}, {1.0f, Hex(0xFFC27A)},
    };
    const float sunAz = 2 * kPi * 0.3f, sunEl = 0.04f;
    Rng rng(0x5C1);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const float u = (x + 0.5f) / w, v = (y + 0.5f) / h;
            // Maps u to a full turn of azimuth and v to elevation from straight up (v = 0) down to
            // the horizon (v = 1), so the image holds only the upper hemisphere.
            const float el = (1 - v) * kPi / 2, az = 2 * kPi * u;
            const float dx = std::cos(el) * std::cos(az), dy = std::cos(el) * std::sin(az), dz = std::sin(el);
            Rgba c = Ramp(ramp, v);
            // Glow around the sun just below the horizon.
            const float sx = std::cos(sunEl) * std::cos(sunAz), sy = std::cos(sunEl) * std::sin(sunAz);
            const float cosAng = dx * sx + dy * sy + dz * std::sin(sunEl);
            const float ang = std::acos(std::clamp(cosAng, -1.0f, 1.0f));
            // Two exponential falloffs in angle from the sun: a wide soft glow and a tight bright
            // core.
            const float glow = 0.55f * std::exp(-ang / 0.35f) + 0.5f * std::exp(-ang / 0.08f);
            c = {c.r + glow * 1.0f, c.g + glow * 0.62f, c.b + glow * 0.35f, 1};
            // Stars, fading towards the horizon haze.
            const std::uint64_t r = rng.Next();
            // Low 10 bits under 6 gives a star on about 6 of 1024 pixels, only above v = 0.75;
            // bits 10 to 17 set its brightness.
            if ((r & 0x3FF) < 6 && v < 0.75f) {
                const float b = (0.4f + 0.6f * ((r >> 10) & 0xFF) / 255.0f) * (1 - Smooth(0.3f, 0.75f, v));
                c = {c.r + b, c.g + b, c.b + b * 0.9f + 0.05f, 1};
            }
            // Clouds on a plane above the viewer, lit from the sun side.
            const float s = std::max(dz, 0.02f);
            const float px = dx / s * 0.9f + 300, py = dy / s * 0.9f + 300;
            float cloud = 0, amp = 1, norm = 0, freq = 1;
            for (int o = 0; o < 5; ++o) {
                // Five octaves with halving amplitude, stretched 2.2 times along py; dividing by
                // norm (1.9375) keeps the sum in the noise's own range.
                cloud += amp * PeriodicNoise(px * freq, py * freq * 2.2f, 4096, 4096, 81 + o);
                norm += amp;
                amp *= 0.5f;
                freq *= 2;
            }
            cloud /= norm;
            // Clouds fade in below the zenith (v from 0.08 to 0.45) and fade out again in the last
            // tenth above the horizon.
            const float density = Smooth(0.02f, 0.45f, cloud) * Smooth(0.08f, 0.45f, v) * (1 - Smooth(0.9f, 1.0f, v));
            const float sunSide = std::exp(-ang / 0.9f);
            const Rgba cloudCol = Mix(Hex(0x2B1E4A), Hex(0xFF9A6E), Clamp01(sunSide * 1.2f * Smooth(0.3f, 1.0f, v)));
            c = Over(c, cloudCol, density * 0.85f);
            img.At(x, y) = c;
        }
    }
    return img;
}

Image MakeFlare(int n)
{
    Image img(n, n);
    const float half = n * 0.5f;
    for (int y = 0; y < n; ++y) {
        for (int x = 0; x < n; ++x) {
            // Coordinates normalised so the inscribed circle has radius 1; pixels outside it stay
            // transparent black.
            const float dx = (x + 0.5f - half) / half, dy = (y + 0.5f - half) / half;
            const float r2 = dx * dx + dy * dy;
            float g = 0;
            if (r2 < 1) {
                const float edge = (1 - r2) * (1 - r2);
                // (1 - r2)^2 forces zero at the rim. At the centre g = 0.55 + 0.9 = 1.45, clamped
                // to 1, so the core is a saturated disc.
                g = edge * (0.55f * (1 - r2) + 0.9f * std::exp(-r2 * 28.0f));
            }
            g = Clamp01(g);
            // Colour is sqrt of the alpha, brighter than the alpha toward the rim.
            const float c = std::sqrt(g);
            img.At(x, y) = {c, c, c, g};
        }
    }
    return img;
}

std::vector<float> MakeWaterHeights(int n)
{
    std::vector<float> h(std::size_t(n) * n, 0.0f);
    Rng rng(0xD0);
    struct Drop {
        float x, y, radius, amp;
        bool ring;
        float ringRadius, wavelength;
    };
    std::vector<Drop> drops;
    // 34 Gaussian bumps, about 70% of them negative (dents). Braced initialisers evaluate left to
    // right, so the Rng draws, and with them the layout, are in a fixed order.
    for (int i = 0; i < 34; ++i)
        drops.push_back({rng.Range(0, float(n)), rng.Range(0, float(n)), rng.Range(2.5f, 9.0f),
                         (rng.Uniform() < 0.7f ? -1.0f : 1.0f) * rng.Range(0.35f, 1.0f), false, 0, 0});
    // 7 ring ripples: a cosine of the given wavelength under a Gaussian envelope centred at
    // ringRadius.
    for (int i = 0; i < 7; ++i)
        drops.push_back({rng.Range(0, float(n)), rng.Range(0, float(n)), rng.Range(5, 10), rng.Range(0.25f, 0.5f), true,
                         rng.Range(14, 48), rng.Range(7, 12)});
    for (int y = 0; y < n; ++y) {
        for (int x = 0; x < n; ++x) {
            float sum = 0;
            for (const Drop& d : drops) {
                float dx = x + 0.5f - d.x, dy = y + 0.5f - d.y;
                // Shortest toroidal offset in pixels, so each drop wraps across the tile edges.
                dx -= n * std::round(dx / n);
                dy -= n * std::round(dy / n);
                const float dist = std::sqrt(dx * dx + dy * dy);
                if (!d.ring) {
                    sum += d.amp * std::exp(-(dist * dist) / (d.radius * d.radius));
                } else {
                    const float e = (dist - d.ringRadius) / d.radius;
                    sum += d.amp * std::exp(-e * e) * std::cos(2 * kPi * (dist - d.ringRadius) / d.wavelength);
                }
            }
            h[std::size_t(y) * n + x] = sum;
        }
    }
    double mean = 0;
    for (float v : h) mean += v;
    mean /= double(h.size());
    // Subtracts the mean so the field averages to zero whatever the mix of dents and bumps.
    for (float& v : h) v = float(v - mean);
    return h;
}

void DrawLabel(Image& img, const std::string& text, int x0, int y0, int cell, const Rgba& colour, float alpha)
{
    const TextBitmap bm = LayoutText(text);
    // Each set font cell becomes a cell by cell block of pixels; pixels outside the image are
    // skipped, so labels may hang off any edge.
    for (int cy = 0; cy < bm.height; ++cy)
        for (int cx = 0; cx < bm.width; ++cx)
            if (bm.At(cx, cy))
                for (int py = 0; py < cell; ++py)
                    for (int px = 0; px < cell; ++px) {
                        const int x = x0 + cx * cell + px, y = y0 + cy * cell + py;
                        if (x >= 0 && y >= 0 && x < img.width && y < img.height)
                            img.At(x, y) = Over(img.At(x, y), colour, alpha);
                    }
}

namespace {

// Pixel width is (6 * characters - 1) * cell; a 15-character line at cell 3 is 89 * 3 = 267
// pixels.
int TextPixelWidth(const std::string& text, int cell) { return LayoutText(text).width * cell; }

} // namespace

Image MakeTitleCard()
{
    const int W = 640, H = 480, horizon = 300;
    Image img(W, H);
    Rng rng(0x717);

    // Sky.
    const std::vector<std::pair<float, Rgba>> skyRamp = {
        {0.0f, Hex(0x07041A)}, {0.45f, Hex(0x1E0A42)}, {0.8f, Hex(0x5E1766)}, {1.0f, Hex(0xD8437A)}};
    for (int y = 0; y < horizon; ++y)
        for (int x = 0; x < W; ++x) img.At(x, y) = Ramp(skyRamp, float(y) / horizon);
    for (int i = 0; i < 260; ++i) {
        // Stars only in the top 240 rows, dimming linearly toward the horizon.
        const int x = rng.Int(W), y = rng.Int(horizon - 60);
        const float b = rng.Range(0.25f, 1.0f) * (1 - float(y) / horizon);
        img.At(x, y) = Over(img.At(x, y), {1, 1, 1, 1}, b);
    }

    // Sun with the classic cut bands.
    const float sunX = 320, sunY = 262, sunR = 118;
    for (int y = 0; y < horizon; ++y) {
        for (int x = 0; x < W; ++x) {
            const float dx = x + 0.5f - sunX, dy = y + 0.5f - sunY;
            const float d = std::sqrt(dx * dx + dy * dy);
            // t runs from 0 at the top of the disc (y = 144) to 1 at its bottom; rows from 300
            // down are never drawn, so the horizon cuts the lower part.
            const float t = (y - (sunY - sunR)) / (2 * sunR);
            // Halo.
            const float halo = 0.35f * std::exp(-std::max(0.0f, d - sunR) / 40.0f);
            // The halo is laid before the disc test, so it tints the sun's own pixels as well as
            // the sky around it.
            img.At(x, y) = Over(img.At(x, y), Hex(0xFF5C8A), halo);
            if (d > sunR + 1) continue;
            // Antialiased rim: full cover inside, 0.5 exactly at the radius, 0 one pixel beyond.
            const float cover = Clamp01(sunR + 0.5f - d);
            bool gap = false;
            if (t > 0.45f) {
                const float band = (t - 0.45f) * 14.0f;
                const float frac = band - std::floor(band);
                // Below t = 0.45 the disc is cut into 14 bands per unit of t, with gaps that widen
                // downward; e.g. t = 0.6 gives band 2.1, frac 0.1 and threshold 0.2325, so a gap.
                gap = frac < 0.15f + 0.55f * (t - 0.45f);
            }
            if (gap) continue;
            const Rgba sun = Mix(Hex(0xFFE66B), Hex(0xFF3F8E), Smooth(0.1f, 0.95f, t));
            img.At(x, y) = Over(img.At(x, y), sun, cover);
        }
    }

    // Mountain ridges left and right.
    for (int x = 0; x < W; ++x) {
        const float fx = x / float(W);
        const float side = std::fabs(fx - 0.5f) * 2;
        // Ridge rises 10 pixels at the centre up to 80 at the edges, scaled by noise between about
        // 0.4 and 1.1.
        const float ridge = horizon - (10 + 70 * Smooth(0.35f, 1.0f, side)) *
                                          (0.75f + 0.35f * PeriodicFbm(fx, 0.3f, 6, 4, 91));
        for (int y = int(ridge); y < horizon; ++y) {
            const float t = (y - ridge) / std::max(1.0f, horizon - ridge);
            img.At(x, y) = Mix(Hex(0x2A0E46), Hex(0x12061F), t);
        }
        // Rim light on the ridge.
        const int ry = int(ridge);
        if (ry >= 0 && ry < horizon) img.At(x, ry) = Over(img.At(x, ry), Hex(0xFF6FB0), 0.7f);
    }

    // Ground with a glowing perspective grid: lines at whole units of the
    // ground plane, x = (px - 320) * 2.5 / dy across and z = 150 / dy in depth.
    for (int y = horizon; y < H; ++y) {
        const float dy = y + 0.5f - horizon;
        // zPerPixel is the derivative of 150 / dy; dividing distance-to-line by it turns ground
        // units into screen pixels, so lines keep a constant on-screen width.
        const float z = 150.0f / dy, zPerPixel = 150.0f / (dy * dy);
        for (int x = 0; x < W; ++x) {
            const float wx = (x + 0.5f - 320) * 2.5f / dy, xPerPixel = 2.5f / dy;
            Rgba c = Mix(Hex(0x1A0830), Hex(0x07020F), Smooth(0, 180, dy));
            const float gx = std::fabs(wx - std::round(wx)) / xPerPixel; // distance in pixels
            const float gz = std::fabs(z - std::round(z)) / zPerPixel;
            const float line = std::max(1 - Smooth(0.3f, 1.3f, gx), 1 - Smooth(0.3f, 1.3f, gz));
            const float glow = std::max(std::exp(-gx / 3.0f), std::exp(-gz / 3.0f)) * 0.3f;
            // Far away the lines crowd together: let them fade into haze.
            const float haze = Smooth(1.0f, 12.0f, dy);
            c = Over(c, Hex(0xFF3FB4), Clamp01(line + glow) * haze);
            c = Over(c, Hex(0x6A2A7A), (1 - haze) * 0.8f);
            img.At(x, y) = c;
        }
    }
    for (int x = 0; x < W; ++x)
        for (int k = -3; k <= 3; ++k) {
            const int y = horizon + k;
            // A glow strip over rows 297 to 303, peaking at the horizon row.
            img.At(x, y) = Over(img.At(x, y), Hex(0xFFB0D8), 0.6f * std::exp(-std::fabs(float(k)) * 0.8f));
        }

    // Title: bevelled chrome pixel letters with outline, shadow and glow.
    const std::string title = "KELVARTA";
    const int cell = 11;
    const TextBitmap bm = LayoutText(title);
    // Only glyph rows 0 to 6 are drawn below, all of the capitals; 8 characters give 47 cells, 517
    // pixels wide, starting at x = 61.
    const int tw = bm.width * cell, tx = (W - tw) / 2, ty = 92;
    std::vector<float> mask(std::size_t(W) * H, 0.0f);
    for (int cy = 0; cy < 7; ++cy)
        for (int cx = 0; cx < bm.width; ++cx)
            if (bm.At(cx, cy))
                for (int py = 0; py < cell; ++py)
                    for (int px = 0; px < cell; ++px) mask[std::size_t(ty + cy * cell + py) * W + tx + cx * cell + px] = 1;
    // Glow is the blurred mask; the shadow is the mask shifted 6 pixels right and down, then
    // blurred less.
    const std::vector<float> glow = Blur(mask, W, H, 7);
    std::vector<float> shadowSrc(mask.size(), 0.0f);
    for (int y = 0; y + 6 < H; ++y)
        for (int x = 0; x + 6 < W; ++x) shadowSrc[std::size_t(y + 6) * W + x + 6] = mask[std::size_t(y) * W + x];
    const std::vector<float> shadow = Blur(shadowSrc, W, H, 2);
    // Glow and shadow go down first across the whole card; the letter fill below then covers the
    // shadow inside the letters.
    for (std::size_t i = 0; i < mask.size(); ++i) {
        Rgba& p = img.pixels[i];
        p = Over(p, Hex(0xFF2FA0), Clamp01(glow[i] * 1.4f) * 0.8f);
        p = Over(p, Hex(0x05010C), Clamp01(shadow[i]) * 0.85f);
    }
    // Outline: letter mask dilated by 2 pixels.
    for (int y = 2; y < H - 2; ++y)
        for (int x = 2; x < W - 2; ++x) {
            bool near = false;
            for (int k = -2; k <= 2 && !near; ++k)
                for (int l = -2; l <= 2 && !near; ++l) near = mask[std::size_t(y + k) * W + x + l] > 0;
            if (near && mask[std::size_t(y) * W + x] == 0) img.At(x, y) = Hex(0x12082A);
        }
    const std::vector<std::pair<float, Rgba>> chrome = {
        {0.0f, Hex(0xF4FBFF)}, {0.3f, Hex(0xA9DBFF)}, {0.5f, Hex(0x3A6FD0)}, {0.52f, Hex(0x24124A)},
        {0.56f, Hex(0xB23C9A)}, {0.8f, Hex(0xFF8FD0)}, {1.0f, Hex(0xFFE2F2)}};
    for (int cy = 0; cy < 7; ++cy)
        for (int cx = 0; cx < bm.width; ++cx) {
            if (!bm.At(cx, cy)) continue;
            for (int py = 0; py < cell; ++py)
                for (int px = 0; px < cell; ++px) {
                    const int x = tx + cx * cell + px, y = ty + cy * cell + py;
                    // The chrome ramp spans the 77-pixel letter height, with the sharp dark break
                    // near its middle giving the horizon line in the reflection.
                    Rgba c = Ramp(chrome, float(y - ty) / (7 * cell));
                    // Bevel: lit top-left edges, shaded bottom-right edges where the letter ends.
                    if (py < 2 && !bm.At(cx, cy - 1)) c = Mix(c, {1, 1, 1, 1}, 0.6f);
                    if (px < 2 && !bm.At(cx - 1, cy)) c = Mix(c, {1, 1, 1, 1}, 0.35f);
                    if (py >= cell - 2 && !bm.At(cx, cy + 1)) c = Scale(c, 0.55f);
                    if (px >= cell - 2 && !bm.At(cx + 1, cy)) c = Scale(c, 0.7f);
                    img.At(x, y) = c;
                }
        }

    const std::string pre = "VANTOR PRESENTS";
    // Each label is drawn twice: a black copy offset down-right at 0.6 as its shadow, then the
    // coloured text on top.
    DrawLabel(img, pre, (W - TextPixelWidth(pre, 3)) / 2 + 2, 52 + 2, 3, Hex(0x000000), 0.6f);
    DrawLabel(img, pre, (W - TextPixelWidth(pre, 3)) / 2, 52, 3, Hex(0x9AD8FF));
    const std::string sub = "a real-time show in three scenes";
    DrawLabel(img, sub, (W - TextPixelWidth(sub, 2)) / 2 + 1, 192 + 1, 2, Hex(0x000000), 0.6f);
    DrawLabel(img, sub, (W - TextPixelWidth(sub, 2)) / 2, 192, 2, Hex(0xFFD7EC));
    const std::string credit = "music: pelmo01 - 110 bpm";
    // Darkens a strip behind the credit line, strongest at y = 453 and fading over 17 rows either
    // way.
    for (int y = 436; y < 470; ++y)
        for (int x = 0; x < W; ++x)
            img.At(x, y) = Over(img.At(x, y), Hex(0x07020F), 0.75f * (1 - Smooth(0, 17, std::fabs(y - 453.0f))));
    DrawLabel(img, credit, (W - TextPixelWidth(credit, 2)) / 2, 448, 2, Hex(0xC9A8FF), 0.85f);
    // Forces every pixel opaque whatever alpha the earlier writes left.
    for (Rgba& p : img.pixels) p.a = 1;
    return img;
}

std::vector<DdsLevel> ColourMipChain(const Image& img, bool opaque)
{
    std::vector<DdsLevel> levels;
    Image cur = img;
    for (;;) {
        // The full-size image is level 0; each later level is Downsample of the one before, until
        // a 1 by 1 level has been stored.
        levels.push_back({std::uint32_t(cur.width), std::uint32_t(cur.height), ToBgra(cur, opaque)});
        if (cur.width == 1 && cur.height == 1) break;
        cur = Downsample(cur);
    }
    return levels;
}

std::vector<DdsLevel> NormalMipChain(const Image& img)
{
    std::vector<DdsLevel> levels;
    Image cur = img;
    for (;;) {
        // The chain downsamples the unnormalised cur; only the stored copy is renormalised, so
        // each level averages the raw vectors of the one above.
        Image norm = cur;
        for (Rgba& p : norm.pixels) {
            float x = p.r * 2 - 1, y = p.g * 2 - 1, z = p.b * 2 - 1;
            const float l = std::sqrt(x * x + y * y + z * z);
            if (l > 1e-6f) {
                x /= l;
                y /= l;
                z /= l;
            } else {
                // A zero-length average becomes straight up, encoded as (0.5, 0.5, 1).
                x = y = 0;
                z = 1;
            }
            p = {x * 0.5f + 0.5f, y * 0.5f + 0.5f, z * 0.5f + 0.5f, p.a};
        }
        // Alpha, the height from NormalsFromHeight, is carried through and kept by passing opaque
        // = false.
        levels.push_back({std::uint32_t(norm.width), std::uint32_t(norm.height), ToBgra(norm, false)});
        if (cur.width == 1 && cur.height == 1) break;
        cur = Downsample(cur);
    }
    return levels;
}

std::vector<DdsLevel> FloatLevel(const std::vector<float>& values, int width, int height)
{
    DdsLevel level{std::uint32_t(width), std::uint32_t(height), std::vector<std::uint8_t>(values.size() * 4)};
    // Copies the floats' raw bytes, 4 per value in host byte order, as a single level with no
    // mips.
    std::memcpy(level.bytes.data(), values.data(), level.bytes.size());
    return {level};
}

} // namespace DataGen
