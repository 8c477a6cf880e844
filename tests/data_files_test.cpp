// The generated data set: every file exists, two runs give identical bytes,
// textures have the sizes and formats the show loads them with, meshes load
// with assimp and fit their culling sphere, and the music has the intended
// length, rate, level and arrangement.
#include <gtest/gtest.h>

#include <assimp/cimport.h>
#include <assimp/postprocess.h>
#include <assimp/scene.h>
#include <vorbis/vorbisfile.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Tools/DataGen/Generate.h"
#include "Tools/DataGen/Music.h"

namespace {

// A missing or unreadable file yields an empty vector, because the stream fails and the iterator
// starts at end.
std::vector<std::uint8_t> ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

std::uint32_t U32(const std::vector<std::uint8_t>& f, std::size_t off)
{
    return std::uint32_t(f[off]) | std::uint32_t(f[off + 1]) << 8 | std::uint32_t(f[off + 2]) << 16 |
           std::uint32_t(f[off + 3]) << 24;
}

// mkdtemp replaces the trailing XXXXXX in place, so it needs a writable, null-terminated copy of
// the template. An empty result means creation failed.
std::string MakeTempDir(const char* tag)
{
    std::string tmpl = ::testing::TempDir() + "/vantor-data-" + tag + "-XXXXXX";
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    return mkdtemp(buf.data()) ? std::string(buf.data()) : std::string();
}

// The build generates Data/ in the source tree (the test programs depend on
// that step); the checks read those files, and the determinism check runs the
// generator once more into a temporary directory.
class DataFiles : public ::testing::Test {
protected:
    // VANTOR_SOURCE_DIR comes from the build, so the path does not depend on the working
    // directory.
    static std::string Path(const std::string& name) { return std::string(VANTOR_SOURCE_DIR) + "/Data/" + name; }
};


// Runs the generator once more into a fresh directory and compares each listed output byte for
// byte with the copy in Data/.
TEST_F(DataFiles, TwoRunsProduceIdenticalBytes)
{
    const std::string dir = MakeTempDir("run");
    ASSERT_FALSE(dir.empty());
    ASSERT_EQ(0, std::system((std::string(VANTOR_DATAGEN) + " " + dir).c_str()));
    const std::vector<std::string> names = DataGen::AllOutputNames();
    // EXPECT rather than ASSERT, so a changed count is reported while every name is still
    // compared.
    EXPECT_EQ(names.size(), 17u);
    for (const std::string& name : names) {
        const auto a = ReadFile(Path(name)), b = ReadFile(dir + "/" + name);
        // Without this check, a file missing from both places would compare equal as two empty
        // vectors.
        EXPECT_FALSE(a.empty()) << name;
        EXPECT_TRUE(a == b) << name << " differs between two runs";
    }
    std::system(("rm -rf '" + dir + "'").c_str());
}

struct TextureCase {
    const char* name;
    std::uint32_t width, height, mips;
    std::uint32_t pfFlags, fourCC;
};

// Pixel-format flags: 0x41 RGB with alpha, 0x40 RGB, 0x4 FourCC.
const TextureCase kTextures[] = {
    {"pole.dds", 256, 256, 9, 0x41, 0},    {"polebump.dds", 256, 256, 9, 0x41, 0}, {"floor.dds", 512, 512, 10, 0x41, 0},
    {"skydome.dds", 512, 256, 10, 0x41, 0}, {"flare.dds", 128, 128, 8, 0x41, 0},    {"water.dds", 256, 256, 1, 0x4, 114},
    {"Kelvarta.dds", 640, 480, 1, 0x40, 0},
};

// Header fields are read at the offsets the writer uses: height 12, width 16, mip count 28,
// pixel-format flags 80 and FourCC 84.
TEST_F(DataFiles, TexturesHaveTheirSizeFormatAndMipChain)
{
    for (const TextureCase& t : kTextures) {
        SCOPED_TRACE(t.name);
        const auto f = ReadFile(Path(t.name));
        ASSERT_GE(f.size(), 128u);
        EXPECT_EQ(0, std::memcmp(f.data(), "DDS ", 4));
        EXPECT_EQ(U32(f, 12), t.height);
        EXPECT_EQ(U32(f, 16), t.width);
        EXPECT_EQ(U32(f, 28), t.mips);
        EXPECT_EQ(U32(f, 80), t.pfFlags);
        EXPECT_EQ(U32(f, 84), t.fourCC);
        std::size_t payload = 0;
        std::uint32_t w = t.width, h = t.height;
        for (std::uint32_t i = 0; i < t.mips; ++i) {
            // Every texture here is 4 bytes per texel, the float one included. For example,
            // skydome 512x256 runs 512x256, 256x128 and so on down to 2x1 and 1x1, which is 10
            // levels.
            payload += std::size_t(w) * h * 4;
            w = w > 1 ? w / 2 : 1;
            h = h > 1 ? h / 2 : 1;
        }
        EXPECT_EQ(f.size(), 128u + payload);
    }
}

// Top level as 8-bit BGRA.
struct Texels {
    // Addresses the top level row by row at four bytes per texel; At does no bounds check, so x <
    // w and y < h are the caller's job.
    std::uint32_t w = 0, h = 0;
    const std::uint8_t* p = nullptr;
    const std::uint8_t* At(std::uint32_t x, std::uint32_t y) const { return p + (std::size_t(y) * w + x) * 4; }
};

// Mean absolute difference between two columns (or rows), all four channels.
double LineDiff(const Texels& t, bool columns, std::uint32_t a, std::uint32_t b)
{
    double sum = 0;
    // A column holds h texels and a row holds w.
    const std::uint32_t n = columns ? t.h : t.w;
    for (std::uint32_t k = 0; k < n; ++k) {
        const std::uint8_t* pa = columns ? t.At(a, k) : t.At(k, a);
        const std::uint8_t* pb = columns ? t.At(b, k) : t.At(k, b);
        // The sum is divided only by the texel count, so the result is the per-texel difference
        // summed over four channels, from 0 to 1020.
        for (int c = 0; c < 4; ++c) sum += std::abs(int(pa[c]) - int(pb[c]));
    }
    return sum / n;
}

TEST_F(DataFiles, TilingTexturesHaveNoSeam)
{
    // Across the wrap (last line to first) the texture changes no more than
    // between neighbouring lines inside it.
    struct Case {
        const char* name;
        bool wrapsV;
    };
    // The sky dome only has to wrap horizontally, so its vertical seam is not checked.
    for (const Case c : {Case{"pole.dds", true}, Case{"polebump.dds", true}, Case{"floor.dds", true}, Case{"skydome.dds", false}}) {
        SCOPED_TRACE(c.name);
        const auto f = ReadFile(Path(c.name));
        ASSERT_GT(f.size(), 128u);
        // Width and height come from the header, and the top level starts right after the 128-byte
        // header.
        const Texels t{U32(f, 16), U32(f, 12), f.data() + 128};
        double inside = 0;
        for (std::uint32_t x = 1; x < t.w; ++x) inside += LineDiff(t, true, x - 1, x);
        inside /= (t.w - 1);
        // The seam may be up to twice the average neighbour difference plus 1. The plus 1 lets a
        // perfectly flat texture, whose average is 0, pass.
        EXPECT_LT(LineDiff(t, true, t.w - 1, 0), 2.0 * inside + 1);
        if (c.wrapsV) {
            double insideV = 0;
            for (std::uint32_t y = 1; y < t.h; ++y) insideV += LineDiff(t, false, y - 1, y);
            insideV /= (t.h - 1);
            EXPECT_LT(LineDiff(t, false, t.h - 1, 0), 2.0 * insideV + 1);
        }
    }
}

TEST_F(DataFiles, PoleNormalMapHoldsUnitNormalsFacingOut)
{
    const auto f = ReadFile(Path("polebump.dds"));
    const Texels t{256, 256, f.data() + 128};
    for (std::uint32_t y = 0; y < 256; y += 3) {
        for (std::uint32_t x = 0; x < 256; x += 3) {
            const std::uint8_t* p = t.At(x, y); // B G R A
            // Each byte maps 0..255 to -1..1 through b / 127.5 - 1. x comes from red, y from green
            // and z from blue, since the bytes are B G R A. Every third texel in each direction is
            // sampled.
            const double nx = p[2] / 127.5 - 1, ny = p[1] / 127.5 - 1, nz = p[0] / 127.5 - 1;
            ASSERT_NEAR(std::sqrt(nx * nx + ny * ny + nz * nz), 1.0, 0.03) << x << "," << y;
            ASSERT_GT(nz, 0.0);
        }
    }
}

TEST_F(DataFiles, FlareFadesToTransparentAtTheEdge)
{
    const auto f = ReadFile(Path("flare.dds"));
    const Texels t{128, 128, f.data() + 128};
    for (std::uint32_t k = 0; k < 128; ++k) {
        // Byte 3 is alpha; every texel on all four borders must be fully transparent.
        EXPECT_EQ(t.At(k, 0)[3], 0);
        EXPECT_EQ(t.At(k, 127)[3], 0);
        EXPECT_EQ(t.At(0, k)[3], 0);
        EXPECT_EQ(t.At(127, k)[3], 0);
    }
    EXPECT_GT(t.At(64, 64)[3], 240);
    EXPECT_GT(t.At(64, 64)[2], 240);
    // Alpha falls monotonically from the centre outwards.
    for (std::uint32_t x = 65; x < 127; ++x) EXPECT_LE(t.At(x, 64)[3], t.At(x - 1, 64)[3]);
}

TEST_F(DataFiles, WaterHeightsAreLivelyFiniteAndBalanced)
{
    const auto f = ReadFile(Path("water.dds"));
    ASSERT_EQ(f.size(), 128u + 256u * 256u * 4u);
    std::vector<float> h(256 * 256);
    // 256 * 256 floats at 4 bytes each fill exactly the 262144 bytes after the header, as the size
    // assert guarantees.
    std::memcpy(h.data(), f.data() + 128, h.size() * 4);
    // The ±1e9 seeds are replaced by the first height.
    double sum = 0, lo = 1e9, hi = -1e9, energy = 0;
    int disturbed = 0;
    for (float v : h) {
        ASSERT_TRUE(std::isfinite(v));
        sum += v;
        lo = std::min(lo, double(v));
        hi = std::max(hi, double(v));
        energy += double(v) * v;
        if (std::fabs(v) > 0.05) ++disturbed;
    }
    EXPECT_NEAR(sum / h.size(), 0.0, 1e-4);
    EXPECT_GT(hi - lo, 1.0);
    EXPECT_LT(hi - lo, 6.0);
    // More than 6553 of the 65536 heights must exceed 0.05 in magnitude.
    EXPECT_GT(disturbed, int(h.size() / 10)); // drops and rings over much of the surface
}

TEST_F(DataFiles, TitleCardIsOpaqueAndDrawn)
{
    const auto f = ReadFile(Path("Kelvarta.dds"));
    ASSERT_EQ(f.size(), 128u + 640u * 480u * 4u);
    const Texels t{640, 480, f.data() + 128};
    // Many distinct colours: a drawn picture, not a flat fill.
    std::vector<bool> seen(1 << 15);
    int distinct = 0;
    for (std::uint32_t y = 0; y < 480; ++y)
        for (std::uint32_t x = 0; x < 640; ++x) {
            const std::uint8_t* p = t.At(x, y);
            // Colours are quantized to 5 bits per channel, giving 32768 buckets. For example red
            // 255, green 0 and blue 8 fall in bucket (31 << 10) | 0 | 1 = 31745.
            const int key = (p[2] >> 3) << 10 | (p[1] >> 3) << 5 | (p[0] >> 3);
            if (!seen[key]) {
                seen[key] = true;
                ++distinct;
            }
        }
    EXPECT_GT(distinct, 500);
}

struct MeshStats {
    // The zero defaults mean a failed load reports zero meshes. The lo/hi seeds are replaced by
    // the first vertex.
    unsigned meshes = 0, vertices = 0, faces = 0;
    bool normals = false, uvs = false;
    double lo[3] = {1e9, 1e9, 1e9}, hi[3] = {-1e9, -1e9, -1e9}, radius = 0;
    int windingAgainstNormals = 0;
};

MeshStats LoadMesh(const std::string& path)
{
    MeshStats s;
    // Keep the file's own coordinates and winding.
    const aiScene* scene = aiImportFile(path.c_str(), aiProcess_ConvertToLeftHanded | aiProcess_Triangulate |
                                                          aiProcess_ValidateDataStructure);
    // On failure the caller sees meshes == 0 and prints aiGetErrorString.
    if (!scene) return s;
    s.meshes = scene->mNumMeshes;
    // Only single-mesh scenes are measured; any other count leaves everything but meshes at its
    // default.
    if (s.meshes == 1) {
        const aiMesh* m = scene->mMeshes[0];
        s.vertices = m->mNumVertices;
        s.faces = m->mNumFaces;
        s.normals = m->HasNormals();
        // Exactly one UV channel is required, not just a first one.
        s.uvs = m->HasTextureCoords(0) && m->GetNumUVChannels() == 1;
        for (unsigned i = 0; i < m->mNumVertices; ++i) {
            const aiVector3D& v = m->mVertices[i];
            const double p[3] = {v.x, v.y, v.z};
            for (int k = 0; k < 3; ++k) {
                s.lo[k] = std::min(s.lo[k], p[k]);
                s.hi[k] = std::max(s.hi[k], p[k]);
            }
            // The radius is measured from the origin, not from the box centre.
            s.radius = std::max(s.radius, double(v.Length()));
        }
        // The loop runs only when the mesh has normals, because it reads mNormals.
        for (unsigned f = 0; f < m->mNumFaces && s.normals; ++f) {
            const aiFace& face = m->mFaces[f];
            const aiVector3D a = m->mVertices[face.mIndices[0]], b = m->mVertices[face.mIndices[1]],
                             c = m->mVertices[face.mIndices[2]];
            // In assimp ^ is the cross product and * is the dot product. n is the face normal
            // implied by the index order. A face counts against the normals when n points away
            // from its first vertex's normal or has zero area.
            const aiVector3D n = (b - a) ^ (c - a);
            if (n * m->mNormals[face.mIndices[0]] <= 0) ++s.windingAgainstNormals;
        }
    }
    aiReleaseImport(scene);
    return s;
}

TEST_F(DataFiles, CubeIsTwoUnitsWideAndCentred)
{
    const MeshStats s = LoadMesh(Path("cube.x"));
    ASSERT_EQ(s.meshes, 1u) << aiGetErrorString();
    // Twelve triangles, two for each of six sides.
    EXPECT_EQ(s.faces, 12u);
    EXPECT_TRUE(s.normals);
    EXPECT_TRUE(s.uvs);
    for (int k = 0; k < 3; ++k) {
        EXPECT_FLOAT_EQ(float(s.lo[k]), -1.0f);
        EXPECT_FLOAT_EQ(float(s.hi[k]), 1.0f);
    }
    EXPECT_EQ(s.windingAgainstNormals, 0);
}

TEST_F(DataFiles, LogosLoadCentredInsideTheirCullingSphere)
{
    for (const char* word : {"Kelvarta", "primsy", "calvardo", "tindeng", "MarbleZ", "QUL", "ferrow"}) {
        SCOPED_TRACE(word);
        const MeshStats s = LoadMesh(Path(std::string(word) + ".x"));
        ASSERT_EQ(s.meshes, 1u) << aiGetErrorString();
        EXPECT_GT(s.faces, 500u);
        EXPECT_TRUE(s.normals);
        EXPECT_TRUE(s.uvs);
        EXPECT_LE(s.radius, 10.0);
        EXPECT_GT(s.hi[0] - s.lo[0], 8.0); // a readable size, not a speck
        // The bounding box's centre must sit at the origin on all three axes, to within 1e-3.
        for (int k = 0; k < 3; ++k) EXPECT_NEAR((s.lo[k] + s.hi[k]) / 2, 0.0, 1e-3);
        EXPECT_GT(s.hi[2] - s.lo[2], 0.3); // it has depth
        EXPECT_EQ(s.windingAgainstNormals, 0);
    }
}

struct Decoded {
    long rate = 0;
    int channels = 0;
    // For mono input, right receives a copy of channel 0.
    std::vector<float> left, right;
};

Decoded Decode(const std::string& path)
{
    Decoded d;
    OggVorbis_File vf;
    // ov_fopen returns 0 on success. On failure rate stays 0, so the caller's rate assert fails.
    if (ov_fopen(path.c_str(), &vf) != 0) return d;
    d.rate = ov_info(&vf, -1)->rate;
    d.channels = ov_info(&vf, -1)->channels;
    int section = 0;
    for (;;) {
        float** pcm = nullptr;
        // n counts frames per channel, and pcm[ch] points to n floats. Zero means end of stream
        // and a negative value an error; either one ends the loop.
        const long n = ov_read_float(&vf, &pcm, 4096, &section);
        if (n <= 0) break;
        d.left.insert(d.left.end(), pcm[0], pcm[0] + n);
        d.right.insert(d.right.end(), pcm[d.channels > 1 ? 1 : 0], pcm[d.channels > 1 ? 1 : 0] + n);
    }
    ov_clear(&vf);
    return d;
}

double Rms(const Decoded& d, double fromSec, double toSec)
{
    // Seconds become sample indices, and the end is clamped to the decoded length. The mean covers
    // both channels' squares. For example 8 bars at 2.1818 s each is 17.45 s, or index 769745 at
    // 44100 Hz.
    const std::size_t a = std::size_t(fromSec * d.rate), b = std::min(d.left.size(), std::size_t(toSec * d.rate));
    double sum = 0;
    for (std::size_t i = a; i < b; ++i) sum += double(d.left[i]) * d.left[i] + double(d.right[i]) * d.right[i];
    return std::sqrt(sum / (2.0 * double(b - a)));
}

TEST_F(DataFiles, MusicHasItsLengthRateLevelAndSections)
{
    const Decoded d = Decode(Path("pelmo01.ogg"));
    ASSERT_EQ(d.rate, 44100);
    ASSERT_EQ(d.channels, 2);
    const double seconds = double(d.left.size()) / d.rate;
    EXPECT_GT(seconds, 170.0);
    EXPECT_LT(seconds, 190.0);
    float peak = 0;
    for (std::size_t i = 0; i < d.left.size(); ++i) peak = std::max({peak, std::fabs(d.left[i]), std::fabs(d.right[i])});
    // Peak level between -6 and -1 dBFS, meaning a peak amplitude of roughly 0.50 to 0.89.
    EXPECT_LT(20 * std::log10(peak), -1.0);
    EXPECT_GT(20 * std::log10(peak), -6.0);

    // The arrangement is audible in the level: quiet intro, full drop, calmer
    // breakdown, full finale, and the last bar's tail dies away.
    const double bar = 4 * 60.0 / 110.0;
    // A bar is four beats at 110 beats per minute, 2.1818 s. The windows are given in bars.
    const double intro = Rms(d, 0, 8 * bar), drop = Rms(d, 24 * bar, 40 * bar);
    const double breakdown = Rms(d, 40 * bar, 52 * bar), finale = Rms(d, 56 * bar, 72 * bar);
    EXPECT_LT(intro * 2, drop);
    EXPECT_LT(breakdown * 1.3, drop);
    EXPECT_GT(finale, breakdown * 1.3);
    // The last 0.2 s must average below 0.01 RMS.
    EXPECT_LT(Rms(d, seconds - 0.2, seconds), 0.01);

    // The section table lists the six sections on bar boundaries.
    std::ifstream table(Path("pelmo01.sections.txt"));
    std::string line;
    std::vector<std::string> names;
    while (std::getline(table, line)) {
        if (line.empty() || line[0] == '#') continue;
        int first = 0, units = 0;
        char count[8], name[64];
        double start = 0;
        // Only lines with all five fields count: first bar, a count token of up to 7 characters,
        // units, start in seconds and a name of up to 63 characters. Units must be 1920 per bar,
        // and start must be that bar's time.
        if (std::sscanf(line.c_str(), "%d %7s %d %lf %63s", &first, count, &units, &start, name) == 5) {
            EXPECT_EQ(units, first * 1920);
            EXPECT_NEAR(start, first * bar, 1e-3);
            names.push_back(name);
        }
    }
    const std::vector<std::string> expected = {"intro", "build", "drop", "breakdown", "finale", "ending", "end"};
    EXPECT_EQ(names, expected);
}

TEST(DataGenerator, UnknownNameAndMissingDirectoryFail)
{
    // The generator must exit nonzero both for an output name it does not know and for an output
    // directory it cannot write into.
    EXPECT_NE(0, std::system((std::string(VANTOR_DATAGEN) + " /tmp no-such-file.dds 2>/dev/null").c_str()));
    EXPECT_NE(0, std::system((std::string(VANTOR_DATAGEN) + " /nonexistent-dir/x cube.x 2>/dev/null").c_str()));
}

} // namespace
