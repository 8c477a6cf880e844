// The demo driver's timeline: which events run on which tick and in which
// order, what each does, the end of the show, and the driver's start-up and
// tear-down around the script, the pools and the log.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

#include "Demo/Camera.h"
#include "Demo/Demo.h"
#include "Demo/Overlay.h"
#include "Demo/Scene1.h"
#include "Platform/Window.h"
#include "System/Application.h"
#include "System/Exception.h"
#include "System/FastAlloc.h"
#include "System/Log.h"
#include "System/Mainframe.h"
#include "System/Resources.h"
#include "tests/graphics_fixture.h"

namespace fs = std::filesystem;

namespace {

ScriptEvent Event(std::int32_t time, std::int16_t code, std::initializer_list<float> args = {})
{
    ScriptEvent e;
    std::memset(&e, 0, sizeof e);
    e.time = time;
    e.code = code;
    for (float a : args) e.args[e.argCount++] = a;
    return e;
}

// An array of exactly the given events (so reading past them is caught by ASan).
ScriptEvent* Array(const std::vector<ScriptEvent>& list)
{
    ScriptEvent* array = new ScriptEvent[list.size() ? list.size() : 1];
    for (std::size_t i = 0; i < list.size(); ++i) array[i] = list[i];
    return array;
}

void DrainMessages()
{
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    }
}

// The scenes and post effects need a device and the resource cache: one
// device per suite, and a working directory whose Data/ holds the show's
// files (linked from the source tree) but a script of the test's own.
class ShowDataTest : public gfxtest::DeviceTest {
public:
    static void SetUpTestSuite()
    {
        DeviceTest::SetUpTestSuite();
        root = fs::temp_directory_path() / ("demo_data_" + std::to_string(::getpid()));
        fs::remove_all(root);
        fs::create_directories(root / "Data");
        for (const fs::directory_entry& entry : fs::directory_iterator(fs::path(VANTOR_SOURCE_DIR) / "Data"))
            if (entry.path().filename() != "script.txt")
                fs::create_symlink(entry.path(), root / "Data" / entry.path().filename());
        old = fs::current_path();
        fs::current_path(root);
        mainframe.device = device;
        resources.Preload();
    }
    static void TearDownTestSuite()
    {
        resources.Unload();
        mainframe.device = nullptr;
        fs::current_path(old);
        fs::remove_all(root);
        DeviceTest::TearDownTestSuite();
    }
    static inline fs::path root, old;
};

class DemoTimeline : public ShowDataTest {
protected:
    void SetUp() override
    {
        for (Camera& c : cameras) c = Camera();
        demo = Demo();
        demo.scene1 = new Scene1;
        demo.overlay = new Overlay;
        DrainMessages();
    }
    void TearDown() override
    {
        delete demo.scene1;
        delete demo.overlay;
        delete[] demo.events;
        demo = Demo();
        for (Camera& c : cameras) c = Camera();
        DrainMessages();
    }
    void Run(const std::vector<ScriptEvent>& list) { demo.SetEvents(Array(list), std::int32_t(list.size())); }
};

} // namespace

TEST_F(DemoTimeline, EventsRunOnTheirTickInListOrder)
{
    Run({Event(0, ScriptCode::kScene1, {1}), Event(3, ScriptCode::kScene2, {1}), Event(3, ScriptCode::kScene2, {0}),
         Event(3, ScriptCode::kScene3, {0}), Event(3, ScriptCode::kScene3, {1}), Event(5, ScriptCode::kScene1, {0}),
         Event(1000000, ScriptCode::kFinish)});
    struct Expect {
        bool s1, s2, s3;
    } after[] = {{true, false, false}, {true, false, false}, {true, false, false},
                 {true, false, true},  {true, false, true},  {false, false, true}};
    for (int tick = 0; tick < 6; ++tick) {
        demo.Update();
        EXPECT_EQ(demo.currentTick, tick + 1);
        EXPECT_EQ(demo.sceneEnabled[0], after[tick].s1) << tick;
        EXPECT_EQ(demo.sceneEnabled[1], after[tick].s2) << tick;
        EXPECT_EQ(demo.sceneEnabled[2], after[tick].s3) << tick;
    }
    EXPECT_EQ(demo.cursor, 6); // waiting at the final event
    for (int i = 0; i < 1000; ++i) demo.Update();
    EXPECT_EQ(demo.cursor, 6);
}

