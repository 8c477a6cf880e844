// The whole data set: every file the show reads from Data/, generated from code.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace DataGen {

struct OutputFile {
    std::string name;                            // file name inside the output directory
    std::function<bool(const std::string& path)> write; // writes the file; false on failure
};

// Every generated file, in a fixed order. The music's section table is written
// together with the music.
std::vector<OutputFile> AllOutputs();

// Names of every file AllOutputs() writes (including the section table).
std::vector<std::string> AllOutputNames();

} // namespace DataGen
