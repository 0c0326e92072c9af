/*
 * Checks GlslProg::preprocess, the shader Format builder and the window matrix stack. preprocess
 * puts a version line first, then one #define per entry in order, then the rest of the body with a
 * newline after the last line. The version line is either the source's first #version directive,
 * moved to the top, or one built from the given number. The matrix tests trace points through the
 * projection and model matrices to check the window mapping, right-multiplied transforms, and the
 * restoring of pushed state.
 */
#include <gtest/gtest.h>

#include <glm/gtc/matrix_transform.hpp>

#include "platform/Gl.h"
#include "platform/GlslProg.h"

using cinder::gl::GlslProg;

struct PreprocessCase {
    const char* name;
    std::string source;
    int version;
    std::vector<std::string> defines;
    std::string expected;
};

TEST(GlslPreprocess, VersionLineDefinesAndBody)
{
    const std::vector<PreprocessCase> cases = {
        {"format version, no defines", "void main() {}\n", 330, {}, "#version 330\nvoid main() {}\n"},
        {"defines in order",
         "in vec2 uv;\nvoid main() {}\n",
         330,
         {"TEX_COORD", "NUM_MATERIALS 4"},
         "#version 330\n#define TEX_COORD\n#define NUM_MATERIALS 4\nin vec2 uv;\nvoid main() {}\n"},
        {"own version wins",
         "#version 430\nvoid main() {}\n",
         330,
         {"TEX_COORD"},
         "#version 430\n#define TEX_COORD\nvoid main() {}\n"},
        {"own version after a comment",
         "// colour grade\n#version 330 core\r\nvoid main() {}",
         430,
         {"A"},
         "#version 330 core\n#define A\n// colour grade\nvoid main() {}\n"},
        {"indented version directive", "  # version 330\nx\n", 150, {}, "# version 330\nx\n"},
        {"only the first version line", "#version 330\n#version 430\n", 150, {}, "#version 330\n#version 430\n"},
        {"empty source", "", 330, {"X"}, "#version 330\n#define X\n"},
    };
    // The loop continues after a mismatch, so each failure prints its case name.
    for (const PreprocessCase& c : cases)
        EXPECT_EQ(GlslProg::preprocess(c.source, c.version, c.defines), c.expected) << c.name;
}

TEST(GlslPreprocess, FormatKeepsDefinesAndLabels)
{
    GlslProg::Format format;
    format.version(430).vertex("v", "assets/pass_through.vert").fragment("f", "assets/post/color2.frag");
    // define with a value stores "name value" as one string, the same form preprocess writes after
    // #define.
    format.define("TEX_COORD").define("NUM_LIGHTS", "3");
    EXPECT_EQ(format.getVersion(), 430);
    EXPECT_EQ(format.getDefines(), (std::vector<std::string>{"TEX_COORD", "NUM_LIGHTS 3"}));
    EXPECT_EQ(format.getVertexLabel(), "assets/pass_through.vert");
    EXPECT_EQ(format.getFragmentLabel(), "assets/post/color2.frag");
}

namespace gl = cinder::gl;

TEST(MatrixStack, WindowMatricesPutTheOriginUpperLeft)
{
    // With the default flip, x from 0 to 64 maps to -1..1 and y from 0 to 32 maps to 1..-1, so the
    // origin is the top-left corner.
    gl::setMatricesWindow({64, 32});
    const glm::mat4 mvp = gl::getModelViewProjection();
    const glm::vec4 topLeft = mvp * glm::vec4(0, 0, 0, 1);
    const glm::vec4 bottomRight = mvp * glm::vec4(64, 32, 0, 1);
    EXPECT_FLOAT_EQ(topLeft.x, -1.0f);
    EXPECT_FLOAT_EQ(topLeft.y, 1.0f);
    EXPECT_FLOAT_EQ(bottomRight.x, 1.0f);
    EXPECT_FLOAT_EQ(bottomRight.y, -1.0f);
    EXPECT_EQ(gl::getViewMatrix(), glm::mat4(1.0f));

    // With false there is no flip: the origin row lands at the bottom, y = -1.
    gl::setMatricesWindow({64, 32}, false);
    EXPECT_FLOAT_EQ((gl::getProjectionMatrix() * glm::vec4(0, 0, 0, 1)).y, -1.0f);
}

TEST(MatrixStack, TransformsMultiplyOnTheRightAndPopRestores)
{
    gl::setMatricesWindow({100, 100});
    gl::pushMatrices();
    gl::translate(glm::vec2(50, 40));
    gl::scale(glm::vec3(10, 20, 1));
    // Scale applies first, then translation: the unit corner lands at (60, 60).
    const glm::vec4 p = gl::getModelMatrix() * glm::vec4(1, 1, 0, 1);
    EXPECT_FLOAT_EQ(p.x, 60.0f);
    EXPECT_FLOAT_EQ(p.y, 60.0f);
    {
        gl::ScopedModelMatrix inner;
        // Inside the scope the matrix is T × S × R: (1,0) rotates to (0,1), scales to (0,20) and
        // translates to (50,60).
        gl::rotate(glm::half_pi<float>(), glm::vec3(0, 0, 1));
        const glm::vec4 q = gl::getModelMatrix() * glm::vec4(1, 0, 0, 1);
        EXPECT_NEAR(q.x, 50.0f, 1e-4f);
        EXPECT_NEAR(q.y, 60.0f, 1e-4f);
    }
    // Leaving the scope drops the rotation: (1,0) → (10,0) → (60,40).
    EXPECT_FLOAT_EQ((gl::getModelMatrix() * glm::vec4(1, 0, 0, 1)).x, 60.0f);
    gl::popMatrices();
    // popMatrices returns to the identity model matrix that setMatricesWindow left.
    EXPECT_EQ(gl::getModelMatrix(), glm::mat4(1.0f));
}
