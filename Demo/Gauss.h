// Gaussian blur and glow over the finished frame.
// (Still to come: the filter textures and passes.)
#pragma once

class Gauss {
public:
    Gauss();
    ~Gauss();

    // Adds the blurred frame back with the strength `power`.
    void Render(float power);
};
