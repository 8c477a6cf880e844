// The demo driver: owns the scenes and post effects, runs the script's events
// tick by tick and renders the enabled scenes.
#pragma once

#include "Platform/Graphics.h"

class Demo {
public:
    void Init();
    void Update();
    void Render();
    void Destroy();

    IDirect3DDevice9* device = nullptr;
};

extern Demo demo;
