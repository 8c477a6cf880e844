#include "Demo/Overlay.h"

#include <climits>

Overlay::Overlay() = default;
Overlay::~Overlay() = default;

void Overlay::SetFade(const D3DXCOLOR& from, const D3DXCOLOR& to, std::int32_t ticks)
{
    fromColor = from;
    toColor = to;
    duration = ticks;
    elapsed = 0;
}

void Overlay::Tick()
{
    if (elapsed < INT32_MAX) ++elapsed;
}

void Overlay::DrawImage() {}
void Overlay::DrawFade() {}
