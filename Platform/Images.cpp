// DDS reading and the D3DX texture and surface loaders.
#include "Platform/Images.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "Platform/GraphicsInternal.h"

namespace {

using namespace gfx;

// One parsed DDS image: its format, the size of level 0, and one byte vector per mip level with
// level 0 first. Each vector is exactly LevelBytes for that level's size, where level l is
// width>>l by height>>l and each side is at least 1.
struct Image {
    D3DFORMAT format = D3DFMT_UNKNOWN;
    UINT width = 0, height = 0;
    std::vector<std::vector<BYTE>> levels; // in the layer's layout for `format`
};

// Assembles a little-endian 32-bit value byte by byte, so the result does not depend on the host's
// byte order; the caller must make sure four bytes are readable at p.
DWORD Read32(const BYTE* p) { return DWORD(p[0]) | DWORD(p[1]) << 8 | DWORD(p[2]) << 16 | DWORD(p[3]) << 24; }

// Counts the levels of a full mip chain by halving both sides, never below 1, until both are 1.
// Example: 8x2 gives 8x2, 4x1, 2x1, 1x1, so 4.
UINT FullChain(UINT w, UINT h)
{
    UINT n = 1;
    while (w > 1 || h > 1) {
        w = std::max(w / 2, 1u);
        h = std::max(h / 2, 1u);
        ++n;
    }
    return n;
}

// Always returns false, so a parser can report and leave in one `return Fail(...)`; the message is
// "file: why".
bool Fail(const std::string& file, const char* why, std::string& error)
{
    error = file + ": " + why;
    return false;
}

// Parses a whole DDS file. Every length is checked against the data before use.
bool ParseDds(const std::vector<BYTE>& f, const std::string& file, Image& img, std::string& error)
{
    // 128 bytes cover the 4-byte magic and the 124-byte header, so every fixed-offset Read32 below
    // stays inside the data.
    if (f.size() < 128 || std::memcmp(f.data(), "DDS ", 4) != 0) return Fail(file, "not a DDS file", error);
    const BYTE* h = f.data() + 4;
    // Offsets from here on are relative to the header start, just past the magic; both the header
    // size and the pixel-format size must match the fixed DDS values.
    if (Read32(h) != 124 || Read32(h + 72) != 32) return Fail(file, "bad DDS header sizes", error);
    const DWORD flags = Read32(h + 4);
    const UINT height = Read32(h + 8), width = Read32(h + 12);
    const DWORD mipCount = Read32(h + 24);
    const DWORD pfFlags = Read32(h + 76), fourCC = Read32(h + 80), bits = Read32(h + 84);
    const DWORD rMask = Read32(h + 88), gMask = Read32(h + 92), bMask = Read32(h + 96), aMask = Read32(h + 100);
    const DWORD caps2 = Read32(h + 108);
    // The 16384 cap keeps LevelBytes results and the products w * bytesPerPixel small, and a zero
    // side is refused before any level is sized.
    if (width == 0 || height == 0 || width > 16384 || height > 16384) return Fail(file, "bad image size", error);
    if (caps2 & 0x200 /* cube map */ || caps2 & 0x200000 /* volume */)
        return Fail(file, "cube maps and volumes are not offered", error);
    // Pixel data normally starts right after the header; the DX10 extension below moves it to 148.
    std::size_t offset = 128;
    D3DFORMAT format = D3DFMT_UNKNOWN;
    bool swapRB = false, noAlpha = false;
    if (pfFlags & 0x4) { // four-character code
        if (fourCC == D3DFMT_DXT1 || fourCC == D3DFMT_DXT3 || fourCC == D3DFMT_DXT5) {
            format = D3DFORMAT(fourCC);
        } else if (fourCC == D3DFMT_R32F) {
            format = D3DFMT_R32F;
        } else if (fourCC == MAKEFOURCC('D', 'X', '1', '0')) {
            // The 20-byte extension at 128..147 is read only after this size check; only dimension
            // 3 is accepted, and only the numeric DXGI codes listed map to D3D formats, so any
            // other code fails.
            if (f.size() < 148) return Fail(file, "truncated DX10 header", error);
            const DWORD dxgi = Read32(f.data() + 128), dim = Read32(f.data() + 132);
            offset = 148;
            if (dim != 3) return Fail(file, "only 2D images are offered", error);
            if (dxgi == 41) format = D3DFMT_R32F;
            else if (dxgi == 87) format = D3DFMT_A8R8G8B8;
            else if (dxgi == 28) format = D3DFMT_A8B8G8R8;
            else if (dxgi == 71) format = D3DFMT_DXT1;
            else if (dxgi == 74) format = D3DFMT_DXT3;
            else if (dxgi == 77) format = D3DFMT_DXT5;
            else return Fail(file, "unsupported DXGI format", error);
        } else {
            return Fail(file, "unsupported four-character code", error);
        }
    } else if (pfFlags & 0x40) { // RGB
        const bool alpha = (pfFlags & 0x1) != 0;
        // These masks are the B, G, R, A byte order in memory, which is A8R8G8B8 only when the
        // alpha flag and the top-byte alpha mask are both present; otherwise it is X8R8G8B8.
        if (bits == 32 && rMask == 0xFF0000 && gMask == 0xFF00 && bMask == 0xFF) {
            format = alpha && aMask == 0xFF000000u ? D3DFMT_A8R8G8B8 : D3DFMT_X8R8G8B8;
        } else if (bits == 32 && rMask == 0xFF && gMask == 0xFF00 && bMask == 0xFF0000) {
            // Bytes here are R, G, B, A in memory; the loop below swaps bytes 0 and 2 so the level
            // ends up in A8R8G8B8 or X8R8G8B8 order.
            format = D3DFMT_A8R8G8B8; // stored as A8B8G8R8: swapped below
            swapRB = true;
            noAlpha = !(alpha && aMask == 0xFF000000u);
            if (noAlpha) format = D3DFMT_X8R8G8B8;
        } else if (bits == 24 && rMask == 0xFF0000 && gMask == 0xFF00 && bMask == 0xFF) {
            format = D3DFMT_R8G8B8;
        } else {
            return Fail(file, "unsupported RGB bit layout", error);
        }
    } else if (pfFlags & 0x20000) { // luminance
        if (bits == 8 && rMask == 0xFF && !(pfFlags & 0x1)) format = D3DFMT_L8;
        else return Fail(file, "unsupported luminance layout", error);
    } else {
        return Fail(file, "unsupported pixel format", error);
    }
    // The stored mip count is used only when header flag 0x20000 is set and the count is nonzero;
    // otherwise only level 0 is read.
    UINT levels = (flags & 0x20000) && mipCount > 0 ? mipCount : 1;
    // Refusing more levels than the full chain keeps each level's size at 1x1 or larger and stops
    // a huge count from driving the loop.
    if (levels > FullChain(width, height)) return Fail(file, "more mip levels than the size allows", error);
    img.format = format;
    img.width = width;
    img.height = height;
    img.levels.clear();
    for (UINT l = 0; l < levels; ++l) {
        // Example: a 5x3 image gives 2x1 at level 1 and 1x1 at level 2.
        const UINT w = std::max(width >> l, 1u), hh = std::max(height >> l, 1u);
        const std::size_t bytes = LevelBytes(format, w, hh);
        // Written as bytes > size - offset, this cannot overflow. offset never exceeds f.size():
        // it starts at 128 or 148, both already checked, and grows only by amounts that passed
        // this test.
        if (bytes > f.size() - offset) return Fail(file, "truncated image data", error);
        img.levels.emplace_back(f.begin() + std::ptrdiff_t(offset), f.begin() + std::ptrdiff_t(offset + bytes));
        offset += bytes;
        // Swaps each 4-byte pixel in place; when the file has no alpha, byte 3 is also set opaque.
        if (swapRB)
            for (std::size_t i = 0; i < bytes; i += 4) {
                std::swap(img.levels.back()[i], img.levels.back()[i + 2]);
                if (noAlpha) img.levels.back()[i + 3] = 0xFF;
            }
    }
    // X8R8G8B8 padding bytes in the file can hold anything, so byte 3 of every pixel in every
    // level is forced to 0xFF; Decode and a same-format copy then agree on opacity.
    if (format == D3DFMT_X8R8G8B8)
        for (auto& level : img.levels)
            for (std::size_t i = 3; i < level.size(); i += 4) level[i] = 0xFF;
    return true;
}

// Reads the whole file as binary; returns false only when the file cannot be opened, and short
// data is left for ParseDds to reject.
bool ReadFile(const char* path, std::vector<BYTE>& out)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

// Pixel conversion through RGBA floats.
struct Rgba {
    float r, g, b, a;
};

// Returns channels in 0..1 for the 8-bit formats; a format with no alpha gives alpha 1, R32F puts
// its float in r with the others at 1, and an unknown format gives opaque black.
Rgba Decode(D3DFORMAT f, const BYTE* p)
{
    switch (f) {
    // Memory order for A8R8G8B8 is B, G, R, A, so p[2] is red.
    case D3DFMT_A8R8G8B8: return {p[2] / 255.0f, p[1] / 255.0f, p[0] / 255.0f, p[3] / 255.0f};
    case D3DFMT_X8R8G8B8: return {p[2] / 255.0f, p[1] / 255.0f, p[0] / 255.0f, 1.0f};
    case D3DFMT_A8B8G8R8: return {p[0] / 255.0f, p[1] / 255.0f, p[2] / 255.0f, p[3] / 255.0f};
    case D3DFMT_R8G8B8: return {p[2] / 255.0f, p[1] / 255.0f, p[0] / 255.0f, 1.0f};
    case D3DFMT_L8: return {p[0] / 255.0f, p[0] / 255.0f, p[0] / 255.0f, 1.0f};
    case D3DFMT_R32F: {
        float v;
        std::memcpy(&v, p, 4);
        return {v, 1.0f, 1.0f, 1.0f};
    }
    default: return {0, 0, 0, 1};
    }
}

// Clamps to 0..1, scales and rounds to nearest. Example: 0.5 gives 127.5, which lround makes 128.
BYTE Unorm(float v) { return BYTE(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); }

// The inverse of Decode for the same formats; X8R8G8B8 always writes 0xFF into byte 3, R32F stores
// r without clamping, and an unknown format writes nothing.
void Encode(D3DFORMAT f, const Rgba& c, BYTE* p)
{
    switch (f) {
    case D3DFMT_A8R8G8B8:
    case D3DFMT_X8R8G8B8:
        p[0] = Unorm(c.b);
        p[1] = Unorm(c.g);
        p[2] = Unorm(c.r);
        p[3] = f == D3DFMT_X8R8G8B8 ? 0xFF : Unorm(c.a);
        break;
    case D3DFMT_A8B8G8R8:
        p[0] = Unorm(c.r);
        p[1] = Unorm(c.g);
        p[2] = Unorm(c.b);
        p[3] = Unorm(c.a);
        break;
    case D3DFMT_R8G8B8:
        p[0] = Unorm(c.b);
        p[1] = Unorm(c.g);
        p[2] = Unorm(c.r);
        break;
    // Luminance is a weighted sum of r, g and b; the weights add up to 1, so white stays 255.
    case D3DFMT_L8: p[0] = Unorm(0.2125f * c.r + 0.7154f * c.g + 0.0721f * c.b); break;
    case D3DFMT_R32F: std::memcpy(p, &c.r, 4); break;
    default: break;
    }
}

// Converts (and point-resamples) one level; false when the formats cannot be converted.
bool Convert(D3DFORMAT from, UINT sw, UINT sh, const BYTE* src, std::size_t srcPitch, UINT sx, UINT sy, UINT sRw,
             UINT sRh, D3DFORMAT to, UINT dw, UINT dh, std::vector<BYTE>& out)
{
    // Both formats must be in the format table; an unknown one makes the conversion fail instead
    // of reading with a zero pixel size.
    const FormatInfo* fi = FindFormat(from);
    const FormatInfo* ti = FindFormat(to);
    if (fi == nullptr || ti == nullptr) return false;
    // Block-compressed data cannot be resampled per pixel, so only an identical format, an
    // identical size and the full source rectangle are taken.
    if (fi->blockBytes != 0 || ti->blockBytes != 0) {
        // Compressed data is only taken as it is, whole.
        if (from != to || sw != dw || sh != dh || sx != 0 || sy != 0 || sRw != sw || sRh != sh) return false;
        out.assign(src, src + LevelBytes(from, sw, sh));
        return true;
    }
    // Output rows are packed tightly at dw * bytesPerPixel, the same layout Upload and
    // glTexSubImage2D receive.
    out.assign(LevelBytes(to, dw, dh), 0);
    for (UINT y = 0; y < dh; ++y) {
        // Point sampling: the source row is sy + y*sRh/dh, computed in 64 bits so the product
        // cannot overflow. Example: sRh 4, dh 2 reads rows 0 and 2; sRh 2, dh 4 reads rows 0, 0,
        // 1, 1.
        const UINT syy = sy + UINT(std::uint64_t(y) * sRh / dh);
        for (UINT x = 0; x < dw; ++x) {
            const UINT sxx = sx + UINT(std::uint64_t(x) * sRw / dw);
            const BYTE* sp = src + syy * srcPitch + std::size_t(sxx) * fi->bytesPerPixel;
            BYTE* dp = out.data() + (std::size_t(y) * dw + x) * ti->bytesPerPixel;
            // A same-format pixel is copied bit for bit, which keeps R32F and 8-bit values exact
            // instead of passing them through floats.
            if (from == to) std::memcpy(dp, sp, fi->bytesPerPixel);
            else Encode(to, Decode(from, sp), dp);
        }
    }
    return true;
}

// The next mip level by averaging 2x2 blocks (uncompressed formats).
std::vector<BYTE> HalfLevel(D3DFORMAT f, UINT w, UINT h, const std::vector<BYTE>& src)
{
    // Each output pixel averages a 2x2 source block. Coordinates are clamped to the last column
    // and row, so for a side of 1 the edge pixels repeat and n is always 4. Example: 3x1 becomes
    // 1x1 from pixels 0 and 1, each counted twice. The format must be uncompressed, because pixels
    // are found through bytesPerPixel.
    const FormatInfo* fi = FindFormat(f);
    const UINT nw = std::max(w / 2, 1u), nh = std::max(h / 2, 1u);
    std::vector<BYTE> out(LevelBytes(f, nw, nh));
    for (UINT y = 0; y < nh; ++y)
        for (UINT x = 0; x < nw; ++x) {
            Rgba sum{0, 0, 0, 0};
            int n = 0;
            for (UINT dy = 0; dy < 2; ++dy)
                for (UINT dx = 0; dx < 2; ++dx) {
                    const UINT xx = std::min(x * 2 + dx, w - 1), yy = std::min(y * 2 + dy, h - 1);
                    const Rgba c = Decode(f, src.data() + (std::size_t(yy) * w + xx) * fi->bytesPerPixel);
                    sum.r += c.r;
                    sum.g += c.g;
                    sum.b += c.b;
                    sum.a += c.a;
                    ++n;
                }
            Encode(f, Rgba{sum.r / n, sum.g / n, sum.b / n, sum.a / n},
                   out.data() + (std::size_t(y) * nw + x) * fi->bytesPerPixel);
        }
    return out;
}

// A missing or unreadable file maps to D3DERR_NOTFOUND and a parse failure to D3DXERR_INVALIDDATA;
// either way the reason goes to Complain.
HRESULT LoadImage(LPCSTR file, Image& img)
{
    std::vector<BYTE> bytes;
    if (file == nullptr || !ReadFile(file, bytes)) {
        Complain("%s: cannot open the file", file != nullptr ? file : "(null)");
        return D3DERR_NOTFOUND;
    }
    std::string error;
    if (!ParseDds(bytes, file, img, error)) {
        Complain("%s", error.c_str());
        return D3DXERR_INVALIDDATA;
    }
    return D3D_OK;
}

// A null info pointer is allowed; otherwise it reports depth 1 and the file's level count and
// format.
void FillInfo(const Image& img, D3DXIMAGE_INFO* info)
{
    if (info == nullptr) return;
    *info = D3DXIMAGE_INFO{img.width, img.height, 1, UINT(img.levels.size()), img.format, D3DRTYPE_TEXTURE,
                           D3DXIFF_DDS};
}

} // namespace

