/*
 * Builds the show's Direct3D 9 setup in a fixed order: create the Direct3D object, reject adapters
 * without the needed shader versions, open the window, then create the device on that window's
 * handle. The back buffer is always 640x480. A windowed show also requires the desktop to run at
 * 60 Hz, unless `recording` is set, which must be done before Create. HandleMessage turns window
 * destruction or Escape into WM_QUIT, and Destroy releases the device before the Direct3D object.
 */
#include "System/Mainframe.h"

#include <cstdio>

#include "System/Exception.h"

Mainframe mainframe;

namespace {
constexpr const char* kFile = "System\\Mainframe";
constexpr DWORD kWindowedStyle = 0x90CA0000u;   // popup, visible, caption, system menu, minimise box
constexpr DWORD kFullScreenStyle = 0x90080000u; // popup, visible, system menu
} // namespace

bool Mainframe::ShaderCapsAccepted(const D3DCAPS9& caps)
{
    // A plain unsigned comparison on the packed version words; the pixel shader is tested first,
    // so an adapter failing both checks fails on that one.
    if (caps.PixelShaderVersion < 0xFFFF0200u) return false;
    if (caps.VertexShaderVersion < 0xFFFE0101u) return false;
    return true;
}

// Needs `d3d` to exist, so Create calls it only after Direct3DCreate9 succeeds; a failing caps
// query throws instead of returning false.
bool Mainframe::CheckDeviceCaps()
{
    D3DCAPS9 caps{};
    const HRESULT hr = d3d->GetDeviceCaps(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, &caps);
    if (FAILED(hr)) VANTOR_THROW(kFile, "Mainframe::CheckDeviceCaps", hr);
    return ShaderCapsAccepted(caps);
}

void Mainframe::OpenWindow(DWORD style, int x, int y)
{
    // This is the wanted client area. AdjustWindowRect enlarges it by the frame and caption of
    // `style`, so with windowScale 2 the client area is exactly 1280x960.
    WINRECT rect{0, 0, 640 * windowScale, 480 * windowScale};
    AdjustWindowRect(&rect, style, FALSE);
    Open("Kelvarta 2005 summer - Vovuvavoza -", style, 0, x, y, rect.right - rect.left, rect.bottom - rect.top,
         nullptr, nullptr);
}

void Mainframe::Create(bool windowed)
{
    d3d = Direct3DCreate9(D3D_SDK_VERSION);
    if (d3d == nullptr) VANTOR_THROW(kFile, "Mainframe::Create", E_FAIL);

    // The adapter is refused before any window exists; the message box is shown with no owner
    // window.
    if (!CheckDeviceCaps()) {
        MessageBoxA(nullptr, "シェーダ使えませんから！", "残念ッ！！", MB_OK);
        VANTOR_THROW(kFile, "Mainframe::Create", E_FAIL);
    }

    if (windowed)
        OpenWindow(kWindowedStyle, 100, 100);
    else
        OpenWindow(kFullScreenStyle, 0, 0);

    D3DPRESENT_PARAMETERS pp{};
    pp.BackBufferWidth = 640;
    pp.BackBufferHeight = 480;
    pp.BackBufferFormat = D3DFMT_A8R8G8B8;
    pp.BackBufferCount = 1;
    pp.MultiSampleType = D3DMULTISAMPLE_NONE;
    pp.MultiSampleQuality = 0;
    pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
    // `hwnd` is set by Open inside OpenWindow, so the window must be opened before this structure
    // is filled.
    pp.hDeviceWindow = hwnd;
    pp.Windowed = windowed ? TRUE : FALSE;
    pp.EnableAutoDepthStencil = TRUE;
    pp.AutoDepthStencilFormat = D3DFMT_D16;
    pp.Flags = 0;
    // A windowed device must ask for refresh rate 0; full screen asks for 60.
    pp.FullScreen_RefreshRateInHz = windowed ? 0 : 60;
    // A recording runs as fast as the machine allows: it never waits for the screen.
    pp.PresentationInterval = recording ? D3DPRESENT_INTERVAL_IMMEDIATE : D3DPRESENT_INTERVAL_DEFAULT;

    // The 60 Hz test only applies in a window; full screen sets its own rate above.
    if (windowed) {
        D3DDISPLAYMODE mode{};
        d3d->GetAdapterDisplayMode(D3DADAPTER_DEFAULT, &mode);
        // A recording never reaches the screen, so the desktop's rate does not matter to it.
        if (mode.RefreshRate != 60 && !recording) {
            std::fprintf(stderr, "vantor: the desktop runs at %u Hz; the show in a window needs 60 Hz\n",
                         mode.RefreshRate);
            VANTOR_THROW(kFile, "Mainframe::Create", E_FAIL);
        }
    } else {
        // In full screen the mouse pointer is hidden.
        ShowCursor(FALSE);
    }

    const HRESULT hr =
        d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, hwnd, D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp, &device);
    if (FAILED(hr)) VANTOR_THROW(kFile, "Mainframe::Create", hr);
}

bool Mainframe::CanRenderDevice()
{
    // Only D3DERR_DEVICELOST ends the show; every other result, including D3DERR_DEVICENOTRESET,
    // lets the frame go on.
    const HRESULT hr = device->TestCooperativeLevel();
    if (hr == D3DERR_DEVICELOST) VANTOR_THROW(kFile, "Mainframe::CanRenderDevice", hr);
    return true;
}

LRESULT Mainframe::HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam)
{
    // Character code 27 is Escape. The quit message is posted and the message still goes on to the
    // base class.
    if (msg == WM_DESTROY || (msg == WM_CHAR && wParam == 27)) PostQuitMessage(0);
    return Window::HandleMessage(msg, wParam, lParam);
}

void Mainframe::Destroy()
{
    // Each interface is released only if present and then nulled, so Destroy can run after a
    // partial Create or more than once.
    if (device != nullptr) {
        device->Release();
        device = nullptr;
    }
    if (d3d != nullptr) {
        d3d->Release();
        d3d = nullptr;
    }
}
