// DDS loading against files ImageMagick writes, float files written here, and
// truncated or corrupt files.
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <string>

#include "Platform/Effects.h"
#include "Platform/Images.h"
#include "tests/graphics_fixture.h"

using gfxtest::Hex;
using gfxtest::Near;

namespace {

// One directory per process: ctest runs the cases of this program side by side.
const std::string kDir = std::string(VANTOR_BINARY_DIR) + "/graphics_image_fixtures_" + std::to_string(getpid());

void WriteBytes(const std::string& path, const std::vector<BYTE>& bytes)
{
    // Overwrites any earlier file of that name; the corrupt-file test reuses one path this way.
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

std::vector<BYTE> ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    // A missing or unreadable file gives an empty vector, which the caller of Decode catches with
    // its size check.
    return std::vector<BYTE>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// An RGBA test picture: smooth enough for block compression, varied enough to catch swaps.
std::vector<BYTE> Picture(int w, int h)
{
    // w and h must be at least 2 because the ramps divide by w - 1 and h - 1. Red ramps 0..255
    // across and green ramps 0..255 down. Blue and alpha wrap through the BYTE cast: at 640 wide,
    // alpha at x = 86 is 255 - 258, which wraps to 253.
    std::vector<BYTE> rgba;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            rgba.push_back(BYTE(x * 255 / (w - 1)));
            rgba.push_back(BYTE(y * 255 / (h - 1)));
            rgba.push_back(BYTE(128 + (x - y) * 2));
            rgba.push_back(BYTE(255 - x * 3));
        }
    return rgba;
}

// ImageMagick converts raw RGBA to DDS with the given defines.
std::string Convert(const std::string& name, int w, int h, const std::vector<BYTE>& rgba, const std::string& defines)
{
    const std::string raw = kDir + "/" + name + ".rgba", dds = kDir + "/" + name + ".dds";
    // The raw file is written first because convert reads it by path; the dds path is returned
    // even when convert failed, so the load that follows fails too.
    WriteBytes(raw, rgba);
    // rgba: with -size and -depth 8 tells convert that the raw file is headerless 8-bit RGBA;
    // stderr is discarded, and the command is printed when the exit code is nonzero.
    const std::string cmd = "/usr/bin/convert -size " + std::to_string(w) + "x" + std::to_string(h) + " -depth 8 rgba:" +
                            raw + " " + defines + " " + dds + " 2>/dev/null";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    return dds;
}

// ImageMagick's own decoding of a DDS file, as RGBA.
std::vector<BYTE> Decode(const std::string& dds)
{
    const std::string raw = dds + ".decoded";
    // [0] takes only the first image the file yields.
    const std::string cmd = "/usr/bin/convert " + dds + "[0] -depth 8 rgba:" + raw + " 2>/dev/null";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    return ReadBytes(raw);
}

// A DDS header for our own files.
std::vector<BYTE> Header(UINT w, UINT h, UINT mips, DWORD pfFlags, DWORD fourCC, DWORD bits, DWORD r, DWORD g, DWORD b,
                         DWORD a)
{
    // 128 bytes are the four-byte magic plus a 124-byte header, zeroed where not set. The fields
    // sit at 12 for height, 16 for width, 28 for the mip count and from 80 onward for the pixel
    // format; the corrupt-file test patches the same offsets.
    std::vector<BYTE> f(128, 0);
    auto put = [&](std::size_t at, DWORD v) { std::memcpy(&f[at], &v, 4); };
    std::memcpy(f.data(), "DDS ", 4);
    put(4, 124);
    // The mip-count flag is added only for more than one level; the corrupt-file test likewise
    // sets it beside its patched count.
    put(8, 0x1007 | (mips > 1 ? 0x20000 : 0));
    put(12, h);
    put(16, w);
    put(28, mips);
    put(76, 32);
    put(80, pfFlags);
    put(84, fourCC);
    put(88, bits);
    put(92, r);
    put(96, g);
    put(100, b);
    put(104, a);
    put(108, 0x1000);
    return f;
}

std::vector<BYTE> FloatFile(UINT w, UINT h, const std::vector<float>& values)
{
    // The pixel format is given by a four-character code holding the R32F format value. The floats
    // follow with no row padding, so values.size() should be w * h.
    std::vector<BYTE> f = Header(w, h, 1, 0x4, D3DFMT_R32F, 0, 0, 0, 0, 0);
    const auto* p = reinterpret_cast<const BYTE*>(values.data());
    f.insert(f.end(), p, p + values.size() * 4);
    return f;
}

class ImageTest : public gfxtest::DeviceTest {
public:
    static void SetUpTestSuite()
    {
        DeviceTest::SetUpTestSuite();
        // The fixture directory must exist before any Convert or WriteBytes in the tests.
        std::system(("mkdir -p " + kDir).c_str());
        // Point filtering with clamping makes each drawn pixel show one texel. Only ShowMip has a
        // mip filter, so Show samples the top level while ShowMip picks the level whose size
        // matches the drawn size.
        const char* fx = R"(
uniform sampler2D g_tImage { MinFilter = Point; MagFilter = Point; AddressU = Clamp; AddressV = Clamp; }
pixelshader PS { in vec2 vTexCoord0; out vec4 c; void main() { c = texture(g_tImage, vTexCoord0); } }
technique Show { pass { PixelShader = PS; ZEnable = False; CullMode = None; } }
uniform sampler2D g_tMip { MinFilter = Point; MagFilter = Point; MipFilter = Point; AddressU = Clamp; AddressV = Clamp; }
pixelshader PSMip { in vec2 vTexCoord0; out vec4 c; void main() { c = texture(g_tMip, vTexCoord0); } }
technique ShowMip { pass { PixelShader = PSMip; ZEnable = False; CullMode = None; } }
)";
        ASSERT_EQ(D3DXCreateEffectFromText(device, fx, "show.fx", &show, nullptr), D3D_OK);
    }
    static void TearDownTestSuite()
    {
        // Released before the device's teardown, which expects the device's last reference to go.
        if (show != nullptr) show->Release();
        show = nullptr;
        DeviceTest::TearDownTestSuite();
        std::system(("rm -rf " + kDir).c_str());
    }

