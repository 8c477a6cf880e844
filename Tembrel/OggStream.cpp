// OggStream: Ogg Vorbis decoded through vorbisfile into 16-bit signed
// little-endian interleaved PCM. All input goes through callbacks into the
// borrowed source stream.
#include <vorbis/vorbisfile.h>

#include <cstdint>
#include <new>

#include "Tembrel/Tembrel.h"

namespace Tembrel {
namespace {

class OggStream final : public IWaveStream {
public:
    void Release() override
    {
        Close();
        delete this;
    }
    std::int32_t GetSize() override { return size_; }
    std::int32_t Tell() override
    {
        if (source_ == nullptr) return 0;
        // ov_pcm_tell counts sample frames, and multiplying by nBlockAlign gives bytes. For
        // example, frame 44100 of 16-bit stereo (4-byte frames) is byte 176400.
        return static_cast<std::int32_t>(ov_pcm_tell(&vorbisFile_) * format_.nBlockAlign);
    }
    std::int32_t Read(void* buffer, std::int32_t bytes) override
    {
        if (source_ == nullptr || buffer == nullptr || bytes <= 0) return 0;
        // Only whole frames are accepted: with 4-byte stereo frames, a request for 1026 bytes
        // returns 0 and decodes nothing.
        if (bytes % format_.nBlockAlign != 0) return 0;
        char* out = static_cast<char*>(buffer);
        std::int32_t total = 0;
        while (total < bytes) {
            int section = 0;
            // ov_read may return fewer bytes than asked, so the loop keeps calling until the
            // request is met. The arguments 0, 2 and 1 ask for little-endian, 16-bit, signed
            // samples.
            const long got = ov_read(&vorbisFile_, out + total, bytes - total, 0, 2, 1, &section);
            if (got <= 0) break; // end of stream, a hole or a decoding error
            total += static_cast<std::int32_t>(got);
        }
        return total;
    }
    std::int32_t Seek(std::int32_t offset, std::int32_t origin) override
    {
        if (source_ == nullptr) return -1;
        std::int64_t target = offset;
        if (origin == 1) target += Tell();
        else if (origin == 2) target = static_cast<std::int64_t>(size_) - offset;
        if (target < 0 || target > size_) return -1;
        // The byte target becomes a frame number through whole division, so a position inside a
        // frame seeks to that frame's start. A target equal to the size seeks to the end.
        if (ov_pcm_seek(&vorbisFile_, target / format_.nBlockAlign) != 0) return -1;
        return Tell();
    }
    bool Open(IReadStream* source) override
    {
        Close();
        if (source == nullptr) return false;
        source_ = source;
        // The stream object itself is the callback context, so every callback reaches source_
        // through it.
        const ov_callbacks callbacks = {&ReadCallback, &SeekCallback, &CloseCallback, &TellCallback};
        if (ov_open_callbacks(this, &vorbisFile_, nullptr, 0, callbacks) < 0) {
            source_ = nullptr;
            return false;
        }
        const vorbis_info* info = ov_info(&vorbisFile_, -1);
        format_.wFormatTag = WAVE_FORMAT_PCM;
        format_.nChannels = static_cast<WORD>(info->channels);
        format_.nSamplesPerSec = static_cast<DWORD>(info->rate);
        format_.nBlockAlign = static_cast<WORD>(info->channels * 16 / 8);
        format_.wBitsPerSample = 16;
        format_.nAvgBytesPerSec = format_.nBlockAlign * format_.nSamplesPerSec;
        format_.cbSize = 0;
        // The decoded size is fixed at Open from the total frame count, and Seek checks its
        // targets against it.
        size_ = static_cast<std::int32_t>(ov_pcm_total(&vorbisFile_, -1) * format_.nBlockAlign);
        return true;
    }
    void Close() override
    {
        if (source_ != nullptr) {
            ov_clear(&vorbisFile_);
            source_ = nullptr;
        }
    }
    const WAVEFORMATEX* GetFormat() override { return &format_; }

private:
    static std::size_t ReadCallback(void* ptr, std::size_t size, std::size_t count, void* self)
    {
        const std::int32_t got =
            static_cast<OggStream*>(self)->source_->Read(ptr, static_cast<std::int32_t>(size * count));
        // A negative read from the source is reported to vorbisfile as 0 bytes.
        return got > 0 ? static_cast<std::size_t>(got) : 0;
    }
    static int SeekCallback(void* self, ogg_int64_t offset, int origin)
    {
        return static_cast<OggStream*>(self)->source_->Seek(static_cast<std::int32_t>(offset), origin);
    }
    // Returning 0 without closing keeps ov_clear from touching the borrowed source, which its
    // owner still releases.
    static int CloseCallback(void*) { return 0; } // the source stays open
    static long TellCallback(void* self) { return static_cast<OggStream*>(self)->source_->Tell(); }

    IReadStream* source_ = nullptr;
    OggVorbis_File vorbisFile_{};
    WAVEFORMATEX format_{};
    std::int32_t size_ = 0;
};

} // namespace

TEMBREL_API IWaveStream* Tembrel_CreateOggStream() { return new (std::nothrow) OggStream; }

} // namespace Tembrel
