// The script loader: line format, the conversion of musical time to ticks,
// sorting, and every way a script can fail to load.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "Demo/Script.h"
#include "System/Exception.h"

namespace fs = std::filesystem;

namespace {

// Single-precision product or sum formed independently: the exact result in
// double (two floats multiply exactly in 53 bits), then rounded once to float.
float F(double exact) { return static_cast<float>(exact); }
// Reads a 32-bit pattern as a float through memcpy, which keeps the bits exact without breaking
// aliasing rules.
float Bits(unsigned u)
{
    float f;
    std::memcpy(&f, &u, 4);
    return f;
}

// Recomputes an event's time apart from the loader: the tick is scaled, added to the beat count 4
// * bar + beat, then multiplied by two more constants, each step rounded once to float through F,
// and the result truncated toward zero.
std::int32_t ReferenceEventTime(int bar, int beat, int tick)
{
    // The constants are given as bit patterns so the reference uses exact float values, with no
    // rounding from decimal text.
    const double c1 = Bits(0x3B088889), c2 = Bits(0x44085D17), c3 = Bits(0x3DF5C290);
    const float a = F(double(tick) * c1);
    const float b = F(double(4 * bar + beat) + double(a));
    const float c = F(double(b) * c2);
    const float d = F(double(c) * c3);
    // Truncation goes toward zero, so a negative product rounds up to the next integer, not down.
    return static_cast<std::int32_t>(std::trunc(double(d)));
}

// The same chain for a duration or key time: with no bar or beat term, the scaled units go
// straight into the two multiplications.
std::int32_t ReferenceTicks(int units)
{
    const double c1 = Bits(0x3B088889), c2 = Bits(0x44085D17), c3 = Bits(0x3DF5C290);
    const float a = F(double(units) * c1);
    const float b = F(double(a) * c2);
    const float c = F(double(b) * c3);
    return static_cast<std::int32_t>(std::trunc(double(c)));
}

class ScriptFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The pid and test name give each test its own directory, which TearDown deletes.
        dir = fs::temp_directory_path() /
              ("script_test_" + std::to_string(::getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    std::string Write(const std::string& text, const std::string& name = "script.txt")
    {
        const fs::path path = dir / name;
        // Binary mode writes the text byte for byte, so the CR LF cases reach the loader as
        // written.
        std::ofstream out(path, std::ios::binary);
        out << text;
        return path.string();
    }

    // Loads `text`; the events and their count.
    std::vector<ScriptEvent> Load(const std::string& text)
    {
        ScriptLoader loader;
        // The array Load returns is freed with delete[] through unique_ptr<ScriptEvent[]>;
        // loader.count gives its length.
        std::unique_ptr<ScriptEvent[]> events(loader.Load(Write(text).c_str()));
        return std::vector<ScriptEvent>(events.get(), events.get() + loader.count);
    }

    // The Exception that loading `text` throws.
    Exception Failure(const std::string& text)
    {
        ScriptLoader loader;
        try {
            // If Load does return, its array is freed before the failure is recorded.
            delete[] loader.Load(Write(text).c_str());
        } catch (const Exception& e) {
            return e;
        }
        ADD_FAILURE() << "loaded without an Exception:\n" << text;
        // An Exception with empty texts and zeros lets the caller's checks run and fail on their
        // own.
        return Exception{"", 0, "", "", 0};
    }

    fs::path dir;
};

bool SameEvent(const ScriptEvent& a, const ScriptEvent& b)
{
    // memcmp compares every byte, so the unused argument slots of two events must agree as well.
    return std::memcmp(&a, &b, sizeof a) == 0;
}

} // namespace

TEST(ScriptTime, EventTimesAgainstAnIndependentComputation)
{
    struct Case {
        int bar, beat, tick;
        std::int32_t want; // -1: just compare with the reference
    } cases[] = {
        {0, 0, 0, 0},     {0, 1, 114, 80},  {0, 3, 78, 207}, {1, 0, 0, 261},  {0, 11, 0, 720},
        {2, 3, 240, -1},  {12, 2, 240, -1}, {99, 3, 479, -1}, {-1, 0, 0, -1}, {0, 0, 1, 0},
        {0, 0, 7, 0},     {0, 0, 8, 1},     {45, 0, 0, -1},  {90, 2, 17, -1}, {0, 0, 96000, -1},
    };
    // Each case is checked against the reference, and those with a known want also against that
    // number: 0:1:114 gives tick 80, and tick offsets 1 and 7 still give 0 while 8 gives 1.
    for (const Case& c : cases) {
        const std::int32_t got = ScriptTime::EventTime(c.bar, c.beat, c.tick);
        EXPECT_EQ(got, ReferenceEventTime(c.bar, c.beat, c.tick)) << c.bar << ":" << c.beat << ":" << c.tick;
        if (c.want >= 0) {
            EXPECT_EQ(got, c.want) << c.bar << ":" << c.beat << ":" << c.tick;
        }
    }
    // The single-precision steps matter: the same constants in double give tick 81.
    const double c1 = Bits(0x3B088889), c2 = Bits(0x44085D17), c3 = Bits(0x3DF5C290);
    EXPECT_EQ(int((1 + 114 * c1) * c2 * c3), 81);
}

TEST(ScriptTime, DurationsAndKeyTimes)
{
    struct Case {
        float units;
        std::int32_t ticks;
    } cases[] = {
        {480, 65}, {240, 32}, {1920, 261}, {3840, 523}, {120, 16}, {8, 1}, {7, 0}, {0, 0},
        {480.9f, 65}, {-480, -65}, {7.99f, 0}, {96000, -1}, {123457, -1},
    };
    for (const Case& c : cases) {
        const std::int32_t got = ScriptTime::Ticks(c.units);
        // The reference takes the units cut to an integer, so 480.9 gives the same 65 as 480, and
        // 7.99 the same 0 as 7.
        EXPECT_EQ(got, ReferenceTicks(static_cast<int>(c.units))) << c.units;
        if (c.ticks != -1) {
            EXPECT_EQ(got, c.ticks) << c.units;
        }
        // A fade lasts one tick longer than the plain conversion, at least 1.
        if (c.units >= 0) {
            // For example 480 units give 65 ticks and a fade of 66; zero units give a fade of 1.
            EXPECT_EQ(ScriptTime::FadeTicks(c.units), got + 1) << c.units;
        }
    }
    EXPECT_EQ(ScriptTime::FadeTicks(0), 1);
    // Out of range and not-a-number values saturate instead of overflowing.
    EXPECT_EQ(ScriptTime::Ticks(1e30f), ReferenceTicks(INT32_MAX));
    EXPECT_EQ(ScriptTime::Ticks(-1e30f), ReferenceTicks(INT32_MIN));
    EXPECT_EQ(ScriptTime::Ticks(NAN), 0);
    EXPECT_EQ(ScriptTime::FadeTicks(1e30f), ReferenceTicks(INT32_MAX) + 1);
    // EventTime clamps at both ends rather than wrapping.
    EXPECT_EQ(ScriptTime::EventTime(INT32_MAX, INT32_MAX, INT32_MAX), INT32_MAX);
    EXPECT_EQ(ScriptTime::EventTime(INT32_MIN, INT32_MIN, INT32_MIN), INT32_MIN);
}

TEST_F(ScriptFile, DelimiterMixturesGiveIdenticalEvents)
{
    // Colons, semicolons, commas, blanks and tabs all separate fields, runs of them count as one,
    // a trailing CR is dropped and a last line needs no newline.
    const std::vector<std::vector<std::string>> groups = {
        {"1:0:0 SCENE1 1\n", "1 0 0 SCENE1 1\n", "1;0,0\tSCENE1,1\n", "1:0:0 SCENE1 1\r\n", "  1 ,;: 0 0 SCENE1 1"},
        {"12:2:240 CAM_EYE 0, 960, 1.5, 2.0, -3.0\n", "12 2 240 CAM_EYE 0 960 1.5 2 -3\n"},
    };
    for (const auto& group : groups) {
        const std::vector<ScriptEvent> first = Load(group[0]);
        ASSERT_EQ(first.size(), 1u);
        for (const std::string& line : group) {
            const std::vector<ScriptEvent> other = Load(line);
            ASSERT_EQ(other.size(), 1u) << line;
            EXPECT_TRUE(SameEvent(first[0], other[0])) << line;
        }
    }
    const ScriptEvent scene = Load(groups[0][0])[0];
    // One bar is 261 ticks.
    EXPECT_EQ(scene.time, 261);
    EXPECT_EQ(scene.code, ScriptCode::kScene1);
    EXPECT_EQ(scene.argCount, 1);
    EXPECT_EQ(scene.args[0], 1.0f);
    // Slots past argCount read as zero.
    for (int i = 1; i < 16; ++i) EXPECT_EQ(scene.args[i], 0.0f);
    const ScriptEvent eye = Load(groups[1][0])[0];
    EXPECT_EQ(eye.time, ReferenceEventTime(12, 2, 240));
    EXPECT_EQ(eye.code, ScriptCode::kCamEye);
    EXPECT_EQ(eye.argCount, 5);
    const float want[] = {0, 960, 1.5f, 2, -3};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(eye.args[i], want[i]);
}

TEST_F(ScriptFile, EveryKeywordHasItsCode)
{
    // Each keyword with the code the loader must give it; FINISH's code is -1.
    const std::pair<const char*, int> table[] = {
        {"FINISH", -1},    {"SC1_START_PLANE", 256}, {"SC1_START_CUBE_ROT", 257}, {"SC1_START_FADE", 258},
        {"FADE", 1024},    {"CAM_EYE", 1280},        {"CAM_AT", 1281},            {"CAM_UP", 1282},
        {"CAM_INI", 1283}, {"SCENE1", 1297},         {"SCENE2", 1298},            {"SCENE3", 1299},
        {"SCENE4", 1300},  {"DEMOEND", 1536},
    };
    std::string text;
    for (const auto& [word, code] : table) text += std::string("0 0 0 ") + word + "\n";
    const std::vector<ScriptEvent> events = Load(text);
    // All fourteen load, each with no arguments.
    ASSERT_EQ(events.size(), 14u);
    for (std::size_t i = 0; i < 14; ++i) {
        EXPECT_EQ(events[i].code, table[i].second) << table[i].first;
        EXPECT_EQ(events[i].argCount, 0);
    }
}

TEST_F(ScriptFile, CommentsAndShortLines)
{
    EXPECT_TRUE(Load("").empty());
    EXPECT_TRUE(Load("# only\n#comments 1 2 3 4 5\n\n   \n").empty());
    // Fewer than four fields: ignored, including a keyword shifted out of place.
    EXPECT_TRUE(Load("1:0 SCENE1\nstray words\n").empty());
    // '#' after the keyword is an ordinary field: it and what follows are arguments.
    const std::vector<ScriptEvent> e = Load("0 0 0 SCENE2 1 # note 5x 2e1\n");
    ASSERT_EQ(e.size(), 1u);
    // The arguments are "1", "#", "note", "5x" and "2e1": the two words read as 0, "5x" as 5 and
    // "2e1" as 20.
    EXPECT_EQ(e[0].argCount, 5);
    const float want[] = {1, 0, 0, 5, 20};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(e[0].args[i], want[i]) << i;
    // Sloppy numbers: 1.75 in the bar field reads as 1; a text field as 0.
    const std::vector<ScriptEvent> f = Load("1.75 x 0 SCENE2\n");
    ASSERT_EQ(f.size(), 1u);
    // Bar 1, beat 0, tick 0 gives 261.
    EXPECT_EQ(f[0].time, 261);
}

TEST_F(ScriptFile, SortIsStableAndNegativeBarsComeFirst)
{
    // SCENE3 at bar -1 comes first with a negative time; the bar-1 and bar-2 events each keep
    // their file order, shown by args[0] counting 1, 2, 3.
    const std::vector<ScriptEvent> e = Load("2 0 0 SCENE1 1\n"
                                            "1 0 0 SCENE2 1\n"
                                            "2 0 0 SCENE1 2\n"
                                            "1 0 0 SCENE2 2\n"
                                            "-1 0 0 SCENE3 1\n"
                                            "2 0 0 SCENE1 3\n");
    ASSERT_EQ(e.size(), 6u);
    const std::pair<int, float> want[] = {{ScriptCode::kScene3, 1}, {ScriptCode::kScene2, 1}, {ScriptCode::kScene2, 2},
                                          {ScriptCode::kScene1, 1}, {ScriptCode::kScene1, 2}, {ScriptCode::kScene1, 3}};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(e[i].code, want[i].first) << i;
        EXPECT_EQ(e[i].args[0], want[i].second) << i;
    }
    EXPECT_LT(e[0].time, 0);
}

