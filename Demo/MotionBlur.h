// Feedback motion blur: the previous frame drawn over the new one.
// (Still to come: the history texture and the drawing.)
#pragma once

class MotionBlur {
public:
    MotionBlur();
    ~MotionBlur();

    void Render();
};
