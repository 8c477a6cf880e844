// Tembrel: audio streams and players for DirectSound-style sound devices.
//
// The library's whole surface is six interfaces and six factories. Create an
// object with its factory, drive it through its interface and end it with its
// Release (never delete it: the library allocates and frees its own objects).
// A factory returns null when memory runs out.
//
//   IFileStream*   file  = Tembrel::Tembrel_CreatePreloadFileStream();
//   IWaveStream*   music = Tembrel::Tembrel_CreateOggStream();
//   IStreamPlayer* play  = Tembrel::Tembrel_CreateStreamPlayer();
//   file->Open("Data/music.ogg");
//   music->Open(file);
//   play->Create(device, music, music->GetFormat());
//   play->Play();            // a worker thread of the library keeps it fed
//   ... play->GetPosition() ... milliseconds played since Play
//   play->Release(); music->Release(); file->Release(); device->Release();
//
// Ownership: a wrapping object borrows what it is given (a wave stream its
// source, a player its source and the device) and never closes or releases it.
// Keep borrowed objects alive until the borrower is released, and release in
// the reverse order of creation. While a stream player plays, its source is read
// by the library's worker thread: do not call the source meanwhile.
//
// Streams count in bytes with signed 32-bit positions. Seek origins: 0 from the
// start, 1 from the current position, 2 from the end (see each factory for how
// the offset counts there). Read returns the number of bytes copied, 0 at the end.
//
// The order of the operations in each interface is the binary contract between
// the library and its clients: never reorder, insert or remove one.
#pragma once

#include <cstdint>

#include "Platform/SoundDevice.h"

#if defined(_WIN32)
#if defined(TEMBREL_BUILD)
#define TEMBREL_API __declspec(dllexport)
#else
#define TEMBREL_API __declspec(dllimport)
#endif
#else
#define TEMBREL_API __attribute__((visibility("default")))
#endif

namespace Tembrel {

class TEMBREL_API IBase {
public:
    IBase();
    IBase(const IBase&);
    IBase& operator=(const IBase&);

    // Ends the object: a stream closes itself, a player destroys its buffers;
    // then the object frees its memory. The pointer is invalid afterwards.
    virtual void Release() = 0;

protected:
    ~IBase() = default;
};

class TEMBREL_API IReadStream : public IBase {
public:
    IReadStream();
    IReadStream(const IReadStream&);
    IReadStream& operator=(const IReadStream&);

    // Total length in bytes.
    virtual std::int32_t GetSize() = 0;
    // Current byte position.
    virtual std::int32_t Tell() = 0;
    // Copies up to `bytes` bytes from the current position, advances by the
    // count copied and returns it (0 at the end).
    virtual std::int32_t Read(void* buffer, std::int32_t bytes) = 0;
    // Moves the position; -1 on failure, otherwise as the factory states.
    virtual std::int32_t Seek(std::int32_t offset, std::int32_t origin) = 0;

protected:
    ~IReadStream() = default;
};

class TEMBREL_API IFileStream : public IReadStream {
public:
    IFileStream();
    IFileStream(const IFileStream&);
    IFileStream& operator=(const IFileStream&);

    // Opens the named file for reading; true on success. The stream must be closed.
    virtual bool Open(const char* path) = 0;
    // Gives up the file and any memory held for it; a closed stream stays closed.
    virtual void Close() = 0;

protected:
    ~IFileStream() = default;
};

class TEMBREL_API IWaveStream : public IReadStream {
public:
    IWaveStream();
    IWaveStream(const IWaveStream&);
    IWaveStream& operator=(const IWaveStream&);

    // Attaches to `source` (borrowed) and reads its headers; true when it holds
    // audio this stream understands. Size, position, Read and Seek then count
    // bytes of PCM sample data in the format GetFormat describes.
    virtual bool Open(IReadStream* source) = 0;
    // Detaches from the source, which stays open.
    virtual void Close() = 0;
    // The stream's format, owned by the stream, valid while it is open.
    virtual const WAVEFORMATEX* GetFormat() = 0;

protected:
    ~IWaveStream() = default;
};

class TEMBREL_API IStreamPlayer : public IBase {
public:
    IStreamPlayer();
    IStreamPlayer(const IStreamPlayer&);
    IStreamPlayer& operator=(const IStreamPlayer&);

    // Creates a one-second ring buffer on `device` for `format` and remembers
    // `source`; S_OK or the device's failure (the player is then empty).
    virtual HRESULT Create(IDirectSound8* device, IReadStream* source, const WAVEFORMATEX* format) = 0;
    // Stops, releases the buffer and forgets the source.
    virtual void Destroy() = 0;
    // Plays the source from its beginning; after its end the ring plays silence
    // and the position keeps counting. Always S_OK.
    virtual HRESULT Play() = 0;
    // Stops playback and resets the position to 0.
    virtual void Stop() = 0;
    // Linear gain, 1.0 full volume, 0 or less silence; the buffer's result.
    virtual HRESULT SetVolume(float gain) = 0;
    // Milliseconds of audio played since the last Play. Any thread, no lock.
    virtual std::uint32_t GetPosition() = 0;

protected:
    ~IStreamPlayer() = default;
};

class TEMBREL_API IDupePlayer : public IBase {
public:
    IDupePlayer();
    IDupePlayer(const IDupePlayer&);
    IDupePlayer& operator=(const IDupePlayer&);

    // Loads the whole source into one buffer and makes `copies` duplicates of it
    // (sharing its memory); S_OK or the device's failure (the player is then empty).
    virtual HRESULT Create(IDirectSound8* device, IReadStream* source, const WAVEFORMATEX* format,
                           std::int32_t copies) = 0;
    // Releases every buffer and forgets the source.
    virtual void Destroy() = 0;
    // Starts the next buffer in turn from its beginning (so up to copies + 1
    // sounds overlap); S_OK, or the failure of repairing a lost buffer.
    virtual HRESULT Play() = 0;
    // Stops every buffer; the next Play uses the first again.
    virtual void Stop() = 0;
    // Linear gain for every buffer, as IStreamPlayer::SetVolume.
    virtual void SetVolume(float gain) = 0;

protected:
    ~IDupePlayer() = default;
};

// Reads a file on demand through buffered stdio. Seek returns 0 on success and
// -1 on failure, origin 2 counting as in stdio (end plus offset).
TEMBREL_API IFileStream* Tembrel_CreateFileStream();
// Reads the whole file into memory at Open; later calls never touch the disk.
// Seek returns the new position and never fails; origin 2 counts the offset
// backwards from the end (Seek(10, 2) stands 10 bytes before the end).
TEMBREL_API IFileStream* Tembrel_CreatePreloadFileStream();
// The PCM sample data of a RIFF "WAVE" source, in the file's own format. Reads
// stop at the end of the "data" chunk. Seek returns the new position; origin 2
// counts from the end of the sample data the way the source counts from its end.
TEMBREL_API IWaveStream* Tembrel_CreateWaveStream();
// An Ogg Vorbis source decoded to 16-bit signed little-endian PCM. Reads must be
// whole sample frames. Seek returns the new position or -1 outside the stream;
// origin 2 counts backwards from the end.
TEMBREL_API IWaveStream* Tembrel_CreateOggStream();
// Streams a source through a one-second ring buffer, fed by the library's worker.
TEMBREL_API IStreamPlayer* Tembrel_CreateStreamPlayer();
// Overlapping one-shot playback of a short sound.
TEMBREL_API IDupePlayer* Tembrel_CreateDupePlayer();

} // namespace Tembrel
