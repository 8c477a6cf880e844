// Binds one platform window to one object, whose virtual handler receives the
// window's messages.
#pragma once

#include "Platform/Window.h"

class Window {
public:
    Window() = default;

    void Open(LPCSTR title, DWORD style, DWORD exStyle, int x, int y, int width, int height, HWND parent,
              HMENU menu);

    virtual LRESULT HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam);

    static void RegisterWindowClass();
    static LRESULT WindowProc(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam);

    HWND hwnd = nullptr;

protected:
    ~Window() = default; // never deleted through the base
};
