// The water scene: a height-field water surface reflecting and refracting poles, floor, sky and lights; reads camera 2's vectors.
// (Still to come: construction, animation and drawing.)
#pragma once

class WaterScene {
public:
    WaterScene();
    ~WaterScene();

    void Update();
    void Render();
};
