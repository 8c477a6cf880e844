#include "Demo/Demo.h"

#include "System/Mainframe.h"

Demo demo;

void Demo::Init() { device = mainframe.device; }

void Demo::Update() {}

void Demo::Render()
{
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
    device->BeginScene();
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device->EndScene();
}

void Demo::Destroy() { device = nullptr; }
