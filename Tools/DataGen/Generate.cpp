/*
 * Builds the table of generated data files, pairing each output file name with a closure that
 * creates the content and writes it to a path the caller chooses. Textures go out as DDS mip
 * chains or single levels, meshes as text .x files through WriteText, and the music as Ogg Vorbis
 * plus a section table written by the same closure. Building the table runs no generator; each
 * closure does its work only when called.
 */
#include "Tools/DataGen/Generate.h"

#include <cstdio>

#include "Platform/DdsWriter.h"
#include "Tools/DataGen/Meshes.h"
#include "Tools/DataGen/Music.h"
#include "Tools/DataGen/Textures.h"

namespace DataGen {

namespace {

// Writes in binary mode and fails if the file can't be opened, the write comes up short, or
// closing reports an error.
bool WriteText(const std::string& path, const std::string& text)
{
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    return std::fclose(f) == 0 && ok;
}

} // namespace

std::vector<OutputFile> AllOutputs()
{
    std::vector<OutputFile> out;
    out.push_back({"pole.dds", [](const std::string& p) {
                       return WriteDdsFile(p, DdsFormat::A8R8G8B8, ColourMipChain(MakePoleColour(256), true));
                   }});
    out.push_back({"polebump.dds", [](const std::string& p) {
                       return WriteDdsFile(p, DdsFormat::A8R8G8B8, NormalMipChain(MakePoleNormals(256)));
                   }});
    out.push_back({"floor.dds", [](const std::string& p) {
                       return WriteDdsFile(p, DdsFormat::A8R8G8B8, ColourMipChain(MakeFloor(512), true));
                   }});
    out.push_back({"skydome.dds", [](const std::string& p) {
                       return WriteDdsFile(p, DdsFormat::A8R8G8B8, ColourMipChain(MakeSky(512, 256), true));
                   }});
    out.push_back({"flare.dds", [](const std::string& p) {
                       return WriteDdsFile(p, DdsFormat::A8R8G8B8, ColourMipChain(MakeFlare(128), false));
                   }});
    out.push_back({"water.dds", [](const std::string& p) {
                       return WriteDdsFile(p, DdsFormat::R32F, FloatLevel(MakeWaterHeights(256), 256, 256));
                   }});
    out.push_back({"Kelvarta.dds", [](const std::string& p) {
                       const Image card = MakeTitleCard();
                       return WriteDdsFile(p, DdsFormat::X8R8G8B8,
                                           {{std::uint32_t(card.width), std::uint32_t(card.height), ToBgra(card, true)}});
                   }});
    out.push_back({"cube.x", [](const std::string& p) { return WriteText(p, FormatXFile(BuildCube(), "Cube")); }});
    // The lambda captures the word by value, so every closure keeps its own word after the loop
    // ends.
    for (const std::string& word : LogoWords())
        out.push_back({word + ".x", [word](const std::string& p) { return WriteText(p, FormatXFile(BuildLogo(word), word)); }});
    out.push_back({"pelmo01.ogg", [](const std::string& p) {
                       const Song song = ComposeSong();
                       std::vector<float> pcm = RenderSong(song);
                       if (!EncodeMusic(std::move(pcm), p)) return false;
                       // Replaces the last four characters, the ".ogg" suffix, so the table lands
                       // beside the music as pelmo01.sections.txt; it is written only after
                       // encoding succeeds.
                       const std::string table = p.substr(0, p.size() - 4) + ".sections.txt";
                       return WriteText(table, FormatSectionTable(song));
                   }});
    return out;
}

std::vector<std::string> AllOutputNames()
{
    std::vector<std::string> names;
    for (const OutputFile& f : AllOutputs()) names.push_back(f.name);
    // The section table has no entry of its own in AllOutputs, so its name is added here to match
    // what the music closure writes.
    names.push_back("pelmo01.sections.txt");
    return names;
}

} // namespace DataGen
