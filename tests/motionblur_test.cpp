// The motion blur's history on the real device: after a render it holds the
// back buffer in its 640x480 corner and black elsewhere; the first render
// blends against black; the previous frame shows through the next one.
#include <gtest/gtest.h>

#include "Demo/MotionBlur.h"
#include "tests/scene1_fixture.h"

namespace {

class MotionBlurTest : public scene1test::EffectsTest {
public:
    static void SetUpTestSuite() { SetUpWith(VANTOR_SOURCE_DIR, {"motionblur.fx"}); }

protected:
    // A frame of four coloured quarters and a white square at `x`.
    static void Paint(int x)
    {
        const D3DRECT quarters[4] = {{0, 0, 320, 240}, {320, 0, 640, 240}, {0, 240, 320, 480}, {320, 240, 640, 480}};
        const D3DCOLOR colours[4] = {D3DCOLOR_XRGB(255, 0, 0), D3DCOLOR_XRGB(0, 255, 0), D3DCOLOR_XRGB(0, 0, 255),
                                     D3DCOLOR_XRGB(40, 80, 120)};
        for (int q = 0; q < 4; ++q) device->Clear(1, &quarters[q], D3DCLEAR_TARGET, colours[q], 1.0f, 0);
        const D3DRECT square{x, 200, x + 40, 240};
        device->Clear(1, &square, D3DCLEAR_TARGET, D3DCOLOR_XRGB(255, 255, 255), 1.0f, 0);
    }
};

} // namespace

TEST_F(MotionBlurTest, HistoryHoldsTheBackBufferInItsCornerAndBlackElsewhere)
{
    MotionBlur blur;
    ASSERT_NE(blur.history, nullptr);
    D3DSURFACE_DESC desc{};
    blur.historySurface->GetDesc(&desc);
    EXPECT_EQ(desc.Width, 1024u);
    EXPECT_EQ(desc.Height, 512u);
    EXPECT_EQ(desc.Format, D3DFMT_A8R8G8B8);

    device->BeginScene();
    Paint(100);
    blur.Render();
    device->EndScene();
    const std::vector<DWORD> back = ReadBack();
    const std::vector<DWORD> history = ReadColor(blur.historySurface);
    ASSERT_EQ(history.size(), 1024u * 512u);
    for (int y = 0; y < 512; ++y)
        for (int x = 0; x < 1024; ++x) {
            const DWORD h = history[std::size_t(y) * 1024 + x];
            if (x < 640 && y < 480) {
                ASSERT_EQ(h & 0xFFFFFF, back[std::size_t(y) * 640 + x] & 0xFFFFFF) << x << "," << y;
            } else {
                ASSERT_EQ(h, 0u) << x << "," << y;
            }
        }
    // The first render blended against black: the frame is darker than painted.
    const DWORD red = back[10 * 640 + 10];
    EXPECT_LT(gfxtest::Channel(red, 16), 255);
    EXPECT_GT(gfxtest::Channel(red, 16), 40);
    EXPECT_EQ(red & 0xFFFF, 0u);
}

TEST_F(MotionBlurTest, ThePreviousFrameLeavesATrail)
{
    MotionBlur blur;
    for (int frame = 0; frame < 30; ++frame) { // settle on a still picture
        device->BeginScene();
        Paint(100);
        blur.Render();
        device->EndScene();
    }
    const std::vector<DWORD> still = ReadBack();
    EXPECT_TRUE(gfxtest::Near(still[10 * 640 + 10] & 0xFFFFFF, 0xFF0000, 4)) << gfxtest::Hex(still[10 * 640 + 10]);

    device->BeginScene();
    Paint(300); // the square jumps
    blur.Render();
    device->EndScene();
    const std::vector<DWORD> moved = ReadBack();
    scene1test::WritePng(std::string(VANTOR_BINARY_DIR) + "/motionblur_trail.png", moved);
    const DWORD trail = moved[220 * 640 + 120];  // where the square was: red with white left over
    const DWORD fresh = moved[220 * 640 + 310];  // where it is now: white over the old red
    // Old white shows through the red at the weight of the history, and the old
    // red dims the new white by the same weight.
    EXPECT_GT(gfxtest::Channel(trail, 8), 60) << gfxtest::Hex(trail);
    EXPECT_LT(gfxtest::Channel(fresh, 8), 255 - 60) << gfxtest::Hex(fresh);
    EXPECT_NEAR(gfxtest::Channel(trail, 8) + gfxtest::Channel(fresh, 8), 255, 3);
    // The still parts stay as they were.
    EXPECT_TRUE(gfxtest::Near(moved[400 * 640 + 500], still[400 * 640 + 500], 2));
}
