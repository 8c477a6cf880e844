// Timeline costs: a pool allocation, one camera tick, loading the show's script.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "Demo/Camera.h"
#include "Demo/Script.h"
#include "System/FastAlloc.h"
#include "System/Log.h"

static void BM_FastAllocNode(benchmark::State& state)
{
    logFile.Reopen("/dev/null");
    for (auto _ : state) {
        // Pausing the timer around Create and Destroy leaves only the 2048 allocations of 80 bytes
        // in the measured time.
        state.PauseTiming();
        FastAlloc::Create();
        state.ResumeTiming();
        for (int i = 0; i < 2048; ++i) benchmark::DoNotOptimize(FastAlloc::Alloc(80));
        state.PauseTiming();
        FastAlloc::Destroy();
        state.ResumeTiming();
    }
    // Counting 2048 items per iteration makes the reported rate per allocation.
    state.SetItemsProcessed(state.iterations() * 2048);
}
BENCHMARK(BM_FastAllocNode);

static void BM_CameraUpdate(benchmark::State& state)
{
    Camera camera;
    for (int k = 0; k < 64; ++k) {
        // Keys 0 and 1 both stand at tick 0, then every 100 ticks: k = 2 gives 100, k = 63 gives
        // 6200.
        const std::int32_t t = k == 0 ? 0 : (k - 1) * 100;
        camera.AddKey(CameraTrack::Eye, {t, float(k), float(k * k % 7), 1.0f});
        camera.AddKey(CameraTrack::At, {t, 0.0f, 0.0f, float(k % 3)});
        camera.AddKey(CameraTrack::Up, {t, 0.0f, 0.1f * float(k % 2), 1.0f});
    }
    for (auto _ : state) {
        camera.Update();
        benchmark::DoNotOptimize(camera.view);
        // Past tick 6000, the tick and all three cursors go back to 0, because cursors only move
        // forward, so the timed updates stay on the keyed path.
        if (camera.tick > 6000) camera.tick = 0, camera.eyeCursor = camera.atCursor = camera.upCursor = 0;
    }
}
BENCHMARK(BM_CameraUpdate);

static void BM_LoadShowScript(benchmark::State& state)
{
    // The source tree holds the show's script: this file lies in its bench/ folder.
    std::string path = __FILE__;
    path = path.substr(0, path.rfind("bench/")) + "Data/script.txt";
    for (auto _ : state) {
        ScriptLoader loader;
        // Each iteration frees the events array here, so freeing is timed along with loading.
        std::unique_ptr<ScriptEvent[]> events(loader.Load(path.c_str()));
        benchmark::DoNotOptimize(events.get());
    }
}
BENCHMARK(BM_LoadShowScript);

BENCHMARK_MAIN();
