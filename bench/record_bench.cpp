// Recording speed per scene: records a few seconds of each scene alone (through
// the real program, picture encoding included) and prints frames per second.
// This is the figure the show's performance goals are measured by: a scene that
// records at 60 or more plays in real time with the rest of the frame to spare.
// The figures include start-up (data, effects) and the final mux, and the H.264
// encoder alone runs at about 170 frames per second here.
//
//   build/bench/record_bench [seconds]      (run from anywhere)
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

struct SceneCase {
    const char* name;
    const char* script; // events that switch the scene on (the show's own cameras come from Data/script.txt)
};

// Each case: a script of our own that keeps one scene on, with the camera keys
// of the show's script. Scene 1 sweeps, bursts at once and keeps turning, its
// heaviest part.
const SceneCase kScenes[] = {
    {"scene 1 (burst, shards, turning)", "0:0:0 SCENE1 1\n0:0:0 SC1_START_PLANE\n"
                                         "1:0:0 SC1_START_CUBE_ROT 0 0 1 0  1 1 0 4  30720\n"},
    {"scene 2 (cube field, logos, particles)", "0:0:0 SCENE2 1\n"},
    {"water scene", "0:0:0 SCENE3 1\n"},
    {"still image", "0:0:0 SCENE4 1\n"},
    {"nothing (clear, fade, present, encode)", "0:0:0 SCENE1 0\n"},
};

std::string SourceDir() { return VANTOR_SOURCE_DIR; }

// The show's camera commands, so each scene looks where the show looks.
std::string CameraLines()
{
    std::ifstream in(SourceDir() + "/Data/script.txt");
    std::string line, out;
    while (std::getline(in, line))
        if (line.find("CAM_") != std::string::npos && line[0] != '#') out += line + "\n";
    return out;
}

} // namespace

int main(int argc, char** argv)
{
    const double seconds = argc > 1 ? std::atof(argv[1]) : 10.0;
    char pattern[] = "/tmp/vantor-bench-XXXXXX";
    const std::string root = mkdtemp(pattern);
    mkdir((root + "/Data").c_str(), 0755);
    const std::string data = SourceDir() + "/Data";
    DIR* dir = opendir(data.c_str());
    while (dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == ".." || name == "script.txt") continue;
        if (symlink((data + "/" + name).c_str(), (root + "/Data/" + name).c_str()) != 0) return 1;
    }
    closedir(dir);
    const std::string cameras = CameraLines();

    std::printf("recording speed, %.0f s of each scene at 640x480, H.264 (frames per second; 60 is real time)\n",
                seconds);
    for (const SceneCase& scene : kScenes) {
        std::ofstream(root + "/Data/script.txt") << scene.script << cameras << "9000:0:0 DEMOEND\n9999:0:0 FINISH\n";
        const std::string command = "cd '" + root + "' && env -u DISPLAY '" + std::string(VANTOR_BINARY_DIR) +
                                    "/vantor' --record bench.mkv --seconds " + std::to_string(seconds) +
                                    " >/dev/null 2>'" + root + "/err.txt'";
        const auto start = std::chrono::steady_clock::now();
        const int status = std::system(command.c_str());
        const double elapsed =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (status != 0) {
            std::printf("  %-42s failed (see %s/err.txt)\n", scene.name, root.c_str());
            continue;
        }
        std::printf("  %-42s %7.1f frames per second\n", scene.name, seconds * 60.0 / elapsed);
    }
    std::system(("rm -rf '" + root + "'").c_str());
    return 0;
}
