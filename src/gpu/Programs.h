#pragma once
// The engine's GLSL programs, in the order start-up builds them.
enum class Program {
    AoComposite,
    Hbao,
    HbaoBlur,
    Sao,
    SaoBlur,
    SaoCameraDepth,
    BloomBlur,
    BloomComposite,
    BloomHighpass,
    Debug,
    Emissive,
    Room,            // the G-buffer program with inverted normals
    ShipAndMeteors,  // the instanced G-buffer program
    Character,
    LightVolumes,
    ShadowedLight,
    ShadowMap,
    ColorFractal,
    ColorGalaxy,
    ColorEarth,
    ColorTerrain,
    ColorLogo,
    ColorFractalSections,
    ColorTerrainCredits,
    DepthOfField,
    Fog,
    Fxaa,
    RayComposite,
    RayOcclusion,
    RayScatter,
    Count
};
