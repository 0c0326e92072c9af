// Frame time of the colour programs of the fractal, galaxy and logo scenes at the
// show's sizes, over a black scene (nothing kept: every pixel paints the picture).
// Each iteration is one draw finished with glFinish. Run under a display, e.g.
//   xvfb-run -a -s "-screen 0 1280x720x24" ./color_bench
#include <benchmark/benchmark.h>

#include <map>
#include <memory>

#include "ColorHarness.h"

using namespace colortest;

namespace {

struct Fixture {
    std::map<int, Program> programs;
    Texture black{glm::vec4(0.0f)};
    Quad quad;
};
Fixture* gFixture = nullptr;  // lives inside the GL context of main

const Program& program(int id)
{
    auto it = gFixture->programs.find(id);
    if (it == gFixture->programs.end())
        it = gFixture->programs.emplace(id, buildColorProgram(colorProgram(id))).first;
    return it->second;
}

// Arguments: program id, width, height, clock in tenths of a second.
void colorFrame(benchmark::State& state)
{
    const int id = int(state.range(0));
    const Program& colour = program(id);
    if (!colour) {
        state.SkipWithError(colour.log().c_str());
        return;
    }
    const Target target(int(state.range(1)), int(state.range(2)), GL_RGB10_A2);
    ColorInputs inputs;
    inputs.globalTime = float(state.range(3)) / 10.0f;
    inputs.scene = gFixture->black.id();
    inputs.channel1 = gFixture->black.id();
    inputs.channel2 = gFixture->black.id();
    inputs.channel3 = gFixture->black.id();
    drawColor(colour, gFixture->quad, target, inputs);  // the driver compiles on first use
    glFinish();
    for (auto _ : state) {
        drawColor(colour, gFixture->quad, target, inputs);
        glFinish();
    }
    state.counters["pixels/s"] = benchmark::Counter(double(state.range(1) * state.range(2)) * double(state.iterations()),
                                                    benchmark::Counter::kIsRate, benchmark::Counter::kIs1000);
}

void sizes(benchmark::internal::Benchmark* b, int id, int tenths)
{
    b->Args({id, 960, 540, tenths})->Args({id, 1920, 1080, tenths});
}

// Clocks inside each scene's show window.
BENCHMARK(colorFrame)->Name("fractal76_g35")->Apply([](auto* b) { sizes(b, 76, 350); })
    ->Iterations(2)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(colorFrame)->Name("galaxy77_g58")->Apply([](auto* b) { sizes(b, 77, 580); })
    ->Iterations(2)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(colorFrame)->Name("logo80_g30")->Apply([](auto* b) { sizes(b, 80, 300); })
    ->Iterations(5)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(colorFrame)->Name("fractal81_surface_g127")->Apply([](auto* b) { sizes(b, 81, 1270); })
    ->Iterations(2)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(colorFrame)->Name("fractal81_clouds_g55")->Apply([](auto* b) { sizes(b, 81, 550); })
    ->Iterations(2)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    const bool ran = withGl([] {
        Fixture fixture;
        gFixture = &fixture;
        benchmark::RunSpecifiedBenchmarks();
        gFixture = nullptr;
    });
    benchmark::Shutdown();
    return ran ? 0 : 1;
}
