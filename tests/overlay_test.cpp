// The overlay on the real device: the still image copied over the frame, the
// fade's colour arithmetic tick by tick, and the fade plane blended over the
// frame only while the fade runs. The image is a fixture made here.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "Demo/Overlay.h"
#include "System/Exception.h"
#include "tests/scene1_fixture.h"

namespace {

// One directory per process: the test runner starts several of these
// programs at once, and each one rebuilds its fixture.
const std::string kRoot = std::string(VANTOR_BINARY_DIR) + "/overlay_fixture_" + std::to_string(getpid());

// Each suite builds its own show directory with the effect and a generated image, then loads the
// effects from there.
class OverlayTest : public scene1test::EffectsTest {
public:
    static void SetUpTestSuite()
    {
        // This clears stale files, copies overlay.fx, and has ImageMagick write an uncompressed
        // 640x480 DDS without mipmaps. The image is rgb(200,40,90) with the inclusive rectangle
        // 0,0 to 319,239 in rgb(10,220,30).
        const std::string cmd = "rm -rf " + kRoot + " && mkdir -p " + kRoot + "/Data && cp " VANTOR_SOURCE_DIR
                                "/Data/overlay.fx " + kRoot + "/Data/ && /usr/bin/convert -size 640x480 "
                                "xc:'rgb(200,40,90)' -fill 'rgb(10,220,30)' -draw 'rectangle 0,0 319,239' "
                                "-define dds:compression=none -define dds:mipmaps=0 " + kRoot + "/Data/Kelvarta.dds";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
        SetUpWith(kRoot, {"overlay.fx"});
    }
    static void TearDownTestSuite()
    {
        // The base suite is torn down before the directory it loaded from is removed.
        EffectsTest::TearDownTestSuite();
        std::system(("rm -rf '" + kRoot + "'").c_str());
    }

protected:
    // Draws the fade after the optional image so the fade blends over it. Returns the back buffer
    // read back, indexed y * 640 + x.
    std::vector<DWORD> Frame(Overlay& overlay, bool image, D3DCOLOR clear = D3DCOLOR_XRGB(0, 0, 255))
    {
        device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, clear, 1.0f, 0);
        device->BeginScene();
        if (image) overlay.DrawImage();
        overlay.DrawFade();
        device->EndScene();
        return ReadBack();
    }
    // Reads the four floats the effect holds in its material parameter. Index 0 is red and index 3
    // is alpha.
    static float Sent(Overlay& overlay, int k)
    {
        float c[4] = {};
        overlay.effect->GetFloatArray(overlay.cMaterial, c, 4);
        return c[k];
    }
};

} // namespace

TEST_F(OverlayTest, TheImageReplacesTheFrame)
{
    Overlay overlay;
    overlay.Tick(); // the driver runs a tick before the first frame: no fade yet
    const std::vector<DWORD> px = Frame(overlay, true);
    // The first two samples are the corners of the green rectangle. The next is the first pixel
    // past it, and the last two are the far corners in the background colour.
    EXPECT_TRUE(gfxtest::Near(px[0], D3DCOLOR_XRGB(10, 220, 30))) << gfxtest::Hex(px[0]);
    EXPECT_TRUE(gfxtest::Near(px[239 * 640 + 319], D3DCOLOR_XRGB(10, 220, 30)));
    EXPECT_TRUE(gfxtest::Near(px[240 * 640 + 320], D3DCOLOR_XRGB(200, 40, 90)));
    EXPECT_TRUE(gfxtest::Near(px[479 * 640 + 639], D3DCOLOR_XRGB(200, 40, 90)));
    EXPECT_TRUE(gfxtest::Near(px[0 * 640 + 639], D3DCOLOR_XRGB(200, 40, 90)));
}

TEST_F(OverlayTest, AMissingImageThrows)
{
    // A show directory without the image (the effects are already in the cache).
    char pattern[] = "/tmp/vantor-overlay-XXXXXX";
    // mkdtemp fills in the XXXXXX. The working directory is switched so Overlay is built where
    // Data lacks the image.
    const std::string empty = mkdtemp(pattern);
    ASSERT_EQ(mkdir((empty + "/Data").c_str(), 0755), 0);
    char here[4096];
    ASSERT_NE(getcwd(here, sizeof here), nullptr);
    ASSERT_EQ(chdir(empty.c_str()), 0);
    bool thrown = false;
    try {
        Overlay overlay;
    } catch (const Exception& e) {
        thrown = true;
        EXPECT_STREQ(e.file, "Demo\\Overlay");
        EXPECT_STREQ(e.func, "Overlay::Overlay");
        EXPECT_NE(e.hr, S_OK);
    }
    // The old directory is restored before cleanup so later tests run from the original place.
    EXPECT_EQ(chdir(here), 0);
    rmdir((empty + "/Data").c_str());
    rmdir(empty.c_str());
    EXPECT_TRUE(thrown);
}

