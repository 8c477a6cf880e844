/*
 * Drives the demo from a tick-timed event list. Init builds the pools, scenes and post effects and
 * hands the loaded script to SetEvents. Update carries out the due events before it steps the
 * cameras and the enabled scenes, and Render draws each enabled scene followed by its post
 * effects, with the fade last. Carry routes camera events to the global cameras and scene switches
 * to sceneEnabled, and Destroy frees everything, ending with the pools.
 */
#include "Demo/Demo.h"

#include "Demo/Camera.h"
#include "Demo/Gauss.h"
#include "Demo/MotionBlur.h"
#include "Demo/Overlay.h"
#include "Demo/Scene1.h"
#include "Demo/Scene2.h"
#include "Demo/WaterScene.h"
#include "Platform/Math.h"
#include "Platform/Window.h"
#include "System/FastAlloc.h"
#include "System/Mainframe.h"

Demo demo;

namespace {

constexpr float kPi = 3.14159274f;

template <typename T>
void DeleteAndClear(T*& p)
{
    delete p;
    p = nullptr;
}

// The camera an event addresses, or null for a number outside 0..3.
Camera* AddressedCamera(float number)
{
    // The range test comes first so that NaN and far-off values never reach the conversion. It
    // admits values such as -0.5 and 3.9, and the index check keeps only 0..3 whatever the
    // truncation gives.
    if (!(number > -1.0f && number < float(kCameraCount))) return nullptr; // NaN too
    const std::int32_t index = ScriptTime::Truncate(number);
    if (index < 0 || index >= kCameraCount) return nullptr;
    return &cameras[index];
}

CameraKey KeyOf(const ScriptEvent& e)
{
    // args[0] is the camera number, args[1] a script time turned into ticks, and args[2..4] the
    // point.
    return {ScriptTime::Ticks(e.args[1]), e.args[2], e.args[3], e.args[4]};
}

D3DXQUATERNION Rotation(float x, float y, float z, float halfTurns)
{
    const D3DXVECTOR3 axis{x, y, z};
    D3DXVECTOR3 unit;
    D3DXVec3Normalize(&unit, &axis);
    D3DXQUATERNION q;
    // halfTurns counts half turns: 1.0 is pi radians and 0.5 a quarter turn.
    D3DXQuaternionRotationAxis(&q, &unit, halfTurns * kPi);
    return q;
}

} // namespace

void Demo::Init()
{
    // The pools come first, before any object Init creates.
    FastAlloc::Create();
    device = mainframe.device;
    scene1 = new Scene1;
    scene2 = new Scene2;
    waterScene = new WaterScene;
    motionBlur = new MotionBlur;
    gauss = new Gauss;
    overlay = new Overlay;
    for (bool& enabled : sceneEnabled) enabled = false;
    ScriptLoader loader;
    ScriptEvent* list = loader.Load();
    // SetEvents takes ownership of the loaded array and restarts the walk at tick 0.
    SetEvents(list, loader.count);
}

void Demo::SetEvents(ScriptEvent* list, std::int32_t count)
{
    // On the first call events is null, and delete[] of null does nothing.
    delete[] events;
    events = list;
    eventCount = count;
    currentTick = 0;
    cursor = 0;
    ended = false;
}

void Demo::Update()
{
    // Events go first, so keys, camera resets and scene switches issued at this tick already apply
    // to this tick's camera and scene updates.
    DispatchEvents();
    for (Camera& camera : cameras) camera.Update();
    if (sceneEnabled[0] && scene1) scene1->Update();
    if (sceneEnabled[1] && scene2) scene2->Update();
    if (sceneEnabled[2] && waterScene) waterScene->Update();
    // The fade clock ticks after the events, so a fade set by an event this tick shows its first
    // step when it is rendered.
    if (overlay) overlay->Tick();
}

void Demo::DispatchEvents()
{
    // Events with the same time run in list order. An event whose time has already passed still
    // runs, on the first tick that reaches it.
    while (cursor < eventCount && events[cursor].time <= currentTick) {
        const ScriptEvent event = events[cursor];
        Carry(event);
        ++cursor;
    }
    if (currentTick < INT32_MAX) ++currentTick; // stops at its largest value rather than wrapping
}

