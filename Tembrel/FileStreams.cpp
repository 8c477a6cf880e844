// File streams: FileStream reads through buffered stdio on demand,
// PreloadFileStream reads the whole file into memory at Open.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>

#include "Tembrel/Tembrel.h"

namespace Tembrel {
namespace {

// Opens `path` and measures it; null when it cannot be opened or is 2 GiB or more.
std::FILE* OpenMeasured(const char* path, std::int32_t& size)
{
    if (path == nullptr) return nullptr;
    std::FILE* file = std::fopen(path, "rb");
    if (file == nullptr) return nullptr;
    long length = -1;
    if (std::fseek(file, 0, SEEK_END) == 0) length = std::ftell(file);
    // The length has to fit in int32_t because every size and position in the stream interface is
    // 32-bit signed. The file is rewound so the caller reads from the start.
    if (length < 0 || length > INT32_MAX || std::fseek(file, 0, SEEK_SET) != 0) {
        std::fclose(file);
        return nullptr;
    }
    size = static_cast<std::int32_t>(length);
    return file;
}

class FileStream final : public IFileStream {
public:
    void Release() override
    {
        Close();
        delete this;
    }
    std::int32_t GetSize() override { return size_; }
    std::int32_t Tell() override { return file_ ? static_cast<std::int32_t>(std::ftell(file_)) : 0; }
    std::int32_t Read(void* buffer, std::int32_t bytes) override
    {
        if (file_ == nullptr || buffer == nullptr || bytes <= 0) return 0;
        // Returns fewer bytes than asked at the end of the file. Returns 0 when closed, when given
        // no buffer, or for a count that is not positive.
        return static_cast<std::int32_t>(std::fread(buffer, 1, static_cast<std::size_t>(bytes), file_));
    }
    std::int32_t Seek(std::int32_t offset, std::int32_t origin) override
    {
        if (file_ == nullptr) return -1;
        // Returns fseek's result, 0 on success, rather than the new position that
        // PreloadFileStream::Seek returns.
        return std::fseek(file_, offset, origin);
    }
    bool Open(const char* path) override
    {
        std::int32_t size = 0;
        std::FILE* file = OpenMeasured(path, size);
        if (file == nullptr) return false;
        file_ = file;
        size_ = size;
        return true;
    }
    void Close() override
    {
        if (file_ != nullptr) {
            std::fclose(file_);
            file_ = nullptr;
        }
    }

private:
    std::FILE* file_ = nullptr;
    std::int32_t size_ = 0;
};

class PreloadFileStream final : public IFileStream {
public:
    void Release() override
    {
        Close();
        delete this;
    }
    std::int32_t GetSize() override { return size_; }
    std::int32_t Tell() override { return position_; }
    std::int32_t Read(void* buffer, std::int32_t bytes) override
    {
        if (data_ == nullptr || buffer == nullptr || bytes <= 0) return 0;
        // Seek does not clamp, so a position before the start or past the end simply reads
        // nothing.
        if (position_ < 0 || position_ >= size_) return 0;
        const std::int32_t left = size_ - position_;
        // Example: with size 100 and position 90, a request for 20 copies the last 10 bytes and
        // moves to 100, where the next Read returns 0.
        const std::int32_t n = bytes < left ? bytes : left;
        std::memcpy(buffer, data_ + position_, static_cast<std::size_t>(n));
        position_ += n;
        return n;
    }
    // Never fails and does not clamp; origin 2 counts backwards from the end.
    std::int32_t Seek(std::int32_t offset, std::int32_t origin) override
    {
        // Wrapping arithmetic: a silly offset gives a silly position, never UB.
        const auto u = [](std::int32_t v) { return static_cast<std::uint32_t>(v); };
        if (origin == 0) position_ = offset;
        else if (origin == 1) position_ = static_cast<std::int32_t>(u(position_) + u(offset));
        else if (origin == 2) position_ = static_cast<std::int32_t>(u(size_) - u(offset));
        return position_;
    }
    bool Open(const char* path) override
    {
        std::int32_t size = 0;
        std::FILE* file = OpenMeasured(path, size);
        if (file == nullptr) return false;
        // At least one byte is allocated, so an empty file still leaves data_ non-null, which is
        // what lets Read treat the stream as open.
        auto* data = new (std::nothrow) unsigned char[size > 0 ? size : 1];
        if (data == nullptr) {
            std::fclose(file);
            return false;
        }
        data_ = data;
        size_ = size;
        const std::size_t got = std::fread(data_, 1, static_cast<std::size_t>(size), file);
        std::fclose(file);
        if (got != static_cast<std::size_t>(size)) return false; // block stays held until Close
        position_ = 0;
        return true;
    }
    void Close() override
    {
        // Size and position are kept, so GetSize still reports the last file after Close.
        delete[] data_;
        data_ = nullptr;
    }

private:
    unsigned char* data_ = nullptr;
    std::int32_t size_ = 0;
    std::int32_t position_ = 0;
};

} // namespace

// Both factories return null when allocation fails. The caller owns the object and frees it with
// Release.
TEMBREL_API IFileStream* Tembrel_CreateFileStream() { return new (std::nothrow) FileStream; }
TEMBREL_API IFileStream* Tembrel_CreatePreloadFileStream() { return new (std::nothrow) PreloadFileStream; }

} // namespace Tembrel