TEST_F(DemoTimeline, NegativeTimesRunOnTheFirstUpdate)
{
    Run({Event(-300, ScriptCode::kScene4, {1}), Event(1, ScriptCode::kScene4, {0})});
    demo.Update();
    EXPECT_TRUE(demo.sceneEnabled[3]);
    demo.Update();
    EXPECT_FALSE(demo.sceneEnabled[3]);
}

TEST_F(DemoTimeline, SceneSwitchValues)
{
    struct Case {
        float value;
        bool on;
    } cases[] = {{1, true}, {0.5f, true}, {-1, true}, {NAN, true}, {INFINITY, true}, {0, false}, {-0.0f, false}};
    for (const Case& c : cases) {
        Run({Event(0, ScriptCode::kScene3, {c.value})});
        demo.sceneEnabled[2] = !c.on;
        demo.Update();
        EXPECT_EQ(demo.sceneEnabled[2], c.on) << c.value;
    }
    // No argument reads as 0: off.
    Run({Event(0, ScriptCode::kScene2)});
    demo.sceneEnabled[1] = true;
    demo.Update();
    EXPECT_FALSE(demo.sceneEnabled[1]);
}

TEST_F(DemoTimeline, WithoutAFinalEventTheWalkStopsAtTheLastLoadedEvent)
{
    Run({Event(0, ScriptCode::kScene1, {1}), Event(2, ScriptCode::kScene1, {0})});
    for (int i = 0; i < 50; ++i) demo.Update();
    EXPECT_EQ(demo.cursor, 2);
    EXPECT_FALSE(demo.sceneEnabled[0]);
    Run({});
    for (int i = 0; i < 5; ++i) demo.Update();
    EXPECT_EQ(demo.cursor, 0);
}

// A show left running for months: the tick counter stops at its largest
// value instead of wrapping round to negative times, and an event at that
// tick still runs.
TEST_F(DemoTimeline, TheTickCounterStopsAtItsLargestValue)
{
    Run({Event(INT32_MAX, ScriptCode::kScene1, {1})});
    demo.currentTick = INT32_MAX - 1;
    demo.Update();
    EXPECT_FALSE(demo.sceneEnabled[0]);
    demo.Update();
    demo.Update();
    EXPECT_EQ(demo.currentTick, INT32_MAX);
    EXPECT_TRUE(demo.sceneEnabled[0]);
}

TEST_F(DemoTimeline, FadeDurations)
{
    struct Case {
        float units;
        std::int32_t duration;
    } cases[] = {{0, 1}, {7, 1}, {8, 2}, {480, 66}, {1920, 262}, {472.9f, 65}};
    for (const Case& c : cases) {
        Run({Event(0, ScriptCode::kFade, {0, 0, 0, 0, 1, 0.5f, 0.25f, 1, c.units})});
        demo.Update();
        EXPECT_EQ(demo.overlay->duration, c.duration) << c.units;
        EXPECT_EQ(demo.overlay->elapsed, 1) << c.units; // the same tick's Tick already ran
        EXPECT_EQ(demo.overlay->fromColor.a, 0.0f);
        EXPECT_EQ(demo.overlay->toColor.g, 0.5f);
        EXPECT_EQ(demo.overlay->toColor.a, 1.0f);
    }
    // A second fade replaces the first at once.
    Run({Event(0, ScriptCode::kFade, {1, 1, 1, 1, 0, 0, 0, 0, 4800}), Event(3, ScriptCode::kFade, {0, 0, 0, 1, 0, 0, 0, 0, 480})});
    for (int i = 0; i < 4; ++i) demo.Update();
    EXPECT_EQ(demo.overlay->duration, 66);
    EXPECT_EQ(demo.overlay->elapsed, 1);
    EXPECT_EQ(demo.overlay->fromColor.a, 1.0f);
    EXPECT_EQ(demo.overlay->fromColor.r, 0.0f);
}

