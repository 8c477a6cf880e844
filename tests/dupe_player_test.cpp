// The dupe player on the real device (silent sink), with a thin recording layer
// between them that notes which buffer each call reaches. The sound is a wave
// file written by sox, read through Tembrel's own streams.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "Platform/SoundDevice.h"
#include "Tembrel/Tembrel.h"
#include "tests/sound_test_support.h"

using namespace soundtest;

namespace {

// Shared log of calls on wrapped buffers. Each entry is the call's name followed by the buffer's
// creation index, as in "Play2". Tests clear it right before the step they check, because Create
// and earlier plays also add entries.
std::vector<std::string> events;

// Passes every call on to the buffer in real. Only Release, Lock, Play, SetCurrentPosition, Stop
// and Restore add to events, so getters and Unlock never appear in the expected sequences. A Play
// with DSBPLAY_LOOPING is logged as Loop, any other Play as Play, and SetCurrentPosition as
// Rewind.
class RecordingBuffer final : public IDirectSoundBuffer {
public:
    RecordingBuffer(IDirectSoundBuffer* real, int index) : real(real), index(index) {}
    IDirectSoundBuffer* real;
    // The wrapper's position in the device's made list, which is also the number appended to its
    // events.
    int index;
    // The wrapper's own count. It starts at 1 for the creator's reference, and AddRef raises only
    // this count without reaching the real buffer.
    int refs = 1;

    void Note(const std::string& what) { events.push_back(what + std::to_string(index)); }
    ULONG AddRef() override { return ++refs; }
    // Every call logs the release and passes it on to the real buffer, then lowers the wrapper's
    // own count. When the count reaches zero the wrapper deletes itself.
    ULONG Release() override
    {
        Note("Release");
        real->Release();
        const int left = --refs;
        if (left == 0) delete this;
        return left;
    }
    HRESULT GetCaps(DSBCAPS* c) override { return real->GetCaps(c); }
    HRESULT GetCurrentPosition(DWORD* p, DWORD* w) override { return real->GetCurrentPosition(p, w); }
    HRESULT GetFormat(WAVEFORMATEX* f, DWORD n, DWORD* w) override { return real->GetFormat(f, n, w); }
    HRESULT GetVolume(LONG* v) override { return real->GetVolume(v); }
    HRESULT GetStatus(DWORD* s) override { return real->GetStatus(s); }
    HRESULT Lock(DWORD o, DWORD b, void** a1, DWORD* n1, void** a2, DWORD* n2, DWORD f) override
    {
        Note("Lock");
        return real->Lock(o, b, a1, n1, a2, n2, f);
    }
    HRESULT Play(DWORD r, DWORD p, DWORD f) override
    {
        Note(f & DSBPLAY_LOOPING ? "Loop" : "Play");
        return real->Play(r, p, f);
    }
    HRESULT SetCurrentPosition(DWORD p) override
    {
        Note("Rewind");
        return real->SetCurrentPosition(p);
    }
    HRESULT SetVolume(LONG v) override { return real->SetVolume(v); }
    HRESULT Stop() override
    {
        Note("Stop");
        return real->Stop();
    }
    HRESULT Unlock(void* a1, DWORD n1, void* a2, DWORD n2) override { return real->Unlock(a1, n1, a2, n2); }
    HRESULT Restore() override
    {
        Note("Restore");
        return real->Restore();
    }

private:
    // Private, so a wrapper can only be destroyed by its own Release reaching zero, never by a
    // plain delete or by going out of scope.
    ~RecordingBuffer() = default;
};

// Sits between the player and the real device so that every buffer the player creates or
// duplicates comes back wrapped and is appended to made in creation order.
class RecordingDevice final : public IDirectSound8 {
public:
    IDirectSound8* real = nullptr;
    // Every wrapper handed out, in order. made[i]->index equals i because Wrap numbers each one by
    // the list size before appending it. Entries are never removed, so size checks count every
    // buffer ever created through this device.
    std::vector<RecordingBuffer*> made;
    RecordingDevice()
    {
        // SDL's dummy audio driver plays into no sound card, so the tests run silently, also on
        // machines without audio. It is set before the device is created, which is when the driver
        // is chosen.
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        EXPECT_EQ(DirectSoundCreate8(nullptr, &real, nullptr), DS_OK);
        real->SetCooperativeLevel(nullptr, DSSCL_PRIORITY);
    }
    ~RecordingDevice() { real->Release(); }
    // The device lives on the test's stack, so the player's reference counting is ignored and
    // Release never frees it.
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }
    HRESULT CreateSoundBuffer(const DSBUFFERDESC* d, IDirectSoundBuffer** out, void* outer) override
    {
        IDirectSoundBuffer* b = nullptr;
        // Only a successful creation is wrapped. On failure out gets null and the real error is
        // returned, so made grows only for buffers that exist.
        const HRESULT hr = real->CreateSoundBuffer(d, &b, outer);
        *out = hr == DS_OK ? Wrap(b) : nullptr;
        return hr;
    }
    HRESULT DuplicateSoundBuffer(IDirectSoundBuffer* original, IDirectSoundBuffer** out) override
    {
        IDirectSoundBuffer* b = nullptr;
        // The original passed in is one of this device's wrappers, so it is unwrapped to its real
        // buffer before duplicating. The duplicate shares the original's sound memory.
        const HRESULT hr = real->DuplicateSoundBuffer(static_cast<RecordingBuffer*>(original)->real, &b);
        *out = hr == DS_OK ? Wrap(b) : nullptr;
        return hr;
    }
    HRESULT SetCooperativeLevel(HWND w, DWORD l) override { return real->SetCooperativeLevel(w, l); }

private:
    IDirectSoundBuffer* Wrap(IDirectSoundBuffer* b)
    {
        // The new wrapper's index is the list size before the push, which is its position in made.
        made.push_back(new RecordingBuffer(b, static_cast<int>(made.size())));
        return made.back();
    }
};

