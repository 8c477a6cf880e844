// Shared set-up of the graphics tests: a hidden window with a device on it,
// read-back helpers and PNG output for looking at results.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "Platform/Graphics.h"

namespace gfxtest {

// Gives every message default handling; the test windows need no behaviour of their own.
inline LRESULT PlainProc(HWND h, UINT m, WPARAM w, LPARAM l) { return DefWindowProcA(h, m, w, l); }

inline HWND MakeWindow(int width = 640, int height = 480)
{
    // Registers the class on the first call only; later windows reuse it by name.
    static bool registered = false;
    if (!registered) {
        WNDCLASSA wc{};
        wc.lpfnWndProc = PlainProc;
        wc.lpszClassName = "GraphicsTest";
        RegisterClassA(&wc);
        registered = true;
    }
    // Without WS_VISIBLE the window stays hidden; width and height set the outer window size, not
    // the back buffer's.
    return CreateWindowExA(0, "GraphicsTest", "graphics test", WS_POPUP | WS_CAPTION, 0, 0, width, height, nullptr,
                           nullptr, nullptr, nullptr);
}

inline D3DPRESENT_PARAMETERS WindowedParameters(HWND hwnd)
{
    D3DPRESENT_PARAMETERS pp{};
    // The back buffer is 640x480 whatever the window's size; ReadBack and the tests' row
    // arithmetic use the same 640-pixel rows.
    pp.BackBufferWidth = 640;
    pp.BackBufferHeight = 480;
    // Four bytes per pixel in ARGB order, the layout every read-back comparison assumes.
    pp.BackBufferFormat = D3DFMT_A8R8G8B8;
    pp.BackBufferCount = 1;
    pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
    pp.hDeviceWindow = hwnd;
    pp.Windowed = TRUE;
    pp.EnableAutoDepthStencil = TRUE;
    pp.AutoDepthStencilFormat = D3DFMT_D16;
    return pp;
}

// One device for the whole test program (creating contexts is slow).
class DeviceTest : public ::testing::Test {
public:
    static void SetUpTestSuite()
    {
        hwnd = MakeWindow();
        ASSERT_NE(hwnd, nullptr);
        d3d = Direct3DCreate9(D3D_SDK_VERSION);
        ASSERT_NE(d3d, nullptr);
        D3DPRESENT_PARAMETERS pp = WindowedParameters(hwnd);
        // A failed ASSERT here only leaves this function early; the static pointers keep whatever
        // they hold at that point.
        ASSERT_EQ(d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, hwnd, D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp,
                                    &device),
                  D3D_OK);
    }
    static void TearDownTestSuite()
    {
        if (device != nullptr) {
            // Expects this to be the last reference, so a reference left behind by any test shows
            // up here as a nonzero count.
            EXPECT_EQ(device->Release(), 0u);
        }
        device = nullptr;
        if (d3d != nullptr) d3d->Release();
        d3d = nullptr;
        DestroyWindow(hwnd);
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        }
    }

    static std::vector<DWORD> ReadBack()
    {
        // Rows are 640 DWORDs with no padding, so pixel (x, y) is at y * 640 + x.
        std::vector<DWORD> pixels(640 * 480);
        EXPECT_EQ(device->ReadBackBuffer(pixels.data(), 640 * 4), D3D_OK);
        return pixels;
    }
    static std::vector<DWORD> ReadColor(IDirect3DSurface9* s)
    {
        D3DSURFACE_DESC d{};
        // The pitch passed is Width * 4, so this expects a four-byte format.
        s->GetDesc(&d);
        std::vector<DWORD> pixels(std::size_t(d.Width) * d.Height);
        EXPECT_EQ(device->ReadSurface(s, pixels.data(), d.Width * 4), D3D_OK);
        return pixels;
    }

    static inline HWND hwnd = nullptr;
    static inline IDirect3D9* d3d = nullptr;
    static inline IDirect3DDevice9* device = nullptr;
};

// Shift 0, 8, 16 or 24 picks blue, green, red or alpha of an ARGB colour.
inline int Channel(DWORD c, int shift) { return int((c >> shift) & 0xFF); }

// True when every channel is within `tolerance`.
inline bool Near(DWORD a, DWORD b, int tolerance = 1)
{
    // Each of the four bytes is compared on its own: 0xFF102030 and 0xFF112131 are Near at the
    // default tolerance 1.
    for (int s = 0; s < 32; s += 8)
        if (std::abs(Channel(a, s) - Channel(b, s)) > tolerance) return false;
    return true;
}

inline std::string Hex(DWORD c)
{
    char t[16];
    // Eight upper-case hex digits, so 0xFF00FF00 gives FF00FF00.
    std::snprintf(t, sizeof t, "%08X", c);
    return t;
}

// Writes A8R8G8B8 pixels as a binary PPM under the build directory (for looking at).
inline void WriteImage(const std::string& name, const std::vector<DWORD>& px, int w, int h)
{
    const std::string path = std::string(VANTOR_BINARY_DIR) + "/" + name + ".ppm";
    FILE* f = std::fopen(path.c_str(), "wb");
    // If the file can't be opened, no output is written and the test does not fail.
    if (f == nullptr) return;
    std::fprintf(f, "P6\n%d %d\n255\n", w, h);
    for (DWORD c : px) {
        // PPM has no alpha: red, green and blue come from bits 16-23, 8-15 and 0-7, and alpha is
        // dropped.
        unsigned char rgb[3] = {BYTE(c >> 16), BYTE(c >> 8), BYTE(c)};
        std::fwrite(rgb, 1, 3, f);
    }
    std::fclose(f);
}

} // namespace gfxtest