    // Draws the texture over w x h pixels at the top-left of the back buffer and reads
    // them back: texel for pixel at the texture's size, or with `mips` the level of
    // that size.
    static std::vector<DWORD> Render(IDirect3DTexture9* t, UINT w, UINT h, bool mips = false)
    {
        const char* sampler = mips ? "g_tMip" : "g_tImage";
        // Clears colour only; the pass itself turns depth testing off.
        device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
        // The pretransformed corners are shifted by half a pixel so that pixel centres fall on
        // texel centres. With w = 16, pixel x = 3 has its centre at 3.0, which maps to u = 3.5 /
        // 16, the centre of texel 3.
        struct TL {
            float x, y, z, rhw, u, v;
        } q[4] = {{-0.5f, -0.5f, 0, 1, 0, 0},
                  {w - 0.5f, -0.5f, 0, 1, 1, 0},
                  {w - 0.5f, h - 0.5f, 0, 1, 1, 1},
                  {-0.5f, h - 0.5f, 0, 1, 0, 1}};
        // The texture is set after BeginPass, so CommitChanges is needed to send it to the device
        // before the draw.
        show->SetTechnique(mips ? "ShowMip" : "Show");
        show->Begin(nullptr, 0);
        show->BeginPass(0);
        show->SetTexture(sampler, t);
        show->CommitChanges();
        device->SetFVF(D3DFVF_XYZRHW | D3DFVF_TEX1);
        device->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, q, sizeof(TL));
        show->EndPass();
        show->End();
        // Unbinding keeps the effect from still pointing at this texture after the test releases
        // it.
        show->SetTexture(sampler, nullptr);
        const auto all = ReadBack();
        std::vector<DWORD> px;
        // Crops the top-left w x h block out of the 640-wide back buffer, so w and h must fit
        // within 640x480.
        for (UINT y = 0; y < h; ++y)
            for (UINT x = 0; x < w; ++x) px.push_back(all[y * 640 + x]);
        return px;
    }

    static HRESULT LoadTexture(const std::string& path, IDirect3DTexture9** t, UINT mips = D3DX_FROM_FILE,
                               D3DFORMAT format = D3DFMT_UNKNOWN)
    {
        // Width and height 0 take the file's size, and D3DFMT_UNKNOWN keeps the file's format.
        // There is no filter on load, the default filter is used for any generated levels, and
        // colour key 0 turns keying off.
        return D3DXCreateTextureFromFileExA(device, path.c_str(), 0, 0, mips, 0, format, D3DPOOL_MANAGED,
                                            D3DX_FILTER_NONE, D3DX_DEFAULT, 0, nullptr, nullptr, t);
    }

    static inline ID3DXEffect* show = nullptr;
};

