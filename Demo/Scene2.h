// Scene 2: sky background, cube field, logos and particles; views through camera 1.
// (Still to come: construction, animation and drawing.)
#pragma once

class Scene2 {
public:
    Scene2();
    ~Scene2();

    void Update();
    void Render();
};
