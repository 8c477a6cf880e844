// The stream player: its ring arithmetic, clock and failure handling against a
// buffer whose cursor the test moves, and end to end through SDL's disk audio
// driver, where the bytes that reach the output must be the stream's bytes.
// Runs under ThreadSanitizer too (the worker thread reads and refills).
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <thread>

#include "Platform/SoundDevice.h"
#include "Tembrel/Tembrel.h"
#include "tests/sound_fakes.h"
#include "tests/sound_test_support.h"

using namespace soundtest;
using Tembrel::IStreamPlayer;

namespace {

// The player is expected to size its ring to one second of the stream's format, so every cursor
// offset these tests use is below this value.
constexpr DWORD kRing = 176400; // one second of 16-bit stereo at 44100 Hz

// Converts bytes played at this format's rate to milliseconds, truncating: 176000 gives 997 and
// 177400 gives 1005. The 64-bit product keeps bytes × 1000 from overflowing over many laps.
std::uint32_t Ms(std::uint64_t bytes) { return static_cast<std::uint32_t>(bytes * 1000 / kRing); }

// Owns a scripted device and a player created on it for 44100 Hz stereo 16-bit, reading a memory
// stream of the given length; buffer points to the first buffer the device handed out.
struct ManualRig {
    ManualDevice device;
    MemoryStream* stream;
    IStreamPlayer* player;
    ManualBuffer* buffer = nullptr;
    explicit ManualRig(std::size_t streamBytes)
    {
        stream = new MemoryStream(PatternPcm(streamBytes));
        player = Tembrel::Tembrel_CreateStreamPlayer();
        const WAVEFORMATEX f = Pcm16(44100, 2);
        // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a constructor; if
        // Create failed, at() below throws instead of reading an empty list.
        EXPECT_EQ(player->Create(&device, stream, &f), S_OK);
        buffer = device.buffers.at(0);
    }
    ~ManualRig()
    {
        player->Release();
        stream->Release();
    }
    // Expected ring contents: n stream bytes from offset from, zero-filled past the stream's end,
    // which is what the player writes as silence after a short source.
    std::vector<std::uint8_t> Stream(std::size_t from, std::size_t n)
    {
        const auto& b = stream->bytes();
        std::vector<std::uint8_t> v(n, 0);
        for (std::size_t i = 0; i < n && from + i < b.size(); ++i) v[i] = b[from + i];
        return v;
    }
};

} // namespace

TEST(StreamPlayer, RingIsRefilledExactlyBehindTheCursor)
{
    ManualRig rig(3 * kRing);
    ManualBuffer& b = *rig.buffer;
    EXPECT_EQ(rig.device.lastDesc.dwSize, sizeof(DSBUFFERDESC));
    EXPECT_EQ(rig.device.lastDesc.dwFlags, DSBCAPS_CTRLVOLUME | DSBCAPS_GLOBALFOCUS);
    EXPECT_EQ(rig.device.lastDesc.dwBufferBytes, kRing);
    EXPECT_EQ(rig.player->GetPosition(), 0u); // created, not playing

    // Play fills the whole ring before returning, so its contents are checked without waiting for
    // the worker.
    ASSERT_EQ(rig.player->Play(), S_OK);
    {
        std::lock_guard<std::mutex> g(b.m);
        EXPECT_TRUE(b.playing && b.looping);
    }
    EXPECT_EQ(b.Bytes(0, kRing), rig.Stream(0, kRing)); // the first second, whole

    // The cursor has consumed 176000 bytes, so the worker rewrites ring bytes 0..176000 with the
    // stream's next bytes, which start at kRing, and the clock reads 997.
    b.MoveCursor(176000);
    ASSERT_TRUE(b.WaitForPasses());
    EXPECT_EQ(rig.player->GetPosition(), Ms(176000));
    EXPECT_EQ(b.Bytes(0, 176000), rig.Stream(kRing, 176000));

    // Across the end of the ring: two regions, 400 bytes at 176000 and 1000 at 0.
    b.MoveCursor(1000);
    ASSERT_TRUE(b.WaitForPasses());
    {
        std::lock_guard<std::mutex> g(b.m);
        ASSERT_FALSE(b.locks.empty());
        // One Lock from the old write point 176000 for 1400 bytes, split into the 400 left before
        // the ring's end and the 1000 the cursor moved past 0.
        EXPECT_EQ(b.locks.back(), std::make_pair(DWORD{176000}, DWORD{1400}));
        EXPECT_EQ(b.regionSizes, (std::vector<DWORD>{400, 1000}));
    }
    EXPECT_EQ(b.Bytes(176000, 400), rig.Stream(kRing + 176000, 400));
    EXPECT_EQ(b.Bytes(0, 1000), rig.Stream(kRing + 176400, 1000));
    // Total distance is 176000 + 1400 = 177400 bytes, counted across the wrap, which is 1005 ms.
    EXPECT_EQ(rig.player->GetPosition(), Ms(177400));

    // A cursor that stands still writes nothing.
    std::size_t locks;
    {
        std::lock_guard<std::mutex> g(b.m);
        locks = b.locks.size();
    }
    // Further passes of the worker with the cursor unchanged must add no Lock calls.
    ASSERT_TRUE(b.WaitForPasses(5));
    {
        std::lock_guard<std::mutex> g(b.m);
        EXPECT_EQ(b.locks.size(), locks);
    }
}

