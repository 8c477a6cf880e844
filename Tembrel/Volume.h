// The volume rule of both players: linear gain to hundredths of a decibel.
#pragma once

#include <cmath>

#include "Platform/SoundDevice.h"

namespace Tembrel {

// gain <= 0 is silence (DSBVOLUME_MIN); 0 < gain < 1 is log10(gain) * 20 * 100,
// in extended precision and truncated toward zero (0.5 gives -602); gain >= 1,
// and a gain that is not a number, is full volume (0). Gains below 1e-5 would
// ask for less than the device's minimum, which it refuses (leaving the old
// volume); they are held at the minimum, silence.
inline LONG VolumeFromGain(float gain)
{
    if (gain <= 0.0f) return DSBVOLUME_MIN;
    if (gain < 1.0f) {
        const long double db100 = std::log10(static_cast<long double>(gain)) * 20.0L * 100.0L;
        const LONG volume = static_cast<LONG>(db100);
        return volume < DSBVOLUME_MIN ? DSBVOLUME_MIN : volume;
    }
    return 0;
}

} // namespace Tembrel
