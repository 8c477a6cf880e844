#include "System/Application.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include <SDL.h>

#include "Demo/Demo.h"
#include "Platform/Window.h"
#include "System/Mainframe.h"
#include "System/Resources.h"
#include "System/Sound.h"

Application application;

namespace {

constexpr double kTwoTicks = 16.666666666666668;
constexpr double kFiveTicks = 41.66666666666667;
constexpr double kTickLength = 8.333333333333334;
constexpr double kTicksPerMs = 0.12;
// Longest sleep of one frame. When the timeline is ahead of the clock the sleep
// lets the clock catch up; a clock that stands still or went backwards would
// otherwise make it grow by a frame every frame. Capped, a lead is still worked
// off within a few frames and the window keeps answering.
constexpr float kMaxSleepMs = 50.0f;

} // namespace

FrameStep ChooseTicks(float elapsed)
{
    FrameStep step{2, 0};
    if (elapsed < kTwoTicks) {
        // Ahead of the clock: wait for the two-tick boundary.
        const float wait = static_cast<float>(kTwoTicks - static_cast<double>(elapsed));
        step.sleepMs = static_cast<DWORD>(wait > kMaxSleepMs ? kMaxSleepMs : wait);
        step.ticks = 2;
    } else if (elapsed > kFiveTicks) {
        step.ticks = 5;
    } else {
        step.ticks = static_cast<int>(static_cast<float>(static_cast<double>(elapsed) * kTicksPerMs));
    }
    return step;
}

FrameStep PaceFrame(DWORD now, double& lastTime)
{
    const FrameStep step = ChooseTicks(static_cast<float>(static_cast<double>(now) - lastTime));
    const float advance = static_cast<float>(step.ticks * kTickLength);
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
        if (msg.message == WM_QUIT) return false;
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    return true;
}

void Application::Run()
{
    mainframe.Create(mainframe.windowedRequest);
    resources.Preload();
    demo.Init();
    sound.Initialize();
    double lastTime = 0.0;
    sound.Play();

    const Uint64 startedAt = SDL_GetTicks64();
    long frames = 0;
    while (PumpMessages()) {
        const DWORD now = sound.player->GetPosition();
        const FrameStep step = PaceFrame(now, lastTime);
        if (step.sleepMs > 0) Sleep(step.sleepMs);
        for (int i = 0; i < step.ticks; ++i) demo.Update();
        if (!mainframe.CanRenderDevice()) VANTOR_THROW("System\\Application", "Application::Run", E_FAIL);
        demo.Render();
        mainframe.device->Present(nullptr, nullptr, nullptr, nullptr);
        ++frames;
    }
    if (printStats) {
        const double seconds = static_cast<double>(SDL_GetTicks64() - startedAt) / 1000.0;
        std::fprintf(stderr, "vantor: %ld frames in %.2f s (%.1f frames per second)\n", frames, seconds,
                     seconds > 0.0 ? static_cast<double>(frames) / seconds : 0.0);
    }

    sound.Finalize();
    demo.Destroy();
    resources.Unload();
    mainframe.Destroy();
}

int ParseCommandLine(int argc, char** argv, CommandLine& options)
{
    const char* usage =
        "usage: vantor [--windowed] [--scale N] [--stats] [--help]\n"
        "  Plays the show full screen from the Data directory under the working directory.\n"
        "  --windowed   play in a 640x480 window instead of full screen\n"
        "  --scale N    with --windowed: enlarge the window N times (1 to 8)\n"
        "  --stats      print the frame rate when the show ends\n"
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
    return -1;
}

int VantorMain(const CommandLine& options)
{
    mainframe.windowedRequest = options.windowed;
    mainframe.windowScale = options.scale;
    application.printStats = options.stats;
    try {
        application.Run();
    } catch (const Exception& e) {
        char text[1024];
        FormatExceptionReport(e, text, sizeof text);
        MessageBoxA(nullptr, text, nullptr, MB_OK);
        return 1;
    }
    return 0;
}