TEST(StreamPlayer, FailedRefillsCountPlayedBytesOnceAndCatchUpLater)
{
    ManualRig rig(3 * kRing);
    ManualBuffer& b = *rig.buffer;
    ASSERT_EQ(rig.player->Play(), S_OK);
    b.MoveCursor(1000);
    ASSERT_TRUE(b.WaitForPasses());
    {
        std::lock_guard<std::mutex> g(b.m);
        // The buffer now reports itself lost and refuses to be restored, so every refill attempt
        // fails.
        b.lost = true;
        b.refuseRestore = true;
    }
    // While the buffer cannot be restored nothing is written, yet the clock
    // follows the cursor exactly: no distance is counted twice.
    for (DWORD cursor : {20000u, 50000u, 90000u, 150000u}) {
        b.MoveCursor(cursor);
        ASSERT_TRUE(b.WaitForPasses(4));
        // Each step's clock equals the cursor's distance from 0, so bytes whose refill failed are
        // not counted again on the next pass.
        EXPECT_EQ(rig.player->GetPosition(), Ms(cursor));
    }
    std::size_t locksBefore;
    {
        std::lock_guard<std::mutex> g(b.m);
        locksBefore = b.locks.size();
        b.refuseRestore = false;
    }
    // Once restore succeeds, the gap since the last good refill at 1000 is filled by a single Lock
    // of 160000 − 1000 = 159000 bytes, after exactly one restore.
    b.MoveCursor(160000);
    ASSERT_TRUE(b.WaitForPasses());
    {
        std::lock_guard<std::mutex> g(b.m);
        EXPECT_EQ(b.restores, 1);
        ASSERT_EQ(b.locks.size(), locksBefore + 1);
        EXPECT_EQ(b.locks.back(), std::make_pair(DWORD{1000}, DWORD{159000})); // one refill for all of it
    }
    EXPECT_EQ(rig.player->GetPosition(), Ms(160000));
    // The refilled bytes are the stream bytes that follow the first second, so nothing was skipped
    // while writing failed.
    EXPECT_EQ(b.Bytes(1000, 159000), rig.Stream(kRing + 1000, 159000));
}

TEST(StreamPlayer, ShortSourceThenSilenceAndTheClockRunsOn)
{
    // 30000 bytes is less than the ring, so Play writes the whole source and pads the remaining
    // 146400 bytes with zeros.
    ManualRig rig(30000);
    ManualBuffer& b = *rig.buffer;
    ASSERT_EQ(rig.player->Play(), S_OK);
    EXPECT_EQ(b.Bytes(0, 30000), rig.Stream(0, 30000));
    EXPECT_EQ(b.Bytes(30000, kRing - 30000), std::vector<std::uint8_t>(kRing - 30000, 0));
    std::uint64_t moved = 0;
    DWORD cursor = 0;
    for (int i = 0; i < 5; ++i) { // five laps and a bit
        // The cursor goes 150000, 123600, 97200, 70800, 44400 while moved reaches 750000, so the
        // clock must read 4251 ms although the source ended long before.
        cursor = (cursor + 150000) % kRing;
        moved += 150000;
        b.MoveCursor(cursor);
        ASSERT_TRUE(b.WaitForPasses());
    }
    EXPECT_EQ(rig.player->GetPosition(), Ms(moved));
    // 750000 bytes of refill exceed the ring, so every byte has been rewritten since the source
    // ran out and all of it is silence.
    EXPECT_EQ(b.Bytes(0, kRing), std::vector<std::uint8_t>(kRing, 0));
}

