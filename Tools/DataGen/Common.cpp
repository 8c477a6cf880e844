/*
 * Implements the image and noise helpers declared in Common.h: bilinear wrap-around sampling, 2x
 * box downsampling, float-to-BGRA byte conversion, and tileable gradient noise with its fractal
 * sum and cellular distances. All the noise functions hash a wrapped lattice coordinate together
 * with a seed. The same inputs therefore always give the same value, and indices taken modulo the
 * period make the result tile.
 */
#include "Tools/DataGen/Common.h"

namespace DataGen {

Rgba Image::SampleWrap(float x, float y) const
{
    const float fx = std::floor(x), fy = std::floor(y);
    const float tx = x - fx, ty = y - fy;
    // C++ % keeps the sign of the dividend, so adding n and taking % again maps negatives into [0,
    // n): wrap(-1, 4) is ((-1 % 4) + 4) % 4 = 3.
    auto wrap = [](int v, int n) { return ((v % n) + n) % n; };
    const int x0 = wrap(int(fx), width), x1 = wrap(int(fx) + 1, width);
    const int y0 = wrap(int(fy), height), y1 = wrap(int(fy) + 1, height);
    // Blends along both rows by the x fraction, then between the rows by the y fraction; x = 3.25
    // on a 4-wide image mixes columns 3 and 0, weighting column 0 by 0.25.
    return Mix(Mix(At(x0, y0), At(x1, y0), tx), Mix(At(x0, y1), At(x1, y1), tx), ty);
}

Image Downsample(const Image& src)
{
    // Halving truncates and max keeps a dimension of 1 at 1; the min clamps below then read the
    // same source column or row twice, so a 1x1 source yields itself.
    const int w = std::max(1, src.width / 2), h = std::max(1, src.height / 2);
    Image dst(w, h);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const int sx0 = std::min(2 * x, src.width - 1), sx1 = std::min(2 * x + 1, src.width - 1);
            const int sy0 = std::min(2 * y, src.height - 1), sy1 = std::min(2 * y + 1, src.height - 1);
            const Rgba& a = src.At(sx0, sy0);
            const Rgba& b = src.At(sx1, sy0);
            const Rgba& c = src.At(sx0, sy1);
            const Rgba& d = src.At(sx1, sy1);
            dst.At(x, y) = {(a.r + b.r + c.r + d.r) * 0.25f, (a.g + b.g + c.g + d.g) * 0.25f,
                            (a.b + b.b + c.b + d.b) * 0.25f, (a.a + b.a + c.a + d.a) * 0.25f};
        }
    }
    return dst;
}

std::vector<std::uint8_t> ToBgra(const Image& img, bool opaque)
{
    // Four bytes per pixel in B, G, R, A order; ToByte clamps to [0, 1] and rounds, and opaque
    // forces alpha to 255.
    std::vector<std::uint8_t> out(img.pixels.size() * 4);
    for (std::size_t i = 0; i < img.pixels.size(); ++i) {
        const Rgba& p = img.pixels[i];
        out[4 * i + 0] = ToByte(p.b);
        out[4 * i + 1] = ToByte(p.g);
        out[4 * i + 2] = ToByte(p.r);
        out[4 * i + 3] = opaque ? 255 : ToByte(p.a);
    }
    return out;
}

namespace {

std::uint32_t Hash(std::uint32_t x, std::uint32_t y, std::uint32_t seed)
{
    // Unsigned multiplies wrap, so the multiply, xor and shift steps are defined for any input.
    std::uint32_t h = x * 0x8DA6B343u ^ y * 0xD8163841u ^ seed * 0xCB1AB31Fu;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    h *= 0x297A2D39u;
    h ^= h >> 15;
    return h;
}

float Grad(std::uint32_t h, float dx, float dy)
{
    // The low 16 bits of the hash pick one of 65536 evenly spaced gradient directions, and the
    // result is that unit gradient dotted with the offset from its corner.
    const float angle = static_cast<float>(h & 0xFFFF) * (2.0f * kPi / 65536.0f);
    return std::cos(angle) * dx + std::sin(angle) * dy;
}

} // namespace

float PeriodicNoise(float x, float y, int px, int py, std::uint32_t seed)
{
    const float fx = std::floor(x), fy = std::floor(y);
    const float tx = x - fx, ty = y - fy;
    auto wrap = [](int v, int n) { return std::uint32_t(((v % n) + n) % n); };
    const int ix = int(fx), iy = int(fy);
    // Corners are wrapped before hashing, so cell px has the same gradients as cell 0 and the
    // noise repeats every px by py cells.
    const std::uint32_t x0 = wrap(ix, px), x1 = wrap(ix + 1, px), y0 = wrap(iy, py), y1 = wrap(iy + 1, py);
    const float n00 = Grad(Hash(x0, y0, seed), tx, ty);
    const float n10 = Grad(Hash(x1, y0, seed), tx - 1, ty);
    const float n01 = Grad(Hash(x0, y1, seed), tx, ty - 1);
    const float n11 = Grad(Hash(x1, y1, seed), tx - 1, ty - 1);
    // The fade 6t^5 - 15t^4 + 10t^3 has zero first and second derivatives at 0 and 1, so cells
    // join smoothly.
    const float sx = tx * tx * tx * (tx * (tx * 6 - 15) + 10);
    const float sy = ty * ty * ty * (ty * (ty * 6 - 15) + 10);
    const float a = n00 + (n10 - n00) * sx, b = n01 + (n11 - n01) * sx;
    return (a + (b - a) * sy) * 1.41421356f;
}

float PeriodicFbm(float u, float v, int basePeriod, int octaves, std::uint32_t seed, float gain)
{
    float sum = 0, amp = 1, norm = 0;
    int period = basePeriod;
    for (int o = 0; o < octaves; ++o) {
        // Each octave doubles the period, so it still tiles over u in [0, 1), and seed + 101 * o
        // gives it its own gradients; with gain 0.5 and 3 octaves, norm is 1 + 0.5 + 0.25 = 1.75.
        sum += amp * PeriodicNoise(u * period, v * period, period, period, seed + 101u * o);
        norm += amp;
        amp *= gain;
        period *= 2;
    }
    return sum / norm;
}

void PeriodicWorley(float u, float v, int cells, std::uint32_t seed, float& f1, float& f2)
{
    const float x = u * cells, y = v * cells;
    const int cx = int(std::floor(x)), cy = int(std::floor(y));
    f1 = f2 = 1e9f;
    // One feature point per cell, searched over the 3x3 cells around the sample.
    for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) {
            const int gx = cx + dx, gy = cy + dy;
            const std::uint32_t wx = std::uint32_t(((gx % cells) + cells) % cells);
            const std::uint32_t wy = std::uint32_t(((gy % cells) + cells) % cells);
            const std::uint32_t h = Hash(wx, wy, seed);
            const float ox = (h & 0xFFFF) / 65536.0f, oy = (h >> 16) / 65536.0f;
            // The point is placed in the unwrapped cell so distances across the tile edge come out
            // right, while its offset comes from the wrapped cell's hash so the pattern tiles.
            const float px = gx + ox, py = gy + oy;
            const float d = std::sqrt((px - x) * (px - x) + (py - y) * (py - y));
            if (d < f1) {
                f2 = f1;
                f1 = d;
            } else if (d < f2) {
                f2 = d;
            }
        }
    }
}

} // namespace DataGen