DWORD ArgbOf(const std::vector<BYTE>& rgba, std::size_t i)
{
    // Turns the RGBA bytes of pixel i into a D3DCOLOR: bytes 10 20 30 40 give 0x40102030.
    return D3DCOLOR_ARGB(rgba[i * 4 + 3], rgba[i * 4], rgba[i * 4 + 1], rgba[i * 4 + 2]);
}

TEST_F(ImageTest, UncompressedImageMagickFilesLoadExactly)
{
    const std::vector<BYTE> rgba = Picture(16, 8);
    struct Case {
        const char* name;
        const char* defines;
        D3DFORMAT expectFormat;
        // For the rgb case, alpha is false, so the expected colours get 0xFF alpha to match the X8
        // format.
        bool alpha;
    } cases[] = {
        {"argb", "-define dds:compression=none -define dds:mipmaps=0", D3DFMT_A8R8G8B8, true},
        {"rgb", "-alpha off -define dds:compression=none -define dds:mipmaps=0", D3DFMT_X8R8G8B8, false},
    };
    for (const Case& c : cases) {
        const std::string path = Convert(c.name, 16, 8, rgba, c.defines);
        IDirect3DTexture9* t = nullptr;
        D3DXIMAGE_INFO info{};
        ASSERT_EQ(D3DXCreateTextureFromFileExA(device, path.c_str(), 0, 0, D3DX_FROM_FILE, 0, D3DFMT_UNKNOWN,
                                               D3DPOOL_MANAGED, D3DX_FILTER_NONE, D3DX_DEFAULT, 0, &info, nullptr, &t),
                  D3D_OK)
            << c.name;
        EXPECT_EQ(info.Width, 16u);
        EXPECT_EQ(info.Height, 8u);
        D3DSURFACE_DESC d{};
        t->GetLevelDesc(0, &d);
        EXPECT_EQ(d.Format, c.expectFormat) << c.name;
        EXPECT_EQ(t->GetLevelCount(), 1u);
        // The bytes as stored, and the pixels as sampled.
        D3DLOCKED_RECT lr{};
        ASSERT_EQ(t->LockRect(0, &lr, nullptr, D3DLOCK_READONLY), D3D_OK);
        const auto sampled = Render(t, 16, 8);
        int wrong = 0;
        for (std::size_t i = 0; i < 16 * 8; ++i) {
            DWORD expected = ArgbOf(rgba, i);
            if (!c.alpha) expected |= 0xFF000000u;
            DWORD stored;
            // Row i / 16 starts at a multiple of the pitch, which can exceed 64, and column i % 16
            // lies four bytes per pixel into the row.
            std::memcpy(&stored, static_cast<BYTE*>(lr.pBits) + (i / 16) * lr.Pitch + (i % 16) * 4, 4);
            // Each pixel can add two to the count: once for its stored bytes and once for its
            // sampled colour.
            wrong += stored != expected;
            wrong += sampled[i] != expected;
        }
        t->UnlockRect(0);
        EXPECT_EQ(wrong, 0) << c.name;
        t->Release();
    }
}