TEST(StreamPlayer, StopAndPlayRestartStreamAndClock)
{
    ManualRig rig(3 * kRing);
    ManualBuffer& b = *rig.buffer;
    ASSERT_EQ(rig.player->Play(), S_OK);
    b.MoveCursor(90000);
    ASSERT_TRUE(b.WaitForPasses());
    EXPECT_EQ(rig.player->GetPosition(), Ms(90000));
    rig.player->Stop();
    EXPECT_EQ(rig.player->GetPosition(), 0u);
    {
        std::lock_guard<std::mutex> g(b.m);
        EXPECT_FALSE(b.playing);
    }
    // Not listed any more: moving the cursor changes nothing.
    b.MoveCursor(120000);
    // The pause gives the worker time to react if it still polled this buffer; the clock must stay
    // at zero.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(rig.player->GetPosition(), 0u);

    ASSERT_EQ(rig.player->Play(), S_OK);
    EXPECT_EQ(rig.player->GetPosition(), 0u);
    {
        std::lock_guard<std::mutex> g(b.m);
        EXPECT_EQ(b.cursor, 0u); // SetCurrentPosition(0)
    }
    EXPECT_EQ(b.Bytes(0, kRing), rig.Stream(0, kRing)); // from the stream's first byte again
    b.MoveCursor(44100);
    ASSERT_TRUE(b.WaitForPasses());
    // 44100 bytes at 176400 bytes per second is 250 ms, counted from the restart.
    EXPECT_EQ(rig.player->GetPosition(), 250u);
}

TEST(StreamPlayer, ReleaseWhilePlayingUnlistsBeforeTheBufferGoes)
{
    ManualDevice device;
    MemoryStream* stream = new MemoryStream(PatternPcm(kRing));
    IStreamPlayer* player = Tembrel::Tembrel_CreateStreamPlayer();
    const WAVEFORMATEX f = Pcm16(44100, 2);
    ASSERT_EQ(player->Create(&device, stream, &f), S_OK);
    ManualBuffer& b = *device.buffers[0];
    ASSERT_EQ(player->Play(), S_OK);
    // Waiting without moving the cursor makes sure the worker has polled this buffer before
    // Release runs.
    ASSERT_TRUE(b.WaitForPasses());
    player->Release();
    int calls;
    {
        std::lock_guard<std::mutex> g(b.m);
        EXPECT_FALSE(b.playing);
        EXPECT_EQ(b.refs.load(), 1); // only the test's reference is left
        calls = b.positionCalls;
    }
    // If the worker still polled the buffer, positionCalls would grow during this pause.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    {
        std::lock_guard<std::mutex> g(b.m);
        EXPECT_EQ(b.positionCalls, calls); // the worker no longer sees it
    }
    stream->Release();
}

TEST(StreamPlayer, CreatedAgainWhilePlayingGivesUpTheOldBuffer)
{
    ManualRig rig(3 * kRing);
    ManualBuffer& old = *rig.buffer;
    ASSERT_EQ(rig.player->Play(), S_OK);
    old.MoveCursor(44100);
    ASSERT_TRUE(old.WaitForPasses());
    ASSERT_EQ(rig.player->GetPosition(), 250u);

    const WAVEFORMATEX f = Pcm16(22050, 1);
    // Creating again on the same stream with 22050 Hz mono must stop and release the playing
    // buffer and make a second one.
    ASSERT_EQ(rig.player->Create(&rig.device, rig.stream, &f), S_OK);
    ASSERT_EQ(rig.device.buffers.size(), 2u);
    int calls;
    {
        std::lock_guard<std::mutex> g(old.m);
        EXPECT_FALSE(old.playing);
        EXPECT_EQ(old.refs.load(), 1); // only the test's reference is left
        calls = old.positionCalls;
    }
    EXPECT_EQ(rig.player->GetPosition(), 0u);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    {
        std::lock_guard<std::mutex> g(old.m);
        EXPECT_EQ(old.positionCalls, calls); // the worker no longer sees it
    }

    // The new buffer plays the stream from its beginning.
    ManualBuffer& fresh = *rig.device.buffers[1];
    ASSERT_EQ(rig.player->Play(), S_OK);
    // At 22050 Hz mono 16-bit a second is 44100 bytes, so the new ring holds the stream's first
    // 44100 bytes.
    EXPECT_EQ(fresh.Bytes(0, 44100), rig.Stream(0, 44100));
    fresh.MoveCursor(22050);
    ASSERT_TRUE(fresh.WaitForPasses());
    // 22050 bytes at 44100 bytes per second is 500 ms: the clock now uses the new format's rate.
    EXPECT_EQ(rig.player->GetPosition(), 500u);
    rig.buffer = &fresh;
}

