// Recording the show: a deterministic video of exactly 60 frames per second, the
// music in step with it, cut at the script's end; PNG frames as an alternative.
#include <gtest/gtest.h>

#include "tests/show_directory.h"

#include <dirent.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string Capture(const std::string& command)
{
    std::string out;
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    if (!pipe) return out;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe.get())) > 0) out.append(buffer, n);
    return out;
}

// The still image from the start, the end of the show at bar 1 (tick 261).
const char* kShortShow = "0:0:0 SCENE4 1\n"
                         "1:0:0 DEMOEND\n"
                         "9999:0:0 FINISH\n";

std::string Probe(const std::string& file, const std::string& entries)
{
    return Capture("ffprobe -v error -show_entries " + entries + " -of default=noprint_wrappers=1 '" + file + "'");
}

double Field(const std::string& text, const std::string& key, int occurrence = 0)
{
    size_t at = 0;
    for (int i = 0; i <= occurrence; ++i) {
        at = text.find(key + "=", i == 0 ? 0 : at + 1);
        if (at == std::string::npos) return -1.0;
    }
    return std::atof(text.c_str() + at + key.size() + 1);
}

TEST(Recording, VideoEndsAtTheScriptsEndWithTheMusicInStep)
{
    ShowDirectory show(kShortShow);
    ASSERT_EQ(show.Vantor("--record out.mp4"), 0) << show.Errors();
    const std::string file = show.root + "/out.mp4";
    const std::string video = Probe(file, "stream=codec_type,width,height,r_frame_rate,nb_frames,start_time,duration");
    EXPECT_NE(video.find("codec_type=video"), std::string::npos) << video;
    EXPECT_NE(video.find("codec_type=audio"), std::string::npos) << video;
    EXPECT_NE(video.find("width=640"), std::string::npos);
    EXPECT_NE(video.find("height=480"), std::string::npos);
    EXPECT_NE(video.find("r_frame_rate=60/1"), std::string::npos);
    // "DEMOEND" at tick 261 runs in frame 130, the last one rendered: 131 frames,
    // and 261 / 120 s is 130.5 frames.
    EXPECT_EQ(Field(video, "nb_frames"), 131.0) << video;
    const double videoLength = Field(video, "duration", 0);
    const double audioLength = Field(video, "duration", 1);
    EXPECT_NEAR(videoLength, 261.0 / 120.0, 1.0 / 60.0);
    EXPECT_LT(std::abs(audioLength - videoLength), 1.0 / 60.0) << video;
    EXPECT_EQ(Field(video, "start_time", 0), 0.0);
    EXPECT_EQ(Field(video, "start_time", 1), 0.0);

    // Not blank: the still image shows.
    const std::string levels =
        Capture("ffmpeg -v error -i '" + file + "' -vf signalstats,metadata=mode=print:key=lavfi.signalstats.YAVG:file=- "
                "-f null - 2>/dev/null | grep -o 'YAVG=[0-9.]*' | tail -1");
    EXPECT_GT(std::atof(levels.c_str() + 5), 16.5) << levels;

    // Nothing but the recording is left behind.
    EXPECT_EQ(Capture("ls '" + show.root + "' | grep -c out"), "1\n");
}

// Scene 1 from the show's own opening (its camera path and fade in), with the
// panels started at once and the burst and turn that follow: random numbers,
// sorting and blending all go into these frames.
std::string SceneOneShow()
{
    std::ifstream in(std::string(VANTOR_SOURCE_DIR) + "/Data/script.txt");
    std::string script, line;
    while (std::getline(in, line))
        if (line.rfind("0:0:0", 0) == 0) script += line + "\n";
    return script + "0:0:0 SC1_START_PLANE\n"
                    "0:2:0 SC1_START_CUBE_ROT 0 0 1 0  1 1 0 1  1920\n"
                    "4:0:0 DEMOEND\n"
                    "9999:0:0 FINISH\n";
}