// A sox-made wave file, open through Tembrel's streams.
struct Sound {
    ScratchDir dir{"dupe"};
    Tembrel::IFileStream* file = Tembrel::Tembrel_CreatePreloadFileStream();
    Tembrel::IWaveStream* wave = Tembrel::Tembrel_CreateWaveStream();
    // The raw sample bytes of the same sound without the wave header. Buffer contents are compared
    // against these.
    std::vector<std::uint8_t> pcm;
    explicit Sound(const char* length = "0.6")
    {
        // 22050 Hz, 2 channels, 16 bits: 4 bytes per frame and 88200 bytes per second, so the
        // default 0.6 s is 52920 bytes. The two sine tones make the data vary, so a wrong offset
        // would show in a comparison.
        Shell("sox -n -r 22050 -c 2 -b 16 '" + (dir / "s.wav") + "' synth " + length + " sine 500 sine 700");
        // The same sound converted to headerless raw data in the same format: exactly the bytes
        // the buffer should hold.
        Shell("sox '" + (dir / "s.wav") + "' -t raw '" + (dir / "s.raw") + "'");
        pcm = ReadAll(dir / "s.raw");
        EXPECT_TRUE(file->Open((dir / "s.wav").c_str()));
        // The wave stream is opened over the file stream opened just above, so the file must be
        // opened first.
        EXPECT_TRUE(wave->Open(file));
    }
    ~Sound()
    {
        // Released in the reverse order of opening: the wave stream goes before the file stream it
        // reads from.
        wave->Release();
        file->Release();
    }
};

// Queries the real buffer directly, so the call adds nothing to events.
DWORD Status(RecordingBuffer* b)
{
    DWORD s = 0;
    b->real->GetStatus(&s);
    return s;
}

// Locks the whole buffer through the real object, so no Lock is logged, then copies the bytes and
// unlocks. With DSBLOCK_ENTIREBUFFER the size argument 0 is ignored and one region comes back, so
// the second pointer pair is not asked for.
std::vector<std::uint8_t> Contents(RecordingBuffer* b)
{
    void* p = nullptr;
    DWORD n = 0;
    EXPECT_EQ(b->real->Lock(0, 0, &p, &n, nullptr, nullptr, DSBLOCK_ENTIREBUFFER), DS_OK);
    std::vector<std::uint8_t> v(static_cast<std::uint8_t*>(p), static_cast<std::uint8_t*>(p) + n);
    b->real->Unlock(p, n, nullptr, 0);
    return v;
}

} // namespace