TEST_F(ImageTest, CompressedFilesDecodeCloseToImageMagick)
{
    const std::vector<BYTE> rgba = Picture(32, 32);
    for (const char* kind : {"dxt1", "dxt5"}) {
        const std::string path = Convert(kind, 32, 32, rgba, std::string("-define dds:compression=") + kind);
        // ImageMagick's own decode is the reference, since block compression is lossy and the
        // source picture can't be matched exactly.
        const auto reference = Decode(path);
        ASSERT_EQ(reference.size(), 32u * 32 * 4);
        IDirect3DTexture9* t = nullptr;
        ASSERT_EQ(LoadTexture(path, &t), D3D_OK) << kind;
        D3DSURFACE_DESC d{};
        t->GetLevelDesc(0, &d);
        EXPECT_EQ(d.Format, std::string(kind) == "dxt1" ? D3DFMT_DXT1 : D3DFMT_DXT5);
        EXPECT_GT(t->GetLevelCount(), 1u); // ImageMagick writes a mip chain by default
        const auto px = Render(t, 32, 32);
        int far = 0;
        for (std::size_t i = 0; i < px.size(); ++i) {
            DWORD expected = ArgbOf(reference, i);
            // DXT1 is compared as opaque, whatever alpha the reference decode carries.
            if (std::string(kind) == "dxt1") {
                expected |= 0xFF000000u;
            }
            far += !Near(px[i], expected, 3);
        }
        // Allows up to 1% of pixels outside ±3 per channel, which is 1024 / 100 = 10 pixels for
        // 32x32.
        EXPECT_LE(far, int(px.size()) / 100) << kind;
        t->Release();
    }
}

TEST_F(ImageTest, MipChainsComeFromTheFileOrAreMade)
{
    // Every byte is 0x40, so any texel of any level reads back 0x40404040.
    const std::vector<BYTE> flat(16 * 16 * 4, 0x40);
    const std::string path = Convert("mips", 16, 16, flat, "-define dds:compression=none");
    IDirect3DTexture9* t = nullptr;
    ASSERT_EQ(LoadTexture(path, &t), D3D_OK);
    // The levels are 16, 8, 4, 2 and 1 pixels wide, five in all from the file; level 4 is the 1x1
    // one.
    EXPECT_EQ(t->GetLevelCount(), 5u);
    D3DLOCKED_RECT lr{};
    t->LockRect(4, &lr, nullptr, D3DLOCK_READONLY);
    EXPECT_EQ(*static_cast<DWORD*>(lr.pBits), 0x40404040u);
    t->UnlockRect(4);
    t->Release();
    // One level in the file, a full chain asked for: the levels are made by averaging.
    std::vector<BYTE> halves;
    // A 4x4 grey picture: the two left columns are 0 and the two right columns are 200.
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
            const BYTE v = x < 2 ? 0 : 200;
            halves.insert(halves.end(), {v, v, v, 255});
        }
    const std::string one = Convert("onelevel", 4, 4, halves, "-define dds:compression=none -define dds:mipmaps=0");
    // D3DX_DEFAULT asks for a full chain: 4x4, 2x2 and 1x1.
    ASSERT_EQ(LoadTexture(one, &t, D3DX_DEFAULT), D3D_OK);
    EXPECT_EQ(t->GetLevelCount(), 3u);
    t->LockRect(2, &lr, nullptr, D3DLOCK_READONLY);
    // Level 1 keeps one column of 0 and one of 200; level 2 averages them to 100 = 0x64, with
    // alpha 255.
    EXPECT_EQ(*static_cast<DWORD*>(lr.pBits), 0xFF646464u) << Hex(*static_cast<DWORD*>(lr.pBits));
    t->UnlockRect(2);
    t->Release();
}