TEST_F(ScriptFile, EventLinesFollowTheSort)
{
    ScriptLoader loader;
    std::unique_ptr<ScriptEvent[]> events(
        loader.Load(Write("# header\n2 0 0 SCENE1 1\n\n1 0 0 SCENE2 1\n0 0 0 FINISH\n").c_str()));
    ASSERT_EQ(loader.count, 3);
    EXPECT_EQ(loader.eventLines, (std::vector<int>{5, 4, 2}));
}

TEST_F(ScriptFile, ArgumentsBeyondSixteenAreIgnored)
{
    std::string line = "0 0 0 FADE";
    for (int i = 1; i <= 40; ++i) line += " " + std::to_string(i);
    ScriptLoader loader;
    std::unique_ptr<ScriptEvent[]> events(loader.Load(Write(line + "\n0 0 1 SCENE1 7\n").c_str()));
    ASSERT_EQ(loader.count, 2);
    EXPECT_EQ(events[0].argCount, 16);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(events[0].args[i], float(i + 1));
    // The next event is intact.
    EXPECT_EQ(events[1].code, ScriptCode::kScene1);
    EXPECT_EQ(events[1].args[0], 7.0f);
    ASSERT_EQ(loader.notes.size(), 1u);
    EXPECT_EQ(loader.notes[0].line, 1);
}

