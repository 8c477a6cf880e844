// Frame pacing, the Exception report, the caps check and the command line.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "System/Application.h"
#include "System/Mainframe.h"

namespace {

struct PacingCase {
    float elapsed;
    int ticks;
    DWORD sleepMs;
};

TEST(FramePacing, ElapsedTable)
{
    const PacingCase cases[] = {
        {0.0f, 2, 16},                // first frame: sleeps up to the two-tick boundary
        {5.5f, 2, 11},                //
        {16.66666603088379f, 2, 0},   // just below two ticks: no whole millisecond left
        {16.66666793823242f, 2, 0},   // two ticks without sleeping
        {24.999998f, 2, 0},           //
        {25.0f, 3, 0},                //
        {33.333332f, 3, 0},           // 3.9999998 truncates to 3
        {33.33334f, 4, 0},            //
        {41.66666412353516f, 4, 0},   // the product rounds to 4.9999995
        {41.666668f, 5, 0},           // above five ticks
        {500.0f, 5, 0},               // a long stall never runs more than five
    };
    for (const PacingCase& c : cases) {
        const FrameStep step = ChooseTicks(c.elapsed);
        EXPECT_EQ(step.ticks, c.ticks) << "elapsed " << c.elapsed;
        EXPECT_EQ(step.sleepMs, c.sleepMs) << "elapsed " << c.elapsed;
    }
}

TEST(FramePacing, StepsAreRoundedToFloat)
{
    // lastTime advances by the float-rounded step of the chosen ticks.
    struct {
        DWORD now;
        double expectedStep;
    } cases[] = {{17, 16.666666030883789}, {25, 25.0}, {34, 33.333332061767578}, {50, 41.666667938232422}};
    for (const auto& c : cases) {
        double lastTime = 0.0;
        PaceFrame(c.now, lastTime);
        EXPECT_EQ(lastTime, c.expectedStep) << "now " << c.now;
        EXPECT_EQ(lastTime, static_cast<double>(static_cast<float>(lastTime)));
    }
}

TEST(FramePacing, StallIsWorkedOffAtFiveTicksAFrame)
{
    double lastTime = 0.0;
    DWORD now = 0;
    std::vector<int> ticks;
    // 60 frames per second, then a 500 ms stall, then fast frames again.
    for (int frame = 0; frame < 30; ++frame) {
        ticks.push_back(PaceFrame(now, lastTime).ticks);
        now += 17;
    }
    now += 500;
    int total = 0;
    int fiveTickFrames = 0;
    for (int frame = 0; frame < 60; ++frame) {
        const FrameStep step = PaceFrame(now, lastTime);
        EXPECT_LE(step.ticks, 5);
        EXPECT_GE(step.ticks, 2);
        if (step.ticks == 5) ++fiveTickFrames;
        total += step.ticks;
        now += 17;
    }
    EXPECT_GT(fiveTickFrames, 15); // 500 ms is 60 ticks of debt, three extra per frame
    // Caught up: within two ticks of the clock's last reading.
    EXPECT_NEAR(lastTime, static_cast<double>(now - 17), 2 * 8.34);
}

TEST(FramePacing, ClockThatStandsStillNeverSleepsLong)
{
    double lastTime = 0.0;
    for (int frame = 0; frame < 1000; ++frame) {
        const FrameStep step = PaceFrame(0, lastTime);
        EXPECT_EQ(step.ticks, 2);
        EXPECT_LE(step.sleepMs, 50u);
    }
}

TEST(FramePacing, ClockAboveTwoToThe31StaysPositive)
{
    double lastTime = 0.0;
    const FrameStep step = PaceFrame(0x80000019u, lastTime); // read as unsigned: far ahead, not behind
    EXPECT_EQ(step.ticks, 5);
    EXPECT_EQ(step.sleepMs, 0u);
}

TEST(ExceptionReport, ExactText)
{
    const Exception e{"System\\Mainframe", 42, "Mainframe::Create", "E_FAIL", E_FAIL};
    char text[1024];
    FormatExceptionReport(e, text, sizeof text);
    EXPECT_STREQ(text, "Uncatched Exception\nFile : System\\Mainframe\nFunc : Mainframe::Create\nLine : 42\n"
                       "Msg : E_FAIL\nHRESULT : 80004005\n");
}

TEST(ExceptionReport, ThrowFillsAllFields)
{
    try {
        VANTOR_THROW("System\\Application", "Application::Run", D3DERR_DEVICELOST);
        FAIL();
    } catch (const Exception& e) {
        EXPECT_STREQ(e.file, "System\\Application");
        EXPECT_STREQ(e.func, "Application::Run");
        EXPECT_STREQ(e.msg, "D3DERR_DEVICELOST");
        EXPECT_EQ(static_cast<std::uint32_t>(e.hr), 0x88760868u);
        EXPECT_GT(e.line, 0);
    }
}

TEST(ErrorNames, SymbolicNames)
{
    const struct {
        HRESULT hr;
        const char* name;
    } cases[] = {
        {E_FAIL, "E_FAIL"},
        {D3DERR_DEVICELOST, "D3DERR_DEVICELOST"},
        {D3DERR_NOTAVAILABLE, "D3DERR_NOTAVAILABLE"},
        {D3DERR_INVALIDCALL, "D3DERR_INVALIDCALL"},
        {D3DXERR_INVALIDDATA, "D3DXERR_INVALIDDATA"},
        {DSERR_BUFFERLOST, "DSERR_BUFFERLOST"},
        {DSERR_NODRIVER, "DSERR_NODRIVER"},
        {DSERR_GENERIC, "E_FAIL"},
        {E_OUTOFMEMORY, "E_OUTOFMEMORY"},
        {MakeResult(0x80001234u), "Unknown error"},
    };
    for (const auto& c : cases) EXPECT_STREQ(DXGetErrorString9(c.hr), c.name);
}

TEST(CapsCheck, ShaderVersions)
{
    const struct {
        DWORD ps;
        DWORD vs;
        bool accepted;
    } cases[] = {
        {0xFFFF0200u, 0xFFFE0101u, true},  // exactly what the effects need
        {0xFFFF0300u, 0xFFFE0300u, true},  //
        {0xFFFF0200u, 0xFFFE0100u, false}, // pixel shader 2.0 but only vertex shader 1.0
        {0xFFFF0104u, 0xFFFE0300u, false}, // vertex shader 3.0, pixel shader 1.4
        {0u, 0u, false},                   // no shaders at all
    };
    for (const auto& c : cases) {
        D3DCAPS9 caps{};
        caps.PixelShaderVersion = c.ps;
        caps.VertexShaderVersion = c.vs;
        EXPECT_EQ(Mainframe::ShaderCapsAccepted(caps), c.accepted) << std::hex << c.ps << " " << c.vs;
    }
}

int Parse(std::vector<const char*> args, CommandLine& options)
{
    args.insert(args.begin(), "vantor");
    return ParseCommandLine(static_cast<int>(args.size()), const_cast<char**>(args.data()), options);
}

TEST(CommandLine, Options)
{
    CommandLine options;
    EXPECT_EQ(Parse({}, options), -1);
    EXPECT_FALSE(options.windowed); // full screen without arguments

    CommandLine windowed;
    EXPECT_EQ(Parse({"--windowed", "--scale", "2", "--stats"}, windowed), -1);
    EXPECT_TRUE(windowed.windowed);
    EXPECT_EQ(windowed.scale, 2);
    EXPECT_TRUE(windowed.stats);

    CommandLine other;
    EXPECT_EQ(Parse({"--help"}, other), 0);
    EXPECT_EQ(Parse({"--fullscreen"}, other), 2);
    EXPECT_EQ(Parse({"--scale", "0"}, other), 2);
    EXPECT_EQ(Parse({"--scale", "x"}, other), 2);
    EXPECT_EQ(Parse({"--scale"}, other), 2);
}

} // namespace
