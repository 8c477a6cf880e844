/*
 * Runs the show, either in real time with its music or as a recording, and handles the command
 * line that chooses between the two. VantorMain copies the parsed options into the global
 * mainframe and application objects. For a recording, it decodes the music and starts the Recorder
 * before Run. In real time, Run paces each frame from the music player's position through
 * PaceFrame and ChooseTicks. A recording advances two ticks per frame and hands every rendered
 * frame to the recorder. VantorMain then reads the flags Run left behind (recordingFailed,
 * recordingInterrupted) to decide whether the recording is kept or aborted.
 */
#include "System/Application.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include <SDL.h>

#include "Demo/Demo.h"
#include "Demo/Script.h"
#include "Platform/Window.h"
#include "System/Mainframe.h"
#include "System/Recorder.h"
#include "System/Resources.h"
#include "System/Sound.h"

Application application;

namespace {

// Tick arithmetic: a tick is 1000/120 ms (kTickLength), so 0.12 ticks pass per ms, two ticks make
// one 60th of a second, and five ticks make 41.67 ms.
constexpr double kTwoTicks = 16.666666666666668;
constexpr double kFiveTicks = 41.66666666666667;
constexpr double kTickLength = 8.333333333333334;
constexpr double kTicksPerMs = 0.12;
// Longest sleep of one frame. When the timeline is ahead of the clock the sleep
// lets the clock catch up; a clock that stands still or went backwards would
// otherwise make it grow by a frame every frame. Capped, a lead is still worked
// off within a few frames and the window keeps answering.
constexpr float kMaxSleepMs = 50.0f;

// Frames a recording will have: up to the frame in which the script ends the
// show, or the --seconds limit when that comes first (0: not known). The tick of
// "DEMOEND" runs in frame tick / 2, and that frame is still rendered.
long ExpectedRecordingFrames(long limit)
{
    // It stays 0 when the script has no DEMOEND event or cannot be loaded.
    long frames = 0;
    try {
        ScriptLoader loader;
        ScriptEvent* events = loader.Load();
        for (int i = 0; i < loader.count; ++i) {
            if (events[i].code == ScriptCode::kDemoEnd) {
                // For example, DEMOEND at tick 1200 runs in frame 600, which is still rendered, so
                // 601 frames.
                frames = static_cast<long>(events[i].time) / 2 + 1;
                break;
            }
        }
        delete[] events;
    } catch (const Exception&) {
        // The show itself reports a broken script when it starts.
    }
    // A limit of 300 against 601 expected gives 300; with no DEMOEND, the limit is returned even
    // when it is 0.
    if (limit > 0 && (frames == 0 || limit < frames)) return limit;
    return frames;
}

} // namespace

FrameStep ChooseTicks(float elapsed)
{
    FrameStep step{2, 0};
    // elapsed is how far the clock is past the timeline. A clock that stands behind makes it
    // negative and the wait large, which the cap limits to 50 ms.
    if (elapsed < kTwoTicks) {
        // Ahead of the clock: wait for the two-tick boundary.
        const float wait = static_cast<float>(kTwoTicks - static_cast<double>(elapsed));
        // The result is truncated to whole milliseconds, so 10.4 ms ahead gives a 6 ms sleep.
        step.sleepMs = static_cast<DWORD>(wait > kMaxSleepMs ? kMaxSleepMs : wait);
        step.ticks = 2;
    } else if (elapsed > kFiveTicks) {
        // More than five ticks behind, only five ticks are run, so a long stall is caught up over
        // several frames instead of in one burst.
        step.ticks = 5;
    } else {
        // Between the bounds the tick count is truncated: 30 ms gives 3.6, so 3 ticks, and the
        // remaining 0.6 tick stays in the lead for the next frame.
        step.ticks = static_cast<int>(static_cast<float>(static_cast<double>(elapsed) * kTicksPerMs));
    }
    return step;
}

FrameStep PaceFrame(DWORD now, double& lastTime)
{
    const FrameStep step = ChooseTicks(static_cast<float>(static_cast<double>(now) - lastTime));
    const float advance = static_cast<float>(step.ticks * kTickLength);
    // The timeline moves by whole ticks, not to now, so leftover time carries over: now 1000 and
    // lastTime 970 give 3 ticks and lastTime 995.
    lastTime = static_cast<float>(lastTime + static_cast<double>(advance));
    return step;
}

