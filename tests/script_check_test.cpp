// The authoring tool vantor-script, run as a program on the show's script and
// on small broken scripts.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {

// Exit code of the tool, or -1 when the pipe could not be opened or the child did not exit
// normally; out holds its standard output and error together.
struct Result {
    int status;
    std::string out;
};

const fs::path kTool = fs::path(VANTOR_BINARY_DIR) / "Tools" / "vantor-script";

// Runs the tool through the shell with the file in single quotes; 2>&1 folds the tool's error
// stream into the pipe so its diagnostics land in out.
Result Check(const std::string& file)
{
    const std::string command = kTool.string() + " '" + file + "' 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    Result r{-1, ""};
    if (!pipe) return r;
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) r.out.append(buffer, n);
    const int status = ::pclose(pipe);
    // A child ended by a signal gives -1, a status no test expects.
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

class ScriptCheck : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(fs::exists(kTool)) << "build the vantor-script target first";
        // The process id keeps concurrent test runs apart; TearDown removes the directory with all
        // it holds.
        dir = fs::temp_directory_path() / ("script_check_" + std::to_string(::getpid()));
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    std::string Write(const std::string& text)
    {
        // Every call overwrites the same script.txt, so a check sees only the latest text.
        const fs::path p = dir / "script.txt";
        std::ofstream(p) << text;
        return p.string();
    }
    fs::path dir;
};

// Four keys of one track for one camera, key k at times[k] with the vector (0, k, 1); for example
// Track("0 0 0", "CAM_EYE", 1, 0, 480, 960, 1440) starts with "0 0 0 CAM_EYE 1 0 0 0 1".
std::string Track(const char* head, const char* keyword, int camera, int t0, int t1, int t2, int t3)
{
    std::string s;
    const int times[] = {t0, t1, t2, t3};
    for (int k = 0; k < 4; ++k)
        s += std::string(head) + " " + keyword + " " + std::to_string(camera) + " " + std::to_string(times[k]) +
             " 0 " + std::to_string(k) + " 1\n";
    return s;
}

// Twelve lines: the eye track, then look-at, then up, so a block's eye keys are its first four
// lines.
std::string Path4(const char* head, int camera, int t0, int t1, int t2, int t3)
{
    std::string s;
    for (const char* kw : {"CAM_EYE", "CAM_AT", "CAM_UP"}) s += Track(head, kw, camera, t0, t1, t2, t3);
    return s;
}

} // namespace

TEST_F(ScriptCheck, TheShowsScriptIsClean)
{
    const Result r = Check(std::string(VANTOR_SOURCE_DIR) + "/Data/script.txt");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("no problems"), std::string::npos) << r.out;
    // Events in time order with tick and seconds; the end at about three minutes.
    EXPECT_NE(r.out.find("       0     0.000  SCENE1 1\n"), std::string::npos) << r.out;
    const std::size_t end = r.out.find("DEMOEND");
    ASSERT_NE(end, std::string::npos);
    // The DEMOEND line runs from just after the newline before the keyword up to the keyword.
    const std::string line = r.out.substr(r.out.rfind('\n', end) + 1, end - r.out.rfind('\n', end) - 1);
    // Skips the eight-character tick column and one blank; stod passes the remaining blanks and
    // stops after the seconds.
    const double seconds = std::stod(line.substr(9));
    EXPECT_GT(seconds, 165.0);
    EXPECT_LT(seconds, 190.0);
    EXPECT_LT(end, r.out.find("FINISH"));
}

TEST_F(ScriptCheck, ListsEventsInTimeOrder)
{
    // Bar:beat:tick 0:1:114 is tick 80, 1:0:0 is 261 and 2 0 0 is 523; the seconds column expected
    // here equals tick / 120 in each, such as 261 / 120 = 2.175.
    const Result r = Check(Write("1:0:0 SCENE2 1\n0:1:114 FADE 0 0 0 1 0 0 0 0 480\n2 0 0 DEMOEND\n100 0 0 FINISH\n"));
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("      80     0.667  FADE 0 0 0 1 0 0 0 0 480\n"
                         "     261     2.175  SCENE2 1\n"
                         "     523     4.358  DEMOEND\n"),
              std::string::npos)
        << r.out;
}

TEST_F(ScriptCheck, NamesProblemsWithTheirLines)
{
    const std::string text = "# broken on purpose\n"                     // 1
                             "0 0 0 SCENE1 1\n"                          // 2
                             "0 0 0 Scene2 1\n"                          // 3 unknown keyword
                             "0 0 0 CAM_INI 1\n"                         // 4
                             "0 0 0 CAM_EYE 1 0 0 0 0\n"                 // 5
                             "0 0 0 CAM_EYE 1 0 1 0 0\n"                 // 6
                             "0 0 0 CAM_EYE 1 480 2 0 0\n"               // 7 only three eye keys
                             "0 0 0 CAM_EYE 7 0 0 0 0\n"                 // 8 no such camera
                             "10 0 0 DEMOEND\n"                          // 9
                             "11 0 0 SCENE2 1\n"                         // 10 after the end
                             "99 0 0 FINISH\n";                          // 11 expected there
    const std::string file = Write(text);
    const Result r = Check(file);
    // Status 1 means the script was read but has problems.
    EXPECT_EQ(r.status, 1) << r.out;
    for (const std::string& want : {file + ":3: unknown keyword 'Scene2'", file + ":7: camera 1 path from line 4: the eye track has 3",
                                    file + ":5: camera 1 path from line 4: the look-at track has 0",
                                    file + ":8: CAM_EYE for camera 7", file + ":10: SCENE2 comes after DEMOEND"})
        EXPECT_NE(r.out.find(want), std::string::npos) << "missing: " << want << "\n" << r.out;
    EXPECT_EQ(r.out.find(":11:"), std::string::npos) << r.out;
}