TEST_F(ScriptFile, OverlongLinesArriveInPieces)
{
    // One file line of 1023 + 15 characters: the first 1023 are one line, the
    // rest another, and both become events of file line 1.
    std::string line = "0 0 0 SCENE1 1";
    // Fourteen characters, 1008 blanks and "x" fill exactly 1023, so the SCENE2 text after them
    // starts the second piece.
    line += std::string(1023 - line.size() - 1, ' ') + "x";
    line += "0 0 0 SCENE2 1\n1 0 0 SCENE3 1\n";
    ScriptLoader loader;
    std::unique_ptr<ScriptEvent[]> events(loader.Load(Write(line).c_str()));
    ASSERT_EQ(loader.count, 3);
    EXPECT_EQ(events[0].code, ScriptCode::kScene1);
    EXPECT_EQ(events[0].argCount, 2); // "1" and "x"
    EXPECT_EQ(events[1].code, ScriptCode::kScene2);
    EXPECT_EQ(loader.eventLines, (std::vector<int>{1, 1, 2}));
    // A '#' that starts a continuation piece makes it a comment.
    std::string two = std::string(1023, ' ') + "#0 0 0 SCENE3 1\n";
    ScriptLoader loader2;
    std::unique_ptr<ScriptEvent[]> events2(loader2.Load(Write(two).c_str()));
    EXPECT_EQ(loader2.count, 0);
    // A CR LF line end that the buffer splits (1022 characters, then CR as the
    // 1023rd) still reads as one line end: the keyword keeps no CR.
    std::string split = "0 0 0";
    // "0 0 0", 1011 blanks and "SCENE1" make 1022 characters, so the CR is the last one the first
    // piece can hold and the LF arrives alone.
    split += std::string(1022 - split.size() - 6, ' ') + "SCENE1\r\n1 0 0 SCENE2 1\r\n";
    ScriptLoader loader3;
    std::unique_ptr<ScriptEvent[]> events3(loader3.Load(Write(split).c_str()));
    ASSERT_EQ(loader3.count, 2);
    EXPECT_EQ(events3[0].code, ScriptCode::kScene1);
    EXPECT_EQ(events3[0].argCount, 0);
    EXPECT_EQ(events3[1].code, ScriptCode::kScene2);
    EXPECT_EQ(loader3.eventLines, (std::vector<int>{1, 2}));
}

