// The show's window and its one graphics device.
#pragma once

#include "Platform/Graphics.h"
#include "System/Window.h"

class Mainframe : public Window {
public:
    // Opens the 640x480 window (full screen unless `windowed`) and creates the
    // device, after checking the shader versions the effects need.
    void Create(bool windowed);
    // Once per frame: false never; a lost device throws.
    bool CanRenderDevice();
    void Destroy();

    LRESULT HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;

    void OpenWindow(DWORD style, int x, int y);
    bool CheckDeviceCaps();
    // The caps check itself: pixel shader 2.0 (tested first) and vertex shader 1.1.
    static bool ShaderCapsAccepted(const D3DCAPS9& caps);

    IDirect3D9* d3d = nullptr;
    IDirect3DDevice9* device = nullptr;

    // From the command line: windowed mode and its enlargement.
    bool windowedRequest = false;
    int windowScale = 1;
    // Frames go to a recording rather than to the screen.
    bool recording = false;
};

extern Mainframe mainframe;