TEST_F(ImageTest, FloatAndLuminanceFilesLoadIntoFloatSurfaces)
{
    const std::vector<float> values = {0.123456f, -3.5f, 1e20f, 0.0f, 1.0f, 0.5f, -0.25f, 7.0f};
    // These values survive only an exact float copy: a fraction with many digits, negatives, 1e20
    // and zero.
    WriteBytes(kDir + "/float.dds", FloatFile(4, 2, values));
    // The same as a DX10 file.
    std::vector<BYTE> dx10 = Header(4, 2, 1, 0x4, MAKEFOURCC('D', 'X', '1', '0'), 0, 0, 0, 0, 0);
    // Five DWORDs (20 bytes) follow the 128-byte header, then the same 32 bytes of floats.
    const DWORD ext[5] = {41, 3, 0, 1, 0};
    dx10.insert(dx10.end(), reinterpret_cast<const BYTE*>(ext), reinterpret_cast<const BYTE*>(ext) + 20);
    dx10.insert(dx10.end(), reinterpret_cast<const BYTE*>(values.data()),
                reinterpret_cast<const BYTE*>(values.data()) + 32);
    WriteBytes(kDir + "/float10.dds", dx10);
    // Luminance: 8 bits.
    std::vector<BYTE> lum = Header(4, 2, 1, 0x20000, 0, 8, 0xFF, 0, 0, 0);
    // One byte per pixel; pixel 1 is 51 and pixel 5 is 255, which read back as 51 / 255 = 0.2 and
    // 1.0 in R32F.
    for (BYTE v : {0, 51, 102, 153, 204, 255, 1, 128}) lum.push_back(v);
    WriteBytes(kDir + "/lum.dds", lum);

    IDirect3DTexture9* t = nullptr;
    // An R32F render target, so each loaded file is converted into one four-byte float per pixel.
    ASSERT_EQ(device->CreateTexture(4, 2, 1, D3DUSAGE_RENDERTARGET, D3DFMT_R32F, D3DPOOL_DEFAULT, &t, nullptr), D3D_OK);
    IDirect3DSurface9* s = nullptr;
    t->GetSurfaceLevel(0, &s);
    for (const char* name : {"float.dds", "float10.dds"}) {
        ASSERT_EQ(D3DXLoadSurfaceFromFileA(s, nullptr, nullptr, (kDir + "/" + name).c_str(), nullptr, D3DX_FILTER_NONE,
                                           0, nullptr),
                  D3D_OK)
            << name;
        float back[8];
        // Pitch 16 bytes: four floats per row, two rows.
        ASSERT_EQ(device->ReadSurface(s, back, 16), D3D_OK);
        for (int i = 0; i < 8; ++i) EXPECT_EQ(back[i], values[std::size_t(i)]) << name << " " << i;
    }
    ASSERT_EQ(D3DXLoadSurfaceFromFileA(s, nullptr, nullptr, (kDir + "/lum.dds").c_str(), nullptr, D3DX_FILTER_NONE, 0,
                                       nullptr),
              D3D_OK);
    float back[8];
    device->ReadSurface(s, back, 16);
    EXPECT_FLOAT_EQ(back[1], 0.2f);
    EXPECT_FLOAT_EQ(back[5], 1.0f);
    s->Release();
    t->Release();
    // As a texture of its own format.
    ASSERT_EQ(LoadTexture(kDir + "/lum.dds", &t), D3D_OK);
    D3DSURFACE_DESC d{};
    t->GetLevelDesc(0, &d);
    EXPECT_EQ(d.Format, D3DFMT_L8);
    // L8 keeps its format and samples as grey: pixel 1's value 51 = 0x33 appears in each colour
    // channel, with alpha 0xFF.
    EXPECT_EQ(Render(t, 4, 2)[1], 0xFF333333u);
    t->Release();
}

TEST_F(ImageTest, ImageLoadsIntoAnOffscreenSurfaceOfAnotherFormat)
{
    // The picture is exactly the back buffer's size, so read-back pixel i is picture pixel i. This
    // picture's alpha wraps, and the X8R8G8B8 surface and the opaque expectation drop it.
    const std::vector<BYTE> rgba = Picture(640, 480);
    const std::string path =
        Convert("screen", 640, 480, rgba, "-define dds:compression=none -define dds:mipmaps=0");
    IDirect3DSurface9* s = nullptr;
    ASSERT_EQ(device->CreateOffscreenPlainSurface(640, 480, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, &s, nullptr), D3D_OK);
    ASSERT_EQ(D3DXLoadSurfaceFromFileA(s, nullptr, nullptr, path.c_str(), nullptr, D3DX_FILTER_NONE, 0, nullptr),
              D3D_OK);
    IDirect3DSurface9* bb = nullptr;
    device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &bb);
    // Equal sizes and no filter, so the copy into the back buffer is pixel for pixel.
    ASSERT_EQ(device->StretchRect(s, nullptr, bb, nullptr, D3DTEXF_NONE), D3D_OK);
    const auto px = ReadBack();
    int wrong = 0;
    for (std::size_t i = 0; i < px.size(); ++i) wrong += px[i] != (ArgbOf(rgba, i) | 0xFF000000u);
    EXPECT_EQ(wrong, 0);
    gfxtest::WriteImage("graphics_image_screen", px, 640, 480);
    bb->Release();
    s->Release();
}

