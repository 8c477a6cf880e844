/*
 * Keeps the last finished frame in a history texture and blends it over each new frame. The
 * blended back buffer is then copied into the history, so older frames fade out through repeated
 * feedback. OnResetDevice and OnLostDevice take and free the default-pool resources and must be
 * called in pairs around a device reset. The constructor and destructor call them as well.
 */
#include "Demo/MotionBlur.h"

#include "System/Exception.h"
#include "System/Mainframe.h"
#include "System/Resources.h"

namespace {

struct ScreenVertex {
    float x, y, z, rhw;
    float u, v;
};

// The whole 640x480 target, one history texel per pixel: 640/1024 = 0.625, 480/512 = 0.9375.
const ScreenVertex kScreen[4] = {
    {-0.5f, -0.5f, 0.0f, 1.0f, 0.0f, 0.0f},
    {-0.5f, 479.5f, 0.0f, 1.0f, 0.0f, 0.9375f},
    {639.5f, 479.5f, 0.0f, 1.0f, 0.625f, 0.9375f},
    {639.5f, -0.5f, 0.0f, 1.0f, 0.625f, 0.0f},
};

template <typename T>
void ReleaseAndClear(T*& p)
{
    if (p != nullptr) p->Release();
    p = nullptr;
}

} // namespace

// A missing technique or parameter throws before any device resource is taken, so nothing needs
// releasing at that point.
MotionBlur::MotionBlur() : device(mainframe.device)
{
    effect = resources.GetEffect("motionblur.fx");
    technique = effect->GetTechniqueByName("MotionBlur");
    tImage = effect->GetParameterByName(nullptr, "g_tImage");
    if (technique == nullptr || tImage == nullptr)
        VANTOR_THROW("Demo\\MotionBlur", "MotionBlur::MotionBlur", D3DERR_NOTFOUND);
    try {
        OnResetDevice();
    } catch (...) {
        OnLostDevice(); // a half-built blur keeps nothing
        throw;
    }
}

MotionBlur::~MotionBlur()
{
    OnLostDevice();
}

void MotionBlur::OnResetDevice()
{
    auto check = [](HRESULT hr) {
        if (FAILED(hr)) VANTOR_THROW("Demo\\MotionBlur", "MotionBlur::OnResetDevice", hr);
    };
    if (device == nullptr) check(D3DERR_INVALIDCALL);
    // GetBackBuffer adds a reference, which OnLostDevice releases.
    check(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &backBuffer));
    check(device->CreateTexture(1024, 512, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &history,
                                nullptr));
    check(history->GetSurfaceLevel(0, &historySurface));
    // A black history means the first frame blends over nothing.
    device->ColorFill(historySurface, nullptr, 0);
}

void MotionBlur::OnLostDevice()
{
    ReleaseAndClear(historySurface);
    ReleaseAndClear(history);
    ReleaseAndClear(backBuffer);
}

void MotionBlur::Render()
{
    effect->SetTechnique(technique);
    effect->Begin(nullptr, 0);
    effect->BeginPass(0);
    // The history still holds the previous frame at this point.
    effect->SetTexture(tImage, history);
    effect->CommitChanges();
    device->SetFVF(D3DFVF_XYZRHW | D3DFVF_TEX1);
    device->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, kScreen, sizeof(ScreenVertex));
    effect->EndPass();
    effect->End();
    const RECT corner{0, 0, 640, 480};
    // Copying after the draw makes the blur feed back. The 640x480 rectangle fills only the part
    // of the history that the quad samples.
    device->StretchRect(backBuffer, nullptr, historySurface, &corner, D3DTEXF_NONE);
}
