// The music: creation of the sound device and the music chain, and the clock the
// frame loop reads. (Until the music player exists, a monotonic millisecond clock
// stands in for it behind the same GetPosition.)
#pragma once

#include "Platform/Types.h"

class MonotonicClock {
public:
    void Start();
    DWORD GetPosition() const; // milliseconds since Start
private:
    unsigned long long startTicks = 0;
};

class Sound {
public:
    HRESULT Initialize();
    HRESULT Play();
    void Finalize();

    MonotonicClock* player = nullptr;
};

extern Sound sound;