HRESULT D3DXCreateTextureFromFileExA(IDirect3DDevice9* device, LPCSTR file, UINT width, UINT height,
                                     UINT mipLevels, DWORD usage, D3DFORMAT format, D3DPOOL pool, DWORD, DWORD,
                                     D3DCOLOR, D3DXIMAGE_INFO* info, PALETTEENTRY*, IDirect3DTexture9** texture)
{
    // The out pointer is cleared first, so every failure path below leaves it null.
    if (texture != nullptr) *texture = nullptr;
    if (device == nullptr || texture == nullptr) return D3DERR_INVALIDCALL;
    Image img;
    HRESULT hr = LoadImage(file, img);
    if (FAILED(hr)) return hr;
    FillInfo(img, info);
    // These sentinels, and 0, all mean that the size is taken from the file.
    auto fromFile = [](UINT v) { return v == 0 || v == D3DX_DEFAULT || v == D3DX_DEFAULT_NONPOW2 || v == D3DX_FROM_FILE; };
    const UINT w = fromFile(width) ? img.width : width;
    const UINT h = fromFile(height) ? img.height : height;
    if (format == D3DFMT_UNKNOWN || format == D3DFMT_FROM_FILE)
        format = img.format == D3DFMT_R8G8B8 ? D3DFMT_X8R8G8B8 : img.format;
    // A format missing from the table counts as uncompressed here; CreateTexture or Convert then
    // reports it.
    const bool compressed = FindFormat(format) != nullptr && FindFormat(format)->blockBytes != 0;
    UINT levels;
    // Example: for a 256x64 texture, 0 or D3DX_DEFAULT gives FullChain = 9 levels.
    if (mipLevels == D3DX_FROM_FILE) levels = UINT(img.levels.size());
    else if (mipLevels == 0 || mipLevels == D3DX_DEFAULT) levels = FullChain(w, h);
    else levels = std::min(mipLevels, FullChain(w, h));
    // HalfLevel cannot average compressed blocks, so compressed textures keep only the levels the
    // file has.
    if (compressed || (usage & D3DUSAGE_AUTOGENMIPMAP)) levels = std::min<UINT>(levels, UINT(img.levels.size()));
    // With automatic mipmaps only level 0 is created and filled.
    if (usage & D3DUSAGE_AUTOGENMIPMAP) levels = 1;
    IDirect3DTexture9* t = nullptr;
    hr = device->CreateTexture(w, h, levels, usage, format, pool, &t, nullptr);
    if (FAILED(hr)) return hr;
    auto* tex = static_cast<Texture*>(t);
    std::vector<BYTE> level;
    for (UINT l = 0; l < levels; ++l) {
        // Level sizes come from the texture, which may differ from the file's when a width or
        // height was passed; Convert then point-samples.
        const UINT lw = tex->LevelWidth(l), lh = tex->LevelHeight(l);
        // Levels missing from the file are built from `level`, which still holds level l-1 already
        // converted to `format`, so the loop has to run in increasing order.
        if (l < img.levels.size()) {
            const UINT sw = std::max(img.width >> l, 1u), sh = std::max(img.height >> l, 1u);
            const FormatInfo* fi = FindFormat(img.format);
            if (!Convert(img.format, sw, sh, img.levels[l].data(), std::size_t(sw) * fi->bytesPerPixel, 0, 0, sw, sh,
                         format, lw, lh, level)) {
                Complain("%s: cannot convert format %u to %u", file, unsigned(img.format), unsigned(format));
                // The new texture is released here, so *texture stays null on a failed conversion.
                t->Release();
                return D3DXERR_INVALIDDATA;
            }
        } else {
            level = HalfLevel(format, tex->LevelWidth(l - 1), tex->LevelHeight(l - 1), level);
        }
        tex->Upload(l, level.data());
    }
    *texture = t;
    return D3D_OK;
}

