/*
 * Emulates DirectSound devices and secondary buffers on top of SDL audio: one process-wide mixer
 * sums every playing buffer into a 16-bit stereo 44.1 kHz stream inside SDL's callback, resampling
 * by linear interpolation and scaling by a 16.16 gain. Devices and buffers count as mixer users;
 * the first user opens an SDL output and the last closes it. When no output opens, the mixer runs
 * as a silent sink, and each position or state call first catches it up to the steady clock. Each
 * buffer keeps a 32.32 mix position and an anchor (frame plus time) from which its play cursor is
 * interpolated. Duplicates share sample memory and the lost flag through one SampleBlock.
 */
#include "Platform/SoundDevice.h"

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// The output format asked of SDL and also the rate at which the silent sink counts frames;
// Callback assumes 2-byte samples.
constexpr int kOutputRate = 44100;
constexpr int kOutputChannels = 2;
// Passed as SDL's period size; Callback still derives its frame count from the byte length SDL
// hands it.
constexpr int kOutputFrames = 512; // one device period, about 11.6 ms

// Sample memory of a buffer and of all its duplicates.
struct SampleBlock {
    // Whole frames of nBlockAlign bytes each, filled with the format's silence at creation and
    // again by Restore.
    std::vector<std::uint8_t> bytes;
    // Set by SimulateSoundBufferLoss; since the block is shared, a duplicate is lost and restored
    // together with its source.
    bool lost = false;
};

class SoundBuffer;

// The one mixer of the process. Everything below is guarded by `lock`, except
// the buffers' sample bytes between Lock and Unlock (the caller writes where
// the mixer does not read) and their volumes (atomics).
class Mixer {
public:
    std::mutex lock;
    // Filled by the SoundBuffer constructor and emptied by Release; Process mixes in this order.
    std::vector<SoundBuffer*> buffers; // every live buffer, playing or not
    // The 0 to 1 transition opens the output, 1 to 0 closes it.
    int users = 0;                     // devices and buffers alive
    bool silent = false;               // no real output: the clock drives the cursors
    SDL_AudioDeviceID output = 0;
    // SDL driver name while a real device is open, empty otherwise; GetSoundOutputInfo copies it
    // out.
    char driver[32] = {};
    // Only set while a simulated loss asks for it; Restore then keeps answering DSERR_BUFFERLOST.
    bool refuseRestore = false;

    // Silent sink: output frames accounted for since `sinkStart`.
    Clock::time_point sinkStart{};
    // Reset to zero whenever AddUser opens the mixer; CatchUp compares it with elapsed time times
    // kOutputRate.
    std::uint64_t sinkFrames = 0;

    // 32-bit scratch so that several buffers can be summed without wrapping before the final clamp
    // to 16 bits; it grows and never shrinks.
    std::vector<std::int32_t> accumulator;

    // Both take `lock` themselves, and std::mutex is not recursive, so calling them with it held
    // would deadlock.
    void AddUser();    // main thread, without `lock`
    void RemoveUser(); // main thread, without `lock`

    // Advances every playing buffer by `frames` output frames at time `now`,
    // adding what they play into `out` (interleaved stereo) unless it is null.
    void Process(std::int32_t* out, int frames, Clock::time_point now);
    // Silent sink: processes the frames the clock says have gone by.
    void CatchUp(Clock::time_point now);

    static void SDLCALL Callback(void* user, Uint8* stream, int len);
};

Mixer& TheMixer()
{
    // Deliberately never destroyed: buffers and a library's worker may still
    // reach it while static objects are torn down at process exit.
    static Mixer* mixer = new Mixer;
    return *mixer;
}

