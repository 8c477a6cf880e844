// The music: the sound device, the music chain of the Tembrel library, and the
// clock the frame loop reads (`sound.player->GetPosition()`, milliseconds of
// music played since Sound::Play).
#pragma once

#include "Platform/SoundDevice.h"
#include "Tembrel/Tembrel.h"

class Sound {
public:
    // Creates the device and opens "Data/pelmo01.ogg" into a stream player.
    // Throws Exception when the device, the music or its buffer cannot be had
    // (the show has no clock without them). Returns the player's Create result.
    HRESULT Initialize();
    // Starts the music from its beginning.
    HRESULT Play();
    // Releases player, music, file and device, in this order. Safe when empty.
    void Finalize();

    IDirectSound8* device = nullptr;
    Tembrel::IFileStream* file = nullptr;
    Tembrel::IWaveStream* music = nullptr;
    Tembrel::IStreamPlayer* player = nullptr;
};

extern Sound sound;

// The music file, relative to the working directory.
extern const char* const kMusicPath;