// Plays take the buffers in turn. Once all four are sounding, the next play goes back to buffer 0
// and only rewinds it.
TEST(DupePlayer, FourPlaysStartFourBuffersTheFifthRestartsTheFirst)
{
    RecordingDevice device;
    Sound sound;
    Tembrel::IDupePlayer* player = Tembrel::Tembrel_CreateDupePlayer();
    ASSERT_EQ(player->Create(&device, sound.wave, sound.wave->GetFormat(), 3), S_OK);
    // Three copies mean the original plus three duplicates.
    ASSERT_EQ(device.made.size(), 4u);
    // The whole sound in the first buffer, seen through a duplicate too.
    EXPECT_EQ(Contents(device.made[0]), sound.pcm);
    // made[3] is a duplicate, so its bytes come from the original's memory.
    EXPECT_EQ(Contents(device.made[3]), sound.pcm);

    events.clear();
    for (int i = 0; i < 4; ++i) ASSERT_EQ(player->Play(), S_OK);
    // Each play rewinds its buffer before starting it, so every buffer starts from the beginning
    // of the sound.
    EXPECT_EQ(events, (std::vector<std::string>{"Rewind0", "Play0", "Rewind1", "Play1", "Rewind2", "Play2",
                                                "Rewind3", "Play3"}));
    for (RecordingBuffer* b : device.made) EXPECT_EQ(Status(b), DSBSTATUS_PLAYING);

    events.clear();
    ASSERT_EQ(player->Play(), S_OK);
    // Buffer 0 is still playing, so it is moved back to the start without a second Play call.
    EXPECT_EQ(events, (std::vector<std::string>{"Rewind0"}));
    DWORD cursor = 99999;
    device.made[0]->real->GetCurrentPosition(&cursor, nullptr);
    // 22050 * 4 / 10 = 8820 bytes, which is 0.1 s at 88200 bytes per second. A cursor below that
    // means the sound started over.
    EXPECT_LT(cursor, 22050u * 4 / 10); // started over

    // Stopped part-way, a buffer starts from the beginning again, not where it stood.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    events.clear();
    // Stop reaches every buffer, in creation order.
    player->Stop();
    EXPECT_EQ(events, (std::vector<std::string>{"Stop0", "Stop1", "Stop2", "Stop3"}));
    // A status of 0 means neither playing nor looping.
    for (RecordingBuffer* b : device.made) EXPECT_EQ(Status(b), 0u);
    device.made[0]->real->GetCurrentPosition(&cursor, nullptr);
    // After about 0.2 s the cursor lies past 8820 bytes, which shows that Stop left the position
    // where it was.
    EXPECT_GT(cursor, 22050u * 4 / 10); // stopped about 0.2 s in
    events.clear();
    ASSERT_EQ(player->Play(), S_OK);
    // After Stop the next play takes buffer 0 again and rewinds it first, because it was left
    // about 0.2 s in.
    EXPECT_EQ(events, (std::vector<std::string>{"Rewind0", "Play0"}));
    device.made[0]->real->GetCurrentPosition(&cursor, nullptr);
    EXPECT_LT(cursor, 22050u * 4 / 10);

    events.clear();
    player->Release();
    // Releasing the player releases each buffer once, in creation order.
    EXPECT_EQ(events, (std::vector<std::string>{"Release0", "Release1", "Release2", "Release3"}));
}

TEST(DupePlayer, EveryBufferTakesTheVolume)
{
    RecordingDevice device;
    Sound sound;
    Tembrel::IDupePlayer* player = Tembrel::Tembrel_CreateDupePlayer();
    ASSERT_EQ(player->Create(&device, sound.wave, sound.wave->GetFormat(), 3), S_OK);
    // Expected DirectSound volumes in hundredths of a decibel. The table matches 2000 times
    // log10(gain), taken toward zero and held within -10000..0. So 0.5 gives -602.06, kept as
    // -602. 0.1f, slightly above 0.1, gives -1999.99…, kept as -1999. A gain of 0 gives the floor
    // -10000, and 2.0 gives the ceiling 0.
    const std::pair<float, LONG> table[] = {{0.5f, -602}, {0.0f, -10000}, {2.0f, 0}, {0.1f, -1999}, {0.25f, -1204}};
    for (const auto& [gain, volume] : table) {
        player->SetVolume(gain);
        // Volumes are read from the real buffers, duplicates included, so every buffer must have
        // received the setting.
        for (RecordingBuffer* b : device.made) {
            LONG v = 1;
            ASSERT_EQ(b->real->GetVolume(&v), DS_OK);
            EXPECT_EQ(v, volume) << "gain " << gain << " buffer " << b->index;
        }
    }
    player->Release();
}

