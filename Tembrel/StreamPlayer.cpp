// StreamPlayer: plays a PCM stream through a one-second looping ring buffer.
// The library's one worker thread polls every playing player about once a
// millisecond, measures how far the play cursor moved and refills exactly the
// bytes it has just passed with the next bytes of the stream. The bytes counted
// on the way are the player's clock.
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "Tembrel/Tembrel.h"
#include "Tembrel/Volume.h"

namespace Tembrel {
namespace {

class StreamPlayer;

// Library-wide state: the playing players and the worker that feeds them.
// Constructed when the library is loaded, destroyed when it is unloaded.
class Worker {
public:
    Worker()
    {
        activePlayers.reserve(16);
        try {
            thread_ = std::thread(&Worker::Run, this);
        } catch (...) {
            // No worker: players play their first second only, repeated.
        }
    }
    ~Worker()
    {
        stopWorker.store(true);
        if (thread_.joinable()) thread_.join();
    }

    std::mutex playerLock;                    // guards activePlayers and every listed player's refill state
    std::vector<StreamPlayer*> activePlayers; // in the order they were started
    std::atomic<bool> stopWorker{false};

private:
    void Run();
    std::thread thread_;
};

Worker worker;

class StreamPlayer final : public IStreamPlayer {
public:
    void Release() override
    {
        Destroy();
        delete this;
    }

    HRESULT Create(IDirectSound8* device, IReadStream* source, const WAVEFORMATEX* format) override
    {
        // A player created again gives up its old buffer first (stopped and
        // unlisted, so the worker never sees the swap).
        Destroy();
        if (device == nullptr || format == nullptr) return DSERR_INVALIDPARAM;
        DSBUFFERDESC desc{};
        desc.dwSize = sizeof(DSBUFFERDESC);
        desc.dwFlags = DSBCAPS_CTRLVOLUME | DSBCAPS_GLOBALFOCUS;
        desc.dwBufferBytes = format->nAvgBytesPerSec;
        WAVEFORMATEX wanted = *format;
        desc.lpwfxFormat = &wanted;
        IDirectSoundBuffer* created = nullptr;
        const HRESULT hr = device->CreateSoundBuffer(&desc, &created, nullptr);
        if (FAILED(hr)) {
            Destroy();
            return hr;
        }
        buffer_ = created;
        source_ = source;
        bufferBytes_ = desc.dwBufferBytes;
        silence_ = format->wBitsPerSample == 8 ? 0x80 : 0x00;
        writePos_ = 0;
        cursorPos_ = 0;
        return S_OK;
    }

    void Destroy() override
    {
        Stop();
        if (buffer_ != nullptr) {
            buffer_->Release();
            buffer_ = nullptr;
        }
        source_ = nullptr;
    }

    HRESULT Play() override
    {
        Stop();
        if (buffer_ == nullptr) return DSERR_UNINITIALIZED; // never created
        std::lock_guard<std::mutex> guard(worker.playerLock);
        if (source_ != nullptr) source_->Seek(0, 0);
        buffer_->SetCurrentPosition(0);
        playedBytes_.store(0, std::memory_order_relaxed);
        writePos_ = 0;
        cursorPos_ = 0;
        Fill(bufferBytes_);
        buffer_->Play(0, 0, DSBPLAY_LOOPING);
        worker.activePlayers.push_back(this);
        return S_OK;
    }

    void Stop() override
    {
        std::lock_guard<std::mutex> guard(worker.playerLock);
        auto& list = worker.activePlayers;
        list.erase(std::remove(list.begin(), list.end(), this), list.end());
        if (buffer_ != nullptr) buffer_->Stop();
        playedBytes_.store(0, std::memory_order_relaxed);
    }

    HRESULT SetVolume(float gain) override
    {
        if (buffer_ == nullptr) return DSERR_UNINITIALIZED;
        return buffer_->SetVolume(VolumeFromGain(gain));
    }

    std::uint32_t GetPosition() override
    {
        if (bufferBytes_ == 0) return 0;
        const std::uint64_t played = playedBytes_.load(std::memory_order_relaxed);
        return static_cast<std::uint32_t>(played * 1000u / bufferBytes_);
    }

    // One pass of the worker, under playerLock.
    void Update()
    {
        DWORD cursor = 0;
        if (FAILED(buffer_->GetCurrentPosition(&cursor, nullptr)) || cursor >= bufferBytes_) return;
        // The clock counts what the cursor passed since the last pass, once,
        // whether or not the refill below succeeds.
        playedBytes_.store(playedBytes_.load(std::memory_order_relaxed) + Distance(cursorPos_, cursor),
                           std::memory_order_relaxed);
        cursorPos_ = cursor;
        // The refill covers everything played since the last successful one.
        Fill(Distance(writePos_, cursor));
    }

private:
    DWORD Distance(DWORD from, DWORD to) const { return to >= from ? to - from : bufferBytes_ - from + to; }

    // Refills n bytes from writePos_ with the next bytes of the source (silence
    // after its end). On failure nothing is written and writePos_ stays.
    HRESULT Fill(DWORD n)
    {
        if (n == 0) return S_OK;
        DWORD status = 0;
        if (SUCCEEDED(buffer_->GetStatus(&status)) && (status & DSBSTATUS_BUFFERLOST)) {
            const HRESULT hr = buffer_->Restore();
            if (FAILED(hr)) return hr;
        }
        void* first = nullptr;
        void* second = nullptr;
        DWORD firstBytes = 0;
        DWORD secondBytes = 0;
        const HRESULT hr = buffer_->Lock(writePos_, n, &first, &firstBytes, &second, &secondBytes, 0);
        if (FAILED(hr)) return hr;
        FillRegion(first, firstBytes);
        if (second != nullptr) FillRegion(second, secondBytes);
        buffer_->Unlock(first, firstBytes, second, secondBytes);
        writePos_ += n;
        if (writePos_ >= bufferBytes_) writePos_ -= bufferBytes_;
        return S_OK;
    }

    void FillRegion(void* region, DWORD bytes)
    {
        std::int32_t got = source_ ? source_->Read(region, static_cast<std::int32_t>(bytes)) : 0;
        if (got < 0) got = 0;
        if (static_cast<DWORD>(got) < bytes)
            std::memset(static_cast<char*>(region) + got, silence_, bytes - static_cast<DWORD>(got));
    }

    IReadStream* source_ = nullptr;
    IDirectSoundBuffer* buffer_ = nullptr;
    DWORD bufferBytes_ = 0;
    DWORD writePos_ = 0;  // where the next refill starts
    DWORD cursorPos_ = 0; // play cursor at the last pass
    std::atomic<std::uint32_t> playedBytes_{0};
    unsigned char silence_ = 0;
};

void Worker::Run()
{
    // Above the normal priority where the system allows it; refused without
    // privileges, which costs nothing but a little safety margin.
    setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), -2);
    while (!stopWorker.load()) {
        {
            std::lock_guard<std::mutex> guard(playerLock);
            for (StreamPlayer* player : activePlayers) player->Update();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

} // namespace

TEMBREL_API IStreamPlayer* Tembrel_CreateStreamPlayer() { return new (std::nothrow) StreamPlayer; }

} // namespace Tembrel
