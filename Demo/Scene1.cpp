#include "Demo/Scene1.h"

Scene1::Scene1() = default;
Scene1::~Scene1() = default;

void Scene1::Update() {}
void Scene1::Render() {}

void Scene1::StartPlanes()
{
    mode = 0;
    counter = 0;
    fadeOn = false;
}

void Scene1::StartCubeRotation(const D3DXQUATERNION& start, const D3DXQUATERNION& end, std::int32_t ticks)
{
    rotationStart = start;
    rotationEnd = end;
    duration = ticks;
    mode = 2;
    counter = 0;
}

void Scene1::StartFade()
{
    fadeOn = true;
    fade = 1.0f;
}
