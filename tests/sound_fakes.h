// Test doubles for the sound tests: a PCM stream with a recognisable pattern,
// and a sound device whose buffer play cursor the test moves by hand (so ring
// arithmetic and failures can be provoked exactly), plus a device that wraps
// the real one and records what a player asks of its buffers.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Platform/SoundDevice.h"
#include "Tembrel/Tembrel.h"

namespace soundtest {

// Waits until `done` holds (checked every millisecond), at most `limit`.
inline bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(10))
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// 16-bit stereo samples that are never zero and never repeat within a second:
// any gap, repeat or shift of the stream shows.
inline std::vector<std::uint8_t> PatternPcm(std::size_t bytes)
{
    std::vector<std::uint8_t> v(bytes);
    for (std::size_t i = 0; i + 1 < bytes; i += 2) {
        const std::size_t k = i / 2;
        const std::int16_t s = static_cast<std::int16_t>(1 + (k * 7919 + k / 977) % 30011 - 15000 + (k % 2) * 3);
        const std::uint16_t u = static_cast<std::uint16_t>(s == 0 ? 1 : s);
        v[i] = static_cast<std::uint8_t>(u);
        v[i + 1] = static_cast<std::uint8_t>(u >> 8);
    }
    return v;
}

// A read stream over bytes held in memory. Seek returns the new position.
class MemoryStream final : public Tembrel::IReadStream {
public:
    explicit MemoryStream(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}
    void Release() override { delete this; }
    std::int32_t GetSize() override { return static_cast<std::int32_t>(bytes_.size()); }
    std::int32_t Tell() override { return position_; }
    std::int32_t Read(void* buffer, std::int32_t n) override
    {
        const std::int32_t left = std::max(0, GetSize() - position_);
        n = std::min(n, left);
        if (n <= 0) return 0;
        std::memcpy(buffer, bytes_.data() + position_, n);
        position_ += n;
        return n;
    }
    std::int32_t Seek(std::int32_t offset, std::int32_t origin) override
    {
        if (origin == 0) position_ = offset;
        else if (origin == 1) position_ += offset;
        else if (origin == 2) position_ = GetSize() - offset;
        return position_;
    }
    const std::vector<std::uint8_t>& bytes() const { return bytes_; }

private:
    ~MemoryStream() = default;
    std::vector<std::uint8_t> bytes_;
    std::int32_t position_ = 0;
};

// A buffer whose play cursor only moves when the test says so.
class ManualBuffer final : public IDirectSoundBuffer {
public:
    explicit ManualBuffer(DWORD bytes) : memory(bytes, 0xEE) {}

    std::mutex m; // guards everything below
    std::vector<std::uint8_t> memory;
    DWORD cursor = 0;
    bool playing = false, looping = false, lost = false, refuseRestore = false;
    int positionCalls = 0, restores = 0, stops = 0;
    std::vector<std::pair<DWORD, DWORD>> locks; // (offset, bytes) of each successful Lock
    std::vector<DWORD> regionSizes;             // first and second region of the last Lock
    std::vector<LONG> volumes;
    std::atomic<int> refs{1};

    void MoveCursor(DWORD to)
    {
        std::lock_guard<std::mutex> g(m);
        cursor = to;
    }
    // Waits until the player's worker has made two more passes (so one whole
    // pass has seen the current cursor).
    bool WaitForPasses(int passes = 2)
    {
        int start;
        {
            std::lock_guard<std::mutex> g(m);
            start = positionCalls;
        }
        return WaitFor([&] {
            std::lock_guard<std::mutex> g(m);
            return positionCalls >= start + passes;
        });
    }
    std::vector<std::uint8_t> Bytes(DWORD from, DWORD count)
    {
        std::lock_guard<std::mutex> g(m);
        return std::vector<std::uint8_t>(memory.begin() + from, memory.begin() + from + count);
    }