TEST(DupePlayer, NoCopiesRestartsItsOneBuffer)
{
    RecordingDevice device;
    Sound sound;
    Tembrel::IDupePlayer* player = Tembrel::Tembrel_CreateDupePlayer();
    ASSERT_EQ(player->Create(&device, sound.wave, sound.wave->GetFormat(), 0), S_OK);
    ASSERT_EQ(device.made.size(), 1u);
    events.clear();
    for (int i = 0; i < 3; ++i) ASSERT_EQ(player->Play(), S_OK);
    // With one buffer, every play after the first finds it still playing and only rewinds it.
    EXPECT_EQ(events, (std::vector<std::string>{"Rewind0", "Play0", "Rewind0", "Rewind0"}));
    player->Release();
}

TEST(DupePlayer, LostMemoryIsRefilledBeforePlaying)
{
    RecordingDevice device;
    Sound sound;
    Tembrel::IDupePlayer* player = Tembrel::Tembrel_CreateDupePlayer();
    ASSERT_EQ(player->Create(&device, sound.wave, sound.wave->GetFormat(), 2), S_OK);
    // Uses buffer 0, so the next turn is buffer 1.
    ASSERT_EQ(player->Play(), S_OK); // buffer 0

    // A loss that cannot be repaired yet: the error comes back, nothing plays
    // and the turn does not advance.
    SimulateSoundBufferLoss(true, true);
    events.clear();
    // The failed play calls Restore on buffer 0, the original that owns the memory, and goes no
    // further: nothing is locked or played.
    EXPECT_EQ(player->Play(), DSERR_BUFFERLOST);
    EXPECT_EQ(events, (std::vector<std::string>{"Restore0"}));

    SimulateSoundBufferLoss(false, false);
    events.clear();
    ASSERT_EQ(player->Play(), S_OK);
    // Restore and then Lock on the original refill the shared memory. Only then is buffer 1
    // rewound and played; it is still the next turn, because the failed play did not advance.
    EXPECT_EQ(events, (std::vector<std::string>{"Restore0", "Lock0", "Rewind1", "Play1"}));
    EXPECT_EQ(Contents(device.made[2]), sound.pcm); // the duplicates share the refilled memory
    player->Release();
}

TEST(DupePlayer, FailedCreateLeavesItEmpty)
{
    RecordingDevice device;
    Sound sound;
    Tembrel::IDupePlayer* player = Tembrel::Tembrel_CreateDupePlayer();
    WAVEFORMATEX bad = *sound.wave->GetFormat();
    // 24 bits per sample, which Create rejects with DSERR_BADFORMAT before it makes any buffer.
    bad.wBitsPerSample = 24;
    EXPECT_EQ(player->Create(&device, sound.wave, &bad, 3), DSERR_BADFORMAT);
    EXPECT_TRUE(device.made.empty());
    // An empty player refuses to play. Stop and SetVolume on it must return without touching any
    // buffer.
    EXPECT_TRUE(FAILED(player->Play()));
    player->Stop();
    player->SetVolume(0.5f);
    // Negative counts and INT32_MAX are refused, and made stays empty afterwards, so none of them
    // got as far as creating a buffer.
    for (std::int32_t copies : {-1, INT32_MIN, INT32_MAX}) {
        EXPECT_TRUE(FAILED(player->Create(&device, sound.wave, sound.wave->GetFormat(), copies))) << copies;
        EXPECT_TRUE(FAILED(player->Play()));
    }
    EXPECT_TRUE(device.made.empty());
    // And it can be created again.
    EXPECT_EQ(player->Create(&device, sound.wave, sound.wave->GetFormat(), 1), S_OK);
    // One original and one copy. made was empty before, so these are indices 0 and 1.
    EXPECT_EQ(device.made.size(), 2u);
    // Created once more while sounding: the old buffers stop and go first.
    ASSERT_EQ(player->Play(), S_OK);
    ASSERT_EQ(player->Play(), S_OK);
    events.clear();
    // Recreating releases both old buffers before anything else is logged. The new single buffer
    // then gets index 2.
    EXPECT_EQ(player->Create(&device, sound.wave, sound.wave->GetFormat(), 0), S_OK);
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(std::vector<std::string>(events.begin(), events.begin() + 2),
              (std::vector<std::string>{"Release0", "Release1"}));
    player->Release();
    // Release on a player whose Create was never called must not fail.
    Tembrel::Tembrel_CreateDupePlayer()->Release(); // never created
}