TEST_F(ScriptFile, FailuresNameTheirFunction)
{
    // " # 1 2 3" splits into four fields with "3" as the keyword, and "1:0 SCENE1 1" makes "1" the
    // keyword, so both fail as unknown keywords like the others.
    struct Case {
        const char* text;
        const char* func;
    } cases[] = {
        {"1:0:0 scene1 1\n", "ScriptLoader::Parse"},       // case-sensitive
        {"1:0 SCENE1 1\n", "ScriptLoader::Parse"},         // keyword "1"
        {" # 1 2 3\n", "ScriptLoader::Parse"},             // not a comment with a blank first
        {"0 0 0 SCENE1 1\n0 0 0 NOPE\n", "ScriptLoader::Parse"},
    };
    for (const Case& c : cases) {
        const Exception e = Failure(c.text);
        // The file name is stored with a backslash separator.
        EXPECT_STREQ(e.file, "Demo\\Script") << c.text;
        EXPECT_STREQ(e.func, c.func) << c.text;
        EXPECT_EQ(e.hr, E_FAIL) << c.text;
        EXPECT_STREQ(e.msg, "E_FAIL") << c.text;
    }
    // A missing file and a file that cannot be read.
    ScriptLoader loader;
    try {
        loader.Load((dir / "missing.txt").c_str());
        ADD_FAILURE();
    } catch (const Exception& e) {
        EXPECT_STREQ(e.func, "ScriptLoader::Load");
        EXPECT_EQ(e.hr, E_FAIL);
        EXPECT_STREQ(e.file, "Demo\\Script");
    }
    fs::create_directories(dir / "adirectory");
    try {
        // A directory path fails in Load as well, with the same E_FAIL.
        loader.Load((dir / "adirectory").c_str());
        ADD_FAILURE();
    } catch (const Exception& e) {
        EXPECT_STREQ(e.func, "ScriptLoader::Load");
        EXPECT_EQ(e.hr, E_FAIL);
    }
}