// Accepts PCM only, with consistent derived fields; for 22050 Hz 16-bit stereo, nBlockAlign must
// be 4 and nAvgBytesPerSec 88200.
bool FormatSupported(const WAVEFORMATEX& f)
{
    if (f.wFormatTag != WAVE_FORMAT_PCM) return false;
    // Plain PCM descriptions carry mono or stereo only; more channels would
    // need a speaker layout, which nothing here gives.
    if (f.nChannels < 1 || f.nChannels > 2) return false;
    if (f.wBitsPerSample != 8 && f.wBitsPerSample != 16) return false;
    if (f.nSamplesPerSec < 100 || f.nSamplesPerSec > 200000) return false;
    if (f.nBlockAlign != f.nChannels * f.wBitsPerSample / 8) return false;
    if (f.nAvgBytesPerSec != f.nSamplesPerSec * f.nBlockAlign) return false;
    return true;
}

// Converts hundredths of a decibel into a 16.16 gain: -2000 gives 65536 × 0.1, rounded to 6554; at
// or below DSBVOLUME_MIN the gain is 0, which Mix treats as silence.
std::int32_t GainFromVolume(LONG volume)
{
    if (volume <= DSBVOLUME_MIN) return 0;
    if (volume >= 0) return 65536;
    return static_cast<std::int32_t>(std::lround(65536.0 * std::pow(10.0, volume / 2000.0)));
}

class SoundBuffer final : public IDirectSoundBuffer {
public:
    SoundBuffer(std::shared_ptr<SampleBlock> block, const WAVEFORMATEX& format, DWORD flags)
        : block_(std::move(block)), format_(format), flags_(flags)
    {
        frames_ = static_cast<DWORD>(block_->bytes.size() / format_.nBlockAlign);
        // Buffer frames per output frame in 32.32: a 22050 Hz buffer gives 0x80000000, half a
        // frame per output frame.
        step_ = (static_cast<std::uint64_t>(format_.nSamplesPerSec) << 32) / kOutputRate;
        Mixer& m = TheMixer();
        // AddUser runs before the guard is taken, since it locks the mixer itself and may open the
        // device.
        m.AddUser();
        std::lock_guard<std::mutex> guard(m.lock);
        m.buffers.push_back(this);
    }

    ULONG AddRef() override { return ++refs_; }
    // The buffer leaves the mixer's list under the lock before it is deleted, so the callback
    // cannot mix a destroyed buffer; RemoveUser follows without the lock and may close the output.
    ULONG Release() override
    {
        const ULONG left = --refs_;
        if (left == 0) {
            Mixer& m = TheMixer();
            {
                std::lock_guard<std::mutex> guard(m.lock);
                m.buffers.erase(std::find(m.buffers.begin(), m.buffers.end(), this));
            }
            delete this;
            m.RemoveUser();
        }
        return left;
    }

    HRESULT GetCaps(DSBCAPS* caps) override
    {
        // The caller must set dwSize first; the location is always reported as software.
        if (caps == nullptr || caps->dwSize != sizeof(DSBCAPS)) return DSERR_INVALIDPARAM;
        caps->dwFlags = flags_ | DSBCAPS_LOCSOFTWARE;
        caps->dwBufferBytes = static_cast<DWORD>(block_->bytes.size());
        caps->dwUnlockTransferRate = 0;
        caps->dwPlayCpuOverhead = 0;
        return DS_OK;
    }

    // Both cursors are byte offsets: the play cursor comes from the anchor and the clock, the
    // write cursor is the next frame the mixer reads, e.g. frame 1000 of a 16-bit stereo buffer is
    // byte 4000.
    HRESULT GetCurrentPosition(DWORD* playCursor, DWORD* writeCursor) override
    {
        Mixer& m = TheMixer();
        std::lock_guard<std::mutex> guard(m.lock);
        const Clock::time_point now = Clock::now();
        // In the sink the buffers only advance when someone catches the mixer up, so this must
        // come before reading the cursors.
        if (m.silent) m.CatchUp(now);
        if (playCursor) *playCursor = CursorFrame(now) * format_.nBlockAlign;
        if (writeCursor) *writeCursor = static_cast<DWORD>(pos_ >> 32) * format_.nBlockAlign;
        return DS_OK;
    }

