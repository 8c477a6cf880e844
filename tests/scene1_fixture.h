// A device with just the effects a test needs in the resource cache, the
// quad indices built, and the working directory at the source tree (whose
// Data/ holds the effect files), plus PNG output for looking at frames.
#pragma once

#include <unistd.h>

#include <stb/stb_image_write.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "System/Mainframe.h"
#include "System/Resources.h"
#include "tests/graphics_fixture.h"

namespace scene1test {

class EffectsTest : public gfxtest::DeviceTest {
public:
    static void SetUpWith(const std::string& directory, std::initializer_list<const char*> effects)
    {
        DeviceTest::SetUpTestSuite();
        char here[4096];
        ASSERT_NE(getcwd(here, sizeof here), nullptr);
        previous = here;
        ASSERT_EQ(chdir(directory.c_str()), 0) << directory;
        mainframe.device = device;
        for (const char* name : effects) {
            ID3DXEffect* effect = nullptr;
            ID3DXBuffer* errors = nullptr;
            const HRESULT hr = D3DXCreateEffectFromFileA(device, (std::string("Data/") + name).c_str(), nullptr,
                                                         nullptr, 0, nullptr, &effect, &errors);
            ASSERT_EQ(hr, D3D_OK) << name << ": "
                                  << (errors ? static_cast<const char*>(errors->GetBufferPointer()) : "");
            if (errors) errors->Release();
            resources.effects[name] = effect;
        }
        resources.BuildQuadIndices();
    }
    static void TearDownTestSuite()
    {
        resources.Unload();
        mainframe.device = nullptr;
        if (!previous.empty()) {
            EXPECT_EQ(chdir(previous.c_str()), 0);
        }
        DeviceTest::TearDownTestSuite();
    }

    static inline std::string previous;
};

// B8G8R8A8 words (as read back) to a PNG with opaque alpha.
inline bool WritePng(const std::string& path, const std::vector<DWORD>& px, int w = 640, int h = 480)
{
    std::vector<unsigned char> rgba(px.size() * 4);
    for (std::size_t i = 0; i < px.size(); ++i) {
        rgba[4 * i + 0] = BYTE(px[i] >> 16);
        rgba[4 * i + 1] = BYTE(px[i] >> 8);
        rgba[4 * i + 2] = BYTE(px[i]);
        rgba[4 * i + 3] = 255;
    }
    return stbi_write_png(path.c_str(), w, h, 4, rgba.data(), w * 4) != 0;
}

} // namespace scene1test
