/*
 * Assembles an uncompressed DDS file in memory. EncodeDds checks the mip chain against the top
 * level and writes the magic and the header as little-endian 32-bit words, using the pixel-format
 * block chosen by Describe. It then appends each level's bytes in order. WriteDdsFile writes that
 * buffer to disk in a single call, and DdsBytesPerPixel and DdsFullMipCount supply the sizes the
 * checks rely on.
 */
#include "Platform/DdsWriter.h"

#include <cstdio>

namespace {

// Least significant byte first, the little-endian layout of every DDS header field.
void Put32(std::vector<std::uint8_t>& out, std::uint32_t v)
{
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
    out.push_back(static_cast<std::uint8_t>(v >> 16));
    out.push_back(static_cast<std::uint8_t>(v >> 24));
}

struct PixelFormat {
    std::uint32_t flags, fourCC, bitCount, rMask, gMask, bMask, aMask;
};

PixelFormat Describe(DdsFormat format)
{
    switch (format) {
    case DdsFormat::A8R8G8B8:
        // The masks select channels within a little-endian 32-bit texel, so red is the third byte
        // in memory.
        return {Dds::DDPF_RGB | Dds::DDPF_ALPHAPIXELS, 0, 32, 0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000};
    case DdsFormat::X8R8G8B8:
        return {Dds::DDPF_RGB, 0, 32, 0x00FF0000, 0x0000FF00, 0x000000FF, 0};
    case DdsFormat::L8:
        return {Dds::DDPF_LUMINANCE, 0, 8, 0xFF, 0, 0, 0};
    case DdsFormat::R32F:
        // A float format has no masks; a reader identifies it by the FourCC, which holds the
        // format's own enum value.
        return {Dds::DDPF_FOURCC, static_cast<std::uint32_t>(DdsFormat::R32F), 0, 0, 0, 0, 0};
    }
    return {};
}

} // namespace

std::uint32_t DdsBytesPerPixel(DdsFormat format)
{
    switch (format) {
    case DdsFormat::A8R8G8B8:
    case DdsFormat::X8R8G8B8:
    case DdsFormat::R32F:
        return 4;
    case DdsFormat::L8:
        return 1;
    }
    // 0 marks an unknown format, and EncodeDds rejects it.
    return 0;
}

std::uint32_t DdsFullMipCount(std::uint32_t width, std::uint32_t height)
{
    std::uint32_t n = 1;
    // Halves each side until both reach 1, counting levels; for example 8 x 2 goes to 4 x 1, 2 x 1
    // and 1 x 1, giving 4.
    while (width > 1 || height > 1) {
        width = width > 1 ? width / 2 : 1;
        height = height > 1 ? height / 2 : 1;
        ++n;
    }
    return n;
}

std::vector<std::uint8_t> EncodeDds(DdsFormat format, const std::vector<DdsLevel>& levels)
{
    const std::uint32_t bpp = DdsBytesPerPixel(format);
    if (levels.empty() || bpp == 0) return {};
    const std::uint32_t width = levels[0].width, height = levels[0].height;
    // An empty top level is rejected, and so is a list with more levels than a full chain.
    if (width == 0 || height == 0 || levels.size() > DdsFullMipCount(width, height)) return {};
    std::size_t payload = 0;
    for (std::size_t i = 0; i < levels.size(); ++i) {
        // Expected size of level i; for example a 5 x 3 top level needs 2 x 1 at level 1 and 1 x 1
        // at level 2.
        const std::uint32_t w = (width >> i) ? (width >> i) : 1;
        const std::uint32_t h = (height >> i) ? (height >> i) : 1;
        if (levels[i].width != w || levels[i].height != h) return {};
        // The byte count must match tightly packed rows, so any row padding is rejected.
        if (levels[i].bytes.size() != std::size_t(w) * h * bpp) return {};
        payload += levels[i].bytes.size();
    }

    const bool mipmapped = levels.size() > 1;
    const PixelFormat pf = Describe(format);
    std::vector<std::uint8_t> out;
    // Reserves the exact final size: magic, header, then every level.
    out.reserve(4 + Dds::kHeaderSize + payload);

    Put32(out, Dds::kMagic);
    // The header from here on is 124 bytes: 7 words up to the mip count, 11 reserved words, the
    // 8-word pixel format, 4 caps words and a final reserved word, 31 words in all.
    Put32(out, Dds::kHeaderSize);
    // The mip-count flag, like the complex and mipmap caps, is set only for a chain of more than
    // one level, while the count itself is written in every case.
    Put32(out, Dds::DDSD_CAPS | Dds::DDSD_HEIGHT | Dds::DDSD_WIDTH | Dds::DDSD_PITCH | Dds::DDSD_PIXELFORMAT |
                   (mipmapped ? Dds::DDSD_MIPMAPCOUNT : 0));
    Put32(out, height);
    Put32(out, width);
    Put32(out, width * bpp); // pitch of the top level
    Put32(out, 0);           // depth
    Put32(out, static_cast<std::uint32_t>(levels.size()));
    for (int i = 0; i < 11; ++i) Put32(out, 0);
    Put32(out, Dds::kPixelFormatSize);
    Put32(out, pf.flags);
    Put32(out, pf.fourCC);
    Put32(out, pf.bitCount);
    Put32(out, pf.rMask);
    Put32(out, pf.gMask);
    Put32(out, pf.bMask);
    Put32(out, pf.aMask);
    Put32(out, Dds::DDSCAPS_TEXTURE | (mipmapped ? Dds::DDSCAPS_COMPLEX | Dds::DDSCAPS_MIPMAP : 0));
    Put32(out, 0); // caps2
    Put32(out, 0); // caps3
    Put32(out, 0); // caps4
    Put32(out, 0); // reserved2
    for (const DdsLevel& level : levels) out.insert(out.end(), level.bytes.begin(), level.bytes.end());
    return out;
}

bool WriteDdsFile(const std::string& path, DdsFormat format, const std::vector<DdsLevel>& levels)
{
    const std::vector<std::uint8_t> data = EncodeDds(format, levels);
    // An empty encoding means the levels failed the checks, so no file is created.
    if (data.empty()) return false;
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(data.data(), 1, data.size(), f) == data.size();
    // fclose is checked because buffered data may fail to reach the disk only at close. The file
    // is closed even when fwrite fell short.
    return std::fclose(f) == 0 && ok;
}