TEST(Recording, TwoRecordingsAreIdenticalFrameForFrame)
{
    const struct {
        const char* name;
        std::string script;
        const char* seconds;
        int frames;
        std::size_t distinctAtLeast; // frames that differ from all others
    } cases[] = {
        {"still image", kShortShow, "1", 60, 1},
        {"scene 1 burst", SceneOneShow(), "2.5", 150, 100},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ShowDirectory show(c.script);
        ASSERT_EQ(show.Vantor(std::string("--record a.mkv --seconds ") + c.seconds), 0) << show.Errors();
        ASSERT_EQ(show.Vantor(std::string("--record b.mkv --seconds ") + c.seconds), 0) << show.Errors();
        const auto hashes = [&](const char* name) {
            return Capture("ffmpeg -v error -i '" + show.root + "/" + name + "' -map 0:v -f framemd5 - | grep -v '^#'");
        };
        const std::string a = hashes("a.mkv");
        EXPECT_EQ(std::count(a.begin(), a.end(), '\n'), c.frames);
        EXPECT_EQ(a, hashes("b.mkv"));
        // The picture moves: most frames differ from each other.
        std::vector<std::string> distinct;
        std::istringstream lines(a);
        for (std::string l; std::getline(lines, l);) {
            const std::string hash = l.substr(l.rfind(',') + 1);
            if (std::find(distinct.begin(), distinct.end(), hash) == distinct.end()) distinct.push_back(hash);
        }
        EXPECT_GE(distinct.size(), c.distinctAtLeast);
    }
}

TEST(Recording, FramesAsPngWithTheMusicBeside)
{
    ShowDirectory show(kShortShow);
    ASSERT_EQ(show.Vantor("--frames frames --seconds 0.25"), 0) << show.Errors();
    EXPECT_EQ(Capture("ls '" + show.root + "/frames' | grep -c '^frame0000[0-9][0-9].png$'"), "15\n");
    const std::string info = Capture("sox --i '" + show.root + "/frames/music.wav'");
    EXPECT_NE(info.find("44100"), std::string::npos) << info;
}

TEST(Recording, FailingEncoderLeavesNoFileThatLooksComplete)
{
    ShowDirectory show(kShortShow);
    // An ffmpeg that takes a few frames and then fails.
    mkdir((show.root + "/bin").c_str(), 0755);
    std::ofstream(show.root + "/bin/ffmpeg") << "#!/bin/sh\nhead -c 3000000 >/dev/null\nexit 1\n";
    chmod((show.root + "/bin/ffmpeg").c_str(), 0755);
    EXPECT_EQ(show.Vantor("--record out.mp4", "PATH='" + show.root + "/bin:/usr/bin:/bin'"), 1) << show.Errors();
    EXPECT_NE(show.Errors().find("ffmpeg"), std::string::npos) << show.Errors();
    // Only the encoder's log stays, for the diagnosis.
    EXPECT_EQ(Capture("ls '" + show.root + "' | grep out"), "out.mp4.ffmpeg.log\n");
}

// Ctrl-C at the terminal reaches the whole foreground group: the show must
// stop its encoder itself and keep nothing that could pass for a whole show.
TEST(Recording, AnInterruptedRecordingKeepsNoFile)
{
    ShowDirectory show("0:0:0 SCENE4 1\n"
                       "200:0:0 DEMOEND\n"
                       "9999:0:0 FINISH\n");
    const std::string program = std::string(VANTOR_BINARY_DIR) + "/vantor";
    // Job control gives the show a process group of its own, as a shell does
    // for a foreground command; the signal goes to that group once frames flow.
    std::ofstream(show.root + "/interrupt.sh") << "set -m\n"
                                                  "cd '" << show.root << "'\n"
                                                  "env -u DISPLAY '" << program << "' --record out.mp4 2>err.txt &\n"
                                                  "pid=$!\n"
                                                  "for i in $(seq 1200); do\n"
                                                  "  [ -s out.mp4.video.partial ] && break\n"
                                                  "  sleep 0.1\n"
                                                  "done\n"
                                                  "kill -INT -- -$pid\n"
                                                  "wait $pid\n"
                                                  "echo $?\n";
    const std::string status = Capture("bash '" + show.root + "/interrupt.sh'");
    EXPECT_EQ(status, "1\n") << show.Errors();
    EXPECT_NE(show.Errors().find("the recording was interrupted"), std::string::npos) << show.Errors();
    EXPECT_EQ(Capture("ls '" + show.root + "' | grep out"), "out.mp4.ffmpeg.log\n");
}

TEST(Recording, MissingEncoderIsAClearError)
{
    ShowDirectory show(kShortShow);
    mkdir((show.root + "/bin").c_str(), 0755);
    EXPECT_EQ(show.Vantor("--record out.mp4", "PATH='" + show.root + "/bin'"), 1) << show.Errors();
    EXPECT_NE(show.Errors().find("recording needs ffmpeg"), std::string::npos) << show.Errors();
    EXPECT_EQ(Capture("ls '" + show.root + "' | grep -c out"), "0\n");
}

} // namespace