    HRESULT GetFormat(WAVEFORMATEX* format, DWORD sizeAllocated, DWORD* sizeWritten) override
    {
        // A null format only asks for the size needed.
        if (format == nullptr) {
            if (sizeWritten == nullptr) return DSERR_INVALIDPARAM;
            *sizeWritten = sizeof(WAVEFORMATEX);
            return DS_OK;
        }
        // Copies at most sizeAllocated bytes, so a short destination gets a truncated format;
        // cbSize was zeroed at creation, so nothing follows the struct.
        const DWORD n = std::min<DWORD>(sizeAllocated, sizeof(WAVEFORMATEX));
        std::memcpy(format, &format_, n);
        if (sizeWritten) *sizeWritten = n;
        return DS_OK;
    }

    HRESULT GetVolume(LONG* volume) override
    {
        if (volume == nullptr) return DSERR_INVALIDPARAM;
        // Only a buffer created with DSBCAPS_CTRLVOLUME has a volume to report; this reads an
        // atomic and takes no lock.
        if (!(flags_ & DSBCAPS_CTRLVOLUME)) return DSERR_CONTROLUNAVAIL;
        *volume = volume_.load(std::memory_order_relaxed);
        return DS_OK;
    }

    HRESULT GetStatus(DWORD* status) override
    {
        if (status == nullptr) return DSERR_INVALIDPARAM;
        Mixer& m = TheMixer();
        std::lock_guard<std::mutex> guard(m.lock);
        // Catching up first lets a non-looping buffer that ran to its end in the sink report
        // itself stopped.
        if (m.silent) m.CatchUp(Clock::now());
        DWORD s = 0;
        if (playing_) s |= DSBSTATUS_PLAYING | (looping_ ? DSBSTATUS_LOOPING : 0);
        if (block_->lost) s |= DSBSTATUS_BUFFERLOST;
        *status = s;
        return DS_OK;
    }

    // Returns one span, or two when the region wraps past the end: in an 8000-byte buffer, offset
    // 6000 and 4000 bytes give 2000 bytes at 6000 and 2000 at the start.
    HRESULT Lock(DWORD offset, DWORD bytes, void** audio1, DWORD* bytes1, void** audio2, DWORD* bytes2,
                 DWORD flags) override
    {
        if (audio1 == nullptr || bytes1 == nullptr) return DSERR_INVALIDPARAM;
        const DWORD size = static_cast<DWORD>(block_->bytes.size());
        Mixer& m = TheMixer();
        std::lock_guard<std::mutex> guard(m.lock);
        if (block_->lost) return DSERR_BUFFERLOST;
        if (flags & DSBLOCK_FROMWRITECURSOR) offset = static_cast<DWORD>(pos_ >> 32) * format_.nBlockAlign;
        // Whole-buffer locking overrides both the given offset and DSBLOCK_FROMWRITECURSOR.
        if (flags & DSBLOCK_ENTIREBUFFER) {
            offset = 0;
            bytes = size;
        }
        // A length equal to the whole buffer is allowed and wraps back to the offset.
        if (offset >= size || bytes == 0 || bytes > size) return DSERR_INVALIDPARAM;
        std::uint8_t* base = block_->bytes.data();
        const DWORD first = std::min(bytes, size - offset);
        *audio1 = base + offset;
        *bytes1 = first;
        const DWORD second = bytes - first;
        // When the region wraps, the second pair of pointers is required; the first pair has
        // already been written by then.
        if (second > 0 && (audio2 == nullptr || bytes2 == nullptr)) return DSERR_INVALIDPARAM;
        if (audio2) *audio2 = second > 0 ? base : nullptr;
        if (bytes2) *bytes2 = second;
        return DS_OK;
    }

    HRESULT Play(DWORD reserved, DWORD priority, DWORD flags) override
    {
        // `priority` is ignored; only a nonzero `reserved` is rejected.
        if (reserved != 0) return DSERR_INVALIDPARAM;
        Mixer& m = TheMixer();
        std::lock_guard<std::mutex> guard(m.lock);
        if (block_->lost) return DSERR_BUFFERLOST;
        const Clock::time_point now = Clock::now();
        if (m.silent) m.CatchUp(now);
        // Calling Play on a playing buffer only changes its looping flag; the position and anchor
        // stay as they are.
        looping_ = (flags & DSBPLAY_LOOPING) != 0;
        if (!playing_) {
            playing_ = true;
            Anchor(now);
        }
        return DS_OK;
    }

