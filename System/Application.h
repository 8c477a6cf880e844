// The program's entry, its frame loop and the report of an Exception.
#pragma once

#include <cstddef>
#include <string>

#include "Platform/Types.h"
#include "System/Exception.h"

// How one frame turns the music clock into timeline ticks.
struct FrameStep {
    int ticks;     // 2 to 5 updates to run this frame
    DWORD sleepMs; // milliseconds to sleep before them (only when ahead of the clock)
};

// Chooses the ticks of a frame from the time the clock is ahead of the ticks
// handed out so far (milliseconds, a single-precision value).
FrameStep ChooseTicks(float elapsed);

// One frame's pacing: the clock reading `now` (milliseconds) against `lastTime`,
// the time up to which ticks were handed out, which advances by the chosen
// ticks. Every result is rounded to single precision, as the timeline requires.
FrameStep PaceFrame(DWORD now, double& lastTime);

// Writes the report of an Exception ("Uncatched Exception\nFile : ...") into `text`.
void FormatExceptionReport(const Exception& e, char* text, std::size_t size);

class Application {
public:
    // The whole life of the show: start-up, frame loop until WM_QUIT, tear-down.
    void Run();
    // Dispatches every waiting message; false as soon as WM_QUIT is taken out.
    bool PumpMessages();

    bool printStats = false; // from the command line

    // Recording instead of playing: every frame rendered at exactly 60 per second
    // on a virtual clock, read back and handed to the recorder.
    class Recorder* recorder = nullptr;
    long recordFrameLimit = 0; // 0: until the script ends the show
    bool recordingFailed = false;
    // The recording stopped before the script's end or the --seconds limit
    // (the window was closed, Escape, Ctrl-C): what was written is incomplete.
    bool recordingInterrupted = false;
};

extern Application application;

struct CommandLine {
    bool windowed = false; // false: full screen, as the show is meant to be seen
    int scale = 1;         // window size multiplier in windowed mode
    bool stats = false;    // print frame statistics at the end
    std::string record;    // --record FILE: a video of the show (.mp4 or .mkv)
    std::string frames;    // --frames DIR: numbered PNG files and the music as WAV
    double seconds = 0.0;  // --seconds N: record only the first N seconds (0: to the end)
};

// Reads the command line. Returns -1 to go on, or the exit status to leave with
// (0 after --help, 2 after a usage error), having printed what it had to say.
int ParseCommandLine(int argc, char** argv, CommandLine& options);

// The entry point: runs the show and reports an Exception in one message box.
// Returns the process exit status: 0 after a normal end, 1 after an Exception.
int VantorMain(const CommandLine& options);
