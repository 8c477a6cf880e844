// What lies over every scene: the full-screen still image "Data/Kelvarta.dds"
// and the timed colour fade started by the script's "FADE" events, a plane
// drawn with "RenderPlane" of "overlay.fx" in a colour that moves linearly
// from a first to a second colour.
#pragma once

#include <cstdint>

#include "Platform/Effects.h"
#include "Platform/Graphics.h"
#include "Platform/Math.h"

class Overlay {
public:
    // The global device, "overlay.fx" from the resource cache, the back buffer
    // and the image surface filled from "Data/Kelvarta.dds". Throws when the
    // surface or the image cannot be had.
    Overlay();
    ~Overlay();
    Overlay(const Overlay&) = delete;
    Overlay& operator=(const Overlay&) = delete;

    // A fade from `from` to `to` over `duration` ticks, replacing a running one.
    void SetFade(const D3DXCOLOR& from, const D3DXCOLOR& to, std::int32_t duration);
    // One tick of the fade clock (every tick, fading or not).
    void Tick();
    // The still image over the whole frame.
    void DrawImage();
    // The fade plane, while the fade runs (elapsed <= duration).
    void DrawFade();

    bool Fading() const { return elapsed <= duration; }
    // The fade's colour now: from + ((to - from) * elapsed) * (1 / duration),
    // each step rounded to single precision. A fade of no length shows `to`.
    D3DXCOLOR FadeColor() const;

    IDirect3DDevice9* device = nullptr;
    IDirect3DSurface9* backBuffer = nullptr;
    IDirect3DSurface9* image = nullptr; // 640x480 X8R8G8B8
    ID3DXEffect* effect = nullptr;      // belongs to the resource cache
    D3DXHANDLE renderPlane = nullptr;
    D3DXHANDLE cMaterial = nullptr;
    std::int32_t elapsed = 0;
    std::int32_t duration = 0;
    D3DXCOLOR fromColor{};
    D3DXCOLOR toColor{};

private:
    void Release();
};
