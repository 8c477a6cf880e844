/*
 * Builds the music chain that serves as the show's clock: a sound device, a preloaded file stream,
 * an Ogg decoder reading from that stream, and a stream player fed by the decoder. Initialize
 * creates them in that order and opens each one on the one before it. Every failure prints the
 * reason, releases whatever was built through Finalize, and throws. Finalize releases in reverse
 * order, so the player is unlisted from the feeding thread before the decoder and the file go
 * away.
 */
#include "System/Sound.h"

#include <cstdio>

#include "System/Exception.h"
#include "System/Mainframe.h"

Sound sound;

const char* const kMusicPath = "Data/pelmo01.ogg";

namespace {

[[noreturn]] void Fail(HRESULT hr, Sound& self, const char* why)
{
    std::fprintf(stderr, "sound: %s: %s\n", kMusicPath, why);
    // Leave nothing half built behind the report.
    self.Finalize();
    VANTOR_THROW("System\\Sound", "Sound::Initialize", hr);
}

} // namespace

HRESULT Sound::Initialize()
{
    HRESULT hr = DirectSoundCreate8(nullptr, &device, nullptr);
    if (FAILED(hr)) {
        device = nullptr;
        // Nothing else exists yet, so this path throws without calling Finalize.
        VANTOR_THROW("System\\Sound", "Sound::Initialize", hr);
    }
    device->SetCooperativeLevel(mainframe.hwnd, DSSCL_PRIORITY);

    file = Tembrel::Tembrel_CreatePreloadFileStream();
    music = Tembrel::Tembrel_CreateOggStream();
    player = Tembrel::Tembrel_CreateStreamPlayer();
    if (file == nullptr || music == nullptr || player == nullptr) Fail(E_OUTOFMEMORY, *this, "out of memory");

    // Without the music there is no clock: a missing, unreadable or non-Vorbis
    // file ends the show here with a report.
    if (!file->Open(kMusicPath)) Fail(E_FAIL, *this, "cannot read the file");
    if (!music->Open(file)) Fail(E_FAIL, *this, "not an Ogg Vorbis file that can be decoded");
    hr = player->Create(device, music, music->GetFormat());
    if (FAILED(hr)) {
        const WAVEFORMATEX* format = music->GetFormat();
        char why[128];
        // Example: a 6-channel 48000 Hz file is reported as "6 channels at 48000 Hz".
        std::snprintf(why, sizeof why, "cannot be played (%u channels at %lu Hz; mono or stereo plays)",
                      unsigned(format->nChannels), static_cast<unsigned long>(format->nSamplesPerSec));
        Fail(hr, *this, why);
    }
    return hr;
}

HRESULT Sound::Play() { return player->Play(); }

void Sound::Finalize()
{
    if (player != nullptr) {
        player->Release();
        player = nullptr;
    }
    if (music != nullptr) {
        music->Release();
        music = nullptr;
    }
    if (file != nullptr) {
        file->Release();
        file = nullptr;
    }
    if (device != nullptr) {
        device->Release();
        device = nullptr;
    }
}
