// DupePlayer: a short sound held whole in one buffer plus duplicates sharing
// its memory; each Play starts the next buffer in turn, so up to copies + 1
// instances sound at once. Everything happens on the caller's thread.
#include <cstdint>
#include <new>

#include "Tembrel/Tembrel.h"
#include "Tembrel/Volume.h"

namespace Tembrel {
namespace {

class DupePlayer final : public IDupePlayer {
public:
    void Release() override
    {
        Destroy();
        delete this;
    }

    HRESULT Create(IDirectSound8* device, IReadStream* source, const WAVEFORMATEX* format,
                   std::int32_t copies) override
    {
        Destroy(); // a player created again gives up its old buffers first
        if (device == nullptr || source == nullptr || format == nullptr || copies < 0 || copies == INT32_MAX)
            return DSERR_INVALIDPARAM; // (copies + 1 buffers must be countable)
        bufferCount_ = copies + 1;
        source_ = source;
        buffers_ = new (std::nothrow) IDirectSoundBuffer*[bufferCount_]();
        if (buffers_ == nullptr) {
            Destroy();
            return DSERR_OUTOFMEMORY;
        }
        DSBUFFERDESC desc{};
        desc.dwSize = sizeof(DSBUFFERDESC);
        desc.dwFlags = DSBCAPS_CTRLVOLUME | DSBCAPS_GLOBALFOCUS;
        desc.dwBufferBytes = static_cast<DWORD>(source->GetSize());
        WAVEFORMATEX wanted = *format;
        desc.lpwfxFormat = &wanted;
        HRESULT hr = device->CreateSoundBuffer(&desc, &buffers_[0], nullptr);
        if (SUCCEEDED(hr)) hr = Fill();
        for (std::int32_t i = 1; i < bufferCount_ && SUCCEEDED(hr); ++i)
            hr = device->DuplicateSoundBuffer(buffers_[0], &buffers_[i]);
        if (FAILED(hr)) {
            Destroy();
            return hr;
        }
        nextBuffer_ = 0;
        return S_OK;
    }

    void Destroy() override
    {
        if (buffers_ != nullptr) {
            for (std::int32_t i = 0; i < bufferCount_; ++i)
                if (buffers_[i] != nullptr) buffers_[i]->Release();
            delete[] buffers_;
            buffers_ = nullptr;
        }
        source_ = nullptr;
        bufferCount_ = 0;
        nextBuffer_ = 0;
    }

    HRESULT Play() override
    {
        if (buffers_ == nullptr) return DSERR_UNINITIALIZED;
        DWORD status = 0;
        buffers_[0]->GetStatus(&status);
        if (status & DSBSTATUS_BUFFERLOST) {
            HRESULT hr = buffers_[0]->Restore();
            if (SUCCEEDED(hr)) hr = Fill(); // the duplicates share the restored memory
            if (FAILED(hr)) return hr;
        }
        IDirectSoundBuffer* next = buffers_[nextBuffer_];
        status = 0;
        next->GetStatus(&status);
        // From the beginning either way: a playing buffer starts over, and a
        // stopped one would otherwise resume where Stop left its cursor.
        next->SetCurrentPosition(0);
        if (!(status & DSBSTATUS_PLAYING)) next->Play(0, 0, 0);
        nextBuffer_ = (nextBuffer_ + 1) % bufferCount_;
        return S_OK;
    }

    void Stop() override
    {
        if (buffers_ == nullptr) return;
        for (std::int32_t i = 0; i < bufferCount_; ++i) buffers_[i]->Stop();
        nextBuffer_ = 0;
    }

    void SetVolume(float gain) override
    {
        if (buffers_ == nullptr) return;
        const LONG volume = VolumeFromGain(gain);
        for (std::int32_t i = 0; i < bufferCount_; ++i) buffers_[i]->SetVolume(volume);
    }

private:
    // Loads the whole source into the first buffer.
    HRESULT Fill()
    {
        void* region = nullptr;
        DWORD bytes = 0;
        const HRESULT hr = buffers_[0]->Lock(0, 0, &region, &bytes, nullptr, nullptr, DSBLOCK_ENTIREBUFFER);
        if (FAILED(hr)) return hr;
        source_->Seek(0, 0);
        source_->Read(region, static_cast<std::int32_t>(bytes));
        buffers_[0]->Unlock(region, bytes, nullptr, 0);
        return S_OK;
    }

    IReadStream* source_ = nullptr;
    IDirectSoundBuffer** buffers_ = nullptr;
    std::int32_t bufferCount_ = 0;
    std::int32_t nextBuffer_ = 0;
};

} // namespace

TEMBREL_API IDupePlayer* Tembrel_CreateDupePlayer() { return new (std::nothrow) DupePlayer; }

} // namespace Tembrel