TEST_F(OverlayTest, FadeColourAtEachTick)
{
    Overlay overlay;
    overlay.SetFade({0, 0, 0, 0}, {0, 0, 0, 1}, 10);
    // The loop covers ticks 0 through 10 inclusive, so both ends of the fade are checked. At tick
    // 5, 5 / 10 is exactly 0.5.
    for (int tick = 0; tick <= 10; ++tick) {
        const D3DXCOLOR c = overlay.FadeColor();
        EXPECT_EQ(c.r, 0.0f);
        EXPECT_NEAR(c.a, tick / 10.0f, 1e-6f);
        if (tick == 5) {
            EXPECT_EQ(c.a, 0.5f);
        }
        overlay.Tick();
    }
    // Single precision, step by step: from + ((to - from) * elapsed) * (1 / duration).
    overlay.SetFade({0.1f, 0.9f, 0.3f, 1.0f}, {0.7f, 0.2f, 0.3f, 0.0f}, 3);
    overlay.Tick();
    overlay.Tick();
    const D3DXCOLOR c = overlay.FadeColor();
    const float third = 1.0f / 3.0f;
    EXPECT_EQ(c.r, 0.1f + ((0.7f - 0.1f) * 2.0f) * third);
    EXPECT_EQ(c.g, 0.9f + ((0.2f - 0.9f) * 2.0f) * third);
    // Blue is the same at both ends, so the difference term is zero and it stays exact.
    EXPECT_EQ(c.b, 0.3f);
    EXPECT_EQ(c.a, 1.0f + ((0.0f - 1.0f) * 2.0f) * third);
}

TEST_F(OverlayTest, HalfWayTheColourReachesTheEffectAndCoversHalf)
{
    Overlay overlay;
    overlay.SetFade({0, 0, 0, 0}, {0, 0, 0, 1}, 10);
    for (int i = 0; i < 5; ++i) overlay.Tick();
    // Black at alpha 0.5 over (200, 100, 50) gives (100, 50, 25), which is 0x643219.
    const std::vector<DWORD> px = Frame(overlay, false, D3DCOLOR_XRGB(200, 100, 50));
    EXPECT_EQ(Sent(overlay, 0), 0.0f);
    EXPECT_EQ(Sent(overlay, 3), 0.5f);
    EXPECT_TRUE(gfxtest::Near(px[100 * 640 + 100] & 0xFFFFFF, 0x643219, 1)) << gfxtest::Hex(px[100 * 640 + 100]);
}

TEST_F(OverlayTest, FadeOfOneTickShowsBothColoursThenNothing)
{
    Overlay overlay;
    // With a duration of one tick, tick 0 shows the from colour and tick 1 the to colour. At tick
    // 2 the fade is over and the blue clear shows.
    overlay.SetFade({1, 0, 0, 1}, {0, 1, 0, 1}, 1);
    EXPECT_TRUE(gfxtest::Near(Frame(overlay, false)[0], D3DCOLOR_XRGB(255, 0, 0)));
    overlay.Tick();
    EXPECT_TRUE(gfxtest::Near(Frame(overlay, false)[0], D3DCOLOR_XRGB(0, 255, 0)));
    overlay.Tick();
    EXPECT_FALSE(overlay.Fading());
    EXPECT_TRUE(gfxtest::Near(Frame(overlay, false)[0], D3DCOLOR_XRGB(0, 0, 255)));
}

TEST_F(OverlayTest, ANewFadeRestartsFromItsOwnFirstColourOverTheImage)
{
    Overlay overlay;
    // The first fade is only 40 of 100 ticks in. SetFade must restart elapsed at zero, so the new
    // white starts fully opaque.
    overlay.SetFade({0, 0, 0, 1}, {0, 0, 0, 0}, 100);
    for (int i = 0; i < 40; ++i) overlay.Tick();
    overlay.SetFade({1, 1, 1, 1}, {1, 1, 1, 0}, 4);
    const std::vector<DWORD> white = Frame(overlay, true);
    EXPECT_TRUE(gfxtest::Near(white[0], D3DCOLOR_XRGB(255, 255, 255)));
    overlay.Tick();
    overlay.Tick();
    const std::vector<DWORD> half = Frame(overlay, true); // white at 0.5 over the image
    // After two of four ticks, white at 0.5 over green (10, 220, 30) gives (132.5, 237.5, 142.5),
    // rounded to (133, 238, 143).
    EXPECT_TRUE(gfxtest::Near(half[0] & 0xFFFFFF, D3DCOLOR_XRGB(133, 238, 143) & 0xFFFFFF, 1)) << gfxtest::Hex(half[0]);
}

TEST_F(OverlayTest, NothingIsDrawnBeforeTheFirstFade)
{
    Overlay overlay;
    overlay.Tick();
    EXPECT_FALSE(overlay.Fading());
    // Pixel 320 is row 0, x = 320, which is plain clear colour when no fade is running.
    EXPECT_TRUE(gfxtest::Near(Frame(overlay, false)[320], D3DCOLOR_XRGB(0, 0, 255)));
}
