// Frames per second of scene 1 at its heaviest: all 216 small cubes and 1024
// shards in view, sorted and drawn far-to-near, turning, with the motion blur
// after it, rendered back to back at 640x480 and presented. The goal is 120,
// twice the show's 60.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "Demo/Camera.h"
#include "Demo/MotionBlur.h"
#include "Demo/Scene1.h"
#include "Platform/Effects.h"
#include "Platform/Window.h"
#include "System/Mainframe.h"
#include "System/Random.h"
#include "System/Resources.h"

// Effects are read from Data/ under the working directory: run from the repository root.
#ifndef VANTOR_SOURCE_DIR
#define VANTOR_SOURCE_DIR "."
#endif

namespace {

LRESULT Proc(HWND h, UINT m, WPARAM w, LPARAM l) { return DefWindowProcA(h, m, w, l); }

struct Stage {
    HWND hwnd = nullptr;
    IDirect3D9* d3d = nullptr;
    IDirect3DDevice9* device = nullptr;

    bool Open()
    {
        WNDCLASSA wc{};
        wc.lpfnWndProc = Proc;
        wc.lpszClassName = "Scene1Bench";
        RegisterClassA(&wc);
        hwnd = CreateWindowExA(0, "Scene1Bench", "scene 1", WS_POPUP, 0, 0, 640, 480, nullptr, nullptr, nullptr,
                               nullptr);
        d3d = Direct3DCreate9(D3D_SDK_VERSION);
        if (hwnd == nullptr || d3d == nullptr) return false;
        D3DPRESENT_PARAMETERS pp{};
        pp.BackBufferWidth = 640;
        pp.BackBufferHeight = 480;
        pp.BackBufferFormat = D3DFMT_A8R8G8B8;
        pp.BackBufferCount = 1;
        pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
        pp.hDeviceWindow = hwnd;
        pp.Windowed = TRUE;
        pp.EnableAutoDepthStencil = TRUE;
        pp.AutoDepthStencilFormat = D3DFMT_D16;
        if (d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, hwnd, D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp,
                              &device) != D3D_OK)
            return false;
        mainframe.device = device;
        for (const char* name : {"shader.fx", "motionblur.fx"}) {
            ID3DXEffect* effect = nullptr;
            if (D3DXCreateEffectFromFileA(device, (std::string(VANTOR_SOURCE_DIR) + "/Data/" + name).c_str(), nullptr,
                                          nullptr, 0, nullptr, &effect, nullptr) != D3D_OK)
                return false;
            resources.effects[name] = effect;
        }
        resources.BuildQuadIndices();
        return true;
    }
    void Close()
    {
        resources.Unload();
        mainframe.device = nullptr;
        if (device) device->Release();
        if (d3d) d3d->Release();
        if (hwnd) DestroyWindow(hwnd);
    }
};

void Look(const D3DXVECTOR3& eye)
{
    Camera& c = cameras[0];
    c.eye = eye;
    c.at = {0, 0, 0};
    c.up = {0, 0, 1};
    D3DXMatrixLookAtRH(&c.view, &c.eye, &c.at, &c.up);
}

// `eye`: where camera 0 stands; far enough back, everything is in view.
void Scene1Frames(benchmark::State& state, D3DXVECTOR3 eye)
{
    Stage stage;
    if (!stage.Open()) {
        state.SkipWithError("no device or effects");
        stage.Close();
        return;
    }
    {
        Scene1 scene;
        MotionBlur blur;
        randomGenerator.Seed(1000);
        Look(eye);
        scene.StartPlanes();
        for (int i = 0; i < 130; ++i) scene.Update(); // burst under way
        D3DXQUATERNION q0{0, 0, 0, 1}, q1;
        const D3DXVECTOR3 axis{1, 1, 1};
        D3DXQuaternionRotationAxis(&q1, &axis, 2.0943952f);
        scene.StartCubeRotation(q0, q1, 1 << 30); // turning for the whole run
        int quads = 0;
        for (auto _ : state) {
            scene.Update();
            scene.Update();
            IDirect3DDevice9* d = stage.device;
            d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
            d->BeginScene();
            d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
            scene.Render();
            blur.Render();
            d->EndScene();
            d->Present(nullptr, nullptr, nullptr, nullptr);
            quads = scene.quadCount;
        }
        state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
        state.counters["quads"] = quads;
    }
    stage.Close();
}

} // namespace

// Everything in view from outside the cloud (the heaviest sort and draw).
BENCHMARK_CAPTURE(Scene1Frames, all_in_view, D3DXVECTOR3{0, -250, 60})->Unit(benchmark::kMillisecond)->UseRealTime();
// The show's typical view from inside the room, among the cubes.
BENCHMARK_CAPTURE(Scene1Frames, in_the_room, D3DXVECTOR3{40, -80, 25})->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