    HRESULT SetCurrentPosition(DWORD newPosition) override
    {
        Mixer& m = TheMixer();
        std::lock_guard<std::mutex> guard(m.lock);
        // The byte offset is rounded down to a whole frame below; re-anchoring pins the play
        // cursor at the new frame until the next mix.
        if (newPosition >= block_->bytes.size()) return DSERR_INVALIDPARAM;
        const Clock::time_point now = Clock::now();
        if (m.silent) m.CatchUp(now);
        pos_ = static_cast<std::uint64_t>(newPosition / format_.nBlockAlign) << 32;
        Anchor(now);
        return DS_OK;
    }

    HRESULT SetVolume(LONG volume) override
    {
        if (!(flags_ & DSBCAPS_CTRLVOLUME)) return DSERR_CONTROLUNAVAIL;
        // The decibel value and the derived gain are stored separately so the mixer reads a ready
        // gain without calling pow.
        if (volume < DSBVOLUME_MIN || volume > DSBVOLUME_MAX) return DSERR_INVALIDPARAM;
        volume_.store(volume, std::memory_order_relaxed);
        gain_.store(GainFromVolume(volume), std::memory_order_relaxed);
        return DS_OK;
    }

    HRESULT Stop() override
    {
        Mixer& m = TheMixer();
        std::lock_guard<std::mutex> guard(m.lock);
        const Clock::time_point now = Clock::now();
        if (m.silent) m.CatchUp(now);
        // Halt keeps the play cursor as the resume position; stopping a stopped buffer changes
        // nothing and still succeeds.
        Halt(now);
        return DS_OK;
    }

    HRESULT Unlock(void* audio1, DWORD bytes1, void* audio2, DWORD bytes2) override
    {
        const std::uint8_t* base = block_->bytes.data();
        const std::uint8_t* end = base + block_->bytes.size();
        auto inside = [&](void* p, DWORD n) {
            const auto* b = static_cast<const std::uint8_t*>(p);
            // A span is valid if it lies inside this buffer's memory, or if its pointer is null
            // with zero bytes; nothing is copied, since the caller wrote in place.
            return p == nullptr ? n == 0 : (b >= base && n <= static_cast<std::size_t>(end - b));
        };
        if (!inside(audio1, bytes1) || !inside(audio2, bytes2)) return DSERR_INVALIDPARAM;
        // Taking the mixer's lock publishes the written bytes to the mixer.
        std::lock_guard<std::mutex> guard(TheMixer().lock);
        return DS_OK;
    }

    HRESULT Restore() override
    {
        Mixer& m = TheMixer();
        std::lock_guard<std::mutex> guard(m.lock);
        // Restoring a buffer that is not lost succeeds without touching its samples.
        if (!block_->lost) return DS_OK;
        if (m.refuseRestore) return DSERR_BUFFERLOST;
        // The samples come back as silence, so the owner must write them again; duplicates share
        // the block and are restored with it.
        std::fill(block_->bytes.begin(), block_->bytes.end(), silenceByte());
        block_->lost = false;
        return DS_OK;
    }

    // 8-bit PCM is unsigned with its midpoint at 0x80; 16-bit PCM is signed with silence at 0.
    std::uint8_t silenceByte() const { return format_.wBitsPerSample == 8 ? 0x80 : 0x00; }

