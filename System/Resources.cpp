/*
 * Loads a fixed list of textures, effects and meshes from the Data directory onto the shared
 * graphics device and keeps each one in a map under its bare file name, so lookups never include
 * the "Data/" prefix. Preload has to run once the device exists; it calls the three loaders and
 * then fills the quad index table. Any load failure reports the file and throws, and whatever was
 * already loaded stays in its map for Unload to release. Lookups return the stored pointer without
 * adding a reference, and they throw for a name that was not preloaded.
 */
#include "System/Resources.h"

#include <cstdio>

#include "Platform/Images.h"
#include "System/Exception.h"
#include "System/Mainframe.h"

Resources resources;

namespace {

constexpr const char* kFile = "System\\Resources";

// The names here are also the map keys, so a Get call must use exactly this spelling and case.
const char* const kTextures[] = {"pole.dds", "polebump.dds", "floor.dds", "skydome.dds", "flare.dds"};
const char* const kEffects[] = {"shader.fx", "motionblur.fx", "gauss.fx", "water.fx", "height.fx", "overlay.fx"};
const char* const kMeshes[] = {"cube.x", "Kelvarta.x", "primsy.x", "calvardo.x",
                               "tindeng.x", "MarbleZ.x", "QUL.x", "ferrow.x"};

std::string DataPath(const char* name) { return std::string("Data/") + name; }

template <typename Map>
typename Map::mapped_type Find(const Map& map, const std::string& name, const char* kind, const char* func)
{
    const auto it = map.find(name);
    if (it == map.end()) {
        std::fprintf(stderr, "Resources: no %s named \"%s\" was preloaded\n", kind, name.c_str());
        // The name is printed first because VANTOR_THROW is given only the file, the function and
        // D3DERR_NOTFOUND.
        VANTOR_THROW(kFile, func, D3DERR_NOTFOUND);
    }
    return it->second;
}

template <typename Map> void ReleaseAll(Map& map)
{
    // Each stored object holds the one reference its loader got. Clearing the map afterwards keeps
    // later Get calls from returning released pointers.
    for (auto& [name, object] : map) object->Release();
    map.clear();
}

} // namespace

void Resources::Preload()
{
    LoadTexture();
    LoadEffect();
    LoadMesh();
    BuildQuadIndices();
}

void Resources::LoadTexture()
{
    for (const char* name : kTextures) {
        IDirect3DTexture9* texture = nullptr;
        // D3DX_FROM_FILE keeps the mip levels stored in the file, and D3DX_FILTER_NONE loads the
        // pixels unfiltered. The managed pool lets the texture survive a device reset.
        const HRESULT hr = D3DXCreateTextureFromFileExA(mainframe.device, DataPath(name).c_str(), 0, 0, D3DX_FROM_FILE,
                                                        0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED, D3DX_FILTER_NONE,
                                                        D3DX_DEFAULT, 0, nullptr, nullptr, &texture);
        if (FAILED(hr)) {
            std::fprintf(stderr, "Resources: cannot load texture %s\n", DataPath(name).c_str());
            VANTOR_THROW(kFile, "Resources::LoadTexture", hr);
        }
        textures.emplace(name, texture);
    }
}

void Resources::LoadEffect()
{
    for (const char* name : kEffects) {
        ID3DXEffect* effect = nullptr;
        ID3DXBuffer* errors = nullptr;
        const HRESULT hr = D3DXCreateEffectFromFileA(mainframe.device, DataPath(name).c_str(), nullptr, nullptr, 0,
                                                     nullptr, &effect, &errors);
        if (FAILED(hr)) {
            if (errors != nullptr) {
                // The compiler's error text, when there is any, is shown in a message box before
                // the throw. The buffer is released on both the failure path and the success path.
                MessageBoxA(nullptr, static_cast<const char*>(errors->GetBufferPointer()), nullptr, MB_OK);
                errors->Release();
            }
            VANTOR_THROW(kFile, "Resources::LoadEffect", hr);
        }
        if (errors != nullptr) errors->Release();
        effects.emplace(name, effect);
    }
}

void Resources::LoadMesh()
{
    for (const char* name : kMeshes) {
        ID3DXMesh* mesh = nullptr;
        const HRESULT hr = D3DXLoadMeshFromXA(DataPath(name).c_str(), D3DXMESH_MANAGED, mainframe.device, nullptr,
                                              nullptr, nullptr, nullptr, &mesh);
        if (FAILED(hr)) {
            std::fprintf(stderr, "Resources: cannot load mesh %s\n", DataPath(name).c_str());
            VANTOR_THROW(kFile, "Resources::LoadMesh", hr);
        }
        meshes.emplace(name, mesh);
    }
}

void Resources::BuildQuadIndices()
{
    for (int q = 0; q < kQuadCount; ++q) {
        // Example: quad q = 2 has v = 8 and gets 8, 9, 10, 8, 10, 11, two triangles sharing the
        // 8–10 diagonal. The last quad, q = 16383, reaches index 65535, the largest value a WORD
        // can hold.
        const WORD v = WORD(q * 4);
        WORD* out = quadIndices + q * 6;
        out[0] = v;
        out[1] = WORD(v + 1);
        out[2] = WORD(v + 2);
        out[3] = v;
        out[4] = WORD(v + 2);
        out[5] = WORD(v + 3);
    }
}

void Resources::Unload()
{
    ReleaseAll(textures);
    ReleaseAll(effects);
    ReleaseAll(meshes);
}

IDirect3DTexture9* Resources::GetTexture(const std::string& name) const
{
    return Find(textures, name, "texture", "Resources::GetTexture");
}

ID3DXEffect* Resources::GetEffect(const std::string& name) const
{
    return Find(effects, name, "effect", "Resources::GetEffect");
}

ID3DXMesh* Resources::GetMesh(const std::string& name) const { return Find(meshes, name, "mesh", "Resources::GetMesh"); }
