/*
 * Reads the timeline script line by line and splits each line into fields. The bar, beat and tick
 * fields become a tick time, and the keyword becomes its code. The events are then stable-sorted
 * by time. The ScriptTime helpers do the musical-to-tick conversion with saturating truncation,
 * while ReadInteger and ReadNumber parse fields leniently. Load owns the event array until it
 * returns it, and events points into it only while Parse fills it; Fail reports and throws, and
 * the array is freed during unwinding.
 */
#include "Demo/Script.h"

#include <bit>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>

#include "System/Exception.h"

namespace ScriptTime {

// Bit patterns fix the exact float values, so every build rounds the conversion the same way.
const float kPerUnit = std::bit_cast<float>(0x3B088889u);
const float kMsPerBeat = std::bit_cast<float>(0x44085D17u);
const float kTicksPerMs = std::bit_cast<float>(0x3DF5C290u);

std::int32_t Truncate(float value)
{
    if (std::isnan(value)) return 0;
    // 2^31 is exactly representable; anything from there on saturates.
    if (value >= 2147483648.0f) return INT32_MAX;
    if (value <= -2147483648.0f) return INT32_MIN;
    // Only reached for values strictly between -2^31 and 2^31, where the cast toward zero is
    // defined; for example 3.9f gives 3 and -3.9f gives -3.
    return static_cast<std::int32_t>(value);
}

std::int32_t EventTime(std::int32_t bar, std::int32_t beat, std::int32_t tick)
{
    // Computed in 64 bits and clamped so that a huge bar cannot overflow; for example bar 2, beat
    // 1 gives 9 beats.
    std::int64_t beats = 4 * std::int64_t(bar) + beat;
    if (beats > INT32_MAX) beats = INT32_MAX;
    if (beats < INT32_MIN) beats = INT32_MIN;
    const float fraction = static_cast<float>(tick) * kPerUnit;
    const float position = static_cast<float>(static_cast<std::int32_t>(beats)) + fraction;
    const float ms = position * kMsPerBeat;
    const float ticks = ms * kTicksPerMs;
    // This truncates rather than rounds, so a time just below a whole tick lands on the earlier
    // tick.
    return Truncate(ticks);
}

std::int32_t Ticks(float units)
{
    // The units are truncated first, so 479.9 counts as 479 units.
    const float beats = static_cast<float>(Truncate(units)) * kPerUnit;
    const float ms = beats * kMsPerBeat;
    const float ticks = ms * kTicksPerMs;
    return Truncate(ticks);
}

std::int32_t FadeTicks(float units)
{
    const float beats = static_cast<float>(Truncate(units)) * kPerUnit;
    const float ms = beats * kMsPerBeat;
    const float negativeTicks = ms * -kTicksPerMs;
    // Done in 64 bits because 1 - INT32_MIN is 2^31, which is then clamped to INT32_MAX. For a
    // finite product the result equals trunc(positive) + 1, so 0 units give a length of 1.
    const std::int64_t length = 1 - std::int64_t(Truncate(negativeTicks));
    return length > INT32_MAX ? INT32_MAX : static_cast<std::int32_t>(length);
}

} // namespace ScriptTime