    // Mixer side (under the mixer's lock).
    void Mix(std::int32_t* out, int frames, Clock::time_point now);
    void Halt(Clock::time_point now)
    {
        if (!playing_) return;
        // Whatever was mixed beyond the play cursor is not heard: the buffer
        // resumes from where it was stopped.
        pos_ = static_cast<std::uint64_t>(CursorFrame(now)) << 32;
        playing_ = false;
        Anchor(now);
    }
    // The anchor frame is the integer part of pos_; zeroing mixedAhead_ holds the cursor at the
    // anchor until the next Mix.
    void Anchor(Clock::time_point now)
    {
        anchorFrame_ = static_cast<DWORD>(pos_ >> 32);
        anchorTime_ = now;
        mixedAhead_ = 0;
    }
    // The play cursor in frames: moves from the anchor with the clock, but never
    // past what has been mixed.
    DWORD CursorFrame(Clock::time_point now) const
    {
        // A stopped buffer, or one that nothing has been mixed for since its anchor, reports the
        // anchor frame itself.
        if (!playing_ || mixedAhead_ == 0) return anchorFrame_;
        const double seconds = std::chrono::duration<double>(now - anchorTime_).count();
        // E.g. 5 ms after the anchor at 22050 Hz the cursor has moved 110 frames, capped at
        // mixedAhead_, 256 frames for a 512-frame period at half rate.
        double advance = seconds * format_.nSamplesPerSec;
        if (advance > mixedAhead_) advance = mixedAhead_;
        std::uint64_t frame = anchorFrame_ + static_cast<std::uint64_t>(advance);
        // frames_ is at least 1, since CreateSoundBuffer rejects a buffer shorter than one frame;
        // a non-looping cursor stops on the last frame.
        if (looping_) frame %= frames_;
        else if (frame >= frames_) frame = frames_ ? frames_ - 1 : 0;
        return static_cast<DWORD>(frame);
    }

    std::shared_ptr<SampleBlock> block_;
    WAVEFORMATEX format_;
    DWORD flags_;

private:
    ~SoundBuffer() = default;

    // Starts at 1 for the reference handed to the creator.
    std::atomic<ULONG> refs_{1};
    // Hundredths of a decibel, 0 being full volume.
    std::atomic<LONG> volume_{0};
    // 16.16 fixed point, 65536 being unity gain.
    std::atomic<std::int32_t> gain_{65536};

    DWORD frames_ = 0;
    std::uint64_t step_ = 0;   // buffer frames per output frame, 32.32
    // E.g. 0x0000000A80000000 is halfway between frames 10 and 11.
    std::uint64_t pos_ = 0;    // next frame to mix, 32.32
    bool playing_ = false;
    bool looping_ = false;
    DWORD anchorFrame_ = 0;    // play cursor at anchorTime_
    Clock::time_point anchorTime_{};
    std::uint64_t mixedAhead_ = 0; // frames mixed beyond anchorFrame_
};

// Scales both sample widths to signed 16-bit range: 8-bit 0x80 becomes 0 and 0xFF becomes 32512;
// 16-bit samples are assembled from little-endian bytes one at a time.
inline std::int32_t FetchSample(const std::uint8_t* frame, int bits, int channel)
{
    if (bits == 8) return (static_cast<std::int32_t>(frame[channel]) - 128) * 256;
    const std::uint8_t* p = frame + channel * 2;
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(p[0] | (p[1] << 8)));
}

