// The sound device: buffer rules, and the mixer heard through SDL's disk
// driver (volumes, rate and channel conversion, duplicates sharing memory),
// the play cursor's fine and monotonic steps, and the silent sink.
#include <gtest/gtest.h>

#include <cmath>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <thread>

#include "Platform/SoundDevice.h"
#include "tests/sound_fakes.h"
#include "tests/sound_test_support.h"

using namespace soundtest;

namespace {

// Derives block align and byte rate from the other fields: 44100 Hz, 2 channels, 16 bits gives
// nBlockAlign 4 and nAvgBytesPerSec 176400.
WAVEFORMATEX Pcm(int rate, int channels, int bits)
{
    WAVEFORMATEX f{};
    f.wFormatTag = WAVE_FORMAT_PCM;
    f.nChannels = static_cast<WORD>(channels);
    f.nSamplesPerSec = static_cast<DWORD>(rate);
    f.wBitsPerSample = static_cast<WORD>(bits);
    f.nBlockAlign = static_cast<WORD>(channels * bits / 8);
    f.nAvgBytesPerSec = f.nSamplesPerSec * f.nBlockAlign;
    return f;
}

// Volume control is on by default. The format is a local copy, so its address is valid only during
// CreateSoundBuffer. On failure a test failure is recorded and null comes back.
IDirectSoundBuffer* MakeBuffer(IDirectSound8* ds, WAVEFORMATEX f, DWORD bytes, DWORD flags = DSBCAPS_CTRLVOLUME)
{
    DSBUFFERDESC d{};
    d.dwSize = sizeof d;
    d.dwFlags = flags;
    d.dwBufferBytes = bytes;
    d.lpwfxFormat = &f;
    IDirectSoundBuffer* b = nullptr;
    EXPECT_EQ(ds->CreateSoundBuffer(&d, &b, nullptr), DS_OK);
    return b;
}

// Fills a whole buffer with one frame repeated.
void FillConstant(IDirectSoundBuffer* b, const std::vector<std::uint8_t>& frame)
{
    void* p = nullptr;
    DWORD n = 0;
    ASSERT_EQ(b->Lock(0, 0, &p, &n, nullptr, nullptr, DSBLOCK_ENTIREBUFFER), DS_OK);
    // Steps one frame at a time. Every caller picks a buffer size that is a whole number of
    // frames, so the last copy ends exactly at n.
    for (DWORD i = 0; i < n; i += static_cast<DWORD>(frame.size()))
        std::memcpy(static_cast<char*>(p) + i, frame.data(), frame.size());
    ASSERT_EQ(b->Unlock(p, n, nullptr, 0), DS_OK);
}

// Little-endian, low byte first: -2000 is 0xF830, giving bytes 0x30, 0xF8.
std::vector<std::uint8_t> Frame16(std::int16_t l, std::int16_t r)
{
    return {static_cast<std::uint8_t>(l), static_cast<std::uint8_t>(l >> 8), static_cast<std::uint8_t>(r),
            static_cast<std::uint8_t>(r >> 8)};
}

// Routes SDL to its disk driver, writing into out.raw in a scratch directory. The variables are
// set before the device is created so the driver choice takes effect. Priority level is set
// because buffers cannot be created without it.
struct DiskDevice {
    ScratchDir dir;
    IDirectSound8* ds = nullptr;
    explicit DiskDevice(const char* name) : dir(name)
    {
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILE", (dir / "out.raw").c_str(), 1);
        EXPECT_EQ(DirectSoundCreate8(nullptr, &ds, nullptr), DS_OK);
        EXPECT_STREQ(GetSoundOutputInfo().driver, "disk");
        ds->SetCooperativeLevel(nullptr, DSSCL_PRIORITY);
    }
    // Closes the output and returns the stereo frames it received.
    std::vector<std::pair<int, int>> Finish()
    {
        // Releasing the device first closes the output, so the file is complete before it is read.
        ds->Release();
        ds = nullptr;
        const std::vector<std::uint8_t> raw = ReadAll(dir / "out.raw");
        std::vector<std::pair<int, int>> frames;
        // Decodes little-endian 16-bit stereo frames and drops a trailing partial frame.
        for (std::size_t i = 0; i + 4 <= raw.size(); i += 4)
            frames.emplace_back(static_cast<std::int16_t>(raw[i] | raw[i + 1] << 8),
                                static_cast<std::int16_t>(raw[i + 2] | raw[i + 3] << 8));
        return frames;
    }
};

// Counts output frames within `tolerance` of (l, r).
int Count(const std::vector<std::pair<int, int>>& frames, int l, int r, int tolerance = 2)
{
    int n = 0;
    // Each comparison yields a bool that adds 0 or 1.
    for (const auto& f : frames) n += std::abs(f.first - l) <= tolerance && std::abs(f.second - r) <= tolerance;
    return n;
}

} // namespace

