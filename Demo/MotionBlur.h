// Feedback motion blur: each frame the previous final image is drawn over the
// fresh one ("MotionBlur" of "motionblur.fx"), and the result is copied into
// the history texture for the next frame. The history lives in the top-left
// 640x480 of a 1024x512 render-target texture; the rest stays black.
#pragma once

#include "Platform/Effects.h"
#include "Platform/Graphics.h"

class MotionBlur {
public:
    // The global device and "motionblur.fx" from the resource cache; then
    // OnResetDevice.
    MotionBlur();
    ~MotionBlur();
    MotionBlur(const MotionBlur&) = delete;
    MotionBlur& operator=(const MotionBlur&) = delete;

    // With the frame in the back buffer (the render target): blends the history
    // over it, then copies the back buffer into the history.
    void Render();

    // The back buffer and a black history texture; throws on failure.
    void OnResetDevice();
    // Releases the history surface, the history texture and the back buffer.
    void OnLostDevice();

    ID3DXEffect* effect = nullptr; // belongs to the resource cache
    D3DXHANDLE technique = nullptr;
    D3DXHANDLE tImage = nullptr;
    IDirect3DDevice9* device = nullptr;
    IDirect3DSurface9* backBuffer = nullptr;
    IDirect3DTexture9* history = nullptr; // 1024x512 A8R8G8B8
    IDirect3DSurface9* historySurface = nullptr;
};
