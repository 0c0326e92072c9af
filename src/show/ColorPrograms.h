#pragma once
// The seven colour-grade programs, in the order of the colour batches, with what each
// samples: the refresh gives units only to the overlay channels a program reads.
#include <array>
#include <string_view>

#include "Programs.h"

enum ColorProgram { Galaxy, Earth, Fractal, Terrain, Logo, FractalSections, TerrainCredits };

struct ColorProgramSpec {
    Program program;
    bool readsChannel1, readsChannel2, readsChannel3;
    // Whether the program reads a sampler of the colour programs' table; the chain's image always.
    constexpr bool reads(std::string_view sampler) const
    {
        return sampler == "iChannel1"   ? readsChannel1
               : sampler == "iChannel2" ? readsChannel2
               : sampler == "iChannel3" ? readsChannel3
                                        : true;
    }
};

inline constexpr std::array<ColorProgramSpec, 7> kColorPrograms = {{
    // clang-format off
    {Program::ColorGalaxy, false, true, false},           // "assets/post/color2.frag"
    {Program::ColorEarth, true, true, true},              // "assets/post/color3.frag"
    {Program::ColorFractal, false, true, true},           // "assets/post/color.frag"
    {Program::ColorTerrain, false, true, true},           // "assets/post/color4.frag"
    {Program::ColorLogo, false, true, true},              // "assets/post/color5.frag"
    {Program::ColorFractalSections, false, false, false}, // "assets/post/color6.frag"
    {Program::ColorTerrainCredits, false, true, true},    // "assets/post/color7.frag"
    // clang-format on
}};
