// The program end to end: it starts, presents frames at 60 per second, ends on
// Escape or a close request with status 0, and reports a start-up failure.
#include <gtest/gtest.h>

#include "tests/show_directory.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

struct RunResult {
    int status = -1; // exit status, or -1 when it did not exit normally
    std::string err;
};

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Starts vantor in the source tree (where Data/ is) with extra environment, lets
// `during` act on its pid, and waits for it to end (killing it after `limit`).
template <typename During>
RunResult RunVantor(std::vector<std::string> args, std::vector<std::string> env, During during,
              std::chrono::seconds limit = std::chrono::seconds(60), std::string directory = VANTOR_SOURCE_DIR)
{
    const std::string errPath = std::string(VANTOR_BINARY_DIR) + "/vantor_run_test." + std::to_string(getpid()) + ".err";
    const pid_t pid = fork();
    if (pid == 0) {
        if (chdir(directory.c_str()) != 0) _exit(127);
        const int fd = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(fd, 2);
        const int devnull = open("/dev/null", O_WRONLY);
        dup2(devnull, 1);
        for (const std::string& e : env) putenv(const_cast<char*>(e.c_str()));
        std::vector<char*> argv;
        const std::string program = std::string(VANTOR_BINARY_DIR) + "/vantor";
        argv.push_back(const_cast<char*>(program.c_str()));
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    during(pid);
    RunResult run;
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (WIFEXITED(status)) run.status = WEXITSTATUS(status);
    run.err = ReadFile(errPath);
    std::remove(errPath.c_str());
    return run;
}

void Wait(double seconds) { std::this_thread::sleep_for(std::chrono::duration<double>(seconds)); }

double FramesPerSecond(const std::string& err)
{
    std::smatch m;
    if (!std::regex_search(err, m, std::regex(R"(\(([0-9.]+) frames per second\))"))) return 0.0;
    return std::stod(m[1]);
}

TEST(VantorRun, PresentsSixtyFramesPerSecondAndEndsOnCloseRequest)
{
    // A light show (the still image) so that the pacing, not the machine's speed,
    // decides the rate: never faster than 60 frames per second.
    ShowDirectory show("0:0:0 SCENE4 1\n9000:0:0 DEMOEND\n9999:0:0 FINISH\n");
    // SIGTERM arrives as a close request (the same path as the close box).
    const RunResult run = RunVantor(
        {"--windowed", "--stats"}, {},
        [](pid_t pid) {
            Wait(6.0);
            kill(pid, SIGTERM);
        },
        std::chrono::seconds(60), show.root);
    EXPECT_EQ(run.status, 0) << run.err;
    const double fps = FramesPerSecond(run.err);
    EXPECT_LT(fps, 61.0) << run.err;
    EXPECT_GT(fps, 30.0) << run.err; // generous: a busy or instrumented build still paces near 60
}

// The music is the only clock: with the silent sink it runs in real time, so a
// show whose script ends at bar 1 (tick 261, 2.175 s of music) cannot end
// sooner, however fast the machine draws, and ends by itself with status 0.
TEST(VantorRun, EndsAtTheScriptsEndByTheMusicClock)
{
    ShowDirectory show("0:0:0 SCENE4 1\n1:0:0 DEMOEND\n9999:0:0 FINISH\n");
    const auto started = std::chrono::steady_clock::now();
    const RunResult run = RunVantor({"--windowed"}, {}, [](pid_t) {}, std::chrono::seconds(60), show.root);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_GE(seconds, 261.0 / 120.0) << run.err;
    EXPECT_LT(seconds, 30.0) << run.err; // start-up included; generous for instrumented builds
}

TEST(VantorRun, EscapeEndsTheShow)
{
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == '\0' || std::system("command -v xdotool >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "needs an X display and xdotool";
    const RunResult run = RunVantor({"--windowed"}, {}, [](pid_t pid) {
        Wait(3.0);
        const std::string key = "xdotool search --sync --pid " + std::to_string(pid) +
                                " --name Kelvarta key --window %1 Escape";
        EXPECT_EQ(std::system(key.c_str()), 0);
    });
    EXPECT_EQ(run.status, 0) << run.err;
}

TEST(VantorRun, RefusedShaderCheckIsReported)
{
    // An OpenGL older than 3.3 offers no shaders the effects can use.
    const RunResult run = RunVantor({"--windowed"}, {"MESA_GL_VERSION_OVERRIDE=3.0", "VANTOR_NO_MESSAGEBOX=1"}, [](pid_t) {},
                               std::chrono::seconds(20));
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("シェーダ使えませんから！"), std::string::npos) << run.err;
    EXPECT_TRUE(std::regex_search(run.err, std::regex("Uncatched Exception\nFile : System\\\\Mainframe\nFunc : "
                                                      "Mainframe::Create\nLine : [0-9]+\nMsg : E_FAIL\n"
                                                      "HRESULT : 80004005\n")))
        << run.err;
}

TEST(VantorRun, UnknownOptionIsAUsageError)
{
    const RunResult run = RunVantor({"--bogus"}, {}, [](pid_t) {});
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("usage: vantor"), std::string::npos);
}

} // namespace
