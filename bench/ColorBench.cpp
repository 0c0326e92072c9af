// Frame time of one draw of each scene's colour program at the show's sizes, a clock
// inside its scene and the scene's inputs bound. Each iteration is one draw finished with
// glFinish. Run under a display, e.g.
//   LP_NUM_THREADS=2 xvfb-run -a -s "-screen 0 1280x720x24" ./ColorBench
#include <benchmark/benchmark.h>

#include <map>
#include <string>

#include "GlHarness.h"

using namespace gltest;

namespace {

struct Fixture {
    std::map<int, Program> programs;
    Texture black = solid(glm::vec4(0.0f));
    Texture clouds = colorTexture({256, 256}, cloudMap(256));
    Texture overlay = solid(glm::vec4(0.3f, 0.3f, 0.3f, 1.0f));
};
Fixture* gFixture = nullptr;  // lives inside the GL context of main

// The fractal, galaxy and logo programs take their versions from their table; the
// earth and terrain programs are built at 330.
const Program& program(int id, const char* label)
{
    auto it = gFixture->programs.find(id);
    if (it == gFixture->programs.end())
        it = gFixture->programs.emplace(id, label ? buildPassProgram(label, id) : buildColorProgram(colorProgram(id)))
                 .first;
    return it->second;
}

void drawLoop(benchmark::State& state, glm::ivec2 size, const Program& colour, const ColorInputs& inputs)
{
    if (!colour) {
        state.SkipWithError(colour.log().c_str());
        return;
    }
    const Target target(size, {GL_RGB10_A2});
    drawColor(colour, target, inputs);  // the first draw pays for the shader's code generation
    glFinish();
    for (auto _ : state) {
        drawColor(colour, target, inputs);
        glFinish();
    }
    state.counters["pixels/s"] = benchmark::Counter(double(size.x) * double(size.y) * double(state.iterations()),
                                                    benchmark::Counter::kIsRate, benchmark::Counter::kIs1000);
}

// Arguments: program id, width, height, clock in tenths of a second; a black scene
// everywhere (nothing kept: every pixel paints the picture).
void colorFrame(benchmark::State& state)
{
    const GLuint black = gFixture->black.id();
    ColorInputs inputs;
    inputs.time = float(state.range(3)) / 10.0f;
    inputs.channels = {black, black, black, black, 0, 0};
    drawLoop(state, {int(state.range(1)), int(state.range(2))}, program(int(state.range(0)), nullptr), inputs);
}

// The earth and terrain programs over a dark scene with the clouds and overlays bound.
void sceneFrame(benchmark::State& state, int id, const char* label, float time, int skipTexture)
{
    ColorInputs inputs;
    inputs.time = time;
    inputs.resolution = {float(state.range(0)), float(state.range(1)), 1.0f};
    inputs.skipTexture = skipTexture;
    inputs.channels = {
        gFixture->black.id(), gFixture->clouds.id(), gFixture->overlay.id(), gFixture->overlay.id(), 0, 0};
    drawLoop(state, {int(state.range(0)), int(state.range(1))}, program(id, label), inputs);
}

void Earth(benchmark::State& state) { sceneFrame(state, 78, "assets/post/color3.frag", 10.0f, 0); }
void TerrainFlight(benchmark::State& state) { sceneFrame(state, 79, "assets/post/color4.frag", 30.0f, -1); }
void TerrainCredits(benchmark::State& state) { sceneFrame(state, 82, "assets/post/color7.frag", 20.0f, -1); }

void sizes(benchmark::internal::Benchmark* b, int id, int tenths)
{
    b->Args({id, 960, 540, tenths})->Args({id, 1920, 1080, tenths});
}

// Clocks inside each scene's show window.
BENCHMARK(colorFrame)->Name("fractal76_g35")->Apply([](auto* b) {
                                                sizes(b, 76, 350);
                                            }) -> Iterations(2) -> UseRealTime() -> Unit(benchmark::kMillisecond);
BENCHMARK(colorFrame)->Name("galaxy77_g58")->Apply([](auto* b) {
                                               sizes(b, 77, 580);
                                           }) -> Iterations(2) -> UseRealTime() -> Unit(benchmark::kMillisecond);
BENCHMARK(colorFrame)->Name("logo80_g30")->Apply([](auto* b) {
                                             sizes(b, 80, 300);
                                         }) -> Iterations(5) -> UseRealTime() -> Unit(benchmark::kMillisecond);
BENCHMARK(colorFrame)
    ->Name("fractal81_surface_g127")
    ->Apply([](auto* b) { sizes(b, 81, 1270); }) -> Iterations(2) -> UseRealTime() -> Unit(benchmark::kMillisecond);
BENCHMARK(colorFrame)
    ->Name("fractal81_clouds_g55")
    ->Apply([](auto* b) { sizes(b, 81, 550); }) -> Iterations(2) -> UseRealTime() -> Unit(benchmark::kMillisecond);
BENCHMARK(Earth)->Args({960, 540})->Args({1920, 1080})->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(TerrainFlight)
    ->Args({960, 540})
    ->Args({1920, 1080})
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(TerrainCredits)
    ->Args({960, 540})
    ->Args({1920, 1080})
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    const bool ran = runHidden([] {
        Fixture fixture;
        gFixture = &fixture;
        benchmark::RunSpecifiedBenchmarks();
        gFixture = nullptr;
    });
    benchmark::Shutdown();
    return ran ? 0 : 1;
}
