/*
 * Owns the full-screen still image and the colour fade. The image is loaded once into an offscreen
 * surface and copied onto the back buffer. The fade is a count of elapsed ticks against a
 * duration: SetFade sets it, Tick advances it, and FadeColor and DrawFade read it, with DrawFade
 * drawing one full-screen plane in the interpolated colour.
 */
#include "Demo/Overlay.h"

#include <climits>

#include "Platform/Images.h"
#include "System/Exception.h"
#include "System/Mainframe.h"
#include "System/Resources.h"

namespace {

struct PlaneVertex {
    float x, y, z, rhw;
};

// The whole 640x480 target, pixel centres on whole numbers.
const PlaneVertex kPlane[4] = {
    {-0.5f, -0.5f, 0.0f, 1.0f},
    {-0.5f, 479.5f, 0.0f, 1.0f},
    {639.5f, 479.5f, 0.0f, 1.0f},
    {639.5f, -0.5f, 0.0f, 1.0f},
};

// Every failure reports the constructor's name, since the constructor is the only caller.
void Check(HRESULT hr)
{
    if (FAILED(hr)) VANTOR_THROW("Demo\\Overlay", "Overlay::Overlay", hr);
}

} // namespace

Overlay::Overlay() : device(mainframe.device)
{
    effect = resources.GetEffect("overlay.fx");
    renderPlane = effect->GetTechniqueByName("RenderPlane");
    cMaterial = effect->GetParameterByName(nullptr, "g_cMaterial");
    // Missing handles throw before anything is acquired, so this check sits outside the try.
    if (renderPlane == nullptr || cMaterial == nullptr) Check(D3DERR_NOTFOUND);
    duration = 0;
    elapsed = 0;
    try {
        if (device == nullptr) Check(D3DERR_INVALIDCALL);
        Check(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &backBuffer));
        Check(device->CreateOffscreenPlainSurface(640, 480, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, &image, nullptr));
        Check(D3DXLoadSurfaceFromFileA(image, nullptr, nullptr, "Data/Kelvarta.dds", nullptr, D3DX_FILTER_NONE, 0,
                                       nullptr));
    } catch (...) {
        Release(); // a half-built overlay keeps nothing
        throw;
    }
}

Overlay::~Overlay()
{
    // The effect belongs to the resource cache, so it is only forgotten here, not released.
    effect = nullptr;
    Release();
}

void Overlay::Release()
{
    if (backBuffer != nullptr) backBuffer->Release();
    backBuffer = nullptr;
    if (image != nullptr) image->Release();
    image = nullptr;
}

// Restarting elapsed at 0 replaces any fade still running.
void Overlay::SetFade(const D3DXCOLOR& from, const D3DXCOLOR& to, std::int32_t ticks)
{
    fromColor = from;
    toColor = to;
    duration = ticks;
    elapsed = 0;
}

void Overlay::Tick()
{
    // The clamp keeps a long run from wrapping to a negative count, which would restart the fade.
    if (elapsed < INT32_MAX) ++elapsed;
}

D3DXCOLOR Overlay::FadeColor() const
{
    // Zero or negative durations never reach the division.
    if (duration <= 0) return toColor;
    const float from[4] = {fromColor.r, fromColor.g, fromColor.b, fromColor.a};
    const float to[4] = {toColor.r, toColor.g, toColor.b, toColor.a};
    const float reciprocal = 1.0f / float(duration);
    const float steps = float(elapsed);
    float c[4];
    for (int k = 0; k < 4; ++k) {
        const float difference = to[k] - from[k];
        const float travelled = difference * steps;
        const float share = travelled * reciprocal;
        // Example: r going from 1 to 0 over 4 ticks gives, at elapsed 1, -1 * 1 * 0.25 = -0.25, so
        // r = 0.75. At elapsed 4 it reaches 0.
        c[k] = from[k] + share;
    }
    return {c[0], c[1], c[2], c[3]};
}

void Overlay::DrawImage()
{
    // Both surfaces are 640x480, so the copy maps pixel to pixel with no filtering and overwrites
    // the frame.
    device->StretchRect(image, nullptr, backBuffer, nullptr, D3DTEXF_NONE);
}

void Overlay::DrawFade()
{
    // At construction elapsed and duration are both 0, so until the first Tick the plane shows
    // toColor. A fade with a duration of 0 or less is past its end once Demo::Update has ticked
    // it.
    if (elapsed > duration) return;
    const D3DXCOLOR colour = FadeColor();
    effect->SetTechnique(renderPlane);
    effect->Begin(nullptr, 0);
    effect->BeginPass(0);
    effect->SetFloatArray(cMaterial, &colour.r, 4);
    effect->CommitChanges();
    device->SetFVF(D3DFVF_XYZRHW);
    device->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, kPlane, sizeof(PlaneVertex));
    effect->EndPass();
    effect->End();
}
