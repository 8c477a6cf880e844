// The cache of textures, effects and meshes, preloaded by name from Data/.
#pragma once

class Resources {
public:
    void Preload();
    void Unload();
};

extern Resources resources;