namespace {

constexpr const char* kSource = "Demo\\Script";
// Any run of these characters separates fields. CR is not among them, which is why Load turns CR
// LF into LF before splitting.
constexpr const char* kDelimiters = " ;:,\t\n";

// Optional sign and leading digits; the rest is ignored, no digits read as 0.
// Values beyond 32 bits saturate.
std::int32_t ReadInteger(const std::string& text)
{
    errno = 0;
    // strtoll skips leading blanks, stops at the first non-digit and saturates at the long long
    // limits, so "12abc" reads 12 and a huge value is clamped below.
    const long long value = std::strtoll(text.c_str(), nullptr, 10);
    if (value > INT32_MAX) return INT32_MAX;
    if (value < INT32_MIN) return INT32_MIN;
    return static_cast<std::int32_t>(value);
}

// A decimal number read in double precision and kept as float: optional sign,
// digits, optional fraction, optional exponent; the rest of the text is ignored
// and text that does not start with a number reads as 0. Only this decimal form
// counts: "inf", "nan" and hexadecimal text are not numbers here. Magnitudes
// beyond float's range become infinities.
float ReadNumber(const std::string& text)
{
    const char* s = text.c_str();
    std::size_t i = 0;
    while (std::isspace(static_cast<unsigned char>(s[i]))) ++i;
    const std::size_t start = i;
    if (s[i] == '+' || s[i] == '-') ++i;
    std::size_t digits = 0;
    for (; std::isdigit(static_cast<unsigned char>(s[i])); ++i) ++digits;
    if (s[i] == '.')
        for (++i; std::isdigit(static_cast<unsigned char>(s[i])); ++i) ++digits;
    // A lone sign or dot has no digits, so "-" and "." read as 0, while ".5" and "5." both count.
    if (digits == 0) return 0.0f;
    if (s[i] == 'e' || s[i] == 'E') {
        std::size_t j = i + 1;
        if (s[j] == '+' || s[j] == '-') ++j;
        // An exponent is taken only when at least one digit follows it, so "1e" and "1e+" read as
        // 1 and "2.5e3x" reads 2500.
        if (std::isdigit(static_cast<unsigned char>(s[j]))) {
            while (std::isdigit(static_cast<unsigned char>(s[j]))) ++j;
            i = j;
        }
    }
    const double value = std::strtod(std::string(s + start, i - start).c_str(), nullptr);
    // A finite double beyond float's range is mapped to an infinity explicitly, because converting
    // it with static_cast is undefined. An overflow inside strtod already returns an infinity,
    // which passes through unchanged.
    if (std::isfinite(value) && std::fabs(value) > double(std::numeric_limits<float>::max()))
        return value > 0 ? std::numeric_limits<float>::infinity() : -std::numeric_limits<float>::infinity();
    return static_cast<float>(value);
}

// Deleter for unique_ptr, so the file is closed on every exit from Load, including a throw from
// Fail.
struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

} // namespace

ScriptLoader::ScriptLoader()
{
    // Keywords match whole and case-sensitively. The map serves both the lookup in Parse and the
    // listing from Keywords().
    keywordTable.insert({"FINISH", ScriptCode::kFinish});
    keywordTable.insert({"SC1_START_PLANE", ScriptCode::kSc1StartPlane});
    keywordTable.insert({"SC1_START_CUBE_ROT", ScriptCode::kSc1StartCubeRot});
    keywordTable.insert({"SC1_START_FADE", ScriptCode::kSc1StartFade});
    keywordTable.insert({"FADE", ScriptCode::kFade});
    keywordTable.insert({"CAM_EYE", ScriptCode::kCamEye});
    keywordTable.insert({"CAM_AT", ScriptCode::kCamAt});
    keywordTable.insert({"CAM_UP", ScriptCode::kCamUp});
    keywordTable.insert({"CAM_INI", ScriptCode::kCamIni});
    keywordTable.insert({"SCENE1", ScriptCode::kScene1});
    keywordTable.insert({"SCENE2", ScriptCode::kScene2});
    keywordTable.insert({"SCENE3", ScriptCode::kScene3});
    keywordTable.insert({"SCENE4", ScriptCode::kScene4});
    keywordTable.insert({"DEMOEND", ScriptCode::kDemoEnd});
}

ScriptEvent* ScriptLoader::Load() { return Load(kFileName); }

void ScriptLoader::Fail(const char* function, const std::string& why)
{
    // line is still 0 before the first line is read, as on an open failure, so the message then
    // names only the file.
    if (line > 0)
        std::fprintf(stderr, "script: %s:%d: %s\n", fileName, line, why.c_str());
    else
        std::fprintf(stderr, "script: %s: %s\n", fileName, why.c_str());
    // Cleared before throwing. The array it pointed to belongs to Load's unique_ptr, which frees
    // it during unwinding.
    events = nullptr;
    VANTOR_THROW(kSource, function, E_FAIL);
}

