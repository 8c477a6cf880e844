// Sound figures: Tembrel's Ogg decoding against oggdec on the same file (both
// through vorbisfile), and the CPU time the stream player's worker spends per
// second of playback (decoding and refilling every millisecond).
#include <benchmark/benchmark.h>

#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "Platform/SoundDevice.h"
#include "Tembrel/Tembrel.h"

namespace {

constexpr double kSeconds = 30.0;

std::string BasePath() { return "/tmp/sound_bench_" + std::to_string(getpid()); }

// A 30-second stereo 44.1 kHz file made by sox and oggenc, once per run.
const std::string& MusicFile()
{
    static const std::string path = [] {
        const std::string base = BasePath();
        const std::string cmd = "sox -n -r 44100 -c 2 -b 16 " + base + ".wav synth " + std::to_string(kSeconds) +
                                " sine 200-4000 pinknoise vol 0.5 2>/dev/null && oggenc -Q -q 4 -o " + base +
                                ".ogg " + base + ".wav && rm -f " + base + ".wav";
        if (std::system(cmd.c_str()) != 0) std::fprintf(stderr, "sound_bench: could not make %s.ogg\n", base.c_str());
        std::atexit([] { std::remove((BasePath() + ".ogg").c_str()); });
        return base + ".ogg";
    }();
    return path;
}

double CpuSeconds(clockid_t clock)
{
    timespec t{};
    clock_gettime(clock, &t);
    return static_cast<double>(t.tv_sec) + t.tv_nsec * 1e-9;
}

void BM_TembrelOggDecode(benchmark::State& state)
{
    Tembrel::IFileStream* file = Tembrel::Tembrel_CreatePreloadFileStream();
    if (!file->Open(MusicFile().c_str())) {
        state.SkipWithError("no music file");
        file->Release();
        return;
    }
    Tembrel::IWaveStream* ogg = Tembrel::Tembrel_CreateOggStream();
    std::vector<char> chunk(16384);
    std::int64_t bytes = 0;
    for (auto _ : state) {
        file->Seek(0, 0); // the decoder starts where its source stands
        ogg->Open(file);
        std::int32_t got;
        while ((got = ogg->Read(chunk.data(), static_cast<std::int32_t>(chunk.size()))) > 0) bytes += got;
        ogg->Close();
    }
    state.SetBytesProcessed(bytes);
    state.counters["x_realtime"] =
        benchmark::Counter(static_cast<double>(bytes) / 176400.0, benchmark::Counter::kIsRate);
    ogg->Release();
    file->Release();
}
BENCHMARK(BM_TembrelOggDecode)->Unit(benchmark::kMillisecond)->UseRealTime();

// The peer: oggdec decoding the same file to raw PCM (its process start is
// included, a millisecond or two against some 100 ms of decoding).
void BM_OggdecDecode(benchmark::State& state)
{
    const std::string cmd = "oggdec -Q -R -o /dev/null " + MusicFile();
    std::int64_t bytes = 0;
    for (auto _ : state) {
        if (std::system(cmd.c_str()) != 0) {
            state.SkipWithError("oggdec failed");
            return;
        }
        bytes += static_cast<std::int64_t>(kSeconds * 176400);
    }
    state.SetBytesProcessed(bytes);
    state.counters["x_realtime"] =
        benchmark::Counter(static_cast<double>(bytes) / 176400.0, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_OggdecDecode)->Unit(benchmark::kMillisecond)->UseRealTime();

// Plays the file for two seconds while this thread sleeps; the process's CPU
// time besides this thread's is the worker's (plus the mixer's where a real
// output runs: SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=/dev/null includes it).
void BM_StreamPlayerWorkerCpu(benchmark::State& state)
{
    IDirectSound8* device = nullptr;
    if (DirectSoundCreate8(nullptr, &device, nullptr) != DS_OK) {
        state.SkipWithError("no sound device");
        return;
    }
    device->SetCooperativeLevel(nullptr, DSSCL_PRIORITY);
    Tembrel::IFileStream* file = Tembrel::Tembrel_CreatePreloadFileStream();
    Tembrel::IWaveStream* ogg = Tembrel::Tembrel_CreateOggStream();
    Tembrel::IStreamPlayer* player = Tembrel::Tembrel_CreateStreamPlayer();
    file->Open(MusicFile().c_str());
    ogg->Open(file);
    player->Create(device, ogg, ogg->GetFormat());
    double cpu = 0, played = 0;
    for (auto _ : state) {
        const double process0 = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
        const double self0 = CpuSeconds(CLOCK_THREAD_CPUTIME_ID);
        player->Play();
        std::this_thread::sleep_for(std::chrono::seconds(2));
        played += player->GetPosition() / 1000.0;
        player->Stop();
        cpu += (CpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - process0) - (CpuSeconds(CLOCK_THREAD_CPUTIME_ID) - self0);
    }
    state.counters["worker_cpu_ms_per_s"] = played > 0 ? cpu * 1000.0 / played : 0.0;
    state.counters["played_s"] = played;
    state.counters["silent_sink"] = GetSoundOutputInfo().silentSink ? 1 : 0;
    player->Release();
    ogg->Release();
    file->Release();
    device->Release();
}
BENCHMARK(BM_StreamPlayerWorkerCpu)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

} // namespace

BENCHMARK_MAIN();
