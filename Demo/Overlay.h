// What lies over every scene: the full-screen still image and the timed colour
// fade started by the script's "FADE" events.
// (Still to come: the image surface, the effect and the drawing.)
#pragma once

#include <cstdint>

#include "Platform/Math.h"

class Overlay {
public:
    Overlay();
    ~Overlay();

    // A fade from `from` to `to` over `duration` ticks, replacing a running one.
    void SetFade(const D3DXCOLOR& from, const D3DXCOLOR& to, std::int32_t duration);
    // One tick of the fade clock (every tick, fading or not).
    void Tick();
    // The still image over the whole frame.
    void DrawImage();
    // The fade plane, while the fade runs (elapsed <= duration).
    void DrawFade();

    std::int32_t elapsed = 0;
    std::int32_t duration = 0;
    D3DXCOLOR fromColor{};
    D3DXCOLOR toColor{};
};
