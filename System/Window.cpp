/*
 * Registers one window class whose procedure routes each message to the Window object that created
 * the window. Open passes the object as the creation parameter. At WM_NCCREATE the procedure
 * stores the object in the window's user data and sets hwnd. Every later message is forwarded to
 * the virtual HandleMessage, which by default passes it to DefWindowProcA.
 */
#include "System/Window.h"

#include "System/Exception.h"

namespace {
bool classRegistered = false;
}

void Window::RegisterWindowClass()
{
    WNDCLASSA wc{};
    wc.style = 0;
    wc.lpfnWndProc = &Window::WindowProc;
    wc.cbClsExtra = 0;
    wc.cbWndExtra = 4;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.hIcon = LoadIconA(nullptr, IDI_APPLICATION);
    wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    wc.lpszMenuName = nullptr;
    wc.lpszClassName = "BasicWindow";
    RegisterClassA(&wc);
    classRegistered = true;
}

void Window::Open(LPCSTR title, DWORD style, DWORD exStyle, int x, int y, int width, int height, HWND parent,
                  HMENU menu)
{
    if (!classRegistered) RegisterWindowClass();
    HWND created = CreateWindowExA(exStyle, "BasicWindow", title, style, x, y, width, height, parent, menu,
                                   GetModuleHandleA(nullptr), this);
    // hwnd is set inside CreateWindowExA when WM_NCCREATE arrives, so a mismatch means that
    // message never reached this object.
    if (created == nullptr || created != hwnd) VANTOR_THROW("System\\Window", "Window::Open", E_FAIL);
}

LRESULT Window::HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam)
{
    return DefWindowProcA(hwnd, msg, wParam, lParam);
}

LRESULT Window::WindowProc(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    auto* self = reinterpret_cast<Window*>(GetWindowLongPtrA(hWnd, GWL_USERDATA));
    if (self == nullptr) {
        // Messages sent before WM_NCCREATE have no object yet, so they get default handling.
        if (msg != WM_NCCREATE) return DefWindowProcA(hWnd, msg, wParam, lParam);
        const auto* create = reinterpret_cast<const CREATESTRUCTA*>(lParam);
        self = static_cast<Window*>(create->lpCreateParams);
        self->hwnd = hWnd;
        SetWindowLongPtrA(hWnd, GWL_USERDATA, reinterpret_cast<std::intptr_t>(self));
    }
    return self->HandleMessage(msg, wParam, lParam);
}