void FormatExceptionReport(const Exception& e, char* text, std::size_t size)
{
    std::snprintf(text, size, "Uncatched Exception\nFile : %s\nFunc : %s\nLine : %d\nMsg : %s\nHRESULT : %x\n",
                  e.file, e.func, e.line, e.msg, static_cast<unsigned>(e.hr));
}

bool Application::PumpMessages()
{
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        // WM_QUIT ends the loop without being dispatched; messages queued after it are not read.
        if (msg.message == WM_QUIT) return false;
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    return true;
}

void Application::Run()
{
    const bool recording = recorder != nullptr;
    mainframe.recording = recording;
    // A recording always opens a window, whatever the request, and it is created before resources
    // load or the demo starts.
    mainframe.Create(mainframe.windowedRequest || recording);
    resources.Preload();
    demo.Init();
    // A recording plays no sound; its music was decoded separately and handed to the recorder.
    if (!recording) sound.Initialize();
    double lastTime = 0.0;
    if (!recording) sound.Play();

    std::vector<std::uint8_t> pixels;
    // One RGBA frame at the recorder's size, reused for every read-back.
    if (recording) pixels.resize(static_cast<std::size_t>(Recorder::kWidth) * Recorder::kHeight * 4);

    const Uint64 startedAt = SDL_GetTicks64();
    long frames = 0;
    while (PumpMessages()) {
        FrameStep step{2, 0};
        if (!recording) {
            // The music's play position is the real-time clock, so the picture's ticks stay in
            // step with the sound.
            const DWORD now = sound.player->GetPosition();
            step = PaceFrame(now, lastTime);
            if (step.sleepMs > 0) Sleep(step.sleepMs);
        }
        // A recording's clock is virtual: it advances exactly one 60th of a second
        // per frame, which is two ticks, as a real-time run at 60 frames per second.
        for (int i = 0; i < step.ticks; ++i) demo.Update();
        // A device that cannot render ends the run by exception, which VantorMain reports.
        if (!mainframe.CanRenderDevice()) VANTOR_THROW("System\\Application", "Application::Run", E_FAIL);
        demo.Render();
        if (recording) {
            mainframe.device->ReadBackBuffer(pixels.data(), Recorder::kWidth * 4);
            if (!recorder->WriteFrame(pixels.data())) {
                recordingFailed = true;
                break;
            }
            // Quitting is only posted here, so this frame is still presented and the loop ends at
            // the next PumpMessages.
            if (recordFrameLimit > 0 && recorder->Frames() >= recordFrameLimit) PostQuitMessage(0);
        }
        mainframe.device->Present(nullptr, nullptr, nullptr, nullptr);
        ++frames;
    }
    // A recording counts as interrupted when the loop ended neither because the demo ended nor
    // because the frame limit was reached, for example when the window was closed.
    if (recording && !recordingFailed)
        recordingInterrupted =
            !demo.ended && !(recordFrameLimit > 0 && recorder->Frames() >= recordFrameLimit);
    if (printStats) {
        const double seconds = static_cast<double>(SDL_GetTicks64() - startedAt) / 1000.0;
        std::fprintf(stderr, "vantor: %ld frames in %.2f s (%.1f frames per second)\n", frames, seconds,
                     seconds > 0.0 ? static_cast<double>(frames) / seconds : 0.0);
    }

    // Tear-down runs in the reverse order of start-up.
    if (!recording) sound.Finalize();
    demo.Destroy();
    resources.Unload();
    mainframe.Destroy();
}

