// The cache of textures, effects and meshes, preloaded by name from Data/, and
// the shared index list for drawing quads from memory.
#pragma once

#include <map>
#include <string>

#include "Platform/Effects.h"
#include "Platform/Graphics.h"
#include "Platform/Meshes.h"

class Resources {
public:
    // Loads every listed texture, effect and mesh (in that order), then builds quadIndices.
    void Preload();
    // Releases everything, map by map, each in name order; the maps end empty.
    void Unload();

    void LoadTexture();
    void LoadEffect();
    void LoadMesh();
    void BuildQuadIndices();

    // Lookups by bare file name ("shader.fx"); no reference is added. A name that
    // is not in the cache fails with an Exception (D3DERR_NOTFOUND) after saying
    // which name on stderr.
    IDirect3DTexture9* GetTexture(const std::string& name) const;
    ID3DXEffect* GetEffect(const std::string& name) const;
    ID3DXMesh* GetMesh(const std::string& name) const;

    std::map<std::string, IDirect3DTexture9*> textures;
    std::map<std::string, ID3DXEffect*> effects;
    std::map<std::string, ID3DXMesh*> meshes;
    // 16,384 quads: v, v+1, v+2, v, v+2, v+3 for v = 4q.
    static constexpr int kQuadCount = 16384;
    WORD quadIndices[kQuadCount * 6] = {};
};

extern Resources resources;