// Re-anchors at the start of the period, then for each output frame reads the sample at pos_,
// interpolates, applies the gain, adds into `out` and steps pos_ by step_.
void SoundBuffer::Mix(std::int32_t* out, int frames, Clock::time_point now)
{
    if (!playing_ || frames_ == 0) return;
    const std::uint64_t start = pos_ >> 32;
    // The new anchor is where the cursor stands now: the start of what is mixed
    // next (the device plays it from here on).
    anchorFrame_ = static_cast<DWORD>(start);
    anchorTime_ = now;
    mixedAhead_ = 0;

    const std::int32_t gain = gain_.load(std::memory_order_relaxed);
    // A lost, muted or sink buffer skips the sample work but still advances its position, so its
    // timing is kept.
    const bool silentBlock = block_->lost || gain == 0 || out == nullptr;
    const int channels = format_.nChannels;
    const int bits = format_.wBitsPerSample;
    const std::uint8_t* data = block_->bytes.data();
    const int align = format_.nBlockAlign;
    const std::uint64_t end = static_cast<std::uint64_t>(frames_) << 32;

    for (int i = 0; i < frames; ++i) {
        if (!silentBlock) {
            const DWORD f = static_cast<DWORD>(pos_ >> 32);
            const std::uint32_t frac = static_cast<std::uint32_t>(pos_);
            const std::uint8_t* cur = data + static_cast<std::size_t>(f) * align;
            std::int32_t left = FetchSample(cur, bits, 0);
            std::int32_t right = channels > 1 ? FetchSample(cur, bits, 1) : left;
            // With a fractional position the sample is blended with the next frame; past the end
            // the next frame is frame 0 when looping, else the same frame.
            if (frac != 0) {
                DWORD g = f + 1;
                if (g >= frames_) g = looping_ ? 0 : f;
                const std::uint8_t* next = data + static_cast<std::size_t>(g) * align;
                const std::int32_t nl = FetchSample(next, bits, 0);
                const std::int32_t nr = channels > 1 ? FetchSample(next, bits, 1) : nl;
                // The top 15 fraction bits keep the product within int32: 65535 × 32767 is below
                // 2^31; 0x80000000 gives t = 16384, the midpoint.
                const std::int32_t t = static_cast<std::int32_t>(frac >> 17); // 15 bits
                left += ((nl - left) * t) >> 15;
                right += ((nr - right) * t) >> 15;
            }
            if (gain != 65536) {
                // Reached only with a gain below 65536, so a sample times the gain stays within
                // int32.
                left = (left * gain) >> 16;
                right = (right * gain) >> 16;
            }
            out[2 * i] += left;
            out[2 * i + 1] += right;
        }
        pos_ += step_;
        // Looping subtracts the length and keeps the fraction; a one-shot buffer stops, rewinds to
        // frame 0 and anchors there, so its next Play starts from the beginning.
        if (pos_ >= end) {
            if (looping_) {
                pos_ -= end;
            } else {
                pos_ = 0;
                playing_ = false;
                anchorFrame_ = 0;
                return;
            }
        }
    }
    // Frames consumed this period, counted from the anchor.
    const std::uint64_t stop = pos_ >> 32;
    // A looping 1000-frame buffer that went from frame 900 to frame 100 gives 200.
    mixedAhead_ = stop >= start ? stop - start : stop + frames_ - start;
}

void Mixer::Process(std::int32_t* out, int frames, Clock::time_point now)
{
    // `out` may be null, as when the silent sink only advances positions.
    for (SoundBuffer* b : buffers) b->Mix(out, frames, now);
}

void Mixer::CatchUp(Clock::time_point now)
{
    const double seconds = std::chrono::duration<double>(now - sinkStart).count();
    // Frames the clock says are due since the sink started; for 0.5 s that is 22050.
    const std::uint64_t due = static_cast<std::uint64_t>(seconds * kOutputRate);
    while (sinkFrames < due) {
        // Chunks of at most 2^20 frames keep each count inside an int after a long gap.
        const int n = static_cast<int>(std::min<std::uint64_t>(due - sinkFrames, 1u << 20));
        Process(nullptr, n, now);
        sinkFrames += n;
    }
    // In the sink the cursor is exactly where the clock has brought it.
    for (SoundBuffer* b : buffers) b->Anchor(now);
}

// `len` is in bytes of 16-bit stereo, so 2048 bytes make 512 frames; the accumulator is zeroed,
// mixed into and clamped to int16 into the stream.
void SDLCALL Mixer::Callback(void* user, Uint8* stream, int len)
{
    Mixer& m = *static_cast<Mixer*>(user);
    const int frames = len / (kOutputChannels * 2);
    std::lock_guard<std::mutex> guard(m.lock);
    if (m.accumulator.size() < static_cast<std::size_t>(frames * kOutputChannels))
        m.accumulator.resize(frames * kOutputChannels);
    std::int32_t* acc = m.accumulator.data();
    std::fill(acc, acc + frames * kOutputChannels, 0);
    m.Process(acc, frames, Clock::now());
    auto* out = reinterpret_cast<std::int16_t*>(stream);
    for (int i = 0; i < frames * kOutputChannels; ++i)
        out[i] = static_cast<std::int16_t>(std::clamp(acc[i], -32768, 32767));
}

