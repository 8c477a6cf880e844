// Helpers of the sound tests: a scratch directory, running the Debian tools that
// make peer files (sox, oggenc, oggdec), and reading files back.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace soundtest {

// A fresh directory under the build tree, removed at destruction.
class ScratchDir {
public:
    explicit ScratchDir(const std::string& name)
    {
        path_ = std::string(VANTOR_BINARY_DIR) + "/scratch-" + name + "-" + std::to_string(getpid());
        std::system(("rm -rf '" + path_ + "' && mkdir -p '" + path_ + "'").c_str());
    }
    ~ScratchDir() { std::system(("rm -rf '" + path_ + "'").c_str()); }
    std::string operator/(const std::string& file) const { return path_ + "/" + file; }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// Runs a shell command; fails the test when it does not exit with 0.
inline void Shell(const std::string& command)
{
    const int status = std::system((command + " 2>/dev/null").c_str());
    ASSERT_EQ(status, 0) << command;
}

inline std::vector<std::uint8_t> ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteAll(const std::string& path, const std::vector<std::uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// An Ogg Vorbis file made by oggenc from a sox-synthesised signal.
inline void MakeOgg(const std::string& path, int rate, int channels, double seconds)
{
    const std::string wav = path + ".src.wav";
    // Two channels get two different signals, so a swap would show.
    Shell("sox -n -r " + std::to_string(rate) + " -c " + std::to_string(channels) + " -b 16 '" + wav + "' synth " +
        std::to_string(seconds) + (channels == 2 ? " sine 300-2000 sine 660" : " sine 300-2000") + " vol 0.7");
    Shell("oggenc -Q -q 3 -o '" + path + "' '" + wav + "'");
    std::remove(wav.c_str());
}

} // namespace soundtest
