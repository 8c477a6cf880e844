#include "System/Sound.h"

#include <SDL.h>

#include "Platform/Errors.h"

Sound sound;

void MonotonicClock::Start() { startTicks = SDL_GetTicks64(); }

DWORD MonotonicClock::GetPosition() const { return static_cast<DWORD>(SDL_GetTicks64() - startTicks); }

HRESULT Sound::Initialize()
{
    player = new MonotonicClock;
    return S_OK;
}

HRESULT Sound::Play()
{
    player->Start();
    return S_OK;
}

void Sound::Finalize()
{
    delete player;
    player = nullptr;
}
