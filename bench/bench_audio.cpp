// What the synthesizer costs: one feed of the sound output renders a few milliseconds, and the
// whole second of sound has to take far less than a second, with every voice held.
#include "audio/synthesizer.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace {

void renderSecond(benchmark::State &state)
{
    const int voices = int(state.range(0));
    Synthesizer synthesizer;
    for (int voice = 0; voice < voices; ++voice)
        synthesizer.noteOn(110.0 * std::exp2(voice / 12.0));
    // One feed of 4 ms at a time, as the output asks for it.
    std::vector<float> block(std::size_t(Synthesizer::defaultSampleRate / 250));
    for (auto _ : state) {
        for (int feed = 0; feed < 250; ++feed)
            synthesizer.render(block.data(), int(block.size()));
        benchmark::DoNotOptimize(block.data());
    }
    // Seconds of sound made a second of time: above 1 keeps up.
    state.counters["realtime_factor"] =
        benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(renderSecond)->Arg(1)->Arg(12)->Arg(32)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
