// The sound device: a DirectSound-style device and sound buffers, mixed into one
// output through SDL2 audio.
//
// The device and buffer types are abstract interfaces (pure virtual, COM-style
// reference counting), so a shared library that includes this header calls
// through the objects' dispatch tables into the one mixer of the process and
// never needs the platform library itself. Only DirectSoundCreate8 (and the
// helpers at the end) are implemented by the platform library.
//
// Output: SDL's audio driver (SDL_AUDIODRIVER picks one; "disk" writes what was
// mixed to SDL_DISKAUDIOFILE). Where no real output can be opened (no sound card,
// or only SDL's "dummy" driver), the device says so once on stderr and plays into
// a silent sink whose play cursors advance with the monotonic clock.
#pragma once

#include <cstdint>

#include "Platform/Errors.h"
#include "Platform/Types.h"

struct HWND__;
using HWND = HWND__*;

struct GUID {
    std::uint32_t Data1;
    std::uint16_t Data2;
    std::uint16_t Data3;
    std::uint8_t Data4[8];
};
using LPCGUID = const GUID*;

// The multimedia format record: field order and widths as Windows declares them.
#pragma pack(push, 1)
struct WAVEFORMATEX {
    WORD wFormatTag;
    WORD nChannels;
    DWORD nSamplesPerSec;
    DWORD nAvgBytesPerSec;
    WORD nBlockAlign;
    WORD wBitsPerSample;
    WORD cbSize;
};
#pragma pack(pop)
static_assert(sizeof(WAVEFORMATEX) == 18);

constexpr WORD WAVE_FORMAT_PCM = 1;

struct DSBUFFERDESC {
    DWORD dwSize;            // sizeof(DSBUFFERDESC)
    DWORD dwFlags;           // DSBCAPS_*
    DWORD dwBufferBytes;     // length of the buffer in bytes (DSBSIZE_MIN..DSBSIZE_MAX)
    DWORD dwReserved;        // 0
    WAVEFORMATEX* lpwfxFormat; // the buffer's format (PCM, 8 or 16 bits)
    GUID guid3DAlgorithm;    // unused (no 3D processing)
};

struct DSBCAPS {
    DWORD dwSize;
    DWORD dwFlags;
    DWORD dwBufferBytes;
    DWORD dwUnlockTransferRate;
    DWORD dwPlayCpuOverhead;
};

// Cooperative levels
constexpr DWORD DSSCL_NORMAL = 1;
constexpr DWORD DSSCL_PRIORITY = 2;
constexpr DWORD DSSCL_EXCLUSIVE = 3;
constexpr DWORD DSSCL_WRITEPRIMARY = 4;

// Buffer capabilities
constexpr DWORD DSBCAPS_PRIMARYBUFFER = 0x00000001;
constexpr DWORD DSBCAPS_STATIC = 0x00000002;
constexpr DWORD DSBCAPS_LOCHARDWARE = 0x00000004;
constexpr DWORD DSBCAPS_LOCSOFTWARE = 0x00000008;
constexpr DWORD DSBCAPS_CTRL3D = 0x00000010;
constexpr DWORD DSBCAPS_CTRLFREQUENCY = 0x00000020;
constexpr DWORD DSBCAPS_CTRLPAN = 0x00000040;
constexpr DWORD DSBCAPS_CTRLVOLUME = 0x00000080;
constexpr DWORD DSBCAPS_CTRLPOSITIONNOTIFY = 0x00000100;
constexpr DWORD DSBCAPS_CTRLFX = 0x00000200;
constexpr DWORD DSBCAPS_STICKYFOCUS = 0x00004000;
constexpr DWORD DSBCAPS_GLOBALFOCUS = 0x00008000;
constexpr DWORD DSBCAPS_GETCURRENTPOSITION2 = 0x00010000;

// Play flags
constexpr DWORD DSBPLAY_LOOPING = 0x00000001;

// Status bits
constexpr DWORD DSBSTATUS_PLAYING = 0x00000001;
constexpr DWORD DSBSTATUS_BUFFERLOST = 0x00000002;
constexpr DWORD DSBSTATUS_LOOPING = 0x00000004;

