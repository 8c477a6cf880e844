// vantor-script FILE: checks a timeline script with the program's own loader.
//
// Prints every event in the order the show carries them out (tick, seconds,
// keyword, numbers), then the problems it finds, each as FILE:LINE: text:
// unknown keywords, lines with more than 16 numbers, camera commands for a
// camera outside 0..3, camera paths that break the rules of the key tracks,
// events after DEMOEND (only the final FINISH belongs there), no DEMOEND.
//
// Exit status: 0 clean, 1 problems found, 2 the file cannot be read.
#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Demo/Script.h"
#include "System/Exception.h"

namespace {

struct Problem {
    int line;
    std::string text;
};

const char* KeywordOf(const ScriptLoader& loader, std::int16_t code)
{
    for (const auto& [word, c] : loader.Keywords())
        if (c == code) return word.c_str();
    return "?";
}

bool IsCameraCode(std::int16_t code)
{
    return code == ScriptCode::kCamEye || code == ScriptCode::kCamAt || code == ScriptCode::kCamUp ||
           code == ScriptCode::kCamIni;
}

struct Key {
    std::int32_t time; // camera ticks
    int line;
};

// One camera path: the keys appended since the camera's last CAM_INI.
struct Path {
    std::vector<Key> tracks[3];
    int startLine = 0;         // the CAM_INI (0: the start of the show)
    // The camera's own tick starts counting in the demo tick of its first eye
    // key; it first evaluates the path in the demo tick where every track has
    // its four keys.
    std::int32_t firstEyeKey = -1; // demo tick of the first eye key
    std::int32_t ready = -1;       // demo tick in which all three tracks have four keys
};

const char* const kTrackNames[3] = {"eye", "look-at", "up"};

void CheckPath(int camera, const Path& path, std::vector<Problem>& problems)
{
    const auto& eye = path.tracks[0];
    if (eye.empty()) return; // never evaluated
    const std::string who = "camera " + std::to_string(camera) + " path" +
                            (path.startLine ? " from line " + std::to_string(path.startLine) : "");
    for (int t = 0; t < 3; ++t) {
        const auto& keys = path.tracks[t];
        const int where = keys.empty() ? eye.front().line : keys.back().line;
        if (keys.size() < 4) {
            problems.push_back({where, who + ": the " + kTrackNames[t] + " track has " + std::to_string(keys.size()) +
                                           " key(s), at least 4 are needed (the camera stands still)"});
            continue;
        }
        for (std::size_t k = 1; k < keys.size(); ++k) {
            const bool inner = k >= 2 && k + 1 < keys.size(); // keys 1..N-2 must strictly increase
            if (keys[k].time < keys[k - 1].time) {
                problems.push_back({keys[k].line, who + ": " + kTrackNames[t] + " key " + std::to_string(k) +
                                                      " is earlier than the key before it (times go backwards)"});
            } else if (inner && keys[k].time == keys[k - 1].time) {
                problems.push_back({keys[k].line, who + ": " + kTrackNames[t] + " key " + std::to_string(k) +
                                                      " has the same time as key " + std::to_string(k - 1) +
                                                      " (the camera stops there)"});
            }
        }
        // The last key only shapes the last segment: its time is never read.
        // The path starts at the camera's tick of its first evaluation.
        if (path.ready < 0) continue;
        const std::int32_t firstTick = path.ready - path.firstEyeKey;
        if (keys[1].time > firstTick) {
            problems.push_back({keys[1].line, who + ": " + kTrackNames[t] + " key 1 comes at camera tick " +
                                                  std::to_string(keys[1].time) + ", after the path starts (tick " +
                                                  std::to_string(firstTick) + ")"});
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2 || argv[1][0] == '-') {
        std::fprintf(stderr, "usage: vantor-script FILE\n"
                             "  Lists the events of a Vantor timeline script in time order and reports problems.\n"
                             "  Exit status: 0 clean, 1 problems found, 2 the file cannot be read.\n");
        return 2;
    }
    const char* path = argv[1];

    ScriptLoader loader;
    loader.skipUnknown = true;
    std::unique_ptr<ScriptEvent[]> events;
    std::vector<Problem> problems;
    try {
        events.reset(loader.Load(path));
    } catch (const Exception& e) {
        if (std::string(e.func) == "ScriptLoader::Load") {
            std::fprintf(stderr, "vantor-script: cannot read %s\n", path);
            return 2;
        }
        // The only other failure left with skipUnknown: the event limit.
        std::printf("%s:%d: more than %d events; the show would stop at start-up (%s, %s)\n", path, loader.line,
                    ScriptLoader::kMaxEvents, e.func, e.msg);
        return 1;
    }
    for (const ScriptLoader::Note& note : loader.notes) {
        std::string text = note.text;
        if (text.rfind("unknown keyword", 0) == 0)
            text += "; the show would stop at start-up (ScriptLoader::Parse, E_FAIL)";
        problems.push_back({note.line, text});
    }

    // The events as the driver carries them out.
    std::printf("    tick   seconds  event\n");
    for (int i = 0; i < loader.count; ++i) {
        const ScriptEvent& e = events[i];
        std::printf("%8d %9.3f  %s", e.time, e.time / 120.0, KeywordOf(loader, e.code));
        for (int a = 0; a < e.argCount; ++a) std::printf(" %g", e.args[a]);
        std::printf("\n");
    }

    // The end of the show.
    int endIndex = -1;
    for (int i = 0; i < loader.count; ++i)
        if (events[i].code == ScriptCode::kDemoEnd) {
            endIndex = i;
            break;
        }
    if (endIndex < 0) {
        problems.push_back({0, "no DEMOEND: the show never ends by itself"});
    } else {
        const std::int32_t endTime = events[endIndex].time;
        for (int i = endIndex + 1; i < loader.count; ++i) {
            const bool finalFinish = i == loader.count - 1 && events[i].code == ScriptCode::kFinish;
            if (events[i].time > endTime && !finalFinish)
                problems.push_back({loader.eventLines[i], std::string(KeywordOf(loader, events[i].code)) +
                                                              " comes after DEMOEND and never runs"});
        }
    }

    // Camera paths, replayed in dispatch order.
    Path paths[4];
    for (int i = 0; i < loader.count; ++i) {
        const ScriptEvent& e = events[i];
        if (endIndex >= 0 && e.time > events[endIndex].time) break;
        if (!IsCameraCode(e.code)) continue;
        const float number = e.args[0];
        if (!(number > -1.0f && number < 4.0f)) {
            problems.push_back({loader.eventLines[i], std::string(KeywordOf(loader, e.code)) + " for camera " +
                                                          std::to_string(number) + ": cameras are 0 to 3; ignored"});
            continue;
        }
        const int camera = static_cast<int>(number);
        Path& p = paths[camera];
        if (e.code == ScriptCode::kCamIni) {
            CheckPath(camera, p, problems);
            p = Path();
            p.startLine = loader.eventLines[i];
            continue;
        }
        const int track = e.code - ScriptCode::kCamEye;
        if (p.firstEyeKey < 0 && track == 0) p.firstEyeKey = std::max(e.time, 0);
        p.tracks[track].push_back({ScriptTime::Ticks(e.args[1]), loader.eventLines[i]});
        if (p.ready < 0 && p.tracks[0].size() >= 4 && p.tracks[1].size() >= 4 && p.tracks[2].size() >= 4)
            p.ready = std::max(e.time, 0);
    }
    for (int c = 0; c < 4; ++c) CheckPath(c, paths[c], problems);

    std::stable_sort(problems.begin(), problems.end(),
                     [](const Problem& a, const Problem& b) { return a.line < b.line; });
    for (const Problem& p : problems) std::printf("%s:%d: %s\n", path, p.line, p.text.c_str());
    if (problems.empty()) {
        std::printf("%s: %d events, no problems\n", path, loader.count);
        return 0;
    }
    std::printf("%s: %d events, %zu problem(s)\n", path, loader.count, problems.size());
    return 1;
}
