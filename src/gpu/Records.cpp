/*
 * Builds the fixed light and material lists that are uploaded to the GPU as LightRecord and
 * MaterialRecord arrays.
 */
#include "Records.h"

// The list always holds extraLightCount + 2 lights: a dark first light, the green extras, then a
// warm last light. For 3 the size is 5, with indices 1 to 3 green. A zero or negative count skips
// the loop and leaves only the two.
std::vector<LightRecord> makeLights(int extraLightCount)
{
    std::vector<LightRecord> lights;
    LightRecord first;
    first.setDiffuse({0.0f, 0.0f, 0.0f, 1.0f});
    first.setIntensity(0.0f);
    first.setRadius(0.4f);
    first.setVolume(0.0f);
    lights.push_back(first);
    for (int i = 0; i < extraLightCount; ++i) {
        LightRecord extra;
        extra.setDiffuse({0.0f, 0.9f, 0.0f, 1.0f});
        extra.setIntensity(0.9f);
        extra.setRadius(0.2f);
        extra.setVolume(1.0f);
        lights.push_back(extra);
    }
    LightRecord last;
    last.setDiffuse({1.0f, 0.95f, 0.8f, 1.0f});
    last.setIntensity(0.5f);
    last.setRadius(0.4f);
    last.setVolume(180.0f);
    lights.push_back(last);
    return lights;
}

std::vector<MaterialRecord> makeMaterials()
{
    const glm::vec4 black(0.0f, 0.0f, 0.0f, 1.0f), white(1.0f);
    // Each record lists ambient, diffuse, emissive, specular, shininess and the three pads, which
    // are zeroed. Only the third material is emissive.
    return {
        {{0.2f, 0.2f, 0.2f, 1.0f}, white, black, white, 200.0f, 0, 0, 0},
        {{0.1f, 0.1f, 0.2f, 1.0f}, white, black, {0.1f, 0.1f, 0.2f, 1.0f}, 20.0f, 0, 0, 0},
        {black, black, white, black, 100.0f, 0, 0, 0},
        {{0.2f, 0.2f, 0.2f, 1.0f}, white, black, white, 20.0f, 0, 0, 0},
    };
}
