/*
 * Looks up the scene effect's technique and parameter handles by name at construction and holds
 * the process-wide depth sorter. Each frame a scene calls Reset with its eye, calls Add once per
 * keyed item and calls Sort once, then pulls items with Next until the kind -1 terminator.
 */
#include "Demo/SceneEffect.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "System/Exception.h"
#include "System/Resources.h"

// The single instance shared by every scene; with static storage it outlives all of them.
DepthSorter depthSorter;

SceneEffect::SceneEffect() : effect(resources.GetEffect("shader.fx"))
{
    Resolve();
}

SceneEffect::SceneEffect(ID3DXEffect* e) : effect(e)
{
    Resolve();
}

void SceneEffect::Resolve()
{
    // Checked before any lookup, because the first GetTechniqueByName call would otherwise go
    // through a null pointer.
    if (effect == nullptr) VANTOR_THROW("Demo\\SceneEffect", "SceneEffect::SceneEffect", E_POINTER);
    // Each lookup prints the missing name to stderr before throwing, so a shader.fx that does not
    // match fails at construction instead of drawing with a null handle.
    auto technique = [this](const char* name) {
        D3DXHANDLE h = effect->GetTechniqueByName(name);
        if (h == nullptr) {
            std::fprintf(stderr, "shader.fx: no technique \"%s\"\n", name);
            VANTOR_THROW("Demo\\SceneEffect", "SceneEffect::SceneEffect", D3DERR_NOTFOUND);
        }
        return h;
    };
    auto parameter = [this](const char* name) {
        // A null parent handle searches the effect's top-level parameters.
        D3DXHANDLE h = effect->GetParameterByName(nullptr, name);
        if (h == nullptr) {
            std::fprintf(stderr, "shader.fx: no parameter \"%s\"\n", name);
            VANTOR_THROW("Demo\\SceneEffect", "SceneEffect::SceneEffect", D3DERR_NOTFOUND);
        }
        return h;
    };
    renderPlane = technique("RenderPlane");
    renderCube = technique("RenderCube");
    renderText = technique("RenderText");
    renderFlare = technique("RenderFlare");
    renderMorphBG = technique("RenderMorphBG");
    mTIWorld = parameter("g_mTIWorld");
    mWV = parameter("g_mWV");
    mWVP = parameter("g_mWVP");
    vEye = parameter("g_vEye");
    vLight = parameter("g_vLight");
    cMaterial = parameter("g_cMaterial");
    cLight = parameter("g_cLight");
    cAmbient = parameter("g_cAmbient");
    vFogConst = parameter("g_vFogConst");
    tDecal = parameter("g_tDecal");
}

void DepthSorter::Reset(const D3DXVECTOR3& e)
{
    eye = e;
    // Swapping with an empty vector frees the capacity too, which clear() would keep, so each
    // frame starts from no storage.
    std::vector<DrawItem>().swap(items);
    cursor = 0;
}

void DepthSorter::Add(float key, std::int32_t kind, std::int32_t index)
{
    items.push_back({key, kind, index});
}

void DepthSorter::Sort()
{
    // Greater key first. A NaN key (a camera gone wrong) would break the
    // ordering the sort relies on, so it counts as minus infinity.
    std::sort(items.begin(), items.end(), [](const DrawItem& a, const DrawItem& b) {
        const float ka = std::isnan(a.key) ? -INFINITY : a.key;
        const float kb = std::isnan(b.key) ? -INFINITY : b.key;
        return ka > kb;
    });
    // Appended after sorting so the terminator always ends the list; with its key of 1e10 it would
    // otherwise sort to the front.
    items.push_back(kTerminator);
    cursor = 0;
}

DrawItem DepthSorter::Next()
{
    if (cursor >= items.size()) return kTerminator;
    return items[cursor++];
}
