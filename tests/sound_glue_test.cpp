// The program's music glue: Sound::Initialize builds the chain over
// "Data/pelmo01.ogg" (here an oggenc file in a scratch working directory), the
// clock runs from Sound::Play, past the music's end, and a music file that is
// missing or not Vorbis ends in an Exception rather than a clock that stands.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "System/Exception.h"
#include "System/Sound.h"
#include "tests/sound_test_support.h"

using namespace soundtest;

namespace {

// Runs the test body in a scratch directory with a Data/ folder.
class SoundGlue : public ::testing::Test {
protected:
    void SetUp() override
    {
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        ASSERT_NE(getcwd(previous_, sizeof previous_), nullptr);
        Shell("mkdir -p '" + (dir_ / "Data") + "'");
        ASSERT_EQ(chdir(dir_.path().c_str()), 0);
    }
    void TearDown() override
    {
        sound.Finalize();
        ASSERT_EQ(chdir(previous_), 0);
    }
    ScratchDir dir_{"glue"};
    char previous_[4096] = {};
};

} // namespace

TEST_F(SoundGlue, FinalizeWithoutInitializeDoesNothing)
{
    Sound empty;
    empty.Finalize();
    EXPECT_EQ(empty.player, nullptr);
}

TEST_F(SoundGlue, ClockStartsNearZeroAndOutrunsTheMusic)
{
    MakeOgg(dir_ / "Data/pelmo01.ogg", 44100, 2, 0.5);
    ASSERT_EQ(sound.Initialize(), S_OK);
    ASSERT_NE(sound.player, nullptr);
    EXPECT_EQ(sound.music->GetFormat()->nAvgBytesPerSec, 176400u);
    sound.Play();
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_LT(sound.player->GetPosition(), 50u);
    std::this_thread::sleep_for(std::chrono::milliseconds(1200)); // well past the music's end
    const double wall = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_NEAR(sound.player->GetPosition() / wall, 1.0, 0.1);
    sound.Finalize();
    EXPECT_EQ(sound.player, nullptr);
    EXPECT_EQ(sound.music, nullptr);
    EXPECT_EQ(sound.file, nullptr);
    EXPECT_EQ(sound.device, nullptr);
    EXPECT_FALSE(GetSoundOutputInfo().open);
}

TEST_F(SoundGlue, UnplayableMusicThrows)
{
    struct Case {
        const char* what;
        std::string make; // shell command run in the scratch directory, "" for none
        HRESULT hr;
        const char* msg;
        const char* said; // on stderr
    };
    const Case cases[] = {
        {"missing", "", E_FAIL, "E_FAIL", "sound: Data/pelmo01.ogg: cannot read the file"},
        {"not vorbis", "head -c 3000 /dev/urandom > Data/pelmo01.ogg", E_FAIL, "E_FAIL", "not an Ogg Vorbis file"},
        {"empty", ": > Data/pelmo01.ogg", E_FAIL, "E_FAIL", "not an Ogg Vorbis file"},
        {"a directory", "mkdir Data/pelmo01.ogg", E_FAIL, "E_FAIL", "cannot read the file"},
        // Vorbis with three channels decodes, but the sound device takes mono or stereo.
        {"three channels", "sox -n -c 3 -r 44100 Data/pelmo01.ogg synth 0.5 sine 440", DSERR_BADFORMAT,
         "DSERR_BADFORMAT", "cannot be played (3 channels at 44100 Hz"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Shell("rm -rf Data/pelmo01.ogg");
        if (!c.make.empty()) Shell(c.make);
        testing::internal::CaptureStderr();
        try {
            sound.Initialize();
            ADD_FAILURE() << "no exception";
        } catch (const Exception& e) {
            EXPECT_STREQ(e.file, "System\\Sound");
            EXPECT_STREQ(e.func, "Sound::Initialize");
            EXPECT_EQ(e.hr, c.hr);
            EXPECT_STREQ(e.msg, c.msg);
        }
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_NE(said.find(c.said), std::string::npos) << said;
        // Nothing half-built is left behind.
        EXPECT_EQ(sound.player, nullptr);
        EXPECT_EQ(sound.device, nullptr);
        EXPECT_FALSE(GetSoundOutputInfo().open);
    }
}
