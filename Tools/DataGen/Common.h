// Small shared helpers of the data generator: a deterministic random generator,
// float RGBA images, tileable noise, and colour conversion.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace DataGen {

constexpr float kPi = 3.14159265358979323846f;

// SplitMix64: every generator piece seeds its own, so output never depends on
// anything but the code.
class Rng {
public:
    explicit Rng(std::uint64_t seed) : state_(seed) {}
    std::uint64_t Next()
    {
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // Uniform in [0, 1).
    float Uniform() { return static_cast<float>(Next() >> 40) * (1.0f / 16777216.0f); }
    float Range(float lo, float hi) { return lo + (hi - lo) * Uniform(); }
    int Int(int n) { return static_cast<int>(Next() % static_cast<std::uint64_t>(n)); }

private:
    std::uint64_t state_;
};

struct Rgba {
    float r = 0, g = 0, b = 0, a = 1;
};

inline Rgba Mix(const Rgba& x, const Rgba& y, float t)
{
    return {x.r + (y.r - x.r) * t, x.g + (y.g - x.g) * t, x.b + (y.b - x.b) * t, x.a + (y.a - x.a) * t};
}
inline Rgba Scale(const Rgba& c, float s) { return {c.r * s, c.g * s, c.b * s, c.a}; }
inline Rgba Hex(std::uint32_t rgb, float a = 1.0f)
{
    return {((rgb >> 16) & 255) / 255.0f, ((rgb >> 8) & 255) / 255.0f, (rgb & 255) / 255.0f, a};
}

inline float Clamp01(float v) { return v < 0 ? 0 : (v > 1 ? 1 : v); }
inline float Smooth(float e0, float e1, float x)
{
    const float t = Clamp01((x - e0) / (e1 - e0));
    return t * t * (3 - 2 * t);
}
inline std::uint8_t ToByte(float v) { return static_cast<std::uint8_t>(std::lround(Clamp01(v) * 255.0f)); }

// Linear float image, row 0 at the top.
struct Image {
    int width = 0, height = 0;
    std::vector<Rgba> pixels;

    Image() = default;
    Image(int w, int h, Rgba fill = {}) : width(w), height(h), pixels(std::size_t(w) * h, fill) {}
    Rgba& At(int x, int y) { return pixels[std::size_t(y) * width + x]; }
    const Rgba& At(int x, int y) const { return pixels[std::size_t(y) * width + x]; }
    // Bilinear sample with wrap-around, coordinates in texels.
    Rgba SampleWrap(float x, float y) const;
};

// Box-filtered half-size image (dimensions of 1 stay 1).
Image Downsample(const Image& src);

// 8-bit BGRA bytes of an image (the memory order of A8R8G8B8 / X8R8G8B8).
std::vector<std::uint8_t> ToBgra(const Image& img, bool opaque);

// Periodic gradient noise: period px x py lattice cells; x, y in cell units.
// Returns roughly [-1, 1].
float PeriodicNoise(float x, float y, int px, int py, std::uint32_t seed);

// Fractal sum of periodic noise; u, v in [0, 1) wrap around, base period in cells.
float PeriodicFbm(float u, float v, int basePeriod, int octaves, std::uint32_t seed, float gain = 0.5f);

// Cellular (Worley) distance to the nearest of n random points per cell on a
// periodic grid of `cells` cells; u, v in [0, 1). Returns F1 and F2 in cell units.
void PeriodicWorley(float u, float v, int cells, std::uint32_t seed, float& f1, float& f2);

} // namespace DataGen
