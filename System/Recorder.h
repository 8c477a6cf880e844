// Recording the show: every frame at exactly 60 per second, to a video file
// through ffmpeg (with the music alongside) or to numbered PNG files (with a WAV
// of the music beside them).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "Platform/Types.h"

// Interleaved 16-bit PCM.
struct PcmAudio {
    std::vector<std::int16_t> samples;
    int rate = 44100;
    int channels = 2;
};

// Writes a canonical 44-byte-header RIFF WAVE file; false on failure.
bool WriteWaveFile(const std::string& path, const PcmAudio& audio);

// Decodes the show's music with the sound library's Ogg stream; false (and a line
// on stderr) when it cannot be read.
bool DecodeMusic(const char* path, PcmAudio& audio);

class Recorder {
public:
    enum class Mode { Video, Frames };

    static constexpr int kWidth = 640;
    static constexpr int kHeight = 480;
    static constexpr int kFramesPerSecond = 60;

    // Starts a recording to `target` (a .mp4/.mkv file, or a directory for frames).
    // `music` is written alongside. `expectedFrames` (0 when unknown) feeds the
    // progress bar. False, with the reason on stderr, when it cannot start.
    bool Start(Mode mode, const std::string& target, const PcmAudio& music, long expectedFrames);
    // One frame of B8G8R8A8 rows from the top. False when the encoder failed.
    bool WriteFrame(const std::uint8_t* pixels);
    // Completes the file (renames it into place); false when the encoder failed,
    // in which case nothing is left under the target name.
    bool Finish();
    // Abandons the recording and removes what was written.
    void Abort();

    long Frames() const { return frames; }

private:
    void ShowProgress(bool last);

    Mode mode = Mode::Video;
    std::string target;
    std::string partial;   // the file ffmpeg writes until the recording is complete
    std::string videoOnly; // the picture alone, before the music is added
    std::string audioPath; // the music as WAV
    std::string containerName;
    int audioRate = 44100;
    std::FILE* pipe = nullptr;
    int childPid = -1;
    long frames = 0;
    long expected = 0;
    double startedAt = 0.0;
    double lastProgressAt = 0.0;
    bool progressOnTerminal = false;
    std::vector<std::uint8_t> rgba;
};