TEST_F(ScriptCheck, TimesGoingBackwardsAndEqualInnerTimes)
{
    std::string text = "0 0 0 CAM_INI 2\n";                      // line 1
    text += Path4("0 0 0", 2, 0, 0, 960, 480);                  // lines 2-13: key 3 earlier than key 2
    text += "5 0 0 CAM_INI 3\n";                                // line 14
    text += Path4("5 0 0", 3, 0, 0, 0, 960);                    // lines 15-26: keys 1 and 2 at the same time
    text += "20 0 0 DEMOEND\n";
    const Result r = Check(Write(text));
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.out.find(":5: camera 2 path from line 1: eye key 3 is earlier"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(":17: camera 3 path from line 14: eye key 2 has the same time as key 1"), std::string::npos)
        << r.out;
}

// When the path starts: the camera's tick counts from its first eye key, and
// the path is first evaluated once all three tracks have four keys; the last
// key's time is never read.
TEST_F(ScriptCheck, KeyTimesAgainstTheStartOfThePath)
{
    // Worked numbers for the last two cases: the up track starts a bar later, so the path starts
    // at camera tick 261; key 1 at 480 units is 65 ticks and comes in time, while key 1 at 2400
    // units is 327 ticks and comes after the start.
    const struct {
        const char* name;
        std::string text;
        const char* problem; // nullptr: no problem
    } cases[] = {
        {"keys in the reset's tick", "0 0 0 CAM_INI 1\n" + Path4("0 0 0", 1, 0, 0, 65, 130), nullptr},
        {"a final key at the same time", "0 0 0 CAM_INI 1\n" + Path4("0 0 0", 1, 0, 0, 960, 960), nullptr},
        // Keys a bar after the reset still start at camera tick 0: key 1 at 480 units is late.
        {"key 1 late", "0 0 0 CAM_INI 1\n" + Path4("1 0 0", 1, 0, 480, 960, 1440),
         "eye key 1 comes at camera tick 65, after the path starts (tick 0)"},
        // The up track completes a bar (261 ticks) after the first eye key.
        {"tracks completed later",
         "0 0 0 CAM_INI 1\n" + Track("0 0 0", "CAM_EYE", 1, 0, 480, 2400, 2880) +
             Track("0 0 0", "CAM_AT", 1, 0, 480, 2400, 2880) + Track("1 0 0", "CAM_UP", 1, 0, 480, 2400, 2880),
         nullptr},
        {"tracks completed later, key 1 still too late",
         "0 0 0 CAM_INI 1\n" + Track("0 0 0", "CAM_EYE", 1, 0, 2400, 2880, 3360) +
             Track("0 0 0", "CAM_AT", 1, 0, 2400, 2880, 3360) + Track("1 0 0", "CAM_UP", 1, 0, 2400, 2880, 3360),
         "eye key 1 comes at camera tick 327, after the path starts (tick 261)"},
    };
    // DEMOEND is appended to every case so the missing-end check stays out of the result.
    for (const auto& c : cases) {
        const Result r = Check(Write(c.text + "20 0 0 DEMOEND\n"));
        if (c.problem) {
            EXPECT_EQ(r.status, 1) << c.name << "\n" << r.out;
            EXPECT_NE(r.out.find(c.problem), std::string::npos) << c.name << "\n" << r.out;
        } else {
            EXPECT_EQ(r.status, 0) << c.name << "\n" << r.out;
        }
    }
}

TEST_F(ScriptCheck, MissingEndAndUnreadableFiles)
{
    Result r = Check(Write("0 0 0 SCENE1 1\n"));
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("no DEMOEND"), std::string::npos) << r.out;

    r = Check((dir / "absent.txt").string());
    // Status 2 marks a file that could not be read at all, kept apart from 1 for a script with
    // problems.
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.out.find("cannot read"), std::string::npos) << r.out;
    r = Check(dir.string()); // a directory opens but cannot be read
    EXPECT_EQ(r.status, 2);

    // A script holding only DEMOEND is enough to pass.
    r = Check(Write("0 0 0 DEMOEND\n"));
    EXPECT_EQ(r.status, 0) << r.out;
}

TEST_F(ScriptCheck, TooManyEvents)
{
    std::string text;
    for (int i = 0; i < 4097; ++i) text += "0 0 0 FINISH\n";
    const Result r = Check(Write(text));
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find(":4097: more than 4096 events"), std::string::npos) << r.out;
}