TEST_F(ImageTest, LoadingIntoAManagedLevelUpdatesWhatLockRectSees)
{
    const std::vector<BYTE> rgba = Picture(8, 8);
    const std::string path = Convert("managed", 8, 8, rgba, "-define dds:compression=none -define dds:mipmaps=0");
    IDirect3DTexture9* t = nullptr;
    // A managed level: the test checks both what LockRect returns and what sampling sees.
    ASSERT_EQ(device->CreateTexture(8, 8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t, nullptr), D3D_OK);
    IDirect3DSurface9* s = nullptr;
    t->GetSurfaceLevel(0, &s);
    ASSERT_EQ(D3DXLoadSurfaceFromFileA(s, nullptr, nullptr, path.c_str(), nullptr, D3DX_FILTER_NONE, 0, nullptr),
              D3D_OK);
    // The image's top-left quarter again, into the top-right quarter.
    const RECT from{0, 0, 4, 4}, to{4, 0, 8, 4};
    // Both rectangles are 4x4, since D3DX_FILTER_NONE does no scaling.
    ASSERT_EQ(D3DXLoadSurfaceFromFileA(s, nullptr, &to, path.c_str(), &from, D3DX_FILTER_NONE, 0, nullptr), D3D_OK);
    auto expected = [&](std::size_t i) {
        const std::size_t x = i % 8, y = i / 8;
        // The top-right quarter holds the top-left one: i = 5 is x = 5, y = 0, so it expects
        // picture pixel 1.
        return x >= 4 && y < 4 ? ArgbOf(rgba, y * 8 + x - 4) : ArgbOf(rgba, i);
    };
    D3DLOCKED_RECT lr{};
    ASSERT_EQ(t->LockRect(0, &lr, nullptr, D3DLOCK_READONLY), D3D_OK);
    int wrong = 0;
    for (std::size_t i = 0; i < 64; ++i) {
        DWORD stored;
        std::memcpy(&stored, static_cast<BYTE*>(lr.pBits) + (i / 8) * lr.Pitch + (i % 8) * 4, 4);
        wrong += stored != expected(i);
    }
    EXPECT_EQ(wrong, 0) << "the locked copy";
    t->UnlockRect(0);
    // A writing lock that changes nothing sends the copy back: the image survives.
    ASSERT_EQ(t->LockRect(0, &lr, nullptr, 0), D3D_OK);
    t->UnlockRect(0);
    const auto px = Render(t, 8, 8);
    wrong = 0;
    for (std::size_t i = 0; i < 64; ++i) wrong += px[i] != expected(i);
    EXPECT_EQ(wrong, 0) << "sampled after unlocking, first pixel " << Hex(px[0]);
    s->Release();
    t->Release();
}

TEST_F(ImageTest, LoadingLevelZeroKeepsTheLevelsTheProgramFilled)
{
    // An all-red 8x8 file with one level.
    const std::string path = Convert("red", 8, 8, [] {
        std::vector<BYTE> red;
        for (int i = 0; i < 64; ++i) red.insert(red.end(), {255, 0, 0, 255});
        return red;
    }(), "-define dds:compression=none -define dds:mipmaps=0");
    IDirect3DTexture9* t = nullptr;
    ASSERT_EQ(device->CreateTexture(8, 8, 2, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t, nullptr), D3D_OK);
    D3DLOCKED_RECT lr{};
    // Level 1 (4x4) is filled green by hand before level 0 is loaded.
    ASSERT_EQ(t->LockRect(1, &lr, nullptr, 0), D3D_OK);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) reinterpret_cast<DWORD*>(static_cast<BYTE*>(lr.pBits) + y * lr.Pitch)[x] = 0xFF00FF00u;
    t->UnlockRect(1);
    IDirect3DSurface9* s = nullptr;
    t->GetSurfaceLevel(0, &s);
    ASSERT_EQ(D3DXLoadSurfaceFromFileA(s, nullptr, nullptr, path.c_str(), nullptr, D3DX_FILTER_NONE, 0, nullptr),
              D3D_OK);
    // The 8x8 draw samples level 0; pixel 9 is (1, 1).
    EXPECT_EQ(Render(t, 8, 8, true)[9], 0xFFFF0000u) << "level 0";
    // A 4x4 draw of the 8x8 texture makes ShowMip's point mip filter pick level 1, which must
    // still be all green.
    const auto level1 = Render(t, 4, 4, true);
    int green = 0;
    for (DWORD c : level1) green += c == 0xFF00FF00u;
    EXPECT_EQ(green, 16) << "level 1 as the program filled it, first pixel " << Hex(level1[0]);
    s->Release();
    t->Release();
}

