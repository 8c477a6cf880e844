// Scene 1: panels sweep into a cube that bursts into small cubes and shards;
// the cubes can turn in place and the scene can fade out. Views through camera 0.
// (Drawing and animation are still to come; the driver's commands are recorded.)
#pragma once

#include <cstdint>

#include "Platform/Math.h"

class Scene1 {
public:
    Scene1();
    ~Scene1();

    void Update();
    void Render();

    // "SC1_START_PLANE": the panels start to sweep.
    void StartPlanes();
    // "SC1_START_CUBE_ROT": the cubes turn from `start` to `end` over `duration` ticks.
    void StartCubeRotation(const D3DXQUATERNION& start, const D3DXQUATERNION& end, std::int32_t duration);
    // "SC1_START_FADE": the scene fades out.
    void StartFade();

    D3DXQUATERNION rotationStart{};
    D3DXQUATERNION rotationEnd{};
    std::int32_t mode = -1; // -1 idle, 0 planes, 1 burst, 2 rotation
    std::int32_t counter = 0;
    std::int32_t duration = 0;
    float fade = 0.0f;
    bool fadeOn = false;
};
