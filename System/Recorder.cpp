/*
 * Records the show in one of two modes. Frames mode writes numbered PNG files plus music.wav into
 * a directory. Video mode pipes raw BGRA frames into an ffmpeg process in two passes. Start
 * prepares the target, WriteFrame is called once per rendered frame, and then either Finish or
 * Abort ends it. Finish waits for the first encoder, then runs a second ffmpeg that adds the
 * music, trimmed or padded to the frame count. It writes to a ".partial" file and renames it to
 * the target only on success. DecodeMusic supplies the PCM audio that Start needs.
 */
#include "System/Recorder.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stb/stb_image_write.h>

#include "Tembrel/Tembrel.h"

#include <cerrno>
#include <chrono>
#include <cstring>

namespace {

// Steady clock, so only differences between readings mean anything; they drive the progress rate
// and its throttling.
double Seconds()
{
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// Writes the low `bytes` bytes least significant first, whatever the host order; for example,
// 0x0102 with 2 bytes writes 02 then 01.
void PutLE(std::FILE* f, std::uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i) std::fputc(static_cast<int>((value >> (8 * i)) & 0xFF), f);
}

bool EndsWith(const std::string& s, const char* suffix)
{
    const std::size_t n = std::strlen(suffix);
    return s.size() >= n && s.compare(s.size() - n, n, suffix) == 0;
}

// Rounds to the nearest second and prints m:ss; for example, 125.6 becomes 126 and prints "2:06".
// Negative input prints "0:00".
std::string FormatTime(double seconds)
{
    if (seconds < 0) seconds = 0;
    const long s = static_cast<long>(seconds + 0.5);
    char text[32];
    std::snprintf(text, sizeof text, "%ld:%02ld", s / 60, s % 60);
    return text;
}

// Starts a program with `input` as its standard input (-1: none) and its output
// in `logPath` (appended to when `append`). The child's pid, or -1.
pid_t StartProgram(std::vector<std::string> args, int input, const std::string& logPath, bool append)
{
    // The parent gets the child's pid, or -1 if fork failed, and returns at once; only the child
    // goes on below.
    const pid_t pid = fork();
    if (pid != 0) return pid;
    // A group of its own: Ctrl-C at the terminal stops the show, which then
    // stops the encoder itself, rather than killing the encoder mid-file.
    setpgid(0, 0);
    if (input >= 0) dup2(input, 0);
    // If the log cannot be opened, the child keeps the parent's standard output and error.
    const int out = open(logPath.c_str(), O_WRONLY | O_CREAT | (append ? O_APPEND : O_TRUNC), 0644);
    if (out >= 0) {
        dup2(out, 1);
        dup2(out, 2);
    }
    std::vector<char*> argv;
    // The pointers aim into `args`, this function's own copy, which lives until execvp replaces
    // the process.
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    // Reached only if exec failed. _exit skips the stdio flushing and exit handlers the child
    // inherited, and 127 shows in the waiting parent as a failed run.
    _exit(127);
}

bool FfmpegAvailable()
{
    return std::system("command -v ffmpeg >/dev/null 2>&1") == 0;
}

} // namespace

// Writes a 44-byte canonical PCM header, then the samples. The RIFF size excludes its first 8
// bytes, hence 36 + dataBytes. Stereo at 44100 Hz gives blockAlign 4 and 176400 bytes per second.
bool WriteWaveFile(const std::string& path, const PcmAudio& audio)
{
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    const std::uint32_t dataBytes = static_cast<std::uint32_t>(audio.samples.size() * sizeof(std::int16_t));
    const std::uint32_t blockAlign = static_cast<std::uint32_t>(audio.channels) * 2;
    std::fwrite("RIFF", 1, 4, f);
    PutLE(f, 36 + dataBytes, 4);
    std::fwrite("WAVEfmt ", 1, 8, f);
    PutLE(f, 16, 4);
    PutLE(f, 1, 2); // PCM
    PutLE(f, static_cast<std::uint32_t>(audio.channels), 2);
    PutLE(f, static_cast<std::uint32_t>(audio.rate), 4);
    PutLE(f, static_cast<std::uint32_t>(audio.rate) * blockAlign, 4);
    PutLE(f, blockAlign, 2);
    PutLE(f, 16, 2);
    std::fwrite("data", 1, 4, f);
    PutLE(f, dataBytes, 4);
    for (std::int16_t s : audio.samples) PutLE(f, static_cast<std::uint16_t>(s), 2);
    // A write error seen before closing and a failing fclose both make the result false.
    const bool ok = std::ferror(f) == 0;
    return std::fclose(f) == 0 && ok;
}