void Demo::Carry(const ScriptEvent& e)
{
    switch (e.code) {
    case ScriptCode::kSc1StartPlane:
        if (scene1) scene1->StartPlanes();
        break;
    case ScriptCode::kSc1StartCubeRot:
        if (scene1)
            scene1->StartCubeRotation(Rotation(e.args[0], e.args[1], e.args[2], e.args[3]),
                                      Rotation(e.args[4], e.args[5], e.args[6], e.args[7]),
                                      ScriptTime::Ticks(e.args[8]));
        break;
    case ScriptCode::kSc1StartFade:
        if (scene1) scene1->StartFade();
        break;
    case ScriptCode::kFade:
        if (overlay)
            overlay->SetFade({e.args[0], e.args[1], e.args[2], e.args[3]}, {e.args[4], e.args[5], e.args[6], e.args[7]},
                             ScriptTime::FadeTicks(e.args[8]));
        break;
    case ScriptCode::kCamEye:
        if (Camera* camera = AddressedCamera(e.args[0])) camera->AddKey(CameraTrack::Eye, KeyOf(e));
        break;
    case ScriptCode::kCamAt:
        if (Camera* camera = AddressedCamera(e.args[0])) camera->AddKey(CameraTrack::At, KeyOf(e));
        break;
    case ScriptCode::kCamUp:
        if (Camera* camera = AddressedCamera(e.args[0])) {
            CameraKey key = KeyOf(e);
            // Up keys are stored as unit vectors before they join the track.
            const D3DXVECTOR3 raw{key.x, key.y, key.z};
            D3DXVECTOR3 unit;
            D3DXVec3Normalize(&unit, &raw);
            key.x = unit.x;
            key.y = unit.y;
            key.z = unit.z;
            camera->AddKey(CameraTrack::Up, key);
        }
        break;
    case ScriptCode::kCamIni:
        // Resetting frees the camera's tracks and rewinds its clock, so the keys that follow start
        // a fresh path.
        if (Camera* camera = AddressedCamera(e.args[0])) camera->Reset();
        break;
    // The four scene codes must be consecutive, because their difference from kScene1 indexes
    // sceneEnabled, from 0 for kScene1 to 3 for kScene4.
    case ScriptCode::kScene1:
    case ScriptCode::kScene2:
    case ScriptCode::kScene3:
    case ScriptCode::kScene4:
        // Any value but zero switches on, not-a-number included.
        sceneEnabled[e.code - ScriptCode::kScene1] = !(e.args[0] == 0.0f);
        break;
    case ScriptCode::kDemoEnd:
        ended = true;
        // PostQuitMessage only queues WM_QUIT, so the remaining due events and this tick's updates
        // still run.
        PostQuitMessage(0);
        break;
    default: // "FINISH" and unknown codes
        break;
    }
}

void Demo::Render()
{
    // Colour is cleared to black and depth to 1 before any scene draws.
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
    device->BeginScene();
    // Culling is off for every scene. Scene1 orders its faces by its depth sort instead.
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    // Post effects work on the whole back buffer, so each one also acts on whatever earlier scenes
    // drew this frame.
    if (sceneEnabled[0]) {
        scene1->Render();
        motionBlur->Render();
    }
    if (sceneEnabled[1]) {
        scene2->Render();
        gauss->Render(1.0f);
        motionBlur->Render();
    }
    if (sceneEnabled[2]) {
        waterScene->Render();
        gauss->Render(1.0f);
    }
    // The still image replaces the whole back buffer and covers any scene drawn before it.
    if (sceneEnabled[3]) overlay->DrawImage();
    // The fade comes last, so it lies over the scenes and the image alike.
    overlay->DrawFade();
    device->EndScene();
}

void Demo::Destroy()
{
    delete[] events;
    events = nullptr;
    eventCount = 0;
    cursor = 0;
    DeleteAndClear(scene1);
    DeleteAndClear(scene2);
    DeleteAndClear(waterScene);
    DeleteAndClear(overlay);
    DeleteAndClear(gauss);
    DeleteAndClear(motionBlur);
    // The pools go last, after every object Init created is gone.
    FastAlloc::Destroy();
    device = nullptr;
}