// The Exception's report names only the function; the author also needs the
// file and the line, which the loader prints on stderr before it throws.
TEST_F(ScriptFile, FailuresTellTheAuthorTheFileAndLine)
{
    std::string events;
    for (int i = 0; i <= 4096; ++i) events += "0 0 0 FINISH\n";
    const std::string path = (dir / "script.txt").string();
    const struct {
        std::string text;
        std::string said;
    } cases[] = {
        {"# intro\n0 0 0 SCENE1 1\n0 0 0 NOPE 2\n", path + ":3: unknown keyword 'NOPE'"},
        {events, path + ":4097: more than 4096 events"},
    };
    for (const auto& c : cases) {
        // gtest's internal capture collects what the loader writes to stderr while Failure runs.
        testing::internal::CaptureStderr();
        Failure(c.text);
        const std::string said = testing::internal::GetCapturedStderr();
        // Each report is prefixed "script: " and ends with a newline.
        EXPECT_NE(said.find("script: " + c.said + "\n"), std::string::npos) << said;
    }
    testing::internal::CaptureStderr();
    ScriptLoader loader;
    EXPECT_THROW(loader.Load((dir / "missing.txt").c_str()), Exception);
    const std::string said = testing::internal::GetCapturedStderr();
    // The message ends with the system's text for a missing file.
    EXPECT_NE(said.find((dir / "missing.txt").string() + ": cannot open the file: No such file or directory"),
              std::string::npos)
        << said;
}

TEST_F(ScriptFile, AtMost4096Events)
{
    std::string text;
    for (int i = 0; i < 4096; ++i) text += "0 0 0 FINISH\n";
    // Exactly 4096 events load; one more throws from Parse.
    EXPECT_EQ(Load(text).size(), 4096u);
    const Exception e = Failure(text + "0 0 0 FINISH\n");
    EXPECT_STREQ(e.func, "ScriptLoader::Parse");
    EXPECT_EQ(e.hr, E_FAIL);
}