TEST(StreamPlayer, CreateFailureLeavesThePlayerEmpty)
{
    ManualDevice device;
    // The device refuses to make a buffer, failing with this error, which Create must pass back.
    device.failWith = DSERR_BADFORMAT;
    MemoryStream* stream = new MemoryStream(PatternPcm(1000));
    IStreamPlayer* player = Tembrel::Tembrel_CreateStreamPlayer();
    const WAVEFORMATEX f = Pcm16(22050, 1);
    EXPECT_EQ(player->Create(&device, stream, &f), DSERR_BADFORMAT);
    // The requested size, one second of 22050 Hz mono 16-bit, shows the descriptor was built
    // before the device refused it.
    EXPECT_EQ(device.lastDesc.dwBufferBytes, 44100u);
    EXPECT_EQ(player->GetPosition(), 0u);
    // Without a buffer Play fails, and Stop, Destroy and Release must all be harmless.
    EXPECT_TRUE(FAILED(player->Play()));
    player->Stop();
    player->Destroy();
    player->Release();
    Tembrel::Tembrel_CreateStreamPlayer()->Release(); // never created
    stream->Release();
}

TEST(StreamPlayer, VolumeRule)
{
    ManualRig rig(1000);
    struct Case {
        float gain;
        LONG volume;
    };
    // Volumes are in hundredths of a decibel and match 2000·log10(gain) truncated toward zero,
    // clamped to −10000..0: 0.5 gives −602.06, kept as −602; 0.1f lies slightly above 0.1 and
    // gives −1999.99…, kept as −1999; 1e-5 and below reach the −10000 floor. Gains at or below
    // zero are silent, those at or above one are full, and NaN gives 0.
    const Case cases[] = {{0.0f, -10000}, {-1.0f, -10000}, {1.0f, 0}, {2.0f, 0}, {0.5f, -602},
                          {0.25f, -1204}, {0.1f, -1999}, {0.001f, -5999}, {1e-5f, -10000}, {1e-9f, -10000},
                          {std::numeric_limits<float>::quiet_NaN(), 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.gain);
        rig.player->SetVolume(c.gain);
        std::lock_guard<std::mutex> g(rig.buffer->m);
        EXPECT_EQ(rig.buffer->volumes.back(), c.volume);
    }
}