// Returns 0 after --help, 2 on a usage error, and -1 when the program should go on with the parsed
// options.
int ParseCommandLine(int argc, char** argv, CommandLine& options)
{
    const char* usage =
        "usage: vantor [--windowed] [--scale N] [--stats] [--help]\n"
        "       vantor --record FILE.mp4|FILE.mkv [--seconds N]\n"
        "       vantor --frames DIR [--seconds N]\n"
        "  Plays the show full screen from the Data directory under the working directory.\n"
        "  --windowed   play in a 640x480 window instead of full screen\n"
        "  --scale N    with --windowed: enlarge the window N times (1 to 8)\n"
        "  --stats      print the frame rate when the show ends\n"
        "  --record F   record the show to a video file (needs ffmpeg), 60 frames per second\n"
        "  --frames D   record the show as numbered PNG files in directory D, with music.wav\n"
        "  --seconds N  record only the first N seconds\n"
        "  --help       show this text\n"
        "Escape or closing the window ends the show.\n";
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0) {
            std::fputs(usage, stdout);
            return 0;
        }
        if (std::strcmp(arg, "--windowed") == 0) {
            options.windowed = true;
        } else if (std::strcmp(arg, "--stats") == 0) {
            options.stats = true;
        } else if (std::strcmp(arg, "--record") == 0 && i + 1 < argc) {
            options.record = argv[++i];
        } else if (std::strcmp(arg, "--frames") == 0 && i + 1 < argc) {
            options.frames = argv[++i];
        } else if (std::strcmp(arg, "--seconds") == 0 && i + 1 < argc) {
            char* end = nullptr;
            const double n = std::strtod(argv[++i], &end);
            // Trailing text, an empty value (parsed as 0), NaN, zero, negatives and values over a
            // day are all rejected.
            if (*end != '\0' || !(n > 0.0) || n > 86400.0) {
                std::fprintf(stderr, "vantor: --seconds takes a positive number, not '%s'\n", argv[i]);
                std::fputs(usage, stderr);
                return 2;
            }
            options.seconds = n;
        } else if (std::strcmp(arg, "--scale") == 0 && i + 1 < argc) {
            char* end = nullptr;
            const long n = std::strtol(argv[++i], &end, 10);
            if (*end != '\0' || n < 1 || n > 8) {
                std::fprintf(stderr, "vantor: --scale takes a whole number from 1 to 8, not '%s'\n", argv[i]);
                std::fputs(usage, stderr);
                return 2;
            }
            options.scale = static_cast<int>(n);
        } else {
            std::fprintf(stderr, "vantor: unknown option '%s'\n", arg);
            std::fputs(usage, stderr);
            return 2;
        }
    }
    if (!options.record.empty() && !options.frames.empty()) {
        std::fprintf(stderr, "vantor: --record and --frames do not go together\n");
        return 2;
    }
    if (options.seconds > 0.0 && options.record.empty() && options.frames.empty()) {
        std::fprintf(stderr, "vantor: --seconds goes with --record or --frames\n");
        return 2;
    }
    return -1;
}

int VantorMain(const CommandLine& options)
{
    mainframe.windowedRequest = options.windowed;
    mainframe.windowScale = options.scale;
    application.printStats = options.stats;

    Recorder recorder;
    const bool recording = !options.record.empty() || !options.frames.empty();
    if (recording) {
        PcmAudio music;
        if (!DecodeMusic("Data/pelmo01.ogg", music)) return 1;
        // Rounded up, so a fraction of a frame still records a whole frame; 0 means no limit.
        application.recordFrameLimit =
            options.seconds > 0.0 ? static_cast<long>(std::ceil(options.seconds * Recorder::kFramesPerSecond)) : 0;
        const long expected = ExpectedRecordingFrames(application.recordFrameLimit);
        const bool started = options.record.empty()
                                 ? recorder.Start(Recorder::Mode::Frames, options.frames, music, expected)
                                 : recorder.Start(Recorder::Mode::Video, options.record, music, expected);
        // A failed start is aborted, so whatever the recorder set up is removed before returning
        // 1.
        if (!started) {
            recorder.Abort();
            return 1;
        }
        application.recorder = &recorder;
    }

    try {
        application.Run();
    } catch (const Exception& e) {
        // The recording is aborted before the message box, which can wait for the user when a
        // display exists.
        if (recording) recorder.Abort();
        char text[1024];
        FormatExceptionReport(e, text, sizeof text);
        MessageBoxA(nullptr, text, nullptr, MB_OK);
        return 1;
    }
    if (recording) {
        if (application.recordingFailed) {
            recorder.Abort();
            return 1;
        }
        if (application.recordingInterrupted) {
            recorder.Abort();
            std::fprintf(stderr, "\nvantor: the recording was interrupted after %ld frames; %s\n", recorder.Frames(),
                         options.record.empty() ? "the frames written so far are incomplete"
                                                : "no file was kept");
            return 1;
        }
        // Finish is reached only when the recording neither failed nor was interrupted; its own
        // failure also gives exit code 1.
        if (!recorder.Finish()) return 1;
        std::fprintf(stderr, "vantor: recorded %ld frames to %s\n", recorder.Frames(),
                     options.record.empty() ? options.frames.c_str() : options.record.c_str());
    }
    return 0;
}
