// The generated show data read by the program's own loaders: the resource
// cache's preload, the water heights and the still image as surfaces, and the
// music through the sound library's Ogg stream.
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "Platform/Images.h"
#include "Platform/Meshes.h"
#include "System/Mainframe.h"
#include "System/Resources.h"
#include "Tembrel/Tembrel.h"
#include "tests/graphics_fixture.h"

namespace {

// Suite setup moves into the source directory because the loaders open relative "Data/..." paths,
// and it hands the fixture's device to mainframe. Teardown empties the cache, clears the device,
// restores the old directory and only then tears down the base fixture.
class ShowData : public gfxtest::DeviceTest {
public:
    static void SetUpTestSuite()
    {
        DeviceTest::SetUpTestSuite();
        char here[4096];
        // getcwd fails if the current path does not fit in 4096 bytes.
        ASSERT_NE(getcwd(here, sizeof here), nullptr);
        previous = here;
        ASSERT_EQ(chdir(VANTOR_SOURCE_DIR), 0);
        mainframe.device = device;
    }
    static void TearDownTestSuite()
    {
        // Cached resources are released while the device still exists, before the base teardown.
        resources.Unload();
        mainframe.device = nullptr;
        EXPECT_EQ(chdir(previous.c_str()), 0);
        DeviceTest::TearDownTestSuite();
    }
    static inline std::string previous;
};

TEST_F(ShowData, EveryListedFileLoadsIntoTheCache)
{
    resources.Preload();
    const struct {
        const char* name;
        UINT width, height;
    } textures[] = {{"pole.dds", 256, 256}, {"polebump.dds", 256, 256}, {"floor.dds", 512, 512},
                    {"skydome.dds", 512, 256}, {"flare.dds", 128, 128}};
    for (const auto& t : textures) {
        IDirect3DTexture9* texture = resources.GetTexture(t.name);
        D3DSURFACE_DESC desc{};
        ASSERT_EQ(texture->GetLevelDesc(0, &desc), D3D_OK);
        EXPECT_EQ(desc.Width, t.width) << t.name;
        EXPECT_EQ(desc.Height, t.height) << t.name;
        EXPECT_EQ(desc.Pool, D3DPOOL_MANAGED) << t.name;
        // Full mip chains, down to 1x1.
        const UINT largest = t.width > t.height ? t.width : t.height;
        // A full chain has log2 of the larger side plus one levels: 256 gives 9, and 512 gives 10
        // for both floor and the 512x256 sky dome.
        EXPECT_EQ(texture->GetLevelCount(), static_cast<DWORD>(std::log2(largest)) + 1) << t.name;
    }
    EXPECT_EQ(resources.effects.size(), 6u);
    for (const char* m : {"cube.x", "Kelvarta.x", "primsy.x", "calvardo.x", "tindeng.x", "MarbleZ.x", "QUL.x",
                          "ferrow.x"}) {
        ID3DXMesh* mesh = resources.GetMesh(m);
        D3DXATTRIBUTERANGE table[8]{};
        // count goes in as the table's capacity and comes back as the number of ranges written.
        DWORD count = 8;
        ASSERT_EQ(mesh->GetAttributeTable(table, &count), D3D_OK) << m;
        ASSERT_GE(count, 1u) << m;
        EXPECT_EQ(table[0].AttribId, 0u) << m; // drawn as subset 0
        EXPECT_GT(table[0].FaceCount, 0u) << m;
    }
    EXPECT_EQ(resources.GetMesh("cube.x")->GetNumFaces(), 12u);
    // Emptying the cache here lets later tests start without the preloaded set.
    resources.Unload();
}

TEST_F(ShowData, WaterHeightsLoadUnfilteredIntoAFloatSurface)
{
    IDirect3DSurface9* surface = nullptr;
    ASSERT_EQ(device->CreateOffscreenPlainSurface(256, 256, D3DFMT_R32F, D3DPOOL_SYSTEMMEM, &surface, nullptr),
              D3D_OK);
    // D3DX_FILTER_NONE copies the stored values unchanged, so the loaded floats can be compared
    // exactly with the file's.
    ASSERT_EQ(D3DXLoadSurfaceFromFileA(surface, nullptr, nullptr, "Data/water.dds", nullptr, D3DX_FILTER_NONE, 0,
                                       nullptr),
              D3D_OK);
    std::vector<float> loaded(256 * 256);
    // The row pitch is 256 * 4 = 1024 bytes, one row of 32-bit floats.
    ASSERT_EQ(device->ReadSurface(surface, loaded.data(), 256 * 4), D3D_OK);
    surface->Release();

    // The file's own floats follow its 128-byte header.
    std::ifstream file("Data/water.dds", std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    ASSERT_EQ(bytes.size(), 128u + 256u * 256u * 4u);
    std::vector<float> stored(256 * 256);
    std::memcpy(stored.data(), bytes.data() + 128, stored.size() * 4);
    EXPECT_EQ(loaded, stored);
    // Both bounds start at 0, so the range always includes zero.
    float lowest = 0, highest = 0;
    for (float h : loaded) {
        lowest = std::min(lowest, h);
        highest = std::max(highest, h);
    }
    EXPECT_GT(highest - lowest, 0.5f); // lively, not a flat sheet
}

TEST_F(ShowData, StillImageLoadsIntoAScreenSizedSurface)
{
    IDirect3DSurface9* surface = nullptr;
    ASSERT_EQ(device->CreateOffscreenPlainSurface(640, 480, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, &surface, nullptr),
              D3D_OK);
    ASSERT_EQ(D3DXLoadSurfaceFromFileA(surface, nullptr, nullptr, "Data/Kelvarta.dds", nullptr, D3DX_FILTER_NONE, 0,
                                       nullptr),
              D3D_OK);
    const std::vector<DWORD> pixels = ReadColor(surface);
    surface->Release();
    std::size_t differing = 0;
    for (DWORD p : pixels)
        if ((p & 0xFFFFFF) != (pixels[0] & 0xFFFFFF)) ++differing;
    EXPECT_GT(differing, pixels.size() / 2);
}

TEST(ShowMusic, DecodesThroughTheOggStream)
{
    Tembrel::IFileStream* file = Tembrel::Tembrel_CreatePreloadFileStream();
    Tembrel::IWaveStream* music = Tembrel::Tembrel_CreateOggStream();
    ASSERT_TRUE(file->Open((std::string(VANTOR_SOURCE_DIR) + "/Data/pelmo01.ogg").c_str()));
    ASSERT_TRUE(music->Open(file));
    const WAVEFORMATEX* format = music->GetFormat();
    EXPECT_EQ(format->nSamplesPerSec, 44100u);
    EXPECT_EQ(format->nChannels, 2u);
    EXPECT_EQ(format->wBitsPerSample, 16u);
    // Size in bytes divided by bytes per second gives seconds. At 44100 Hz, stereo and 16 bits
    // that rate is 176400 bytes per second, so 180 s is about 31.75 million bytes.
    const double seconds = static_cast<double>(music->GetSize()) / format->nAvgBytesPerSec;
    EXPECT_GT(seconds, 170.0);
    EXPECT_LT(seconds, 190.0);
    // The music stream is released before the file stream it was opened on.
    music->Release();
    file->Release();
}

} // namespace