    ULONG AddRef() override { return ++refs; }
    ULONG Release() override
    {
        const int left = --refs;
        if (left == 0) delete this;
        return left;
    }
    HRESULT GetCaps(DSBCAPS*) override { return DSERR_UNSUPPORTED; }
    HRESULT GetCurrentPosition(DWORD* play, DWORD* write) override
    {
        std::lock_guard<std::mutex> g(m);
        ++positionCalls;
        if (play) *play = cursor;
        if (write) *write = cursor;
        return DS_OK;
    }
    HRESULT GetFormat(WAVEFORMATEX*, DWORD, DWORD*) override { return DSERR_UNSUPPORTED; }
    HRESULT GetVolume(LONG* v) override
    {
        std::lock_guard<std::mutex> g(m);
        *v = volumes.empty() ? 0 : volumes.back();
        return DS_OK;
    }
    HRESULT GetStatus(DWORD* status) override
    {
        std::lock_guard<std::mutex> g(m);
        *status = (playing ? DSBSTATUS_PLAYING : 0) | (looping ? DSBSTATUS_LOOPING : 0) |
                  (lost ? DSBSTATUS_BUFFERLOST : 0);
        return DS_OK;
    }
    HRESULT Lock(DWORD offset, DWORD bytes, void** a1, DWORD* n1, void** a2, DWORD* n2, DWORD flags) override
    {
        std::lock_guard<std::mutex> g(m);
        if (lost) return DSERR_BUFFERLOST;
        const DWORD size = static_cast<DWORD>(memory.size());
        if (flags & DSBLOCK_ENTIREBUFFER) offset = 0, bytes = size;
        if (offset >= size || bytes == 0 || bytes > size) return DSERR_INVALIDPARAM;
        const DWORD first = std::min(bytes, size - offset);
        *a1 = memory.data() + offset;
        *n1 = first;
        if (a2) *a2 = bytes > first ? memory.data() : nullptr;
        if (n2) *n2 = bytes - first;
        locks.emplace_back(offset, bytes);
        regionSizes = {first, bytes - first};
        return DS_OK;
    }
    HRESULT Play(DWORD, DWORD, DWORD flags) override
    {
        std::lock_guard<std::mutex> g(m);
        playing = true;
        looping = (flags & DSBPLAY_LOOPING) != 0;
        return DS_OK;
    }
    HRESULT SetCurrentPosition(DWORD p) override
    {
        std::lock_guard<std::mutex> g(m);
        cursor = p;
        return DS_OK;
    }
    HRESULT SetVolume(LONG v) override
    {
        std::lock_guard<std::mutex> g(m);
        volumes.push_back(v);
        return DS_OK;
    }
    HRESULT Stop() override
    {
        std::lock_guard<std::mutex> g(m);
        playing = false;
        ++stops;
        return DS_OK;
    }
    HRESULT Unlock(void*, DWORD, void*, DWORD) override { return DS_OK; }
    HRESULT Restore() override
    {
        std::lock_guard<std::mutex> g(m);
        if (refuseRestore) return DSERR_BUFFERLOST;
        lost = false;
        ++restores;
        return DS_OK;
    }

private:
    ~ManualBuffer() = default;
};

// Hands out ManualBuffers (or fails with `failWith`), and remembers them.
class ManualDevice final : public IDirectSound8 {
public:
    std::vector<ManualBuffer*> buffers;
    DSBUFFERDESC lastDesc{};
    WAVEFORMATEX lastFormat{};
    HRESULT failWith = DS_OK;

    ~ManualDevice()
    {
        for (ManualBuffer* b : buffers) b->Release();
    }
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }
    HRESULT CreateSoundBuffer(const DSBUFFERDESC* desc, IDirectSoundBuffer** out, void*) override
    {
        lastDesc = *desc;
        lastFormat = *desc->lpwfxFormat;
        if (failWith != DS_OK) return failWith;
        auto* b = new ManualBuffer(desc->dwBufferBytes);
        b->AddRef(); // one reference stays with the test
        buffers.push_back(b);
        *out = b;
        return DS_OK;
    }
    HRESULT DuplicateSoundBuffer(IDirectSoundBuffer*, IDirectSoundBuffer**) override { return DSERR_UNSUPPORTED; }
    HRESULT SetCooperativeLevel(HWND, DWORD) override { return DS_OK; }
};

inline WAVEFORMATEX Pcm16(int rate, int channels)
{
    WAVEFORMATEX f{};
    f.wFormatTag = WAVE_FORMAT_PCM;
    f.nChannels = static_cast<WORD>(channels);
    f.nSamplesPerSec = static_cast<DWORD>(rate);
    f.nBlockAlign = static_cast<WORD>(2 * channels);
    f.nAvgBytesPerSec = f.nSamplesPerSec * f.nBlockAlign;
    f.wBitsPerSample = 16;
    return f;
}

} // namespace soundtest
