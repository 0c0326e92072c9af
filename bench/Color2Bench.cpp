// Frame time of one draw of the earth and terrain colour programs at the show's sizes.
// Run under Xvfb, e.g.: LP_NUM_THREADS=2 xvfb-run -a ./bench_color2
#include <benchmark/benchmark.h>

#include <memory>

#include "Color2Harness.h"

using namespace color2;

namespace {

struct Fixture {
    Program earth = buildColorProgram("assets/post/color3.frag", 78);
    Program flight = buildColorProgram("assets/post/color4.frag", 79);
    Program credits = buildColorProgram("assets/post/color7.frag", 82);
    Texture black = Texture::solid(glm::vec4(0.0f));
    Texture clouds{256, 256, cloudMap(256)};
    Texture overlay = Texture::solid(glm::vec4(0.3f, 0.3f, 0.3f, 1.0f));
};
Fixture* gFixture = nullptr;

// A clock value inside each program's scene, a dark rendered scene and the overlays bound.
void drawProgram(benchmark::State& state, const Program& program, float time, int skipTexture)
{
    const int width = int(state.range(0)), height = int(state.range(1));
    Canvas canvas(width, height);
    Inputs inputs;
    inputs.time = time;
    inputs.resolution = {float(width), float(height)};
    inputs.skipTexture = skipTexture;
    inputs.channels = {gFixture->black.id(), gFixture->clouds.id(), gFixture->overlay.id(),
                       gFixture->overlay.id(), 0, 0};
    canvas.draw(program, inputs);  // first draw pays for the shader's code generation
    glFinish();
    for (auto _ : state) {
        canvas.draw(program, inputs);
        glFinish();
    }
}

void Earth(benchmark::State& state) { drawProgram(state, gFixture->earth, 10.0f, 0); }
void TerrainFlight(benchmark::State& state) { drawProgram(state, gFixture->flight, 30.0f, -1); }
void TerrainCredits(benchmark::State& state) { drawProgram(state, gFixture->credits, 20.0f, -1); }

}  // namespace

BENCHMARK(Earth)->Args({960, 540})->Args({1920, 1080})->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(TerrainFlight)->Args({960, 540})->Args({1920, 1080})->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(TerrainCredits)->Args({960, 540})->Args({1920, 1080})->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    const bool ran = withGl([] {
        Fixture fixture;
        gFixture = &fixture;
        benchmark::RunSpecifiedBenchmarks();
        gFixture = nullptr;
    });
    benchmark::Shutdown();
    return ran ? 0 : 1;
}
