// DDS writer: header fields per format, level layout, rejection of bad level
// lists, and ImageMagick reading our files back.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Platform/DdsWriter.h"

namespace {

// Reads a little-endian 32-bit value whose low byte is f[off]; for example bytes 7C 00 00 00 give
// 124. The caller must keep off + 3 inside the vector.
std::uint32_t U32(const std::vector<std::uint8_t>& f, std::size_t off)
{
    return std::uint32_t(f[off]) | std::uint32_t(f[off + 1]) << 8 | std::uint32_t(f[off + 2]) << 16 |
           std::uint32_t(f[off + 3]) << 24;
}

// Offsets into the file (after the 4-byte magic the 124-byte header follows).
enum : std::size_t {
    // Each offset counts from the start of the file, so the 4-byte magic comes first. The
    // pixel-format block starts at 76 with its own size field. kData, 128 = 4 + 124, is where the
    // first level's bytes begin.
    kSize = 4, kFlags = 8, kHeight = 12, kWidth = 16, kPitch = 20, kDepth = 24, kMips = 28,
    kPfSize = 76, kPfFlags = 80, kFourCC = 84, kBits = 88, kRMask = 92, kGMask = 96, kBMask = 100, kAMask = 104,
    kCaps = 108, kCaps2 = 112, kData = 128,
};

// Builds count levels starting at w x h and halving each side with a floor of 1; bpp is bytes per
// texel. For example 16x4 gives 16x4, 8x2, 4x1, 2x1, 1x1.
std::vector<DdsLevel> Chain(std::uint32_t w, std::uint32_t h, std::uint32_t bpp, std::size_t count)
{
    std::vector<DdsLevel> levels;
    for (std::size_t i = 0; i < count; ++i) {
        DdsLevel l{w, h, std::vector<std::uint8_t>(std::size_t(w) * h * bpp)};
        // The byte cast wraps the pattern modulo 256. The i * 31 term gives every level different
        // content, so a level written in the wrong place or order fails the memcmp below.
        for (std::size_t k = 0; k < l.bytes.size(); ++k) l.bytes[k] = std::uint8_t(k * 7 + i * 31);
        levels.push_back(l);
        // The clamp keeps a 4x1 level going to 2x1 and then 1x1, never to a zero side.
        w = w > 1 ? w / 2 : 1;
        h = h > 1 ? h / 2 : 1;
    }
    return levels;
}

// One expected pixel-format block per DdsFormat; bpp sizes the test levels and the expected pitch.
struct FormatCase {
    DdsFormat format;
    std::uint32_t bpp, pfFlags, fourCC, bits, r, g, b, a;
};

class DataDdsFormat : public ::testing::TestWithParam<FormatCase> {};

TEST_P(DataDdsFormat, HeaderAndLevelsFollowTheFileFormat)
{
    const FormatCase c = GetParam();
    const auto levels = Chain(16, 4, c.bpp, DdsFullMipCount(16, 4));
    ASSERT_EQ(levels.size(), 5u); // 16x4 8x2 4x1 2x1 1x1
    const std::vector<std::uint8_t> f = EncodeDds(c.format, levels);
    ASSERT_FALSE(f.empty());
    EXPECT_EQ(0, std::memcmp(f.data(), "DDS ", 4));
    EXPECT_EQ(U32(f, kSize), 124u);
    // The flag word expected here is the same for every format; the single-level test shows the
    // 0x20000 bit disappears when there is only one level.
    EXPECT_EQ(U32(f, kFlags), 0x1u | 0x2u | 0x4u | 0x8u | 0x1000u | 0x20000u);
    EXPECT_EQ(U32(f, kHeight), 4u);
    EXPECT_EQ(U32(f, kWidth), 16u);
    // Pitch is the top level's row size: 16 * 4 = 64 for the 32-bit formats and 16 for L8.
    EXPECT_EQ(U32(f, kPitch), 16u * c.bpp);
    EXPECT_EQ(U32(f, kDepth), 0u);
    EXPECT_EQ(U32(f, kMips), 5u);
    EXPECT_EQ(U32(f, kPfSize), 32u);
    EXPECT_EQ(U32(f, kPfFlags), c.pfFlags);
    EXPECT_EQ(U32(f, kFourCC), c.fourCC);
    EXPECT_EQ(U32(f, kBits), c.bits);
    EXPECT_EQ(U32(f, kRMask), c.r);
    EXPECT_EQ(U32(f, kGMask), c.g);
    EXPECT_EQ(U32(f, kBMask), c.b);
    EXPECT_EQ(U32(f, kAMask), c.a);
    // With a mip chain these three caps bits are set; a single level leaves only 0x1000.
    EXPECT_EQ(U32(f, kCaps), 0x1000u | 0x8u | 0x400000u);
    EXPECT_EQ(U32(f, kCaps2), 0u);
    // The levels follow the header back to back, largest first.
    std::size_t off = kData;
    for (const DdsLevel& l : levels) {
        ASSERT_LE(off + l.bytes.size(), f.size());
        EXPECT_EQ(0, std::memcmp(f.data() + off, l.bytes.data(), l.bytes.size()));
        off += l.bytes.size();
    }
    // Ending exactly at the file size proves nothing trails the last level. For the 4-byte formats
    // that is 128 + (64 + 16 + 4 + 2 + 1) * 4 = 476 bytes.
    EXPECT_EQ(off, f.size());
}

// R32F is described by FourCC alone, with no bit count or masks; L8 has one 8-bit channel in the
// red mask.
INSTANTIATE_TEST_SUITE_P(
    Formats, DataDdsFormat,
    ::testing::Values(FormatCase{DdsFormat::A8R8G8B8, 4, 0x41, 0, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000},
                      FormatCase{DdsFormat::X8R8G8B8, 4, 0x40, 0, 32, 0xFF0000, 0xFF00, 0xFF, 0},
                      FormatCase{DdsFormat::L8, 1, 0x20000, 0, 8, 0xFF, 0, 0, 0},
                      FormatCase{DdsFormat::R32F, 4, 0x4, 114, 0, 0, 0, 0, 0}));

TEST(DataDdsWriter, SingleLevelHasNoMipmapFlags)
{
    // The file is one 256x256 level of 4-byte texels after the 128-byte header.
    const std::vector<std::uint8_t> f = EncodeDds(DdsFormat::R32F, Chain(256, 256, 4, 1));
    ASSERT_EQ(f.size(), 128u + 256u * 256u * 4u);
    EXPECT_EQ(U32(f, kFlags) & 0x20000u, 0u);
    EXPECT_EQ(U32(f, kCaps), 0x1000u);
    EXPECT_EQ(U32(f, kMips), 1u);
}

// Each case must yield an empty buffer: an empty list, a second level 3 wide where halving 8 gives
// 4, a top level one byte short, and too many levels. An unwritable path makes WriteDdsFile return
// false.
TEST(DataDdsWriter, RejectsInconsistentLevels)
{
    EXPECT_TRUE(EncodeDds(DdsFormat::A8R8G8B8, {}).empty());
    auto levels = Chain(8, 8, 4, 2);
    levels[1].width = 3; // must be 4
    EXPECT_TRUE(EncodeDds(DdsFormat::A8R8G8B8, levels).empty());
    levels = Chain(8, 8, 4, 2);
    levels[0].bytes.pop_back();
    EXPECT_TRUE(EncodeDds(DdsFormat::A8R8G8B8, levels).empty());
    // A full chain from 2x2 is 2x2 then 1x1, so asking for three levels is rejected.
    EXPECT_TRUE(EncodeDds(DdsFormat::L8, Chain(2, 2, 1, 3)).empty()); // 2x2 has only 2 levels
    EXPECT_FALSE(WriteDdsFile("/nonexistent-dir/x.dds", DdsFormat::L8, Chain(2, 2, 1, 1)));
}

// Pipes the image through /usr/bin/convert; "format:-" writes raw pixels of that format to stdout,
// and -depth 8 makes each channel one byte. A failed popen returns an empty vector, and stderr is
// discarded, so a failing convert shows up as a short result that the size asserts catch.
std::vector<std::uint8_t> RunConvert(const std::string& path, const char* outFormat)
{
    const std::string cmd = "/usr/bin/convert '" + path + "' -depth 8 " + outFormat + ":- 2>/dev/null";
    std::FILE* p = popen(cmd.c_str(), "r");
    std::vector<std::uint8_t> out;
    if (!p) return out;
    std::uint8_t buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.insert(out.end(), buf, buf + n);
    pclose(p);
    return out;
}

TEST(DataDdsWriter, ImageMagickReadsArgbAndLuminance)
{
    const std::string dir = ::testing::TempDir();
    // 4 x 2 texels with distinct channels, BGRA in memory.
    DdsLevel argb{4, 2, {}};
    for (int i = 0; i < 8; ++i) {
        // Every channel follows its own progression, so a swapped channel order cannot pass. For
        // example texel 7 is r 210, g 60, b 14, a 192.
        const std::uint8_t r = std::uint8_t(30 * i), g = std::uint8_t(200 - 20 * i), b = std::uint8_t(7 + i), a = std::uint8_t(255 - 9 * i);
        argb.bytes.insert(argb.bytes.end(), {b, g, r, a});
    }
    const std::string argbPath = dir + "/argb.dds";
    ASSERT_TRUE(WriteDdsFile(argbPath, DdsFormat::A8R8G8B8, {argb}));
    const std::vector<std::uint8_t> rgba = RunConvert(argbPath, "rgba");
    // 4 x 2 texels at four bytes each give 32 bytes.
    ASSERT_EQ(rgba.size(), 32u);
    for (int i = 0; i < 8; ++i) {
        // The converter emits RGBA while our bytes are BGRA, so red comes from byte 2 and blue
        // from byte 0.
        EXPECT_EQ(rgba[4 * i + 0], argb.bytes[4 * i + 2]) << "red of texel " << i;
        EXPECT_EQ(rgba[4 * i + 1], argb.bytes[4 * i + 1]) << "green of texel " << i;
        EXPECT_EQ(rgba[4 * i + 2], argb.bytes[4 * i + 0]) << "blue of texel " << i;
        EXPECT_EQ(rgba[4 * i + 3], argb.bytes[4 * i + 3]) << "alpha of texel " << i;
    }

    DdsLevel lum{4, 2, {0, 40, 80, 120, 160, 200, 240, 255}};
    const std::string lumPath = dir + "/lum.dds";
    ASSERT_TRUE(WriteDdsFile(lumPath, DdsFormat::L8, {lum}));
    const std::vector<std::uint8_t> gray = RunConvert(lumPath, "gray");
    // Gray output is one byte per pixel, 8 for the 4x2 image.
    ASSERT_EQ(gray.size(), 8u);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(gray[i], lum.bytes[i]);
}

} // namespace
