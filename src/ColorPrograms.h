#pragma once
// The seven colour-grade programs, in the order of the colour batches, with what each
// samples: the refresh gives units only to the overlay channels a program reads.
#include <array>
#include <string_view>

enum ColorProgram { Galaxy, Earth, Fractal, Terrain, Logo, FractalSections, TerrainCredits };

struct ColorProgramSpec {
    int program;  // number in the creation order of the programs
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
    {19, false, true, false},  // Galaxy: "assets/post/color2.frag"
    {20, true, true, true},    // Earth: "assets/post/color3.frag"
    {18, false, true, true},   // Fractal: "assets/post/color.frag"
    {21, false, true, true},   // Terrain: "assets/post/color4.frag"
    {22, false, true, true},   // Logo: "assets/post/color5.frag"
    {23, false, false, false}, // FractalSections: "assets/post/color6.frag"
    {24, false, true, true},   // TerrainCredits: "assets/post/color7.frag"
}};