bool Recorder::Start(Mode recordMode, const std::string& where, const PcmAudio& music, long expectedFrames)
{
    mode = recordMode;
    target = where;
    expected = expectedFrames;
    frames = 0;
    rgba.assign(static_cast<std::size_t>(kWidth) * kHeight * 4, 0);
    progressOnTerminal = isatty(2) != 0;
    startedAt = Seconds();
    lastProgressAt = 0.0;

    if (mode == Mode::Frames) {
        // An existing directory is accepted; frames with the same names in it are overwritten.
        if (mkdir(target.c_str(), 0755) != 0 && errno != EEXIST) {
            std::fprintf(stderr, "vantor: cannot create the frame directory %s: %s\n", target.c_str(),
                         std::strerror(errno));
            return false;
        }
        if (!WriteWaveFile(target + "/music.wav", music)) {
            std::fprintf(stderr, "vantor: cannot write %s/music.wav\n", target.c_str());
            return false;
        }
        return true;
    }

    const char* container = nullptr;
    if (EndsWith(target, ".mp4")) container = "mp4";
    else if (EndsWith(target, ".mkv")) container = "matroska";
    if (container == nullptr) {
        std::fprintf(stderr, "vantor: the recording must be a .mp4 or .mkv file, not '%s'\n", target.c_str());
        return false;
    }
    if (!FfmpegAvailable()) {
        std::fprintf(stderr, "vantor: recording needs ffmpeg, which is not installed (apt-get install ffmpeg)\n");
        return false;
    }
    partial = target + ".partial";
    videoOnly = target + ".video.partial";
    audioPath = target + ".music.wav";
    containerName = container;
    audioRate = music.rate;
    if (!WriteWaveFile(audioPath, music)) {
        std::fprintf(stderr, "vantor: cannot write %s\n", audioPath.c_str());
        return false;
    }

    int fds[2];
    // O_CLOEXEC keeps the write end out of ffmpeg, which otherwise would never see end of input.
    // dup2 in the child gives descriptor 0 no such flag, so the read end survives exec.
    if (pipe2(fds, O_CLOEXEC) != 0) {
        std::fprintf(stderr, "vantor: cannot start ffmpeg: %s\n", std::strerror(errno));
        std::remove(audioPath.c_str());
        return false;
    }
    const std::string size = std::to_string(kWidth) + "x" + std::to_string(kHeight);
    const std::string rate = std::to_string(kFramesPerSecond);
    // Pass one truncates this log; pass two appends to it.
    const std::string log = target + ".ffmpeg.log";
    // Pass one: the picture alone. The music is added when the length is known,
    // so that both streams end together to the sample.
    std::vector<std::string> args = {
        "ffmpeg", "-nostdin", "-y", "-loglevel", "error",
        "-f", "rawvideo", "-pix_fmt", "bgra", "-s", size, "-r", rate, "-i", "-",
        "-c:v", "libx264", "-preset", "veryfast", "-crf", "18", "-pix_fmt", "yuv420p",
        "-f", container, videoOnly};
    const pid_t pid = StartProgram(args, fds[0], log, false);
    if (pid < 0) {
        std::fprintf(stderr, "vantor: cannot start ffmpeg: %s\n", std::strerror(errno));
        close(fds[0]);
        close(fds[1]);
        std::remove(audioPath.c_str());
        return false;
    }
    // The parent drops the read end, so if ffmpeg dies, writes fail instead of blocking on a full
    // pipe.
    close(fds[0]);
    childPid = pid;
    pipe = fdopen(fds[1], "wb");
    if (pipe == nullptr) {
        std::fprintf(stderr, "vantor: cannot start ffmpeg: %s\n", std::strerror(errno));
        close(fds[1]);
        // The child is killed and reaped so no zombie is left.
        kill(childPid, SIGTERM);
        waitpid(childPid, nullptr, 0);
        childPid = -1;
        std::remove(videoOnly.c_str());
        std::remove(audioPath.c_str());
        return false;
    }
    signal(SIGPIPE, SIG_IGN); // a failing encoder shows as a write error, not a dead show
    return true;
}