HRESULT D3DXLoadSurfaceFromFileA(IDirect3DSurface9* destSurface, const PALETTEENTRY*, const RECT* destRect,
                                 LPCSTR file, const RECT* sourceRect, DWORD, D3DCOLOR, D3DXIMAGE_INFO* info)
{
    // The cast assumes every surface handed in is this layer's Surface; depth surfaces are
    // refused.
    auto* s = static_cast<Surface*>(destSurface);
    if (s == nullptr || s->IsDepth()) return D3DERR_INVALIDCALL;
    Image img;
    HRESULT hr = LoadImage(file, img);
    if (FAILED(hr)) return hr;
    FillInfo(img, info);
    // A null rectangle means the whole image or surface; right and bottom are exclusive.
    RECT src{0, 0, LONG(img.width), LONG(img.height)};
    if (sourceRect != nullptr) src = *sourceRect;
    RECT dst{0, 0, LONG(s->width), LONG(s->height)};
    if (destRect != nullptr) dst = *destRect;
    // Both rectangles must be non-empty and inside their images, so the unsigned casts and
    // Convert's reads below stay in range.
    if (src.left < 0 || src.top < 0 || src.right > LONG(img.width) || src.bottom > LONG(img.height) ||
        src.left >= src.right || src.top >= src.bottom || dst.left < 0 || dst.top < 0 || dst.right > LONG(s->width) ||
        dst.bottom > LONG(s->height) || dst.left >= dst.right || dst.top >= dst.bottom)
        return D3DERR_INVALIDCALL;
    const FormatInfo* fi = FindFormat(img.format);
    const FormatInfo* ti = FindFormat(s->format);
    std::vector<BYTE> data;
    // Only level 0 of the file is used; for compressed formats Convert accepts only the full image
    // at the same size.
    if (!Convert(img.format, img.width, img.height, img.levels[0].data(), std::size_t(img.width) * fi->bytesPerPixel,
                 UINT(src.left), UINT(src.top), UINT(src.right - src.left), UINT(src.bottom - src.top), s->format,
                 UINT(dst.right - dst.left), UINT(dst.bottom - dst.top), data)) {
        Complain("%s: cannot convert format %u to %u", file, unsigned(img.format), unsigned(s->format));
        return D3DXERR_INVALIDDATA;
    }
    // Texture unit 15 is made active and its 2D binding replaced in order to upload.
    glActiveTexture(GL_TEXTURE15);
    glBindTexture(GL_TEXTURE_2D, s->texture);
    // Compressed data goes up as whole blocks with the table's internal format; uncompressed data
    // uses the upload format and type.
    if (ti->blockBytes != 0)
        glCompressedTexSubImage2D(GL_TEXTURE_2D, s->level, dst.left, dst.top, dst.right - dst.left,
                                  dst.bottom - dst.top, ti->internalFormat, GLsizei(data.size()), data.data());
    else
        glTexSubImage2D(GL_TEXTURE_2D, s->level, dst.left, dst.top, dst.right - dst.left, dst.bottom - dst.top,
                        ti->uploadFormat, ti->uploadType, data.data());
    if (s->container != nullptr) {
        // A managed level keeps its main-memory copy equal to GL, or the next lock
        // would hand out (and its unlock send back) what was there before.
        s->container->StoreInCopy(UINT(s->level), dst, data.data());
        s->container->LevelWritten(UINT(s->level));
    }
    return D3D_OK;
}