TEST_F(DemoTimeline, CameraPathBuiltAndEvaluatedInTheSameTick)
{
    // A path already running on camera 1 is replaced at tick 2 by a CAM_INI and
    // new keys; the camera shows the new key 1 in that very tick.
    std::vector<ScriptEvent> list;
    auto keys = [&](std::int32_t time, float camera, float x) {
        const float times[] = {0, 0, 480, 960};
        for (int k = 0; k < 4; ++k) {
            list.push_back(Event(time, ScriptCode::kCamEye, {camera, times[k], x + k, 0, 0}));
            list.push_back(Event(time, ScriptCode::kCamAt, {camera, times[k], 0, 0, 0}));
            list.push_back(Event(time, ScriptCode::kCamUp, {camera, times[k], 0, 0, 3}));
        }
    };
    keys(0, 1, 100);
    list.push_back(Event(2, ScriptCode::kCamIni, {1}));
    keys(2, 1, 200);
    Run(list);
    demo.Update();
    EXPECT_EQ(cameras[1].eye.x, 101.0f);
    demo.Update();
    EXPECT_GT(cameras[1].eye.x, 101.0f);
    EXPECT_LT(cameras[1].eye.x, 102.0f);
    demo.Update(); // tick 2: reset, new keys, evaluated at the camera's tick 0
    EXPECT_EQ(cameras[1].eyeKeys.size(), 4u);
    EXPECT_EQ(cameras[1].eye.x, 201.0f);
    EXPECT_EQ(cameras[1].tick, 1);
    // Key times are converted to ticks, up keys stored normalised.
    EXPECT_EQ(cameras[1].eyeKeys[2].time, 65);
    EXPECT_EQ(cameras[1].eyeKeys[3].time, 130);
    EXPECT_EQ(cameras[1].upKeys[0].z, 1.0f);
    // Other cameras were not touched; camera 0 never moved.
    EXPECT_TRUE(cameras[0].eyeKeys.empty());
    EXPECT_EQ(cameras[0].tick, 0);
}

TEST_F(DemoTimeline, UpKeysAreNormalised)
{
    Run({Event(0, ScriptCode::kCamUp, {2, 0, 0, 2, 0}), Event(0, ScriptCode::kCamUp, {2, 7, 3, 0, 4}),
         Event(0, ScriptCode::kCamUp, {2, 7, 0, 0, 0})});
    demo.Update();
    ASSERT_EQ(cameras[2].upKeys.size(), 3u);
    EXPECT_EQ(cameras[2].upKeys[0].y, 1.0f);
    EXPECT_EQ(cameras[2].upKeys[0].time, 0);
    EXPECT_FLOAT_EQ(cameras[2].upKeys[1].x, 0.6f);
    EXPECT_FLOAT_EQ(cameras[2].upKeys[1].z, 0.8f);
    EXPECT_EQ(cameras[2].upKeys[1].time, 0); // 7 units is less than a tick
    EXPECT_FALSE(std::isnan(cameras[2].upKeys[2].x));
}

TEST_F(DemoTimeline, CameraNumbersOutsideZeroToThreeAreIgnored)
{
    for (float number : {-1.0f, 4.0f, 1e10f, -1e10f, NAN, INFINITY}) {
        Run({Event(0, ScriptCode::kCamEye, {number, 0, 1, 2, 3}), Event(0, ScriptCode::kCamAt, {number, 0, 1, 2, 3}),
             Event(0, ScriptCode::kCamUp, {number, 0, 1, 2, 3}), Event(0, ScriptCode::kCamIni, {number})});
        demo.Update();
        for (const Camera& c : cameras) EXPECT_TRUE(c.eyeKeys.empty() && c.atKeys.empty() && c.upKeys.empty()) << number;
    }
    // Truncation: 3.9 addresses camera 3, -0.5 camera 0.
    Run({Event(0, ScriptCode::kCamEye, {3.9f, 0, 1, 2, 3}), Event(0, ScriptCode::kCamEye, {-0.5f, 0, 1, 2, 3})});
    demo.Update();
    EXPECT_EQ(cameras[3].eyeKeys.size(), 1u);
    EXPECT_EQ(cameras[0].eyeKeys.size(), 1u);
}