bool Recorder::WriteFrame(const std::uint8_t* pixels)
{
    // `pixels` must hold kWidth * kHeight * 4 bytes in BGRA order, the format pass one declares to
    // ffmpeg.
    const std::size_t bytes = static_cast<std::size_t>(kWidth) * kHeight * 4;
    bool ok = true;
    if (mode == Mode::Video) {
        ok = std::fwrite(pixels, 1, bytes, pipe) == bytes;
        if (!ok) std::fprintf(stderr, "\nvantor: ffmpeg stopped taking frames (see %s.ffmpeg.log)\n", target.c_str());
    } else {
        // PNG wants RGBA, so bytes 0 and 2 are swapped and alpha is forced opaque; B10 G20 R30 A0
        // becomes 30, 20, 10, 255.
        for (std::size_t i = 0; i < bytes; i += 4) {
            rgba[i + 0] = pixels[i + 2];
            rgba[i + 1] = pixels[i + 1];
            rgba[i + 2] = pixels[i + 0];
            rgba[i + 3] = 255;
        }
        char name[64];
        // Uses the count before increment, so the first file is frame000000.png.
        std::snprintf(name, sizeof name, "/frame%06ld.png", frames);
        ok = stbi_write_png((target + name).c_str(), kWidth, kHeight, 4, rgba.data(), kWidth * 4) != 0;
        if (!ok) std::fprintf(stderr, "\nvantor: cannot write %s%s\n", target.c_str(), name);
    }
    if (ok) {
        // Only frames actually written are counted; Finish derives the music length from this
        // count.
        ++frames;
        ShowProgress(false);
    }
    return ok;
}

void Recorder::ShowProgress(bool last)
{
    if (!progressOnTerminal) return;
    const double now = Seconds();
    // Throttled to four updates a second, except the final call, which always prints and then ends
    // the line.
    if (!last && now - lastProgressAt < 0.25) return;
    lastProgressAt = now;
    const double elapsed = now - startedAt;
    const double fps = elapsed > 0 ? static_cast<double>(frames) / elapsed : 0.0;
    const double showSeconds = static_cast<double>(frames) / kFramesPerSecond;
    char bar[32] = "";
    std::string eta = "?";
    if (expected > 0) {
        const int width = 24;
        // For example, 900 of 3600 frames gives 6 of 24 '#'. Past `expected`, every cell is '#'.
        const long done = frames * width / expected;
        for (int i = 0; i < width; ++i) bar[i] = i < done ? '#' : '-';
        bar[width] = '\0';
        if (fps > 0) eta = FormatTime(static_cast<double>(expected - frames) / fps);
        // The leading \r rewrites the same terminal line; the trailing spaces blank out leftovers
        // of a longer previous line.
        std::fprintf(stderr, "\r[%s] %ld/%ld frames  show %s  %.1f fps  %s left   ", bar, frames, expected,
                     FormatTime(showSeconds).c_str(), fps, eta.c_str());
    } else {
        std::fprintf(stderr, "\r%ld frames  show %s  %.1f fps   ", frames, FormatTime(showSeconds).c_str(), fps);
    }
    if (last) std::fputc('\n', stderr);
}

