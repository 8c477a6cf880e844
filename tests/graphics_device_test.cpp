// The device's frame operations: caps, display mode, clears, render states and
// read-back, on a real OpenGL context.
#include "tests/graphics_fixture.h"

using gfxtest::DeviceTest;
using gfxtest::Hex;
using gfxtest::Near;

TEST(Adapter, ReportsShaderModelTwoWithCoreOpenGl)
{
    HWND hwnd = gfxtest::MakeWindow(64, 48); // the video subsystem is up as in the program
    IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
    ASSERT_NE(d3d, nullptr);
    D3DCAPS9 caps{};
    ASSERT_EQ(d3d->GetDeviceCaps(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, &caps), D3D_OK);
    // The version words are in Direct3D's encoding and are compared as plain numbers, so later
    // versions also pass. At least pixel shader 2.0 is required.
    EXPECT_GE(caps.PixelShaderVersion, 0xFFFF0200u);
    EXPECT_GE(caps.VertexShaderVersion, 0xFFFE0101u);
    EXPECT_GE(caps.MaxTextureWidth, 2048u);
    D3DDISPLAYMODE mode{};
    ASSERT_EQ(d3d->GetAdapterDisplayMode(D3DADAPTER_DEFAULT, &mode), D3D_OK);
    EXPECT_GT(mode.Width, 0u);
    EXPECT_EQ(mode.RefreshRate, 60u); // virtual displays know no rate; 60 is what the layer paces at
    // Any version other than D3D_SDK_VERSION makes creation fail with null.
    EXPECT_EQ(Direct3DCreate9(31), nullptr);
    d3d->Release();
    DestroyWindow(hwnd);
}

TEST_F(DeviceTest, ClearFillsTheWholeTargetWithTheColour)
{
    ASSERT_EQ(device->TestCooperativeLevel(), D3D_OK);
    // Alpha 0x80 is expected back unchanged, so the target must keep an alpha channel.
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, D3DCOLOR_ARGB(0x80, 0x12, 0x34, 0x56),
                            1.0f, 0),
              D3D_OK);
    const auto px = ReadBack();
    // Every pixel, alpha included, must equal the clear colour.
    for (DWORD c : px) ASSERT_EQ(c, 0x80123456u) << Hex(c);
}

TEST_F(DeviceTest, ClearWithRectanglesTouchesOnlyThem)
{
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0);
    // Right and bottom edges are exclusive. The first rectangle covers x 10..29 and y 20..24, 20×5
    // pixels. The second is cut to x 600..639 and y 470..479, 40×10 pixels. Together that is the
    // 500 red pixels counted below.
    const D3DRECT rects[] = {{10, 20, 30, 25}, {600, 470, 700, 500}}; // the second is clipped by the target
    ASSERT_EQ(device->Clear(2, rects, D3DCLEAR_TARGET, 0xFFFF0000u, 1.0f, 0), D3D_OK);
    const auto px = ReadBack();
    auto at = [&](int x, int y) { return px[std::size_t(y) * 640 + x]; };
    EXPECT_EQ(at(10, 20), 0xFFFF0000u); // top-left corner of the first rectangle: rows count from the top
    EXPECT_EQ(at(29, 24), 0xFFFF0000u);
    EXPECT_EQ(at(30, 24), 0xFF000000u);
    EXPECT_EQ(at(29, 25), 0xFF000000u);
    EXPECT_EQ(at(9, 20), 0xFF000000u);
    EXPECT_EQ(at(639, 479), 0xFFFF0000u);
    EXPECT_EQ(at(599, 479), 0xFF000000u);
    int red = 0;
    for (DWORD c : px) red += c == 0xFFFF0000u;
    EXPECT_EQ(red, 20 * 5 + 40 * 10);
}

TEST_F(DeviceTest, ClearIgnoresTheColourWriteMask)
{
    // Colour writes are masked off completely, yet Clear must still fill the target.
    device->SetRenderState(D3DRS_COLORWRITEENABLE, 0);
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF00FF00u, 1.0f, 0);
    // Put back to the default so that later drawing is not masked.
    device->SetRenderState(D3DRS_COLORWRITEENABLE, 0xF);
    EXPECT_EQ(ReadBack()[1234], 0xFF00FF00u);
}

TEST_F(DeviceTest, RenderStatesStartAtDirect3DDefaults)
{
    struct Case {
        D3DRENDERSTATETYPE state;
        DWORD value;
    } cases[] = {
        {D3DRS_ZENABLE, D3DZB_TRUE},      {D3DRS_ZWRITEENABLE, TRUE},       {D3DRS_ZFUNC, D3DCMP_LESSEQUAL},
        {D3DRS_CULLMODE, D3DCULL_CCW},    {D3DRS_ALPHABLENDENABLE, FALSE},  {D3DRS_SRCBLEND, D3DBLEND_ONE},
        {D3DRS_DESTBLEND, D3DBLEND_ZERO}, {D3DRS_BLENDOP, D3DBLENDOP_ADD},  {D3DRS_COLORWRITEENABLE, 0xF},
        {D3DRS_FILLMODE, D3DFILL_SOLID},  {D3DRS_ALPHATESTENABLE, FALSE},
    };
    for (const Case& c : cases) {
        DWORD v = 0xDEAD;
        ASSERT_EQ(device->GetRenderState(c.state, &v), D3D_OK);
        EXPECT_EQ(v, c.value) << "state " << c.state;
    }
    // An unknown state number is refused.
    EXPECT_EQ(device->SetRenderState(D3DRENDERSTATETYPE(999), 1), D3DERR_INVALIDCALL);
}

TEST_F(DeviceTest, SceneBracketsNestOnlyOnce)
{
    // A second BeginScene without an EndScene fails, and so does an EndScene without an open
    // scene.
    EXPECT_EQ(device->BeginScene(), D3D_OK);
    EXPECT_EQ(device->BeginScene(), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->EndScene(), D3D_OK);
    EXPECT_EQ(device->EndScene(), D3DERR_INVALIDCALL);
}

TEST_F(DeviceTest, PresentLeavesTheDeviceUsable)
{
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF336699u, 1.0f, 0);
    EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF996633u, 1.0f, 0);
    // Pixel (320, 240), the centre of the target, must show the clear made after Present.
    EXPECT_EQ(ReadBack()[640 * 240 + 320], 0xFF996633u);
}

TEST_F(DeviceTest, ReadBackRejectsAShortPitch)
{
    std::vector<DWORD> px(640 * 480);
    // 100 bytes per row is less than the 640 × 4 = 2560 bytes a row needs.
    EXPECT_EQ(device->ReadBackBuffer(px.data(), 100), D3DERR_INVALIDCALL);
}
