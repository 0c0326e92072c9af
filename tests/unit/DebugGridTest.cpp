/*
 * Checks the debug grid's 480 by 270 tiles at 1920 by 1080, four a row, thirteen when the flag is
 * true.
 */
#include <gtest/gtest.h>

#include "DebugGrid.h"

TEST(DebugGrid, FourTilesARowFromTheTopWithTheRaysTileLast)
{
    const auto tiles = debugGridTiles({1920, 1080}, true);
    ASSERT_EQ(tiles.size(), 13u);
    EXPECT_EQ(debugGridTiles({1920, 1080}, false).size(), 12u);
    struct Case {
        int i;
        glm::vec2 center;
    };
    // Tile 12 opens a fourth row: y = 3 x 270 + 135 = 945.
    const Case cases[] = {{0, {240, 135}}, {3, {1680, 135}}, {4, {240, 405}}, {11, {1680, 675}}, {12, {240, 945}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.i);
        EXPECT_EQ(tiles[std::size_t(c.i)].mode, c.i);
        EXPECT_EQ(tiles[std::size_t(c.i)].center, c.center);
        EXPECT_EQ(tiles[std::size_t(c.i)].size, glm::vec2(480, 270));
    }
}