bool Recorder::Finish()
{
    ShowProgress(true);
    if (mode == Mode::Frames) return true;
    // Closing the pipe flushes the last frame and ends ffmpeg's input, so the waitpid below
    // returns once encoding is done.
    bool ok = std::fclose(pipe) == 0;
    pipe = nullptr;
    int status = 0;
    waitpid(childPid, &status, 0);
    childPid = -1;
    ok = ok && WIFEXITED(status) && WEXITSTATUS(status) == 0;

    if (ok) {
        // Pass two: the picture as it is, and the music padded with silence or
        // cut to exactly the picture's length.
        const long samples = frames * audioRate / kFramesPerSecond;
        const std::vector<std::string> args = {
            "ffmpeg", "-nostdin", "-y", "-loglevel", "error", "-i", videoOnly, "-i", audioPath,
            "-map", "0:v:0", "-map", "1:a:0", "-c:v", "copy",
            "-af", "apad,atrim=end_sample=" + std::to_string(samples), "-c:a", "aac", "-b:a", "192k",
            "-movflags", "+faststart", "-f", containerName, partial};
        const pid_t pid = StartProgram(args, -1, target + ".ffmpeg.log", true);
        int muxStatus = 0;
        // A pid of -1 from a failed fork fails the check before waitpid is reached.
        ok = pid > 0 && waitpid(pid, &muxStatus, 0) == pid && WIFEXITED(muxStatus) && WEXITSTATUS(muxStatus) == 0;
    }
    // The intermediate files go whether or not both passes succeeded.
    std::remove(audioPath.c_str());
    std::remove(videoOnly.c_str());
    if (!ok) {
        std::fprintf(stderr, "vantor: ffmpeg failed; its messages are in %s.ffmpeg.log\n", target.c_str());
        std::remove(partial.c_str());
        return false;
    }
    // The log is kept only on failure. The rename means the target name only ever holds a finished
    // recording.
    std::remove((target + ".ffmpeg.log").c_str());
    if (std::rename(partial.c_str(), target.c_str()) != 0) {
        std::fprintf(stderr, "vantor: cannot move the recording into place at %s\n", target.c_str());
        std::remove(partial.c_str());
        return false;
    }
    return true;
}

void Recorder::Abort()
{
    // Frames mode has nothing to stop; the PNG files and music.wav already written stay in the
    // directory.
    if (mode == Mode::Video && pipe != nullptr) {
        std::fclose(pipe);
        pipe = nullptr;
        if (childPid > 0) {
            kill(childPid, SIGTERM);
            waitpid(childPid, nullptr, 0);
            childPid = -1;
        }
        std::remove(videoOnly.c_str());
        std::remove(audioPath.c_str());
    }
}

// Reads the whole Ogg file into memory as 16-bit PCM. GetSize gives bytes, so samples are half of
// that. The loop reads until the size is reached or Read returns nothing, and the buffer is then
// cut to what arrived. Each stream that was created is released whatever the outcome.
bool DecodeMusic(const char* path, PcmAudio& audio)
{
    Tembrel::IFileStream* file = Tembrel::Tembrel_CreatePreloadFileStream();
    Tembrel::IWaveStream* music = Tembrel::Tembrel_CreateOggStream();
    bool ok = file != nullptr && music != nullptr && file->Open(path) && music->Open(file);
    if (ok) {
        const WAVEFORMATEX* format = music->GetFormat();
        ok = format != nullptr && format->wBitsPerSample == 16 && format->nChannels > 0;
        if (ok) {
            audio.rate = static_cast<int>(format->nSamplesPerSec);
            audio.channels = format->nChannels;
            const std::int32_t size = music->GetSize();
            audio.samples.assign(size > 0 ? static_cast<std::size_t>(size) / 2 : 0, 0);
            std::int32_t done = 0;
            auto* bytes = reinterpret_cast<char*>(audio.samples.data());
            while (done < size) {
                const std::int32_t got = music->Read(bytes + done, size - done);
                if (got <= 0) break;
                done += got;
            }
            audio.samples.resize(static_cast<std::size_t>(done) / 2);
        }
    }
    if (music != nullptr) music->Release();
    if (file != nullptr) file->Release();
    if (!ok) std::fprintf(stderr, "vantor: cannot decode the music %s\n", path);
    return ok;
}
