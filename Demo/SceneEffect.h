// What scenes 1 and 2 share: the handle table of the scene effect "shader.fx",
// and the process-wide far-to-near draw list through which both scenes paint
// their translucent primitives from the back to the front.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "Platform/Effects.h"
#include "Platform/Math.h"

// The techniques and parameters of "shader.fx", looked up by name once.
// The effect belongs to the resource cache; a table never releases it.
class SceneEffect {
public:
    // Takes "shader.fx" from the resource cache.
    SceneEffect();
    // Looks the handles up in `effect` (borrowed). A technique or parameter the
    // effect lacks throws an Exception (D3DERR_NOTFOUND) rather than drawing nothing.
    explicit SceneEffect(ID3DXEffect* effect);

    ID3DXEffect* effect = nullptr;

    // Techniques
    D3DXHANDLE renderPlane = nullptr;
    D3DXHANDLE renderCube = nullptr;
    D3DXHANDLE renderText = nullptr;
    D3DXHANDLE renderFlare = nullptr;
    D3DXHANDLE renderMorphBG = nullptr;

    // Parameters
    D3DXHANDLE mTIWorld = nullptr;  // "g_mTIWorld"
    D3DXHANDLE mWV = nullptr;       // "g_mWV"
    D3DXHANDLE mWVP = nullptr;      // "g_mWVP"
    D3DXHANDLE vEye = nullptr;      // "g_vEye", 3 floats
    D3DXHANDLE vLight = nullptr;    // "g_vLight", 3 floats: direction towards the light
    D3DXHANDLE cMaterial = nullptr; // "g_cMaterial", red green blue alpha
    D3DXHANDLE cLight = nullptr;    // "g_cLight"
    D3DXHANDLE cAmbient = nullptr;  // "g_cAmbient"
    D3DXHANDLE vFogConst = nullptr; // "g_vFogConst", 2 floats
    D3DXHANDLE tDecal = nullptr;    // "g_tDecal"

private:
    void Resolve();
};

// One primitive a scene wants drawn: `key` is its squared distance from the
// eye, `kind` and `index` are the scene's own (kind -1 ends a sorted list).
struct DrawItem {
    float key;
    std::int32_t kind;
    std::int32_t index;
};

// The draw list. Each scene, once per frame: Reset with its camera's eye, Add
// one item per primitive, Sort, then read the items back with Next.
class DepthSorter {
public:
    static constexpr DrawItem kTerminator{1.0e10f, -1, 0};

    // Takes the eye of the frame and drops the items with their storage.
    void Reset(const D3DXVECTOR3& eye);
    void Add(float key, std::int32_t kind, std::int32_t index);
    // Farthest first (the order of equal keys is not defined), then the
    // terminator; reading starts again at the first item. A key that is not a
    // number sorts as the nearest of all.
    void Sort();
    // The item at the read position, which then moves on. Past the end (only
    // for a reader that does not stop at the terminator) it keeps answering
    // the terminator.
    DrawItem Next();

    D3DXVECTOR3 eye{};
    std::vector<DrawItem> items;
    std::size_t cursor = 0;
};

// Shared by the scenes; lives for the whole process.
extern DepthSorter depthSorter;