TEST_F(ImageTest, LockRectTakesRectanglesInsideTheLevelAndOneLockAtATime)
{
    IDirect3DTexture9* t = nullptr;
    ASSERT_EQ(device->CreateTexture(16, 8, 2, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t, nullptr), D3D_OK);
    IDirect3DTexture9* dxt = nullptr;
    ASSERT_EQ(device->CreateTexture(16, 16, 1, 0, D3DFMT_DXT1, D3DPOOL_MANAGED, &dxt, nullptr), D3D_OK);
    // The offsets assume 16 * 4 = 64-byte rows at level 0 and 32-byte rows at level 1, so (15, 7)
    // is 7 * 64 + 15 * 4 = 508. A DXT1 block of 4x4 pixels is 8 bytes, four blocks to a 32-byte
    // row, so (4, 8) is block row 2, column 1 = 72.
    struct Case {
        IDirect3DTexture9* texture;
        UINT level;
        RECT rect;
        std::ptrdiff_t offset; // from the level's start; -1: refused
    } cases[] = {
        {t, 0, {0, 0, 16, 8}, 0},
        {t, 0, {15, 7, 16, 8}, 7 * 64 + 15 * 4},
        {t, 1, {2, 1, 8, 4}, 1 * 32 + 2 * 4},
        {t, 0, {0, 0, 17, 8}, -1},
        {t, 0, {0, 0, 16, 9}, -1},
        {t, 0, {-1, 0, 4, 4}, -1},
        {t, 0, {4, 4, 4, 6}, -1}, // empty
        {t, 0, {5, 4, 4, 6}, -1}, // inverted
        {t, 1, {0, 0, 16, 8}, -1}, // level 0's size, level 1 is 8x4
        {t, 2, {0, 0, 1, 1}, -1}, // no such level
        {dxt, 0, {4, 8, 12, 16}, 2 * 32 + 1 * 8},
        {dxt, 0, {2, 0, 8, 4}, -1}, // not on a block boundary
    };
    for (const Case& c : cases) {
        D3DLOCKED_RECT whole{}, part{};
        // The whole-level lock gives the base address to measure offsets from; it is taken only
        // where the level exists.
        if (c.level < c.texture->GetLevelCount()) {
            ASSERT_EQ(c.texture->LockRect(c.level, &whole, nullptr, D3DLOCK_READONLY), D3D_OK);
            ASSERT_EQ(c.texture->UnlockRect(c.level), D3D_OK);
        }
        const HRESULT hr = c.texture->LockRect(c.level, &part, &c.rect, 0);
        const std::string name = std::to_string(c.level) + ": " + std::to_string(c.rect.left) + "," +
                                 std::to_string(c.rect.top) + " - " + std::to_string(c.rect.right) + "," +
                                 std::to_string(c.rect.bottom);
        if (c.offset < 0) {
            EXPECT_EQ(hr, D3DERR_INVALIDCALL) << name;
            // A refused lock must leave the level unlocked, so the unlock that follows fails too.
            EXPECT_EQ(c.texture->UnlockRect(c.level), D3DERR_INVALIDCALL) << name << ": nothing to unlock";
            continue;
        }
        ASSERT_EQ(hr, D3D_OK) << name;
        EXPECT_EQ(static_cast<BYTE*>(part.pBits) - static_cast<BYTE*>(whole.pBits), c.offset) << name;
        // A sub-rectangle keeps the level's row pitch.
        EXPECT_EQ(part.Pitch, whole.Pitch) << name;
        EXPECT_EQ(c.texture->UnlockRect(c.level), D3D_OK) << name;
    }
    // One lock per level at a time; other levels lock on their own.
    D3DLOCKED_RECT lr{};
    ASSERT_EQ(t->LockRect(0, &lr, nullptr, 0), D3D_OK);
    // A second lock of a locked level is refused, even read-only.
    EXPECT_EQ(t->LockRect(0, &lr, nullptr, D3DLOCK_READONLY), D3DERR_INVALIDCALL);
    // Level 1 still locks while level 0 is held.
    ASSERT_EQ(t->LockRect(1, &lr, nullptr, 0), D3D_OK);
    EXPECT_EQ(t->UnlockRect(1), D3D_OK);
    // Unlocking twice is refused, for each level.
    EXPECT_EQ(t->UnlockRect(1), D3DERR_INVALIDCALL);
    EXPECT_EQ(t->UnlockRect(0), D3D_OK);
    EXPECT_EQ(t->UnlockRect(0), D3DERR_INVALIDCALL);
    dxt->Release();
    t->Release();
}

