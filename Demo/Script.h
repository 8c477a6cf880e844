// The timeline script: "Data/script.txt", one event per line, read once when the
// demo starts and turned into an array of timed events sorted by time.
//
// Line format: bar, beat, tick (480 to a beat), keyword, up to 16 numbers,
// separated by any mixture of blanks, ';', ':', ',' and TABs. A line whose very
// first character is '#' is a comment; lines with fewer than four fields are
// ignored.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct ScriptEvent {
    std::int32_t time;     // demo ticks (1/120 s) from the start of the music
    std::int16_t code;     // ScriptCode
    std::int16_t argCount; // numbers given on the line (at most 16 are kept)
    float args[16];        // the numbers in line order, 0.0 where none was given
};

namespace ScriptCode {
constexpr std::int16_t kFinish = -1;
constexpr std::int16_t kSc1StartPlane = 256;
constexpr std::int16_t kSc1StartCubeRot = 257;
constexpr std::int16_t kSc1StartFade = 258;
constexpr std::int16_t kFade = 1024;
constexpr std::int16_t kCamEye = 1280;
constexpr std::int16_t kCamAt = 1281;
constexpr std::int16_t kCamUp = 1282;
constexpr std::int16_t kCamIni = 1283;
constexpr std::int16_t kScene1 = 1297;
constexpr std::int16_t kScene2 = 1298;
constexpr std::int16_t kScene3 = 1299;
constexpr std::int16_t kScene4 = 1300;
constexpr std::int16_t kDemoEnd = 1536;
} // namespace ScriptCode

// Musical time to demo ticks. 480 sub-beat units make a beat, 110 beats a
// minute, 120 ticks a second. Every step is a single-precision product with
// these exact constants, in this order; the rounding decides the tick.
namespace ScriptTime {
extern const float kPerUnit;     // 0x3B088889, one 480th of a beat
extern const float kMsPerBeat;   // 0x44085D17, 545.4545 ms
extern const float kTicksPerMs;  // 0x3DF5C290, 0.120000005

// trunc(((4 bar + beat) + tick * kPerUnit) * kMsPerBeat * kTicksPerMs).
std::int32_t EventTime(std::int32_t bar, std::int32_t beat, std::int32_t tick);
// A duration or key time given in sub-beat units: trunc(trunc(u) * kPerUnit * kMsPerBeat * kTicksPerMs).
std::int32_t Ticks(float units);
// The length of a fade: 1 - trunc(trunc(u) * kPerUnit * kMsPerBeat * -kTicksPerMs), Ticks(u) + 1.
std::int32_t FadeTicks(float units);
// Float to integer toward zero; out of range saturates, NaN gives 0.
std::int32_t Truncate(float value);
} // namespace ScriptTime

class ScriptLoader {
public:
    static constexpr int kMaxEvents = 4096;
    static constexpr int kMaxArgs = 16;
    static constexpr const char* kFileName = "Data/script.txt";

    // Something the loader noticed that a script author should hear about.
    struct Note {
        int line;         // line in the file, from 1
        std::string text;
    };

    ScriptLoader();

    // Reads "Data/script.txt" (or `path`) and returns the events sorted by time,
    // `count` of them, in an array of kMaxEvents that the caller frees with
    // delete[]. Throws Exception ("Demo\Script", E_FAIL) when the file cannot be
    // opened or read ("ScriptLoader::Load"), when a line's fourth field is not a
    // keyword or the script holds more than kMaxEvents events ("ScriptLoader::Parse").
    ScriptEvent* Load();
    ScriptEvent* Load(const char* path);

    int count = 0;

    // For authoring tools. With `skipUnknown` a line whose keyword is unknown is
    // left out and noted instead of failing the load.
    bool skipUnknown = false;
    std::vector<Note> notes;
    // The file line of each loaded event, in the order of the sorted events.
    std::vector<int> eventLines;
    // The file line being read (the line of a failure after an Exception).
    int line = 0;
    // The fields of the line being read.
    std::vector<std::string> tokens;

    const std::map<std::string, std::int16_t>& Keywords() const { return keywordTable; }

private:
    void Parse();
    // Tells the author on stderr what failed, with the file and line, and throws.
    [[noreturn]] void Fail(const char* function, const std::string& why);

    const char* fileName = kFileName;
    ScriptEvent* events = nullptr;
    std::map<std::string, std::int16_t> keywordTable;
};
