// Tembrel's streams against files made by other tools: RIFF wave files written
// by sox (their sample bytes compared with sox's own raw output) and Ogg Vorbis
// files written by oggenc (decoded PCM compared with oggdec's, byte for byte).
// Also the library's exported surface.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Tembrel/Tembrel.h"
#include "tests/sound_test_support.h"

using namespace soundtest;
using Tembrel::IFileStream;
using Tembrel::IReadStream;
using Tembrel::IWaveStream;

namespace {

// Reads a stream to its end in uneven pieces (each a multiple of `unit`).
std::vector<std::uint8_t> ReadToEnd(IReadStream* s, int unit)
{
    std::vector<std::uint8_t> out;
    const int pieces[] = {1, 7, 64, 1000, 3, 4096};
    for (int i = 0;; ++i) {
        const int want = pieces[i % 6] * unit;
        const std::size_t at = out.size();
        out.resize(at + want);
        const int got = s->Read(out.data() + at, want);
        out.resize(at + (got > 0 ? got : 0));
        if (got <= 0) break;
    }
    return out;
}

std::vector<std::uint8_t> Chunk(const char id[4], std::vector<std::uint8_t> body)
{
    std::vector<std::uint8_t> c(id, id + 4);
    const std::uint32_t n = static_cast<std::uint32_t>(body.size());
    for (int i = 0; i < 4; ++i) c.push_back(static_cast<std::uint8_t>(n >> (8 * i)));
    c.insert(c.end(), body.begin(), body.end());
    return c;
}

std::uint32_t Le32(const std::vector<std::uint8_t>& b, std::size_t at)
{
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

// Splits a RIFF file into its first chunk ("fmt ", as sox writes it), the
// chunks before "data", and the rest (from "data" on); puts `before` between
// the format chunk and the data, `after` at the end, and fixes the RIFF length.
std::vector<std::uint8_t> InsertChunks(const std::vector<std::uint8_t>& wav, const std::vector<std::uint8_t>& before,
                                       const std::vector<std::uint8_t>& after)
{
    const std::size_t fmtEnd = 20 + Le32(wav, 16);
    std::vector<std::uint8_t> out(wav.begin(), wav.begin() + fmtEnd);
    out.insert(out.end(), before.begin(), before.end());
    out.insert(out.end(), wav.begin() + fmtEnd, wav.end());
    out.insert(out.end(), after.begin(), after.end());
    const std::uint32_t riff = static_cast<std::uint32_t>(out.size() - 8);
    for (int i = 0; i < 4; ++i) out[4 + i] = static_cast<std::uint8_t>(riff >> (8 * i));
    return out;
}

} // namespace

TEST(TembrelLibrary, ExportsOnlyItsInterfacesAndFactories)
{
    Dl_info info{};
    ASSERT_NE(dladdr(reinterpret_cast<void*>(&Tembrel::Tembrel_CreateOggStream), &info), 0);
    const std::string command = std::string("nm -DC --defined-only '") + info.dli_fname + "'";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    char line[512];
    int factories = 0;
    std::vector<std::string> strays;
    while (std::fgets(line, sizeof line, pipe)) {
        const std::string s(line);
        if (s.find("Tembrel::Tembrel_Create") != std::string::npos) ++factories;
        if (s.find("Tembrel::") == std::string::npos && s.find(" _edata") == std::string::npos &&
            s.find(" _end") == std::string::npos && s.find(" __bss_start") == std::string::npos &&
            s.find(" _init") == std::string::npos && s.find(" _fini") == std::string::npos)
            strays.push_back(s);
    }
    pclose(pipe);
    EXPECT_EQ(factories, 6);
    EXPECT_TRUE(strays.empty()) << strays.front();
}

TEST(TembrelFileStreams, EmptyMissingAndSeekRules)
{
    ScratchDir dir("filestreams");
    WriteAll(dir / "empty", {});
    std::vector<std::uint8_t> bytes(100);
    for (int i = 0; i < 100; ++i) bytes[i] = static_cast<std::uint8_t>(i);
    WriteAll(dir / "hundred", bytes);

    for (bool preload : {false, true}) {
        SCOPED_TRACE(preload ? "PreloadFileStream" : "FileStream");
        auto make = [&] { return preload ? Tembrel::Tembrel_CreatePreloadFileStream() : Tembrel::Tembrel_CreateFileStream(); };

        IFileStream* never = make();
        never->Release(); // never opened: touches nothing

        IFileStream* missing = make();
        EXPECT_FALSE(missing->Open((dir / "missing").c_str()));
        missing->Release();

        IFileStream* empty = make();
        ASSERT_TRUE(empty->Open((dir / "empty").c_str()));
        EXPECT_EQ(empty->GetSize(), 0);
        char c;
        EXPECT_EQ(empty->Read(&c, 1), 0);
        empty->Release();

        IFileStream* f = make();
        ASSERT_TRUE(f->Open((dir / "hundred").c_str()));
        EXPECT_EQ(f->GetSize(), 100);
        std::uint8_t buf[200];
        EXPECT_EQ(f->Seek(90, 0), preload ? 90 : 0);
        EXPECT_EQ(f->Read(buf, 200), 10); // only the remainder
        EXPECT_EQ(buf[0], 90);
        EXPECT_EQ(f->Read(buf, 200), 0);
        // Origin 2: the preloading stream counts backwards from the end, stdio forwards.
        EXPECT_EQ(f->Seek(0, 2), preload ? 100 : 0);
        EXPECT_EQ(f->Tell(), 100);
        EXPECT_EQ(f->Seek(10, 2), preload ? 90 : 0);
        EXPECT_EQ(f->Tell(), preload ? 90 : 110);
        EXPECT_EQ(f->Seek(-5, 1), preload ? 85 : 0);
        EXPECT_EQ(f->Tell(), preload ? 85 : 105);
        buf[0] = 0;
        EXPECT_EQ(f->Read(buf, 1), preload ? 1 : 0); // stdio stands beyond the end
        EXPECT_EQ(buf[0], preload ? 85 : 0);
        f->Close();
        f->Close(); // closing a closed stream does nothing
        EXPECT_EQ(f->GetSize(), 100);
        f->Release();
    }
}

// Wave files by sox, with chunks around the data that a reader must step over.
struct WaveCase {
    const char* name;
    int rate, channels, bits;
    const char* encoding; // sox -e
    bool listAndOddBefore; // "LIST" chunk and an odd-length chunk before "data"
    bool trailing;        // a chunk after "data"
    int fmtLength;        // what sox writes
    int formatTag;
};

class TembrelWaveStream : public ::testing::TestWithParam<WaveCase> {};

TEST_P(TembrelWaveStream, SampleBytesAreSoxsOwn)
{
    const WaveCase& c = GetParam();
    ScratchDir dir(std::string("wave-") + c.name);
    const std::string wav = dir / "sox.wav";
    // An odd frame count makes sox pad the 8-bit mono data chunk to an even length.
    Shell("sox -n -r " + std::to_string(c.rate) + " -c " + std::to_string(c.channels) + " -b " + std::to_string(c.bits) +
        " -e " + c.encoding + " '" + wav + "' synth 4999s sine 300-3000 sine 500");
    Shell("sox '" + wav + "' -t raw '" + (dir / "peer.raw") + "'");
    const std::vector<std::uint8_t> peer = ReadAll(dir / "peer.raw");
    std::vector<std::uint8_t> file = ReadAll(wav);
    ASSERT_EQ(Le32(file, 16), static_cast<std::uint32_t>(c.fmtLength));

    std::vector<std::uint8_t> before, after;
    if (c.listAndOddBefore) {
        before = Chunk("LIST", {'I', 'N', 'F', 'O', 'I', 'C', 'M', 'T', 4, 0, 0, 0, 'a', 'b', 'c', 0});
        const std::vector<std::uint8_t> odd = Chunk("junk", {1, 2, 3}); // no pad byte
        before.insert(before.end(), odd.begin(), odd.end());
    }
    if (c.trailing) after = Chunk("LIST", std::vector<std::uint8_t>(64, 0x55));
    WriteAll(dir / "test.wav", InsertChunks(file, before, after));

    for (bool preload : {false, true}) {
        SCOPED_TRACE(preload ? "preloaded source" : "stdio source");
        IFileStream* src = preload ? Tembrel::Tembrel_CreatePreloadFileStream() : Tembrel::Tembrel_CreateFileStream();
        ASSERT_TRUE(src->Open((dir / "test.wav").c_str()));
        IWaveStream* w = Tembrel::Tembrel_CreateWaveStream();
        ASSERT_TRUE(w->Open(src));
        const WAVEFORMATEX* f = w->GetFormat();
        EXPECT_EQ(f->wFormatTag, c.formatTag);
        EXPECT_EQ(f->nChannels, c.channels);
        EXPECT_EQ(f->nSamplesPerSec, static_cast<DWORD>(c.rate));
        EXPECT_EQ(f->wBitsPerSample, c.bits);
        EXPECT_EQ(f->nBlockAlign, c.channels * c.bits / 8);
        EXPECT_EQ(f->nAvgBytesPerSec, static_cast<DWORD>(c.rate * f->nBlockAlign));
        EXPECT_EQ(f->cbSize, 0);
        EXPECT_EQ(w->GetSize(), static_cast<std::int32_t>(peer.size()));
        EXPECT_EQ(w->Tell(), 0);
        // Exactly the data chunk: no pad byte, no trailing chunk.
        EXPECT_EQ(ReadToEnd(w, 1), peer);
        EXPECT_EQ(w->Tell(), w->GetSize());

        EXPECT_EQ(w->Seek(100, 0), 100);
        std::uint8_t b[4];
        ASSERT_EQ(w->Read(b, 4), 4);
        EXPECT_EQ(0, std::memcmp(b, peer.data() + 100, 4));
        EXPECT_EQ(w->Seek(-4, 1), 100);
        // Origin 2 counts from the end of the samples, in the source's own manner.
        EXPECT_EQ(w->Seek(0, 2), w->GetSize());
        EXPECT_EQ(w->Read(b, 4), 0);
        EXPECT_EQ(w->Seek(preload ? 4 : -4, 2), w->GetSize() - 4);
        ASSERT_EQ(w->Read(b, 8), 4);
        EXPECT_EQ(0, std::memcmp(b, peer.data() + peer.size() - 4, 4));

        // Releasing the wave stream leaves the source readable for another.
        w->Release();
        IWaveStream* again = Tembrel::Tembrel_CreateWaveStream();
        EXPECT_TRUE(again->Open(src));
        EXPECT_EQ(ReadToEnd(again, 1), peer);
        again->Release();
        src->Release();
    }
}

INSTANTIATE_TEST_SUITE_P(
    SoxFiles, TembrelWaveStream,
    ::testing::Values(WaveCase{"mono8", 8000, 1, 8, "unsigned-integer", false, false, 16, 1},
                      WaveCase{"mono8chunks", 11025, 1, 8, "unsigned-integer", true, true, 16, 1},
                      WaveCase{"stereo16", 44100, 2, 16, "signed-integer", false, false, 16, 1},
                      WaveCase{"stereo16chunks", 22050, 2, 16, "signed-integer", true, true, 16, 1},
                      WaveCase{"mono16chunks", 48000, 1, 16, "signed-integer", true, false, 16, 1},
                      // sox writes an 18-byte format chunk and a "fact" chunk for these
                      WaveCase{"ulaw", 8000, 1, 8, "u-law", false, true, 18, 7},
                      WaveCase{"float", 16000, 2, 32, "floating-point", true, true, 18, 3}),
    [](const ::testing::TestParamInfo<WaveCase>& info) { return std::string(info.param.name); });

TEST(TembrelWaveStreamHeaders, RejectsWhatIsNotAWaveFile)
{
    ScratchDir dir("wave-bad");
    Shell("sox -n -r 8000 -c 1 -b 16 '" + (dir / "ok.wav") + "' synth 100s sine 440");
    const std::vector<std::uint8_t> ok = ReadAll(dir / "ok.wav");
    Shell("sox -n -r 8000 -c 1 -b 16 -B '" + (dir / "bigendian.wav") + "' synth 100s sine 440");

    std::vector<std::uint8_t> notWave = ok;
    std::memcpy(notWave.data() + 8, "AVI ", 4);
    // "LIST" before the format chunk.
    std::vector<std::uint8_t> listFirst(ok.begin(), ok.begin() + 12);
    const std::vector<std::uint8_t> list = Chunk("LIST", {'I', 'N', 'F', 'O'});
    listFirst.insert(listFirst.end(), list.begin(), list.end());
    listFirst.insert(listFirst.end(), ok.begin() + 12, ok.end());
    // No "data" chunk.
    std::vector<std::uint8_t> noData(ok.begin(), ok.begin() + 36);
    const std::vector<std::uint8_t> pad = Chunk("junk", {1, 2, 3, 4});
    noData.insert(noData.end(), pad.begin(), pad.end());
    // A chunk length that would walk backwards.
    std::vector<std::uint8_t> backwards(ok.begin(), ok.begin() + 36);
    const std::vector<std::uint8_t> bad = {'j', 'u', 'n', 'k', 0xF8, 0xFF, 0xFF, 0xFF};
    backwards.insert(backwards.end(), bad.begin(), bad.end());
    backwards.insert(backwards.end(), ok.begin() + 36, ok.end());

    // A stdio source measured at Open (longer than stdio's buffer), then cut
    // short in the middle of a chunk header: its reads run dry before its size.
    {
        IFileStream* src = Tembrel::Tembrel_CreateFileStream();
        std::vector<std::uint8_t> longer = backwards;
        longer.resize(20000, 0);
        WriteAll(dir / "shrinking", longer);
        ASSERT_TRUE(src->Open((dir / "shrinking").c_str()));
        WriteAll(dir / "shrinking", std::vector<std::uint8_t>(backwards.begin(), backwards.begin() + 38));
        IWaveStream* w = Tembrel::Tembrel_CreateWaveStream();
        EXPECT_FALSE(w->Open(src)); // and returns at all
        w->Release();
        src->Release();
    }

    WriteAll(dir / "notwave", notWave);
    WriteAll(dir / "listfirst", listFirst);
    WriteAll(dir / "nodata", noData);
    WriteAll(dir / "backwards", backwards);
    WriteAll(dir / "short", std::vector<std::uint8_t>(ok.begin(), ok.begin() + 10));
    for (const char* name : {"bigendian.wav", "notwave", "listfirst", "nodata", "backwards", "short"}) {
        SCOPED_TRACE(name);
        IFileStream* src = Tembrel::Tembrel_CreatePreloadFileStream();
        ASSERT_TRUE(src->Open((dir / name).c_str()));
        IWaveStream* w = Tembrel::Tembrel_CreateWaveStream();
        EXPECT_FALSE(w->Open(src));
        w->Release();
        src->Release();
    }
}

// Seeks to the far ends of the 32-bit range land nowhere readable, and the
// stream comes back with an ordinary seek.
TEST(TembrelWaveStreamSeek, FarOffsetsReadNothingAndRecover)
{
    ScratchDir dir("wave-far");
    Shell("sox -n -r 8000 -c 1 -b 16 '" + (dir / "ok.wav") + "' synth 400s sine 440");
    Shell("sox '" + (dir / "ok.wav") + "' -t raw '" + (dir / "ok.raw") + "'");
    const std::vector<std::uint8_t> peer = ReadAll(dir / "ok.raw");
    const std::pair<std::int32_t, std::int32_t> seeks[] = {
        {INT32_MAX, 0}, {INT32_MIN, 0}, {-1, 1}, {INT32_MIN, 1}, {INT32_MAX, 1}, {-1, 0}, {INT32_MIN, 2}};
    for (bool preload : {false, true}) {
        SCOPED_TRACE(preload ? "preloaded source" : "stdio source");
        IFileStream* src = preload ? Tembrel::Tembrel_CreatePreloadFileStream() : Tembrel::Tembrel_CreateFileStream();
        ASSERT_TRUE(src->Open((dir / "ok.wav").c_str()));
        IWaveStream* w = Tembrel::Tembrel_CreateWaveStream();
        ASSERT_TRUE(w->Open(src));
        std::uint8_t b[4];
        for (const auto& [offset, origin] : seeks) {
            SCOPED_TRACE(std::to_string(offset) + " from " + std::to_string(origin));
            const std::int32_t at = w->Seek(offset, origin);
            EXPECT_EQ(at, w->Tell());
            if (at < 0 || at >= w->GetSize()) {
                EXPECT_EQ(w->Read(b, 4), 0);
            }
            ASSERT_EQ(w->Seek(100, 0), 100);
        }
        ASSERT_EQ(w->Read(b, 4), 4);
        EXPECT_EQ(0, std::memcmp(b, peer.data() + 100, 4));
        w->Release();
        src->Release();
    }
}

// Ogg Vorbis files by oggenc, decoded PCM against oggdec's.
struct OggCase {
    int rate, channels;
};

class TembrelOggStream : public ::testing::TestWithParam<OggCase> {};

TEST_P(TembrelOggStream, DecodesWhatOggdecDecodes)
{
    const OggCase& c = GetParam();
    ScratchDir dir("ogg-" + std::to_string(c.rate) + "-" + std::to_string(c.channels));
    MakeOgg(dir / "a.ogg", c.rate, c.channels, 1.3);
    Shell("oggdec -Q -R -o '" + (dir / "a.raw") + "' '" + (dir / "a.ogg") + "'");
    const std::vector<std::uint8_t> peer = ReadAll(dir / "a.raw");
    ASSERT_GT(peer.size(), 1000u);

    IFileStream* file = Tembrel::Tembrel_CreatePreloadFileStream();
    ASSERT_TRUE(file->Open((dir / "a.ogg").c_str()));
    IWaveStream* ogg = Tembrel::Tembrel_CreateOggStream();
    ASSERT_TRUE(ogg->Open(file));
    const WAVEFORMATEX* f = ogg->GetFormat();
    const int align = 2 * c.channels;
    EXPECT_EQ(f->wFormatTag, 1);
    EXPECT_EQ(f->nChannels, c.channels);
    EXPECT_EQ(f->nSamplesPerSec, static_cast<DWORD>(c.rate));
    EXPECT_EQ(f->nBlockAlign, align);
    EXPECT_EQ(f->nAvgBytesPerSec, static_cast<DWORD>(c.rate * align));
    EXPECT_EQ(f->wBitsPerSample, 16);
    EXPECT_EQ(f->cbSize, 0);
    EXPECT_EQ(ogg->GetSize(), static_cast<std::int32_t>(peer.size()));

    EXPECT_EQ(ReadToEnd(ogg, align), peer);

    // Reads of part of a frame decode nothing.
    ASSERT_EQ(ogg->Seek(0, 0), 0);
    std::uint8_t b[64];
    EXPECT_EQ(ogg->Read(b, align + 1), 0);
    EXPECT_EQ(ogg->Tell(), 0);
    ASSERT_EQ(ogg->Read(b, 2 * align), 2 * align);
    EXPECT_EQ(0, std::memcmp(b, peer.data(), 2 * align));

    const std::int32_t size = ogg->GetSize();
    EXPECT_EQ(ogg->Seek(0, 2), size);
    EXPECT_EQ(ogg->Read(b, align), 0);
    EXPECT_EQ(ogg->Seek(size + 1, 0), -1);
    EXPECT_EQ(ogg->Tell(), size);
    EXPECT_EQ(ogg->Seek(-1, 0), -1);
    EXPECT_EQ(ogg->Seek(align, 2), size - align); // one frame before the end
    ASSERT_EQ(ogg->Read(b, 4 * align), align);
    EXPECT_EQ(0, std::memcmp(b, peer.data() + size - align, align));
    // Inside a frame lands on its start; sample-exact from there on.
    const std::int32_t middle = (size / align / 2) * align;
    EXPECT_EQ(ogg->Seek(middle + 1, 0), middle);
    ASSERT_EQ(ogg->Read(b, 8 * align), 8 * align);
    EXPECT_EQ(0, std::memcmp(b, peer.data() + middle, 8 * align));
    EXPECT_EQ(ogg->Seek(-4 * align, 1), middle + 4 * align);

    ogg->Release(); // the source stays open
    EXPECT_EQ(file->Seek(0, 0), 0);
    std::uint8_t magic[4];
    ASSERT_EQ(file->Read(magic, 4), 4);
    EXPECT_EQ(0, std::memcmp(magic, "OggS", 4));
    file->Release();
}

INSTANTIATE_TEST_SUITE_P(OggencFiles, TembrelOggStream,
                         ::testing::Values(OggCase{44100, 2}, OggCase{22050, 1}, OggCase{48000, 2}, OggCase{8000, 1},
                                           OggCase{32000, 2}),
                         [](const ::testing::TestParamInfo<OggCase>& info) {
                             return std::to_string(info.param.rate) + "Hz" + std::to_string(info.param.channels) + "ch";
                         });

TEST(TembrelOggStreamOpen, SecondOpenFailedOpenAndRelease)
{
    ScratchDir dir("ogg-open");
    MakeOgg(dir / "mono.ogg", 22050, 1, 0.4);
    MakeOgg(dir / "stereo.ogg", 44100, 2, 0.6);
    Shell("oggdec -Q -R -o '" + (dir / "stereo.raw") + "' '" + (dir / "stereo.ogg") + "'");
    WriteAll(dir / "noise", std::vector<std::uint8_t>(5000, 0x42));

    IFileStream* mono = Tembrel::Tembrel_CreatePreloadFileStream();
    IFileStream* stereo = Tembrel::Tembrel_CreateFileStream();
    IFileStream* noise = Tembrel::Tembrel_CreatePreloadFileStream();
    ASSERT_TRUE(mono->Open((dir / "mono.ogg").c_str()));
    ASSERT_TRUE(stereo->Open((dir / "stereo.ogg").c_str()));
    ASSERT_TRUE(noise->Open((dir / "noise").c_str()));

    IWaveStream* ogg = Tembrel::Tembrel_CreateOggStream();
    ASSERT_TRUE(ogg->Open(mono));
    EXPECT_EQ(ogg->GetFormat()->nChannels, 1);
    ASSERT_TRUE(ogg->Open(stereo)); // closes the first decoder, not its source
    EXPECT_EQ(ogg->GetFormat()->nChannels, 2);
    EXPECT_EQ(ReadToEnd(ogg, 4), ReadAll(dir / "stereo.raw")); // through the stdio stream
    EXPECT_EQ(mono->Seek(0, 0), 0);
    std::uint8_t magic[4];
    EXPECT_EQ(mono->Read(magic, 4), 4);

    EXPECT_FALSE(ogg->Open(noise));
    ogg->Release(); // after a failed Open: nothing to clear
    IWaveStream* unopened = Tembrel::Tembrel_CreateOggStream();
    unopened->Release();
    noise->Release();
    stereo->Release();
    mono->Release();
}