// Only the 0 to 1 transition opens anything; the SDL calls run outside the lock, and any failure
// leaves the mixer as a silent sink, reported once per process.
void Mixer::AddUser()
{
    {
        std::lock_guard<std::mutex> guard(lock);
        if (users++ > 0) return;
    }
    // First user: open the output.
    static bool reported = false;
    char reason[160] = "";
    SDL_AudioDeviceID device = 0;
    const char* name = "";
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) == 0) {
        name = SDL_GetCurrentAudioDriver();
        // The dummy driver produces no sound, so it counts as having no output.
        if (name != nullptr && std::strcmp(name, "dummy") != 0) {
            SDL_AudioSpec want{};
            SDL_AudioSpec have{};
            want.freq = kOutputRate;
            want.format = AUDIO_S16LSB;
            want.channels = kOutputChannels;
            want.samples = kOutputFrames;
            want.callback = &Mixer::Callback;
            want.userdata = this;
            device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
            if (device == 0) std::snprintf(reason, sizeof reason, "%s: %s", name, SDL_GetError());
        } else {
            std::snprintf(reason, sizeof reason, "only the dummy driver");
        }
        // Undoes the init when no device opened; RemoveUser quits the subsystem only for an open
        // device.
        if (device == 0) SDL_QuitSubSystem(SDL_INIT_AUDIO);
    } else {
        std::snprintf(reason, sizeof reason, "%s", SDL_GetError());
    }
    {
        std::lock_guard<std::mutex> guard(lock);
        output = device;
        silent = device == 0;
        std::snprintf(driver, sizeof driver, "%s", device ? name : "");
        sinkStart = Clock::now();
        sinkFrames = 0;
        // Any registered buffer restarts its cursor from the new sink clock.
        for (SoundBuffer* b : buffers) b->Anchor(sinkStart);
    }
    if (device == 0 && !reported) {
        reported = true;
        std::fprintf(stderr, "sound: no audio output (%s), playing silently in real time\n", reason);
    }
    // The callback is unpaused only after the state above is published.
    if (device != 0) SDL_PauseAudioDevice(device, 0);
}