TEST_F(ImageTest, TruncatedAndCorruptFilesFailWithoutCrashing)
{
    const std::string good = Convert("good", 8, 8, Picture(8, 8), "-define dds:compression=none -define dds:mipmaps=0");
    const std::vector<BYTE> bytes = ReadBytes(good);
    ASSERT_GT(bytes.size(), 128u);
    struct Case {
        const char* name;
        std::vector<BYTE> data;
    };
    std::vector<Case> cases;
    // Cuts: empty, inside the magic, inside the header, one byte short of the 128-byte header, a
    // header with no pixels, and one byte short of the pixels.
    for (std::size_t cut : {std::size_t(0), std::size_t(3), std::size_t(100), std::size_t(127), std::size_t(128),
                            bytes.size() - 1})
        cases.push_back({"truncated", std::vector<BYTE>(bytes.begin(), bytes.begin() + std::ptrdiff_t(cut))});
    auto patched = [&](std::size_t at, DWORD v) {
        std::vector<BYTE> b = bytes;
        std::memcpy(&b[at], &v, 4);
        return b;
    };
    cases.push_back({"bad magic", patched(0, 0x12345678)});
    // These patch width at 16 and height at 12 to sizes the file's 8x8 payload can't back; both
    // must come back as invalid data.
    cases.push_back({"huge width", patched(16, 0x7FFFFFFF)});
    cases.push_back({"huge height", patched(12, 0xFFFFFFFF)});
    cases.push_back({"zero width", patched(16, 0)});
    cases.push_back({"header size", patched(4, 999)});
    // Sixty levels with the mip-count flag set at offset 8, far more than the four an 8x8 image
    // can have.
    cases.push_back({"mip count", [&] {
                         auto b = patched(28, 60);
                         DWORD flags;
                         std::memcpy(&flags, &b[8], 4);
                         flags |= 0x20000;
                         std::memcpy(&b[8], &flags, 4);
                         return b;
                     }()});
    // Sets offset 80 to the same four-character-code flag that FloatFile uses, with a code no
    // format uses.
    cases.push_back({"unknown four-cc", [&] {
                         auto b = patched(80, 0x4);
                         std::memcpy(&b[84], "ABCD", 4);
                         return b;
                     }()});
    cases.push_back({"float file cut", [&] {
                         // 4x4 floats need 64 bytes after the header; the last one is cut off.
                         auto f = FloatFile(4, 4, std::vector<float>(16, 1.0f));
                         f.resize(f.size() - 1);
                         return f;
                     }()});
    IDirect3DSurface9* s = nullptr;
    ASSERT_EQ(device->CreateOffscreenPlainSurface(8, 8, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &s, nullptr), D3D_OK);
    for (const Case& c : cases) {
        const std::string path = kDir + "/corrupt.dds";
        WriteBytes(path, c.data);
        // Preset to a non-null value so that the next check proves the loader writes null on
        // failure.
        IDirect3DTexture9* t = reinterpret_cast<IDirect3DTexture9*>(1);
        EXPECT_EQ(LoadTexture(path, &t), D3DXERR_INVALIDDATA) << c.name << " " << c.data.size();
        EXPECT_EQ(t, nullptr);
        // The same bytes must also fail when loaded into an existing surface.
        EXPECT_EQ(D3DXLoadSurfaceFromFileA(s, nullptr, nullptr, path.c_str(), nullptr, D3DX_FILTER_NONE, 0, nullptr),
                  D3DXERR_INVALIDDATA)
            << c.name;
    }
    IDirect3DTexture9* t = nullptr;
    // A missing file reports not-found, distinct from invalid data.
    EXPECT_EQ(LoadTexture(kDir + "/no such file.dds", &t), D3DERR_NOTFOUND);
    s->Release();
}

} // namespace