// End to end: the real mixer writing through SDL's disk driver.
TEST(StreamPlayer, DiskOutputHoldsTheStreamThenSilence)
{
    ScratchDir dir("stream-disk");
    const std::string out = dir / "out.raw";
    // SDL reads these when the device opens its output, so they must be set before
    // DirectSoundCreate8; the disk driver writes the mixed output to the named file.
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", out.c_str(), 1);

    IDirectSound8* device = nullptr;
    ASSERT_EQ(DirectSoundCreate8(nullptr, &device, nullptr), DS_OK);
    const SoundOutputInfo info = GetSoundOutputInfo();
    ASSERT_FALSE(info.silentSink);
    ASSERT_STREQ(info.driver, "disk");
    ASSERT_EQ(info.rate, 44100);
    device->SetCooperativeLevel(nullptr, DSSCL_PRIORITY);

    const std::size_t streamBytes = 441000; // 2.5 s: two and a half laps of the ring
    MemoryStream* stream = new MemoryStream(PatternPcm(streamBytes));
    IStreamPlayer* player = Tembrel::Tembrel_CreateStreamPlayer();
    const WAVEFORMATEX f = Pcm16(44100, 2);
    ASSERT_EQ(player->Create(device, stream, &f), S_OK);
    ASSERT_EQ(player->Play(), S_OK);

    // The clock: about 1000 per second of wall time (the disk driver's pace wanders).
    EXPECT_LT(player->GetPosition(), 200u);
    // Waiting until 300 ms skips the output's start-up before the rate is measured.
    ASSERT_TRUE(WaitFor([&] { return player->GetPosition() >= 300; }));
    const auto t0 = std::chrono::steady_clock::now();
    const std::uint32_t p0 = player->GetPosition();
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    const std::uint32_t p1 = player->GetPosition();
    const double wall = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_NEAR((p1 - p0) / wall, 1.0, 0.25);

    // Past the end of the stream, the clock keeps running.
    ASSERT_TRUE(WaitFor([&] { return player->GetPosition() >= 3300; }));
    player->Release();
    stream->Release();
    device->Release(); // closes the output file

    const std::vector<std::uint8_t> written = ReadAll(out);
    const std::vector<std::uint8_t>& expected = PatternPcm(streamBytes);
    // Leading all-zero 4-byte frames (one 16-bit stereo frame each) are taken as output before the
    // stream began and are skipped to find where the stream starts.
    std::size_t start = 0;
    while (start + 4 <= written.size() && written[start] == 0 && written[start + 1] == 0 && written[start + 2] == 0 &&
           written[start + 3] == 0)
        start += 4;
    // At least 44100 bytes, a quarter second, must follow the stream so the silence check has
    // something to check.
    ASSERT_GE(written.size(), start + streamBytes + 44100) << "output too short";
    const std::vector<std::uint8_t> heard(written.begin() + start, written.begin() + start + streamBytes);
    // Counts matching bytes up to the first difference, so a failure reports where output and
    // stream part.
    std::size_t firstDiff = 0;
    while (firstDiff < streamBytes && heard[firstDiff] == expected[firstDiff]) ++firstDiff;
    EXPECT_EQ(firstDiff, streamBytes) << "output differs from the stream at byte " << firstDiff;
    std::size_t nonZero = 0;
    for (std::size_t i = start + streamBytes; i < written.size(); ++i) nonZero += written[i] != 0;
    EXPECT_EQ(nonZero, 0u) << "after the stream's end only silence";
}

// With no sound card the device plays into a silent sink timed by the clock.
TEST(StreamPlayer, SilentSinkClockFollowsWallTime)
{
    // The dummy driver has no real output, so the device plays into its silent sink, whose clock
    // follows wall time.
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    IDirectSound8* device = nullptr;
    ASSERT_EQ(DirectSoundCreate8(nullptr, &device, nullptr), DS_OK);
    ASSERT_TRUE(GetSoundOutputInfo().silentSink);
    device->SetCooperativeLevel(nullptr, DSSCL_PRIORITY);
    MemoryStream* stream = new MemoryStream(PatternPcm(20000));
    IStreamPlayer* player = Tembrel::Tembrel_CreateStreamPlayer();
    const WAVEFORMATEX f = Pcm16(22050, 2);
    ASSERT_EQ(player->Create(device, stream, &f), S_OK);
    // Two rounds check that Play after Stop starts the clock near zero again.
    for (int round = 0; round < 2; ++round) {
        ASSERT_EQ(player->Play(), S_OK);
        const auto t0 = std::chrono::steady_clock::now();
        EXPECT_LT(player->GetPosition(), 100u);
        // About 400 ms in 5 ms steps, with the position checked never to fall.
        std::uint32_t last = 0;
        for (int i = 0; i < 80; ++i) { // never backwards, in fine steps
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            const std::uint32_t p = player->GetPosition();
            EXPECT_GE(p, last);
            last = p;
        }
        const double wall = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        // Position over elapsed wall milliseconds must be within 15% of one.
        EXPECT_NEAR(player->GetPosition() / wall, 1.0, 0.15);
        player->Stop();
        EXPECT_EQ(player->GetPosition(), 0u);
    }
    player->Release();
    stream->Release();
    device->Release();
}
