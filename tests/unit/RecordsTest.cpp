/*
 * Checks the fixed light and material tables that makeLights and makeMaterials return, field by
 * field.
 */
#include <gtest/gtest.h>

#include "Records.h"

TEST(Records, LightListMatchesTheScene)
{
    // With argument 1 the list holds three lights and with 2 it holds four, as the last check
    // requires.
    const auto lights = makeLights(1);
    ASSERT_EQ(lights.size(), 3u);
    struct Row {
        glm::vec4 diffuse;
        float intensity, radius, volume;
    };
    const Row rows[] = {
        {{0, 0, 0, 1}, 0.0f, 0.4f, 0.0f},
        {{0, 0.9f, 0, 1}, 0.9f, 0.2f, 1.0f},
        {{1, 0.95f, 0.8f, 1}, 0.5f, 0.4f, 180.0f},
    };
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(lights[i].diffuse, rows[i].diffuse);
        EXPECT_FLOAT_EQ(lights[i].intensity, rows[i].intensity);
        EXPECT_FLOAT_EQ(lights[i].radius, rows[i].radius);
        EXPECT_FLOAT_EQ(lights[i].volume, rows[i].volume);
        // Ambient and mode are the same for all three lights, so they are left out of the rows.
        EXPECT_EQ(lights[i].ambient, glm::vec4(0, 0, 0, 1));
        EXPECT_EQ(lights[i].mode, 0u);
    }
    EXPECT_EQ(makeLights(2).size(), 4u);
}

TEST(Records, MaterialListAndPads)
{
    const auto materials = makeMaterials();
    ASSERT_EQ(materials.size(), 4u);
    const float shininess[] = {200, 20, 100, 20};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(materials[i].shininess, shininess[i]);
        // The OR is zero only when all three pads are zero.
        EXPECT_EQ(materials[i].pad0 | materials[i].pad1 | materials[i].pad2, 0u);
    }
    EXPECT_EQ(materials[2].emissive, glm::vec4(1.0f));
    EXPECT_EQ(materials[1].specular, glm::vec4(0.1f, 0.1f, 0.2f, 1.0f));
}