void Mixer::RemoveUser()
{
    SDL_AudioDeviceID device = 0;
    {
        std::lock_guard<std::mutex> guard(lock);
        // The state is set to silent under the lock before the device is closed outside it.
        if (--users > 0) return;
        device = output;
        output = 0;
        silent = true;
        driver[0] = '\0';
    }
    if (device != 0) {
        // Closing waits for the callback, which takes the lock: not held here.
        SDL_CloseAudioDevice(device);
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
}

class SoundDevice final : public IDirectSound8 {
public:
    // Each device counts as a mixer user for as long as it lives.
    SoundDevice() { TheMixer().AddUser(); }

    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override
    {
        const ULONG left = --refs_;
        if (left == 0) {
            delete this;
            TheMixer().RemoveUser();
        }
        return left;
    }

    // SetCooperativeLevel must come first; only secondary buffers without 3D or effects are made,
    // with the length rounded down to whole frames (1001 bytes at nBlockAlign 4 become 1000),
    // filled with silence and returned holding one reference.
    HRESULT CreateSoundBuffer(const DSBUFFERDESC* desc, IDirectSoundBuffer** buffer, void* outer) override
    {
        if (buffer == nullptr) return DSERR_INVALIDPARAM;
        *buffer = nullptr;
        if (outer != nullptr) return DSERR_NOAGGREGATION;
        if (desc == nullptr || desc->dwSize != sizeof(DSBUFFERDESC)) return DSERR_INVALIDPARAM;
        if (level_ == 0) return DSERR_PRIOLEVELNEEDED;
        if (desc->dwFlags & DSBCAPS_PRIMARYBUFFER) return DSERR_UNSUPPORTED;
        if (desc->dwFlags & (DSBCAPS_CTRL3D | DSBCAPS_CTRLFX)) return DSERR_CONTROLUNAVAIL;
        if (desc->lpwfxFormat == nullptr) return DSERR_INVALIDPARAM;
        if (desc->dwBufferBytes < DSBSIZE_MIN || desc->dwBufferBytes > DSBSIZE_MAX) return DSERR_INVALIDPARAM;
        WAVEFORMATEX format = *desc->lpwfxFormat;
        if (!FormatSupported(format)) return DSERR_BADFORMAT;
        // Only the plain WAVEFORMATEX is kept, so cbSize no longer claims extra bytes.
        format.cbSize = 0;
        // A whole number of frames (DirectSound rounds the length the same way).
        const DWORD bytes = desc->dwBufferBytes / format.nBlockAlign * format.nBlockAlign;
        if (bytes == 0) return DSERR_INVALIDPARAM;
        auto block = std::make_shared<SampleBlock>();
        block->bytes.assign(bytes, format.wBitsPerSample == 8 ? 0x80 : 0x00);
        *buffer = new SoundBuffer(std::move(block), format, desc->dwFlags);
        return DS_OK;
    }

    // The copy shares sample memory, format and flags with the original but has its own position,
    // stopped at frame 0; the volume is copied when the original allows reading it.
    HRESULT DuplicateSoundBuffer(IDirectSoundBuffer* original, IDirectSoundBuffer** duplicate) override
    {
        if (duplicate == nullptr) return DSERR_INVALIDPARAM;
        *duplicate = nullptr;
        if (original == nullptr) return DSERR_INVALIDPARAM;
        // Every buffer in the process is one of ours.
        auto* source = static_cast<SoundBuffer*>(original);
        auto* copy = new SoundBuffer(source->block_, source->format_, source->flags_);
        LONG volume = 0;
        if (source->GetVolume(&volume) == DS_OK) copy->SetVolume(volume);
        *duplicate = copy;
        return DS_OK;
    }

    HRESULT SetCooperativeLevel(HWND window, DWORD level) override
    {
        // Any level in range is accepted and the window is ignored.
        if (level < DSSCL_NORMAL || level > DSSCL_WRITEPRIMARY) return DSERR_INVALIDPARAM;
        level_ = level;
        return DS_OK;
    }

private:
    ~SoundDevice() = default;

    std::atomic<ULONG> refs_{1};
    // Zero until SetCooperativeLevel, which makes CreateSoundBuffer refuse.
    DWORD level_ = 0;
};

} // namespace

HRESULT DirectSoundCreate8(LPCGUID device, IDirectSound8** ds, void* outer)
{
    if (ds == nullptr) return DSERR_INVALIDPARAM;
    *ds = nullptr;
    if (outer != nullptr) return DSERR_NOAGGREGATION;
    // A non-null GUID is refused whatever it names.
    if (device != nullptr) return DSERR_NODRIVER; // only the default output exists
    *ds = new SoundDevice;
    return DS_OK;
}

SoundOutputInfo GetSoundOutputInfo()
{
    Mixer& m = TheMixer();
    std::lock_guard<std::mutex> guard(m.lock);
    SoundOutputInfo info{};
    info.open = m.users > 0;
    // The sink flag is only meaningful while the mixer is open.
    info.silentSink = m.users > 0 && m.silent;
    std::memcpy(info.driver, m.driver, sizeof info.driver);
    info.rate = kOutputRate;
    info.channels = kOutputChannels;
    return info;
}

void SimulateSoundBufferLoss(bool lost, bool refuseRestore)
{
    Mixer& m = TheMixer();
    std::lock_guard<std::mutex> guard(m.lock);
    // Clearing a loss does not make buffers usable again; each stays lost until its own Restore.
    m.refuseRestore = lost && refuseRestore;
    // A lost buffer stops playing; its owner restores, refills and plays it again.
    if (lost) {
        // Catching up first makes each halted buffer stop where the clock had brought it;
        // duplicates are halted too, since each one is in the list.
        const Clock::time_point now = Clock::now();
        if (m.silent) m.CatchUp(now);
        for (SoundBuffer* b : m.buffers) {
            b->block_->lost = true;
            b->Halt(now);
        }
    }
}