TEST_F(DemoTimeline, SceneOneCommands)
{
    Run({Event(0, ScriptCode::kSc1StartPlane), Event(1, ScriptCode::kSc1StartCubeRot, {0, 0, 2, 0.5f, 1, 0, 0, 1, 1920}),
         Event(2, ScriptCode::kSc1StartFade)});
    demo.Update();
    EXPECT_EQ(demo.scene1->mode, 0);
    demo.Update();
    EXPECT_EQ(demo.scene1->mode, 2);
    EXPECT_EQ(demo.scene1->duration, 261);
    const D3DXQUATERNION& a = demo.scene1->rotationStart;
    const D3DXQUATERNION& b = demo.scene1->rotationEnd;
    // Half a half-turn about z, a half-turn about x.
    EXPECT_NEAR(a.z, std::sin(M_PI / 4), 1e-6);
    EXPECT_NEAR(a.w, std::cos(M_PI / 4), 1e-6);
    EXPECT_NEAR(b.x, 1.0, 1e-6);
    EXPECT_NEAR(b.w, 0.0, 1e-6);
    demo.Update();
    EXPECT_TRUE(demo.scene1->fadeOn);
    EXPECT_EQ(demo.scene1->fade, 1.0f);
}

TEST_F(DemoTimeline, DemoEndQuitsAtTheNextPump)
{
    Run({Event(3, ScriptCode::kDemoEnd), Event(100000, ScriptCode::kFinish)});
    Application app;
    // A frame of three ticks that reaches the end event in its last tick.
    for (int i = 0; i < 3; ++i) demo.Update();
    EXPECT_TRUE(app.PumpMessages());
    demo.Update(); // tick 3: the end event
    demo.Update(); // the rest of the frame still runs
    EXPECT_EQ(demo.currentTick, 5);
    EXPECT_FALSE(app.PumpMessages()); // the next pump ends the loop
    MSG msg;
    EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE));
}

TEST_F(DemoTimeline, DemoEndPostsQuitWithCodeZero)
{
    Run({Event(0, ScriptCode::kDemoEnd)});
    demo.Update();
    MSG msg;
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, WM_QUIT);
    EXPECT_EQ(msg.wParam, 0u);
}

// Start-up and tear-down: reads Data/script.txt from the working directory,
// reserves and releases the pools, and writes their statistics to the log.
class DemoLifecycle : public ShowDataTest {
protected:
    void SetUp() override
    {
        dir = root;
        ASSERT_TRUE(logFile.Reopen((dir / "log.txt").c_str()));
        demo = Demo();
    }
    void TearDown() override
    {
        fs::remove(dir / "Data" / "script.txt");
        fs::remove(dir / "log.txt");
        for (Camera& c : cameras) c = Camera();
    }
    std::string Log()
    {
        std::ifstream in(dir / "log.txt");
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    fs::path dir;
};

TEST_F(DemoLifecycle, InitLoadsTheScriptAndDestroyWritesThePoolStatistics)
{
    std::ofstream(dir / "Data" / "script.txt") << "# test\n0 0 0 SCENE1 1\n1 0 0 SCENE1 0\n2 0 0 FINISH\n";
    demo.Init();
    EXPECT_EQ(demo.eventCount, 3);
    EXPECT_EQ(demo.cursor, 0);
    EXPECT_EQ(demo.currentTick, 0);
    EXPECT_NE(demo.scene1, nullptr);
    EXPECT_NE(demo.overlay, nullptr);
    EXPECT_NE(FastAlloc::pools[0], nullptr);
    for (int i = 0; i < 3; ++i) FastAlloc::Alloc(100);
    for (int i = 0; i < 300; ++i) demo.Update();
    EXPECT_FALSE(demo.sceneEnabled[0]);
    EXPECT_EQ(demo.cursor, 2);
    EXPECT_EQ(Log(), "");
    demo.Destroy();
    EXPECT_EQ(demo.events, nullptr);
    EXPECT_EQ(demo.scene1, nullptr);
    EXPECT_EQ(FastAlloc::pools[2], nullptr);
    EXPECT_EQ(Log(), "FastAllocsize|blocks\n  32|    0\n  64|    0\n 128|    3\n 256|    0\n 512|    0\n");
}

TEST_F(DemoLifecycle, AScriptFailureLeavesTheLogEmpty)
{
    std::ofstream(dir / "Data" / "script.txt") << "0 0 0 SCENE9 1\n";
    try {
        demo.Init();
        FAIL() << "no Exception";
    } catch (const Exception& e) {
        EXPECT_STREQ(e.func, "ScriptLoader::Parse");
    }
    EXPECT_EQ(Log(), "");
    // (The entry point would end the program here; this test cleans up instead.)
    demo.Destroy();
}
