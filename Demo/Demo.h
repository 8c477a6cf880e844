// The demo driver: owns the scenes and post effects, runs the script's events
// tick by tick, advances the cameras and scenes, and renders the enabled scenes
// each followed by its post effects, then the overlay and the fade.
#pragma once

#include <cstdint>

#include "Demo/Script.h"
#include "Platform/Graphics.h"

class Scene1;
class Scene2;
class WaterScene;
class MotionBlur;
class Gauss;
class Overlay;

class Demo {
public:
    // Pools, device, scenes and post effects, then the script from "Data/script.txt".
    void Init();
    // One tick: the due events, the four cameras, the enabled scenes, the fade clock.
    void Update();
    // One frame: clear, the enabled scenes and their post effects, overlay, fade.
    void Render();
    // Events, scenes, post effects, then the pools (whose statistics go to the log).
    void Destroy();

    // Carries out every event whose time has come, in list order, then advances
    // the tick counter. Never reads past the last loaded event. Scene and overlay
    // commands reach their objects only once those exist.
    void DispatchEvents();
    // Replaces the event list (taking ownership of an array from new[]) and
    // restarts the walk at tick 0.
    void SetEvents(ScriptEvent* list, std::int32_t count);

    IDirect3DDevice9* device = nullptr;
    MotionBlur* motionBlur = nullptr;
    Gauss* gauss = nullptr;
    ScriptEvent* events = nullptr;
    std::int32_t cursor = 0;      // next event to carry out
    std::int32_t currentTick = 0; // ticks already run
    Scene1* scene1 = nullptr;
    Scene2* scene2 = nullptr;
    WaterScene* waterScene = nullptr;
    Overlay* overlay = nullptr;
    bool sceneEnabled[4] = {false, false, false, false};
    std::int32_t eventCount = 0; // events loaded
    bool ended = false;          // the script's end event has run

private:
    void Carry(const ScriptEvent& event);
};

extern Demo demo;
