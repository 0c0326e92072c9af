#pragma once
#include <vector>

#include <glm/glm.hpp>

// The debug program's views ("uMode"), named as assets/deferred/debug.frag names them; the grid
// shows them in this order, one tile each.
enum DebugMode : int {
    MODE_ALBEDO,
    MODE_NORMAL,
    MODE_POSITION,
    MODE_DEPTH,
    MODE_AMBIENT,
    MODE_DIFFUSE,
    MODE_EMISSIVE,
    MODE_SPECULAR,
    MODE_SHININESS,
    MODE_MATERIAL_ID,
    MODE_ACCUM,
    MODE_AO,
    MODE_RAY,
};

// One tile of the debug grid: where it lies (window matrices, origin upper left) and what it shows.
struct DebugTile {
    glm::vec2 center;
    glm::vec2 size;
    int mode;
};

// Four tiles a row over the light buffer; the rays tile only while the rays pass is on.
inline std::vector<DebugTile> debugGridTiles(glm::ivec2 target, bool withRays)
{
    const float tw = float(target.x) / 4.0f;
    const float th = tw / (float(target.x) / float(target.y));
    const int count = withRays ? MODE_RAY + 1 : MODE_RAY;
    std::vector<DebugTile> tiles;
    for (int i = 0; i < count; ++i)
        tiles.push_back({{float(i % 4) * tw + tw / 2.0f, float(i / 4) * th + th / 2.0f}, {tw, th}, i});
    return tiles;
}