// Lock flags
constexpr DWORD DSBLOCK_FROMWRITECURSOR = 0x00000001;
constexpr DWORD DSBLOCK_ENTIREBUFFER = 0x00000002;

// Volume in hundredths of a decibel of attenuation
constexpr LONG DSBVOLUME_MIN = -10000;
constexpr LONG DSBVOLUME_MAX = 0;

constexpr DWORD DSBSIZE_MIN = 4;
constexpr DWORD DSBSIZE_MAX = 0x0FFFFFFF;

class IDirectSoundBuffer {
public:
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;
    virtual HRESULT GetCaps(DSBCAPS* caps) = 0;
    // Byte offsets of the play cursor and of the write cursor (the first byte that
    // is safe to write ahead of the mixer). Either pointer may be null.
    virtual HRESULT GetCurrentPosition(DWORD* playCursor, DWORD* writeCursor) = 0;
    virtual HRESULT GetFormat(WAVEFORMATEX* format, DWORD sizeAllocated, DWORD* sizeWritten) = 0;
    virtual HRESULT GetVolume(LONG* volume) = 0;
    virtual HRESULT GetStatus(DWORD* status) = 0;
    // Gives write access to `bytes` bytes from `offset`. When the range passes the
    // end of the buffer it is split: the first region up to the end, the second
    // from the start (null and 0 otherwise). DSBLOCK_ENTIREBUFFER locks it all.
    virtual HRESULT Lock(DWORD offset, DWORD bytes, void** audio1, DWORD* bytes1, void** audio2, DWORD* bytes2,
                         DWORD flags) = 0;
    // Starts playing from the play cursor: once to the end, or looping with DSBPLAY_LOOPING.
    virtual HRESULT Play(DWORD reserved, DWORD priority, DWORD flags) = 0;
    virtual HRESULT SetCurrentPosition(DWORD newPosition) = 0;
    // Attenuation in hundredths of a decibel, DSBVOLUME_MIN (silence) to DSBVOLUME_MAX.
    // Needs DSBCAPS_CTRLVOLUME. May be called from any thread at any time.
    virtual HRESULT SetVolume(LONG volume) = 0;
    virtual HRESULT Stop() = 0;
    virtual HRESULT Unlock(void* audio1, DWORD bytes1, void* audio2, DWORD bytes2) = 0;
    // Gives a lost buffer its memory back (its contents are then silence).
    virtual HRESULT Restore() = 0;

protected:
    ~IDirectSoundBuffer() = default;
};
using LPDIRECTSOUNDBUFFER = IDirectSoundBuffer*;

class IDirectSound8 {
public:
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;
    virtual HRESULT CreateSoundBuffer(const DSBUFFERDESC* desc, IDirectSoundBuffer** buffer, void* outer) = 0;
    // A new buffer that shares `original`'s sample memory, with its own cursor,
    // play state and volume.
    virtual HRESULT DuplicateSoundBuffer(IDirectSoundBuffer* original, IDirectSoundBuffer** duplicate) = 0;
    virtual HRESULT SetCooperativeLevel(HWND window, DWORD level) = 0;

protected:
    ~IDirectSound8() = default;
};
using LPDIRECTSOUND8 = IDirectSound8*;

// Creates a device on the default output (`device` null); `outer` must be null.
HRESULT DirectSoundCreate8(LPCGUID device, IDirectSound8** ds, void* outer);

// Not part of DirectSound. What the device plays into, for tests and reports.
struct SoundOutputInfo {
    bool open;          // a device object exists
    bool silentSink;    // no real output: cursors follow the monotonic clock
    char driver[32];    // SDL driver name, or "" for the silent sink
    int rate;           // output frames per second
    int channels;       // output channels (16-bit signed samples)
};
SoundOutputInfo GetSoundOutputInfo();

// Not part of DirectSound. Marks every buffer as lost, as when the output is
// taken away; `refuseRestore` makes Restore fail with DSERR_BUFFERLOST until
// the loss is lifted by calling this again with `lost` false.
void SimulateSoundBufferLoss(bool lost, bool refuseRestore);
