// Writer for uncompressed DirectDraw Surface (.dds) files: a 4-byte magic, the
// 124-byte DDS_HEADER with its 32-byte pixel format, then every mip level from
// the largest down, rows tightly packed (pitch = width * bytes per pixel).
//
// Supported pixel formats (values equal the D3DFORMAT numbers):
//   A8R8G8B8  32 bit, bytes in memory B, G, R, A
//   X8R8G8B8  32 bit, bytes in memory B, G, R, unused (written as 0xFF)
//   L8        8 bit luminance
//   R32F      one 32-bit float per texel, marked by the FourCC value 114
#pragma once

#include <cstdint>
#include <string>
#include <vector>

enum class DdsFormat : std::uint32_t {
    A8R8G8B8 = 21,
    X8R8G8B8 = 22,
    L8 = 50,
    R32F = 114,
};

// One mip level: width x height texels, row after row, top row first.
struct DdsLevel {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> bytes;
};

// Header field values, exposed for readers and tests.
namespace Dds {
constexpr std::uint32_t kMagic = 0x20534444; // "DDS "
constexpr std::uint32_t kHeaderSize = 124;
constexpr std::uint32_t kPixelFormatSize = 32;

constexpr std::uint32_t DDSD_CAPS = 0x1;
constexpr std::uint32_t DDSD_HEIGHT = 0x2;
constexpr std::uint32_t DDSD_WIDTH = 0x4;
constexpr std::uint32_t DDSD_PITCH = 0x8;
constexpr std::uint32_t DDSD_PIXELFORMAT = 0x1000;
constexpr std::uint32_t DDSD_MIPMAPCOUNT = 0x20000;

constexpr std::uint32_t DDPF_ALPHAPIXELS = 0x1;
constexpr std::uint32_t DDPF_FOURCC = 0x4;
constexpr std::uint32_t DDPF_RGB = 0x40;
constexpr std::uint32_t DDPF_LUMINANCE = 0x20000;

constexpr std::uint32_t DDSCAPS_COMPLEX = 0x8;
constexpr std::uint32_t DDSCAPS_TEXTURE = 0x1000;
constexpr std::uint32_t DDSCAPS_MIPMAP = 0x400000;
} // namespace Dds

// Bytes per texel of a format.
std::uint32_t DdsBytesPerPixel(DdsFormat format);

// Number of levels of a full chain down to 1 x 1.
std::uint32_t DdsFullMipCount(std::uint32_t width, std::uint32_t height);

// Builds the whole file in memory. Level i must be max(1, w >> i) x max(1, h >> i)
// with exactly width * height * bytes-per-pixel bytes; a list that breaks this,
// or an empty list, yields an empty vector.
std::vector<std::uint8_t> EncodeDds(DdsFormat format, const std::vector<DdsLevel>& levels);

// EncodeDds, then writes the file. Returns false on invalid levels or I/O failure.
bool WriteDdsFile(const std::string& path, DdsFormat format, const std::vector<DdsLevel>& levels);