// Aggregation is refused and leaves the out pointer null. A buffer is refused until the priority
// level is set. The table then checks each format and size rule on its own.
TEST(SoundDevice, CreationRules)
{
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    int outer = 0;
    IDirectSound8* ds = nullptr;
    EXPECT_EQ(DirectSoundCreate8(nullptr, &ds, &outer), DSERR_NOAGGREGATION);
    EXPECT_EQ(ds, nullptr);
    ASSERT_EQ(DirectSoundCreate8(nullptr, &ds, nullptr), DS_OK);

    WAVEFORMATEX good = Pcm(44100, 2, 16);
    DSBUFFERDESC d{};
    d.dwSize = sizeof d;
    d.dwFlags = DSBCAPS_CTRLVOLUME;
    d.dwBufferBytes = 4000;
    d.lpwfxFormat = &good;
    IDirectSoundBuffer* b = nullptr;
    EXPECT_EQ(ds->CreateSoundBuffer(&d, &b, nullptr), DSERR_PRIOLEVELNEEDED);
    ASSERT_EQ(ds->SetCooperativeLevel(nullptr, DSSCL_PRIORITY), DS_OK);

    struct Case {
        const char* what;
        WAVEFORMATEX format;
        DWORD size, bytes;
        HRESULT expected;
    };
    WAVEFORMATEX float32 = Pcm(44100, 2, 32);
    // Tag 3 is the IEEE float format tag, which is refused even with otherwise consistent fields.
    float32.wFormatTag = 3;
    WAVEFORMATEX bits24 = Pcm(44100, 2, 24);
    WAVEFORMATEX badAlign = good;
    // 3 does not match 2 channels times 16 bits over 8, which is 4.
    badAlign.nBlockAlign = 3;
    WAVEFORMATEX badRate = good;
    badRate.nAvgBytesPerSec = 1;
    // "wrong record size" is 35 bytes. "too small" is less than one 4-byte frame. "three channels"
    // uses 4002, a whole number of 6-byte frames, so only the channel count can be the reason.
    const Case cases[] = {
        {"good", good, sizeof d, 4000, DS_OK},
        {"8-bit mono", Pcm(8000, 1, 8), sizeof d, 4000, DS_OK},
        {"wrong record size", good, 36 - 1, 4000, DSERR_INVALIDPARAM},
        {"too small", good, sizeof d, 3, DSERR_INVALIDPARAM},
        {"float", float32, sizeof d, 4000, DSERR_BADFORMAT},
        {"24 bits", bits24, sizeof d, 4000, DSERR_BADFORMAT},
        {"block align", badAlign, sizeof d, 4000, DSERR_BADFORMAT},
        {"byte rate", badRate, sizeof d, 4000, DSERR_BADFORMAT},
        {"three channels", Pcm(44100, 3, 16), sizeof d, 4002, DSERR_BADFORMAT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WAVEFORMATEX f = c.format;
        d.dwSize = c.size;
        d.dwBufferBytes = c.bytes;
        d.lpwfxFormat = &f;
        b = nullptr;
        EXPECT_EQ(ds->CreateSoundBuffer(&d, &b, nullptr), c.expected);
        // A buffer is handed out exactly when creation succeeds.
        EXPECT_EQ(b != nullptr, c.expected == DS_OK);
        if (b) b->Release();
    }
    ds->Release();
}

TEST(SoundDevice, LockSplitsAtTheEndVolumeNeedsItsControl)
{
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    IDirectSound8* ds = nullptr;
    ASSERT_EQ(DirectSoundCreate8(nullptr, &ds, nullptr), DS_OK);
    ds->SetCooperativeLevel(nullptr, DSSCL_PRIORITY);
    IDirectSoundBuffer* b = MakeBuffer(ds, Pcm(44100, 2, 16), 1000);
    void *p1, *p2;
    DWORD n1, n2;
    // 300 bytes from 900 in a 1000-byte buffer wrap: 100 bytes at the end, then 200 from the
    // start. p1 minus p2 being 900 shows that the second region is the buffer's start.
    ASSERT_EQ(b->Lock(900, 300, &p1, &n1, &p2, &n2, 0), DS_OK);
    EXPECT_EQ(n1, 100u);
    EXPECT_EQ(n2, 200u);
    EXPECT_EQ(static_cast<char*>(p1) - static_cast<char*>(p2), 900);
    EXPECT_EQ(b->Unlock(p1, n1, p2, n2), DS_OK);
    ASSERT_EQ(b->Lock(100, 300, &p1, &n1, &p2, &n2, 0), DS_OK);
    EXPECT_EQ(n1, 300u);
    EXPECT_EQ(p2, nullptr);
    EXPECT_EQ(n2, 0u);
    // An offset equal to the size, and a length above the size, are both rejected.
    EXPECT_EQ(b->Lock(1000, 4, &p1, &n1, &p2, &n2, 0), DSERR_INVALIDPARAM);
    EXPECT_EQ(b->Lock(0, 1001, &p1, &n1, &p2, &n2, 0), DSERR_INVALIDPARAM);

    // The volume is in hundredths of a decibel and is read back exactly as set. Values below
    // -10000 or above 0 are rejected.
    EXPECT_EQ(b->SetVolume(-602), DS_OK);
    LONG v = 0;
    EXPECT_EQ(b->GetVolume(&v), DS_OK);
    EXPECT_EQ(v, -602);
    EXPECT_EQ(b->SetVolume(-10001), DSERR_INVALIDPARAM);
    EXPECT_EQ(b->SetVolume(1), DSERR_INVALIDPARAM);
    IDirectSoundBuffer* plain = MakeBuffer(ds, Pcm(44100, 2, 16), 1000, 0);
    // Without DSBCAPS_CTRLVOLUME the buffer has no volume control to set.
    EXPECT_EQ(plain->SetVolume(-100), DSERR_CONTROLUNAVAIL);

    // A lost buffer stops, refuses writes and play until restored; restored it is silent.
    ASSERT_EQ(b->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    SimulateSoundBufferLoss(true, true);
    DWORD status = 0;
    b->GetStatus(&status);
    // Loss clears the playing and looping bits, leaving only BUFFERLOST.
    EXPECT_EQ(status, DWORD(DSBSTATUS_BUFFERLOST));
    EXPECT_EQ(b->Lock(0, 4, &p1, &n1, &p2, &n2, 0), DSERR_BUFFERLOST);
    EXPECT_EQ(b->Play(0, 0, 0), DSERR_BUFFERLOST);
    // Restore fails while the loss persists.
    EXPECT_EQ(b->Restore(), DSERR_BUFFERLOST);
    SimulateSoundBufferLoss(false, false);
    EXPECT_EQ(b->Restore(), DS_OK);
    b->GetStatus(&status);
    EXPECT_EQ(status, 0u);
    ASSERT_EQ(b->Lock(0, 0, &p1, &n1, nullptr, nullptr, DSBLOCK_ENTIREBUFFER), DS_OK);
    // A restored buffer's whole contents are zero.
    EXPECT_EQ(std::vector<char>(static_cast<char*>(p1), static_cast<char*>(p1) + n1), std::vector<char>(1000, 0));
    b->Unlock(p1, n1, nullptr, 0);
    plain->Release();
    b->Release();
    ds->Release();
}

// Timeline: A plays alone for 250 ms, then A and B together for 250 ms, then B alone for 250 ms.
// Each span is about 11025 output frames.
TEST(SoundDevice, MixesVolumesRatesAndChannels)
{
    DiskDevice dev("device-mix");
    // A: 44100 Hz stereo 16-bit, (1000, -2000), full volume.
    IDirectSoundBuffer* a = MakeBuffer(dev.ds, Pcm(44100, 2, 16), 44100 * 4);
    FillConstant(a, Frame16(1000, -2000));
    // B: 22050 Hz mono 8-bit at 0x80 + 64 (16384 once widened), at -6.02 dB.
    IDirectSoundBuffer* b = MakeBuffer(dev.ds, Pcm(22050, 1, 8), 22050);
    // 8-bit PCM is unsigned around 0x80. 0xC0 is 64 above the centre, and 64 times 256 is 16384
    // once widened to 16 bits.
    FillConstant(b, {0xC0});
    ASSERT_EQ(b->SetVolume(-602), DS_OK);

    ASSERT_EQ(a->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    ASSERT_EQ(b->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    ASSERT_EQ(a->Stop(), DS_OK);
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    b->Release();
    a->Release();
    const auto frames = dev.Finish();

    // Integer division gives 8192. The tolerance of 3 used below covers rounding in the mixer.
    const int half = 16384 * 10000 / 19999; // 10^(-602/2000) of 16384, about 8193
    // 4410 frames is a tenth of a second at 44100 Hz. That is well under each 11025-frame span, so
    // timing slop at the span edges does not matter.
    const int tenth = 44100 / 10;
    // Tolerance 0 is used because A already matches the output format and gets no conversion or
    // volume scaling.
    EXPECT_GT(Count(frames, 1000, -2000, 0), tenth) << "A alone, bit exact";
    EXPECT_GT(Count(frames, 1000 + half, -2000 + half, 3), tenth) << "A and B mixed";
    EXPECT_GT(Count(frames, half, half, 3), tenth) << "B alone, widened to stereo";
}

// Rate conversion keeps the pitch: a 441 Hz tone stored at 22050 Hz (50
// samples a period) comes out at 44100 Hz with 100 frames a period, smoothly.
TEST(SoundDevice, ConvertedRateKeepsThePitch)
{
    DiskDevice dev("device-rate");
    IDirectSoundBuffer* b = MakeBuffer(dev.ds, Pcm(22050, 1, 16), 22050 * 2);
    void* p = nullptr;
    DWORD n = 0;
    ASSERT_EQ(b->Lock(0, 0, &p, &n, nullptr, nullptr, DSBLOCK_ENTIREBUFFER), DS_OK);
    auto* samples = static_cast<std::int16_t*>(p);
    for (DWORD i = 0; i < n / 2; ++i)
        samples[i] = static_cast<std::int16_t>(std::lround(10000.0 * std::sin(2.0 * M_PI * 441.0 * i / 22050.0)));
    ASSERT_EQ(b->Unlock(p, n, nullptr, 0), DS_OK);
    ASSERT_EQ(b->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    b->Release();
    const auto frames = dev.Finish();

    std::vector<std::size_t> rising; // frames where the tone crosses zero upwards
    int largestStep = 0;
    for (std::size_t i = 1; i < frames.size(); ++i) {
        // The mono source must come out identical on both channels.
        EXPECT_EQ(frames[i].first, frames[i].second) << i;
        if (frames[i - 1].first < 0 && frames[i].first >= 0) rising.push_back(i);
        // Steps next to a zero frame are skipped, so silence before the tone starts or after it
        // ends does not count as a jump.
        if (frames[i - 1].first != 0 && frames[i].first != 0)
            largestStep = std::max(largestStep, std::abs(frames[i].first - frames[i - 1].first));
    }
    ASSERT_GE(rising.size(), 20u);
    // Average spacing between the first and last upward crossing. With at least 20 crossings, this
    // spans about 1900 frames.
    const double period = double(rising.back() - rising.front()) / double(rising.size() - 1);
    EXPECT_NEAR(period, 100.0, 0.5);
    // 10000 sin at 100 frames a period moves at most 2 pi 10000 / 100 = 628 a frame.
    EXPECT_LT(largestStep, 700);
}

TEST(SoundDevice, DuplicatesShareSampleMemory)
{
    DiskDevice dev("device-dup");
    // One second of mono 16-bit. Mono output is widened, so the copy is expected as (3000, 3000).
    IDirectSoundBuffer* original = MakeBuffer(dev.ds, Pcm(44100, 1, 16), 44100 * 2);
    IDirectSoundBuffer* copy = nullptr;
    // The copy is taken before any sample is written, so hearing the written value proves shared
    // memory rather than copied contents.
    ASSERT_EQ(dev.ds->DuplicateSoundBuffer(original, &copy), DS_OK);
    // Written through the original after duplicating, heard through the copy.
    FillConstant(original, {0xB8, 0x0B}); // 3000
    ASSERT_EQ(copy->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    DWORD status = 0;
    original->GetStatus(&status);
    EXPECT_EQ(status, 0u); // its own play state
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    copy->Release();
    original->Release();
    EXPECT_GT(Count(dev.Finish(), 3000, 3000, 0), 44100 / 10);
}

TEST(SoundDevice, PlayCursorMovesInFineStepsAndNeverBackwards)
{
    DiskDevice dev("device-cursor");
    const DWORD size = 44100 * 4;
    IDirectSoundBuffer* b = MakeBuffer(dev.ds, Pcm(44100, 2, 16), size);
    ASSERT_EQ(b->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    std::map<DWORD, int> seen;
    DWORD last = 0;
    std::uint64_t travelled = 0;
    const auto t0 = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - t0 < std::chrono::milliseconds(600)) {
        DWORD play = 0, write = 0;
        ASSERT_EQ(b->GetCurrentPosition(&play, &write), DS_OK);
        // Distance moved forward, modulo the ring. A backward step shows up as nearly the whole
        // size, which fails the half-size check.
        const DWORD forward = (play + size - last) % size;
        EXPECT_LT(forward, size / 2) << "went backwards from " << last << " to " << play;
        travelled += forward;
        last = play;
        // The cursor never passes what the mixer has taken (the write cursor).
        EXPECT_LT((write + size - play) % size, size / 4);
        ++seen[play];
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    b->Release();
    dev.Finish();
    // One device period is 512 frames (about 11.6 ms): in 600 ms a cursor that
    // only jumped per period would show about 52 values.
    EXPECT_GT(seen.size(), 200u);
    // 44100 frames of 4 bytes is 176400 bytes a second, so the distance travelled in seconds
    // should be close to the 600 ms loop.
    EXPECT_NEAR(travelled / 176400.0, 0.6, 0.2);
}

TEST(SoundDevice, SilentSinkRunsOnTheClock)
{
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    IDirectSound8* ds = nullptr;
    ASSERT_EQ(DirectSoundCreate8(nullptr, &ds, nullptr), DS_OK);
    // The dummy driver gives a silent sink, which still advances cursors by the clock.
    ASSERT_TRUE(GetSoundOutputInfo().silentSink);
    ds->SetCooperativeLevel(nullptr, DSSCL_PRIORITY);
    IDirectSoundBuffer* loop = MakeBuffer(ds, Pcm(48000, 2, 16), 48000 * 4);
    // 1102 bytes of 8-bit mono at 11025 Hz is about 0.1 s, so it must have finished within the 400
    // ms sleep.
    IDirectSoundBuffer* once = MakeBuffer(ds, Pcm(11025, 1, 8), 11025 / 10); // 0.1 s
    ASSERT_EQ(loop->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    ASSERT_EQ(once->Play(0, 0, 0), DS_OK);
    DWORD status = 0;
    once->GetStatus(&status);
    EXPECT_EQ(status, DSBSTATUS_PLAYING);
    const auto t0 = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    DWORD play = 0;
    loop->GetCurrentPosition(&play, nullptr);
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    // 48000 frames of 4 bytes is 192000 bytes a second. The 1-second buffer cannot wrap in 400 ms,
    // so the cursor converted to seconds should match wall time.
    EXPECT_NEAR(play / 192000.0, wall, 0.03);
    once->GetStatus(&status);
    EXPECT_EQ(status, 0u) << "a one-shot buffer stops at its end";
    once->Release();
    loop->Release();
    ds->Release();
    // Releasing the last device object closes the output.
    EXPECT_FALSE(GetSoundOutputInfo().open);
}
