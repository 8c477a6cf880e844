// WaveStream: the PCM data of a RIFF "WAVE" file, read through another stream.
// Positions count from the first sample byte; reads end with the "data" chunk.
#include <cstdint>
#include <new>

#include "Tembrel/Tembrel.h"

namespace Tembrel {
namespace {

constexpr std::uint32_t FourCC(char a, char b, char c, char d)
{
    return static_cast<std::uint32_t>(static_cast<unsigned char>(a)) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b)) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(c)) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(d)) << 24;
}

constexpr std::uint32_t kRiff = FourCC('R', 'I', 'F', 'F');
constexpr std::uint32_t kWave = FourCC('W', 'A', 'V', 'E');
constexpr std::uint32_t kFmt = FourCC('f', 'm', 't', ' ');
constexpr std::uint32_t kData = FourCC('d', 'a', 't', 'a');

class WaveStream final : public IWaveStream {
public:
    void Release() override { delete this; }
    std::int32_t GetSize() override { return dataSize_; }
    std::int32_t Tell() override { return source_ ? Wrap(U(source_->Tell()) - U(dataStart_)) : 0; }
    std::int32_t Read(void* buffer, std::int32_t bytes) override
    {
        if (source_ == nullptr || bytes <= 0) return 0;
        const std::int32_t position = Tell();
        if (position < 0 || position >= dataSize_) return 0;
        const std::int32_t left = dataSize_ - position;
        return source_->Read(buffer, bytes < left ? bytes : left);
    }
    std::int32_t Seek(std::int32_t offset, std::int32_t origin) override
    {
        if (source_ == nullptr) return -1;
        if (origin == 0) {
            source_->Seek(Wrap(U(dataStart_) + U(offset)), 0);
        } else if (origin == 1) {
            source_->Seek(offset, 1);
        } else if (origin == 2) {
            // The source's own reckoning of "from the end", moved from the end
            // of the file to the end of the sample data.
            if (source_->Seek(offset, 2) != -1) {
                const std::int64_t fromEnd = static_cast<std::int64_t>(source_->Tell()) - source_->GetSize();
                source_->Seek(static_cast<std::int32_t>(dataStart_ + dataSize_ + fromEnd), 0);
            }
        }
        return Tell();
    }
    bool Open(IReadStream* source) override
    {
        source_ = source;
        if (source == nullptr) return false;
        source->Seek(0, 0);
        return ReadHeaders();
    }
    void Close() override {}
    const WAVEFORMATEX* GetFormat() override { return &format_; }

private:
    // Positions far outside the data wrap around (as the preloading stream's
    // do) instead of overflowing: a silly offset gives a silly position.
    static std::uint32_t U(std::int32_t v) { return static_cast<std::uint32_t>(v); }
    static std::int32_t Wrap(std::uint32_t v) { return static_cast<std::int32_t>(v); }

    bool Read32(std::uint32_t& value) { return source_->Read(&value, 4) == 4; }

    bool ReadHeaders()
    {
        std::uint32_t v = 0;
        if (!Read32(v) || v != kRiff) return false;
        if (!Read32(v)) return false;
        if (!Read32(v) || v != kWave) return false;
        if (!Read32(v) || v != kFmt) return false;
        std::uint32_t fmtLength = 0;
        if (!Read32(fmtLength)) return false;
        source_->Read(&format_.wFormatTag, 2);
        source_->Read(&format_.nChannels, 2);
        source_->Read(&format_.nSamplesPerSec, 4);
        source_->Read(&format_.nAvgBytesPerSec, 4);
        source_->Read(&format_.nBlockAlign, 2);
        source_->Read(&format_.wBitsPerSample, 2);
        format_.cbSize = 0;
        if (fmtLength > 16 && !SkipForward(fmtLength - 16)) return false;
        // Chunks up to "data", each skipped by its length as it stands.
        while (source_->Tell() < source_->GetSize()) {
            std::uint32_t id = 0;
            // A source that runs dry before its size (a file cut short after it
            // was measured) has no "data" chunk to find: stop, do not spin.
            if (!Read32(id)) return false;
            if (id == kData) break;
            std::uint32_t length = 0;
            Read32(length);
            if (!SkipForward(length)) return false;
        }
        std::uint32_t size = 0;
        if (!Read32(size)) return false;
        dataStart_ = source_->Tell();
        // A length beyond the end of the file (as streaming writers leave it) is
        // cut to what the file holds.
        const std::int64_t held = static_cast<std::int64_t>(source_->GetSize()) - dataStart_;
        dataSize_ = static_cast<std::int32_t>(size > held ? (held > 0 ? held : 0) : size);
        return true;
    }

    // Moves `length` bytes on. A chunk that claims to run past the end of the
    // file ends the walk (and a huge length cannot wrap the position backwards).
    bool SkipForward(std::uint32_t length)
    {
        const std::int64_t left = static_cast<std::int64_t>(source_->GetSize()) - source_->Tell();
        if (static_cast<std::int64_t>(length) > left) return false;
        source_->Seek(static_cast<std::int32_t>(length), 1);
        return true;
    }

    IReadStream* source_ = nullptr;
    WAVEFORMATEX format_{};
    std::int32_t dataSize_ = 0;
    std::int32_t dataStart_ = 0;
};

} // namespace

TEMBREL_API IWaveStream* Tembrel_CreateWaveStream() { return new (std::nothrow) WaveStream; }

} // namespace Tembrel