TEST_F(ScriptFile, OverflowingFieldsSaturate)
{
    // Bars beyond int range saturate; after the sort the -99999999999 line comes first at
    // INT32_MIN, so e[1] is the SCENE1 line, whose ±1e300 arguments overflow float to ±infinity.
    const std::vector<ScriptEvent> e = Load("99999999999 0 0 SCENE1 1e300 -1e300\n"
                                            "-99999999999 -5 0 SCENE2\n");
    ASSERT_EQ(e.size(), 2u);
    EXPECT_EQ(e[0].time, INT32_MIN);
    EXPECT_EQ(e[1].time, INT32_MAX);
    EXPECT_TRUE(std::isinf(e[1].args[0]) && e[1].args[0] > 0);
    EXPECT_TRUE(std::isinf(e[1].args[1]) && e[1].args[1] < 0);
}

TEST_F(ScriptFile, ArgumentsReadAsDecimalNumbersOnly)
{
    // Sign, digits, fraction, exponent; whatever follows is ignored, and text
    // that does not begin with such a number is 0 (words such as "info" or
    // "nan" in a trailing remark included).
    const struct {
        const char* text;
        float value;
    } cases[] = {
        {"2e1", 20.0f},  {"5x", 5.0f},     {"-.5", -0.5f},  {"+3.", 3.0f},      {"1.5e", 1.5f},
        {"1e+", 1.0f},   {"7E-1", 0.7f},   {"1d2", 1.0f},   {"#", 0.0f},        {".e5", 0.0f},
        {"-", 0.0f},     {"info", 0.0f},   {"nan", 0.0f},   {"NAN(1)", 0.0f},   {"INF", 0.0f},
        {"-infinity", 0.0f}, {"0x10", 0.0f}, {"0x1p3", 0.0f}, {"1e300", INFINITY}, {"-1e300", -INFINITY},
    };
    // Each text is the lone argument of a SCENE3 event.
    for (const auto& c : cases) {
        const std::vector<ScriptEvent> e = Load(std::string("0 0 0 SCENE3 ") + c.text + "\n");
        ASSERT_EQ(e.size(), 1u) << c.text;
        EXPECT_EQ(e[0].argCount, 1) << c.text;
        // EXPECT_EQ holds for the infinities too, since infinity equals itself.
        EXPECT_EQ(e[0].args[0], c.value) << c.text;
    }
}

TEST_F(ScriptFile, DefaultNameIsDataScriptTxtInTheWorkingDirectory)
{
    // Load with no name reads Data/script.txt relative to the working directory.
    fs::create_directories(dir / "Data");
    Write("0 0 0 SCENE1 1\n0 0 0 FINISH\n", "Data/script.txt");
    const fs::path old = fs::current_path();
    fs::current_path(dir);
    ScriptLoader loader;
    std::unique_ptr<ScriptEvent[]> events;
    EXPECT_NO_THROW(events.reset(loader.Load()));
    // The working directory is put back whatever Load did, since EXPECT_NO_THROW does not end the
    // test, so the rest of the process runs where it started.
    fs::current_path(old);
    EXPECT_EQ(loader.count, 2);
}

TEST_F(ScriptFile, SkipUnknownNotesEveryBadLine)
{
    ScriptLoader loader;
    loader.skipUnknown = true;
    std::unique_ptr<ScriptEvent[]> events(
        loader.Load(Write("0 0 0 SCENE1 1\n0 0 0 Scene2 1\n\n1 0 0 CAM_EYES 0 0 1 2 3\n").c_str()));
    EXPECT_EQ(loader.count, 1);
    ASSERT_EQ(loader.notes.size(), 2u);
    EXPECT_EQ(loader.notes[0].line, 2);
    EXPECT_EQ(loader.notes[1].line, 4);
    // The note's text includes the offending keyword.
    EXPECT_NE(loader.notes[1].text.find("CAM_EYES"), std::string::npos);
}