ScriptEvent* ScriptLoader::Load(const char* path)
{
    fileName = path;
    line = 0;
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path, "r"));
    if (!file) Fail("ScriptLoader::Load", std::string("cannot open the file: ") + std::strerror(errno));

    // Held by unique_ptr until the end so that a Fail inside Parse cannot leak it; events only
    // aliases it while Parse runs.
    std::unique_ptr<ScriptEvent[]> array(new ScriptEvent[kMaxEvents]);
    events = array.get();
    count = 0;
    line = 0;
    // Cleared for each load so that the lines and notes describe this file alone; tokens is
    // cleared for each line instead.
    eventLines.clear();
    notes.clear();

    // Lines longer than the buffer arrive in pieces, each treated as a line of
    // its own; `line` counts the file's lines.
    char buffer[1024];
    bool lineStart = true;
    while (std::fgets(buffer, sizeof buffer, file.get())) {
        // Only a piece that begins a new file line increments line, so continuation pieces report
        // the line they belong to.
        if (lineStart) ++line;
        std::size_t length = std::strlen(buffer);
        lineStart = length > 0 && buffer[length - 1] == '\n';
        // Text mode: a CR LF line end reads as LF, also when the buffer filled
        // up right between the two (the LF then ends this piece, not the next).
        if (lineStart && length >= 2 && buffer[length - 2] == '\r') {
            buffer[length - 2] = '\n';
            buffer[--length] = '\0';
        } else if (!lineStart && length > 0 && buffer[length - 1] == '\r') {
            // Here the CR filled the buffer's last byte. The next character is read to see whether
            // an LF completes the pair, and it is pushed back otherwise.
            const int next = std::fgetc(file.get());
            if (next == '\n') {
                buffer[length - 1] = '\n';
                lineStart = true;
            } else if (next != EOF) {
                std::ungetc(next, file.get());
            }
        }
        // Only the first character of each piece is checked, so a '#' after leading blanks does
        // not make the line a comment.
        if (buffer[0] == '#') continue;

        tokens.clear();
        const char* p = buffer;
        while (*p) {
            // Skips a run of delimiters, then takes the token up to the next delimiter; n is 0
            // only at the end of the string.
            p += std::strspn(p, kDelimiters);
            const std::size_t n = std::strcspn(p, kDelimiters);
            if (n == 0) break;
            tokens.emplace_back(p, n);
            p += n;
        }
        if (tokens.size() >= 4) Parse();
    }
    // fgets returns null both at end of file and on error, and feof tells the two apart.
    if (!std::feof(file.get())) Fail("ScriptLoader::Load", "cannot read the file");

    // Stable insertion sort by time: equal times keep their file order.
    for (int i = 1; i < count; ++i) {
        const ScriptEvent moving = events[i];
        const int movingLine = eventLines[i];
        int j = i;
        // The strict > keeps equal times in file order, and eventLines moves in step so that it
        // stays parallel to events.
        while (j > 0 && events[j - 1].time > moving.time) {
            events[j] = events[j - 1];
            eventLines[j] = eventLines[j - 1];
            --j;
        }
        events[j] = moving;
        eventLines[j] = movingLine;
    }

    // Cleared before ownership passes to the caller, so the loader keeps no alias of the returned
    // array.
    events = nullptr;
    return array.release();
}

void ScriptLoader::Parse()
{
    const std::int32_t bar = ReadInteger(tokens[0]);
    const std::int32_t beat = ReadInteger(tokens[1]);
    const std::int32_t tick = ReadInteger(tokens[2]);

    const auto keyword = keywordTable.find(tokens[3]);
    if (keyword == keywordTable.end()) {
        if (skipUnknown) {
            notes.push_back({line, "unknown keyword '" + tokens[3] + "'"});
            return;
        }
        Fail("ScriptLoader::Parse", "unknown keyword '" + tokens[3] + "'");
    }
    // Checked after the keyword lookup, so a skipped unknown line does not count toward the limit.
    if (count >= kMaxEvents)
        Fail("ScriptLoader::Parse", "more than " + std::to_string(kMaxEvents) + " events");

    ScriptEvent& event = events[count++];
    // Zeroing first makes every unused argument 0.0.
    std::memset(&event, 0, sizeof event);
    // One entry is pushed per stored event, so eventLines holds count entries in file order until
    // Load sorts it along with the events.
    eventLines.push_back(line);
    event.time = ScriptTime::EventTime(bar, beat, tick);
    event.code = keyword->second;
    const std::size_t given = tokens.size() - 4;
    // For example, a line with 20 numbers keeps the first 16 and notes the 4 that were dropped.
    const std::size_t kept = given < std::size_t(kMaxArgs) ? given : std::size_t(kMaxArgs);
    for (std::size_t i = 0; i < kept; ++i) event.args[i] = ReadNumber(tokens[4 + i]);
    event.argCount = static_cast<std::int16_t>(kept);
    if (given > kept)
        notes.push_back({line, "more than 16 numbers; the " + std::to_string(given - kept) + " after the 16th are ignored"});
}
