/*
 * Exercises the framework's GL wrappers against a live context: shader build and uniform setting
 * in GlslProg, texture upload and format defaults in Texture2d, completeness, clearing and mip
 * rebuilding in Fbo, buffer writes and maps, instanced attribute wiring and matrix uniforms in
 * Batch, and the Scoped* state guards. Each test runs its body through withGl, so every GL object
 * is made and checked while the hidden window's context is current. The file-local helpers query
 * texture state with a bind at unit 0 and read single pixels or texels back. LogCapture is set up
 * just before the step under test, so its counts hold only the warnings and errors that step logs.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>

#include "FileBytes.h"
#include "GlTestContext.h"
#include "platform/Batch.h"
#include "platform/Buffer.h"
#include "platform/Fbo.h"
#include "platform/Gl.h"
#include "platform/GlslProg.h"
#include "platform/Image.h"
#include "platform/Texture.h"
#include "platform/TriMesh.h"

#include <stb_image.h>
#include <stb_image_write.h>

using namespace cinder;
using gltest::LogCapture;
using gltest::withGl;
using Level = cinder::log::Level;

namespace {

// Unit square centred on the origin, texture coordinates 0..1 growing upwards.
TriMesh unitQuad()
{
    TriMesh mesh;
    mesh.positions = {{-0.5f, -0.5f, 0}, {0.5f, -0.5f, 0}, {0.5f, 0.5f, 0}, {-0.5f, 0.5f, 0}};
    mesh.normals.assign(4, glm::vec3(0, 0, 1));
    mesh.texCoords0 = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    // Both triangles wind counterclockwise seen from +z (0 → 1 → 2 and 0 → 2 → 3), so the quad
    // faces the default camera and culling of back faces keeps it.
    mesh.indices = {0, 1, 2, 0, 2, 3};
    return mesh;
}

// RGBA8 pixel at (x, y) counted from the upper left of the bound read framebuffer.
std::array<int, 4> pixelFromTop(int x, int y, int height)
{
    // glReadPixels counts rows from the bottom, so y is flipped: with height 64, y = 0 reads GL
    // row 63. The pack alignment of 1 is left set after the call.
    std::array<std::uint8_t, 4> p{};
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(x, height - 1 - y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p.data());
    return {p[0], p[1], p[2], p[3]};
}

GLint texParameter(const gl::Texture2dRef& tex, GLenum name)
{
    // The texture is bound at unit 0 for the query, because glGetTexParameteriv reads whatever is
    // bound to GL_TEXTURE_2D on the active unit.
    gl::ScopedTextureBind bind(tex, 0);
    GLint value = 0;
    glGetTexParameteriv(GL_TEXTURE_2D, name, &value);
    return value;
}

GLint levelParameter(const gl::Texture2dRef& tex, GLint level, GLenum name)
{
    // Same pattern as texParameter, but per-level state (width, internal format) comes from
    // glGetTexLevelParameteriv.
    gl::ScopedTextureBind bind(tex, 0);
    GLint value = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, level, name, &value);
    return value;
}

float redAtLevel(const gl::Texture2dRef& tex, int level)
{
    gl::ScopedTextureBind bind(tex, 0);
    // A level's size is the base size shifted right by the level and never below 1: for 128 x 64
    // at level 5 that is 4 x 2, so 8 floats are fetched and only texel (0, 0) is returned.
    const int w = std::max(1, tex->getWidth() >> level), h = std::max(1, tex->getHeight() >> level);
    std::vector<float> texels(std::size_t(w) * h);
    glGetTexImage(GL_TEXTURE_2D, level, GL_RED, GL_FLOAT, texels.data());
    return texels[0];
}

// Positions only, through ciModelViewProjection, so ciPosition is an active attribute and ciNormal
// is not, as the first test expects.
constexpr const char* kPlainVert = R"(
uniform mat4 ciModelViewProjection;
in vec4 ciPosition;
void main() { gl_Position = ciModelViewProjection * ciPosition; }
)";

// Every uniform and the Lights block feeds oColor, so none is optimised away and each has a
// location or block index the setters can find.
constexpr const char* kUniformFrag = R"(
uniform float uScale;
uniform vec2 uPair;
uniform ivec2 uAxis;
uniform mat3 uBasis;
uniform sampler2D uSampler;
uniform bool uFlag;
layout(std140) uniform Lights { vec4 uLight; };
out vec4 oColor;
void main()
{
    oColor = vec4(uScale) + uPair.xyxy + vec4(uAxis, 0, 0) + vec4(uBasis[0], 0) + texture(uSampler, uPair) + uLight
           + vec4(uFlag ? 1.0 : 0.0);
}
)";

}  // namespace

TEST(GlslProgGl, BuildsAndReportsCompileAndLinkFailures)
{
    withGl([] {
        // The define only has to be accepted; the build must still give a nonzero handle.
        auto prog = gl::GlslProg::create(gl::GlslProg::Format().vertex(kPlainVert).fragment(kUniformFrag).define("X"));
        EXPECT_NE(prog->getHandle(), 0u);
        EXPECT_GE(prog->getAttribLocation("ciPosition"), 0);
        EXPECT_EQ(prog->getAttribLocation("ciNormal"), -1);

        try {
            // The stages are named so the exception text can be checked for the stage kind, the
            // source name and the driver's message about the undeclared identifier.
            gl::GlslProg::create(gl::GlslProg::Format()
                                     .vertex(kPlainVert, "ok.vert")
                                     .fragment("out vec4 oColor; void main() { oColor = undeclared; }", "broken.frag"));
            ADD_FAILURE() << "a broken source built";
        } catch (const gl::GlslProgCompileExc& e) {
            const std::string what = e.what();
            EXPECT_NE(what.find("fragment"), std::string::npos) << what;
            EXPECT_NE(what.find("broken.frag"), std::string::npos) << what;
            EXPECT_NE(what.find("undeclared"), std::string::npos) << "GL log missing: " << what;
        }

        // Both stages compile; the fragment stage has no main.
        const char* needsInput = "out vec4 oColor; void helper() { oColor = vec4(1); }";
        // A link failure throws GlslProgLinkExc, and the second check shows it can be caught as
        // the base GlslProgExc as well.
        EXPECT_THROW(gl::GlslProg::create(kPlainVert, needsInput), gl::GlslProgLinkExc);
        EXPECT_THROW(gl::GlslProg::create(kPlainVert, needsInput), gl::GlslProgExc);
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    });
}

TEST(GlslProgGl, UniformSettersCheckNamesAndTypesAndLeaveTheBoundProgram)
{
    withGl([] {
        auto prog = gl::GlslProg::create(kPlainVert, kUniformFrag);
        auto other = gl::GlslProg::create(kPlainVert, "out vec4 oColor; void main() { oColor = vec4(1); }");
        // Another program is bound first so the test can tell whether a setter on prog leaves that
        // binding alone.
        other->bind();
        // Installed after both builds, so only records from the setters below are counted.
        LogCapture log;

        prog->uniform("uScale", 2.5f);
        prog->uniform("uPair", glm::vec2(1, 2));
        prog->uniform("uAxis", glm::ivec2(0, 1));
        prog->uniform("uBasis", glm::mat3(3.0f));
        prog->uniform("uSampler", 4);  // samplers take int
        // A bool goes into a bool uniform without any log record; the count below must stay zero.
        prog->uniform("uFlag", true);
        prog->uniformBlock("Lights", 1);
        EXPECT_EQ(log.records.size(), 0u);

        GLint current = 0;
        glGetIntegerv(GL_CURRENT_PROGRAM, &current);
        EXPECT_EQ(GLuint(current), other->getHandle()) << "a setter left its program bound";

        auto location = [&](const char* name) { return glGetUniformLocation(prog->getHandle(), name); };
        GLfloat f[9] = {};
        GLint i[2] = {};
        glGetUniformfv(prog->getHandle(), location("uScale"), f);
        EXPECT_EQ(f[0], 2.5f);
        glGetUniformiv(prog->getHandle(), location("uAxis"), i);
        EXPECT_EQ(i[1], 1);
        glGetUniformiv(prog->getHandle(), location("uSampler"), i);
        EXPECT_EQ(i[0], 4);
        // glm::mat3(3.0f) is a diagonal matrix, so element 0 (column 0, row 0) is 3 and element 1
        // (column 0, row 1) is 0.
        glGetUniformfv(prog->getHandle(), location("uBasis"), f);
        EXPECT_EQ(f[0], 3.0f);
        EXPECT_EQ(f[1], 0.0f);
        // Starting at -1 makes a query that writes nothing fail the check.
        GLint binding = -1;
        glGetActiveUniformBlockiv(prog->getHandle(), glGetUniformBlockIndex(prog->getHandle(), "Lights"),
                                  GL_UNIFORM_BLOCK_BINDING, &binding);
        EXPECT_EQ(binding, 1);

        // Missing names: one warning per name, however often it is set.
        prog->uniform("uAbsent", 1.0f);
        prog->uniform("uAbsent", 2.0f);
        prog->uniformBlock("NoSuchBlock", 0);
        // Two warnings: uAbsent warns once although set twice, and the unknown block warns once.
        EXPECT_EQ(log.count(Level::Warning), 2);

        // A mismatched type is refused: uScale keeps 2.5, uAxis keeps (0, 1).
        prog->uniform("uScale", 7);
        // Three refusals, each an error: int into float, vec2 into ivec2 and vec3 into vec2; the
        // stored values are read back unchanged below.
        prog->uniform("uAxis", glm::vec2(5, 5));
        prog->uniform("uPair", glm::vec3(1));
        EXPECT_EQ(log.count(Level::Error), 3);
        glGetUniformfv(prog->getHandle(), location("uScale"), f);
        EXPECT_EQ(f[0], 2.5f);
        glGetUniformiv(prog->getHandle(), location("uAxis"), i);
        EXPECT_EQ(i[0], 0);
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        // Unbinds the program bound by other->bind() above, so it does not stay current for later
        // tests.
        glUseProgram(0);
    });
}

TEST(TextureGl, PictureUploadsBottomRowFirstWithTheDefaultFormat)
{
    withGl([] {
        for (int channels : {3, 4}) {
            // Each byte is y * 100 + x * 10 + c, so a read-back value names its picture row,
            // column and channel.
            Surface8u picture(2, 3, channels);
            for (int y = 0; y < 3; ++y)
                for (int x = 0; x < 2; ++x)
                    for (int c = 0; c < channels; ++c)
                        picture.row(y)[x * channels + c] = std::uint8_t(y * 100 + x * 10 + c);
            auto tex = gl::Texture2d::create(picture);
            EXPECT_EQ(tex->getSize(), glm::ivec2(2, 3));
            // The default format follows the channel count: RGBA8 for 4 channels, RGB8 for 3; the
            // level query confirms GL holds the same format.
            EXPECT_EQ(tex->getInternalFormat(), GLenum(channels == 4 ? GL_RGBA8 : GL_RGB8));
            EXPECT_EQ(levelParameter(tex, 0, GL_TEXTURE_INTERNAL_FORMAT), channels == 4 ? GL_RGBA8 : GL_RGB8);
            EXPECT_EQ(texParameter(tex, GL_TEXTURE_WRAP_S), GL_CLAMP_TO_EDGE);
            EXPECT_EQ(texParameter(tex, GL_TEXTURE_WRAP_T), GL_CLAMP_TO_EDGE);
            EXPECT_EQ(texParameter(tex, GL_TEXTURE_MIN_FILTER), GL_LINEAR);
            EXPECT_EQ(texParameter(tex, GL_TEXTURE_MAG_FILTER), GL_LINEAR);
            EXPECT_FALSE(tex->hasMipmapping());

            std::vector<std::uint8_t> texels(2 * 3 * 4);
            {
                gl::ScopedTextureBind bind(tex, 0);
                glPixelStorei(GL_PACK_ALIGNMENT, 1);
                // Read back as RGBA bytes whatever the stored format, so both cases share one
                // layout of 4 bytes per texel and 8 per row.
                glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
            }
            // Texture row 0 is the picture's bottom row (y = 2).
            EXPECT_EQ(texels[0], 200) << channels;
            // Texel 1 of texture row 0, channel 1, is picture (x 1, y 2, c 1): 200 + 10 + 1 = 211.
            // Index 16 below starts texture row 2, which is picture row 0, value 0.
            EXPECT_EQ(texels[4 + 1], 211) << channels;
            EXPECT_EQ(texels[2 * 2 * 4], 0) << channels;
        }
    });
}

// Grey pictures widen to RGB and grey pictures with alpha to RGBA, keeping the alpha: an icon
// drawn by another tool and pictures written here, checked texel by texel against a plain decode.
TEST(TextureGl, GreyPicturesWidenAndKeepTheirAlpha)
{
    // Writes a 4 x 3 PNG with 1 or 2 channels; bytes follow i * 37 % 251, so neighbouring samples
    // differ. The callback appends each chunk of encoded output to the string passed as its
    // context.
    auto write = [](int channels) {
        std::vector<std::uint8_t> pixels;
        for (int i = 0; i < 4 * 3 * channels; ++i)
            pixels.push_back(std::uint8_t(i * 37 % 251));
        std::string png;
        stbi_write_png_to_func(
            [](void* out, void* data, int size) {
                static_cast<std::string*>(out)->append(static_cast<char*>(data), std::size_t(size));
            },
            &png, 4, 3, channels, pixels.data(), 4 * channels);
        return png;
    };
    // The icon is a system file; without it the test stops with an assertion rather than running
    // only the generated pictures.
    const std::string icon = fileBytes("/usr/share/icons/Adwaita/24x24/legacy/input-dialpad.png");
    ASSERT_FALSE(icon.empty()) << "adwaita-icon-theme is not installed";
    struct Case {
        const char* name;
        std::string bytes;
        int fileChannels;
    };
    const Case cases[] = {
        {"icon, grey with alpha", icon, 2},
        {"grey with alpha", write(2), 2},
        {"grey", write(1), 1},
    };
    withGl([&] {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            int width = 0, height = 0, channels = 0;
            // Requesting 0 channels makes stb_image return the file's own channel count, which the
            // case must match before the decode serves as the reference.
            stbi_uc* plain = stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(c.bytes.data()),
                                                   int(c.bytes.size()), &width, &height, &channels, 0);
            ASSERT_NE(plain, nullptr);
            ASSERT_EQ(channels, c.fileChannels);
            const std::vector<std::uint8_t> reference(plain, plain + std::size_t(width) * height * channels);
            stbi_image_free(plain);

            const Surface8u picture = loadImage(std::make_shared<DataSource>(
                "picture.png", reinterpret_cast<const std::uint8_t*>(c.bytes.data()), c.bytes.size()));
            // Only grey-with-alpha files (2 channels) must come out as 4 channels; plain grey must
            // widen to 3.
            const bool alpha = c.fileChannels == 2;
            EXPECT_EQ(picture.getChannels(), alpha ? 4 : 3);
            const auto texture = gl::Texture2d::create(picture);
            EXPECT_EQ(levelParameter(texture, 0, GL_TEXTURE_INTERNAL_FORMAT), alpha ? GL_RGBA8 : GL_RGB8);
            std::vector<std::uint8_t> texels(std::size_t(width) * height * 4);
            {
                gl::ScopedTextureBind bind(texture, 0);
                glPixelStorei(GL_PACK_ALIGNMENT, 1);
                glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
            }
            int transparent = 0, opaque = 0, mismatches = 0;
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x) {
                    // The reference is stored top row first while the texture is stored bottom row
                    // first, hence the flipped row index for got. Grey is expected in all three
                    // colour channels, and alpha is the file's second channel or 255 when it has
                    // none.
                    const std::uint8_t* want = &reference[(std::size_t(y) * width + x) * channels];
                    const std::uint8_t* got =
                        &texels[(std::size_t(height - 1 - y) * width + x) * 4];  // bottom row first
                    const int a = alpha ? want[1] : 255;
                    transparent += a == 0;
                    opaque += a == 255;
                    if (got[0] != want[0] || got[1] != want[0] || got[2] != want[0] || got[3] != a)
                        ++mismatches;
                }
            EXPECT_EQ(mismatches, 0) << "of " << width * height;
            // Only the 24-wide icon is checked for both fully transparent and fully opaque texels,
            // so that a forced alpha value would not pass the comparison unnoticed; the 4 x 3
            // pictures skip this.
            if (alpha && width == 24) {
                EXPECT_GT(transparent, 0);
                EXPECT_GT(opaque, 0);
            }
        }
    });
}

TEST(FboGl, TargetFormatsBuildCompleteTargetsAndClearIntegerAttachments)
{
    withGl([] {
        using F = gl::Texture2d::Format;
        struct Case {
            const char* name;
            F format;
            GLint internal;
            GLint minFilter;
            GLint wrap;
        };
        const std::vector<Case> cases = {
            {"linear colour", F::target(GL_RGB10_A2, GL_LINEAR), GL_RGB10_A2, GL_LINEAR, GL_CLAMP_TO_EDGE},
            {"nearest colour", F::target(GL_RGB10_A2, GL_NEAREST), GL_RGB10_A2, GL_NEAREST, GL_CLAMP_TO_EDGE},
            {"material", F::target(GL_R8I, GL_NEAREST), GL_R8I, GL_NEAREST, GL_CLAMP_TO_EDGE},
            {"normal", F::target(GL_RG16F, GL_NEAREST), GL_RG16F, GL_NEAREST, GL_CLAMP_TO_EDGE},
            {"texture coordinate", F::target(GL_RG32F, GL_NEAREST).wrap(GL_REPEAT), GL_RG32F, GL_NEAREST, GL_REPEAT},
            {"occlusion", F::target(GL_RG32F, GL_LINEAR), GL_RG32F, GL_LINEAR, GL_CLAMP_TO_EDGE},
            {"default colour", F::defaultColor(), GL_RGBA8, GL_LINEAR, GL_CLAMP_TO_EDGE},
        };
        gl::Fbo::Format targetFormat;
        std::vector<gl::Texture2dRef> textures;
        for (std::size_t i = 0; i < cases.size(); ++i) {
            // Each case is built and checked alone before being attached at colour attachment i,
            // so a format mistake is reported by name.
            auto tex = gl::Texture2d::create(24, 16, cases[i].format);
            EXPECT_EQ(levelParameter(tex, 0, GL_TEXTURE_INTERNAL_FORMAT), cases[i].internal) << cases[i].name;
            EXPECT_EQ(texParameter(tex, GL_TEXTURE_MIN_FILTER), cases[i].minFilter) << cases[i].name;
            EXPECT_EQ(texParameter(tex, GL_TEXTURE_WRAP_T), cases[i].wrap) << cases[i].name;
            textures.push_back(tex);
            targetFormat.attachment(GLenum(GL_COLOR_ATTACHMENT0 + i), tex);
        }
        // The immutable-storage check is made on the last case, the default colour format, only.
        EXPECT_EQ(texParameter(textures.back(), GL_TEXTURE_IMMUTABLE_FORMAT), GL_TRUE);
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));

        // The format names colour attachments only, yet a depth texture is expected, with a 32-bit
        // float format.
        auto fbo = gl::Fbo::create(24, 16, targetFormat);
        ASSERT_TRUE(fbo->getDepthTexture());
        EXPECT_EQ(levelParameter(fbo->getDepthTexture(), 0, GL_TEXTURE_INTERNAL_FORMAT), GL_DEPTH_COMPONENT32F);
        EXPECT_EQ(fbo->getTexture2d(GL_COLOR_ATTACHMENT2), textures[2]);
        EXPECT_EQ(fbo->getColorTexture(), textures[0]);

        gl::ScopedFramebuffer bind(fbo);
        // All seven draw buffers must map draw buffer i to colour attachment i.
        for (std::size_t i = 0; i < cases.size(); ++i) {
            GLint buffer = 0;
            glGetIntegerv(GLenum(GL_DRAW_BUFFER0 + i), &buffer);
            EXPECT_EQ(buffer, GLint(GL_COLOR_ATTACHMENT0 + i)) << "draw buffer " << i;
        }
        gl::ScopedViewport viewport(glm::ivec2(0), fbo->getSize());
        // Depth writes are turned off before clearing to 0.25; the depth read further down still
        // finds 0.25 while the mask stays off, so clear must write depth regardless and put the
        // mask back.
        gl::disableDepthWrite();
        gl::clearDepth(0.25f);
        gl::clear(ColorA(0, 0, 0, 1));
        GLboolean depthMask = GL_TRUE;
        glGetBooleanv(GL_DEPTH_WRITEMASK, &depthMask);
        EXPECT_EQ(depthMask, GL_FALSE) << "clear left depth writes on";
        // Restores the default depth mask and clear depth for the rest of the test.
        gl::enableDepthWrite();
        gl::clearDepth(1.0f);
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));

        float depth = 0;
        glReadPixels(3, 3, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &depth);
        EXPECT_FLOAT_EQ(depth, 0.25f);
        glReadBuffer(GL_COLOR_ATTACHMENT2);
        // The sentinel 99 shows the integer read really happened; the R8I attachment must read 0
        // after a float colour clear.
        GLint material = 99;
        glReadPixels(3, 3, 1, 1, GL_RED_INTEGER, GL_INT, &material);
        EXPECT_EQ(material, 0);
        glReadBuffer(GL_COLOR_ATTACHMENT0);
        float rgba[4] = {};
        glReadPixels(3, 3, 1, 1, GL_RGBA, GL_FLOAT, rgba);
        // Attachment 0 is RGB10_A2, whose 2-bit alpha still holds the clear colour's 1.0 exactly.
        EXPECT_EQ(rgba[3], 1.0f);
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    });
}

TEST(FboGl, IncompleteTargetsThrowAndLog)
{
    withGl([] {
        LogCapture log;
        auto depthAsColour = gl::Texture2d::create(16, 16, gl::Texture2d::Format::depth32f());
        // A depth texture at a colour attachment and a zero width each make an incomplete target;
        // each must throw and log one error.
        EXPECT_THROW(gl::Fbo::create(16, 16, gl::Fbo::Format().attachment(GL_COLOR_ATTACHMENT0, depthAsColour)),
                     gl::FboIncompleteExc);
        EXPECT_THROW(gl::Fbo::create(0, 16), gl::FboIncompleteExc);
        EXPECT_EQ(log.count(Level::Error), 2);

        // Depth only, colour disabled: complete, nothing to draw into but depth.
        auto depthOnly = gl::Fbo::create(16, 16, gl::Fbo::Format().disableColor().depthTexture());
        EXPECT_FALSE(depthOnly->getColorTexture());
        EXPECT_TRUE(depthOnly->getDepthTexture());
        // Colour only.
        auto colourOnly = gl::Fbo::create(16, 16, gl::Fbo::Format().disableDepth());
        EXPECT_TRUE(colourOnly->getColorTexture());
        EXPECT_FALSE(colourOnly->getDepthTexture());
    });
}

TEST(FboGl, MipLevelsRegenerateWhenFetchedAfterDrawing)
{
    withGl([] {
        // Levels 0 to 5 of a 128 x 64 target give 6 levels, level 5 being 4 x 2; nearest filtering
        // keeps the level values exact.
        const auto format = gl::Texture2d::Format::target(GL_R32F, GL_NEAREST)
                                .minFilter(GL_NEAREST_MIPMAP_NEAREST)
                                .mipmap()
                                .maxMipLevel(5);
        auto fbo = gl::Fbo::create(128, 64, gl::Fbo::Format().colorTexture(format).disableDepth());
        auto fill = [&](float value) {
            gl::ScopedFramebuffer bind(fbo);
            gl::ScopedViewport viewport(glm::ivec2(0), fbo->getSize());
            // false keeps the clear to colour, since this target has no depth.
            gl::clear(ColorA(value, value, value, 1), false);
        };
        fill(0.25f);
        auto tex = fbo->getColorTexture();
        EXPECT_EQ(tex->getNumLevels(), 6);
        EXPECT_EQ(texParameter(tex, GL_TEXTURE_MAX_LEVEL), 5);
        EXPECT_EQ(levelParameter(tex, 5, GL_TEXTURE_WIDTH), 4);
        // The first fetch through getColorTexture above has rebuilt the levels, so level 5 already
        // holds the cleared value.
        EXPECT_EQ(redAtLevel(tex, 5), 0.25f);

        fill(0.75f);
        EXPECT_TRUE(tex->isMipmapDirty());
        // Drawing only marks the levels dirty; neither isMipmapDirty nor reading a level rebuilds
        // them.
        EXPECT_EQ(redAtLevel(tex, 5), 0.25f) << "levels are rebuilt lazily, on fetch";
        // Fetching through the Fbo rebuilds the levels and returns the same texture object, after
        // which the mark is cleared.
        EXPECT_EQ(fbo->getColorTexture(), tex);
        EXPECT_EQ(redAtLevel(tex, 5), 0.75f);
        EXPECT_FALSE(tex->isMipmapDirty());
    });
}

TEST(BufferGl, WritesAndMapsKeepTheRestOfTheBufferAndEveryBinding)
{
    withGl([] {
        auto read = [](GLuint id) {
            std::array<float, 4> values{};
            // The read goes through GL_COPY_READ_BUFFER, which the bindings under test do not use,
            // and unbinds it after.
            glBindBuffer(GL_COPY_READ_BUFFER, id);
            glGetBufferSubData(GL_COPY_READ_BUFFER, 0, sizeof values, values.data());
            glBindBuffer(GL_COPY_READ_BUFFER, 0);
            return values;
        };
        const std::array<float, 4> start = {1, 2, 3, 4};
        auto ubo = gl::Ubo::create(sizeof start, start.data(), GL_DYNAMIC_DRAW);
        auto other = gl::Vbo::create(GL_ARRAY_BUFFER, 16);
        // The same other buffer is bound to the copy-write and uniform targets, so any wrapper
        // that borrows those targets and does not restore them is caught by bindingsKept.
        glBindBuffer(GL_COPY_WRITE_BUFFER, other->getId());
        glBindBuffer(GL_UNIFORM_BUFFER, other->getId());
        auto bindingsKept = [&](const char* after) {
            GLint copyWrite = 0, uniform = 0;
            glGetIntegerv(GL_COPY_WRITE_BUFFER_BINDING, &copyWrite);
            glGetIntegerv(GL_UNIFORM_BUFFER_BINDING, &uniform);
            EXPECT_EQ(GLuint(copyWrite), other->getId()) << after;
            EXPECT_EQ(GLuint(uniform), other->getId()) << after;
            EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR)) << after;
        };

        const float nine = 9;
        // Offset of one float: only element 1 becomes 9; the rest keep their start values.
        ubo->bufferSubData(sizeof(float), sizeof nine, &nine);
        bindingsKept("bufferSubData");
        EXPECT_EQ(read(ubo->getId()), (std::array<float, 4>{1, 9, 3, 4}));

        auto* written = static_cast<float*>(ubo->mapWriteOnly());
        ASSERT_TRUE(written);
        written[2] = 7;
        ubo->unmap();
        bindingsKept("mapWriteOnly");
        EXPECT_EQ(read(ubo->getId()), (std::array<float, 4>{1, 9, 7, 4}));

        auto* both = static_cast<float*>(ubo->mapReadWrite());
        ASSERT_TRUE(both);
        EXPECT_EQ(both[3], 4);
        // A read-write map must show existing content: 4 + 1 makes element 3 equal to 5.
        both[3] += both[0];
        ubo->unmap();
        bindingsKept("mapReadWrite");
        EXPECT_EQ(read(ubo->getId()), (std::array<float, 4>{1, 9, 7, 5}));
        // Clears the two bindings set up for the checks.
        glBindBuffer(GL_COPY_WRITE_BUFFER, 0);
        glBindBuffer(GL_UNIFORM_BUFFER, 0);
    });
}

TEST(BatchGl, InstancedMatricesLandOnConsecutiveLocations)
{
    // Per instance: a mat4 model matrix at byte 0 and a mat3 at byte 64, stride 100.
    const char* vert = R"(
uniform mat4 ciModelViewProjection;
in vec4 ciPosition;
in mat4 vInstanceModelMatrix;
in mat3 vInstanceNormalMatrix;
out vec3 vColor;
void main()
{
    vColor = vec3(vInstanceNormalMatrix[0].x, vInstanceNormalMatrix[1].y, vInstanceNormalMatrix[2].z)
           + vec3(vInstanceNormalMatrix[0].y + vInstanceNormalMatrix[1].z + vInstanceNormalMatrix[2].x);
    gl_Position = ciModelViewProjection * vInstanceModelMatrix * ciPosition;
}
)";
    const char* frag = "in vec3 vColor; out vec4 oColor; void main() { oColor = vec4(vColor, 1); }";
    withGl([&] {
        struct Record {
            glm::mat4 model;
            glm::mat3 normal;
        };
        // The 64-byte mat4 and the 36-byte mat3 must pack with no padding, so the stride of 100
        // and offset of 64 match the array's bytes.
        static_assert(sizeof(Record) == 100);
        // With window matrices, instance 0 covers x and y 0..32 and instance 1 covers 32..64. The
        // diagonals (0.2, 0.6, 1.0) and (1.0, 0.4, 0) become the colours (51, 153, 255) and (255,
        // 102, 0); any value landing off the diagonal would add to all three channels.
        const std::array<Record, 2> records = {
            Record{glm::scale(glm::translate(glm::mat4(1), glm::vec3(16, 16, 0)), glm::vec3(32, 32, 1)),
                   glm::mat3(glm::vec3(0.2f, 0, 0), glm::vec3(0, 0.6f, 0), glm::vec3(0, 0, 1.0f))},
            Record{glm::scale(glm::translate(glm::mat4(1), glm::vec3(48, 48, 0)), glm::vec3(32, 32, 1)),
                   glm::mat3(glm::vec3(1.0f, 0, 0), glm::vec3(0, 0.4f, 0), glm::vec3(0, 0, 0))}};
        auto instances = gl::Vbo::create(GL_ARRAY_BUFFER, sizeof(records), records.data(), GL_DYNAMIC_DRAW);
        geom::BufferLayout layout;
        // 16 and 9 floats per instance with divisor 1: the matrices must spread over consecutive
        // attribute locations, one column each.
        layout.append(geom::CUSTOM_0, 16, 100, 0, 1);
        layout.append(geom::CUSTOM_1, 9, 100, 64, 1);
        auto mesh = gl::VboMesh::create(unitQuad());
        mesh->appendVbo(layout, instances);
        const gl::Batch::AttribMapping mapping = {{geom::CUSTOM_0, "vInstanceModelMatrix"},
                                                  {geom::CUSTOM_1, "vInstanceNormalMatrix"}};
        LogCapture log;
        auto batch = gl::Batch::create(mesh, gl::GlslProg::create(vert, frag), mapping);
        // A correct mapping produces no log record.
        EXPECT_EQ(log.records.size(), 0u);

        auto fbo = gl::Fbo::create(64, 64, gl::Fbo::Format().disableDepth());
        gl::ScopedFramebuffer bind(fbo);
        gl::ScopedViewport viewport(glm::ivec2(0), fbo->getSize());
        gl::ScopedMatrices matrices;
        gl::setMatricesWindow(fbo->getSize());
        gl::clear();
        // Two instances of the unit quad in one draw.
        batch->draw(2);
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));

        // Instance 0 fills the upper-left quarter, instance 1 the lower-right one.
        const auto upperLeft = pixelFromTop(8, 8, 64);
        EXPECT_NEAR(upperLeft[0], 51, 1);
        EXPECT_NEAR(upperLeft[1], 153, 1);
        EXPECT_NEAR(upperLeft[2], 255, 1);
        const auto lowerRight = pixelFromTop(56, 56, 64);
        EXPECT_NEAR(lowerRight[0], 255, 1);
        EXPECT_NEAR(lowerRight[1], 102, 1);
        EXPECT_NEAR(lowerRight[2], 0, 1);
        // The two other quarters keep the opaque black of the clear.
        EXPECT_EQ(pixelFromTop(56, 8, 64), (std::array<int, 4>{0, 0, 0, 255}));
        EXPECT_EQ(pixelFromTop(8, 56, 64), (std::array<int, 4>{0, 0, 0, 255}));
    });
}

TEST(BatchGl, MismatchedOrMissingAttributesAreSkipped)
{
    const char* vert = R"(
uniform mat4 ciModelViewProjection;
in vec4 ciPosition;
in mat4 vInstanceModelMatrix;
void main() { gl_Position = ciModelViewProjection * vInstanceModelMatrix * ciPosition; }
)";
    withGl([&] {
        auto instances = gl::Vbo::create(GL_ARRAY_BUFFER, 100);
        geom::BufferLayout layout;
        // Both mappings fail; only one warning is expected for them together.
        layout.append(geom::CUSTOM_0, 12, 100, 0, 1);  // not the 16 floats of a mat4
        layout.append(geom::CUSTOM_1, 9, 100, 64, 1);  // the program has no such input
        auto mesh = gl::VboMesh::create(unitQuad());
        mesh->appendVbo(layout, instances);
        LogCapture log;
        auto prog = gl::GlslProg::create(vert, "out vec4 oColor; void main() { oColor = vec4(1); }");
        auto batch = gl::Batch::create(
            mesh, prog, {{geom::CUSTOM_0, "vInstanceModelMatrix"}, {geom::CUSTOM_1, "vInstanceNormalMatrix"}});
        EXPECT_EQ(log.count(Level::Warning), 1);

        GLint prevVao = 0, enabled = 1;
        glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &prevVao);
        // The batch's VAO is bound only to query whether the matrix attribute was enabled, then
        // the previous VAO is put back.
        glBindVertexArray(batch->getVaoId());
        glGetVertexAttribiv(GLuint(prog->getAttribLocation("vInstanceModelMatrix")), GL_VERTEX_ATTRIB_ARRAY_ENABLED,
                            &enabled);
        EXPECT_EQ(enabled, 0);
        glBindVertexArray(GLuint(prevVao));
    });
}

TEST(BatchGl, StockProgramsDrawTheCurrentColourAndAnUprightTexture)
{
    withGl([] {
        auto quad = gl::VboMesh::create(unitQuad());
        auto colorBatch = gl::Batch::create(quad, gl::getStockShader(gl::StockShader::Color));
        auto textureBatch = gl::Batch::create(quad, gl::getStockShader(gl::StockShader::Texture));
        // The stock program is cached: asking again returns the very program the batch holds.
        EXPECT_EQ(gl::getStockShader(gl::StockShader::Color), colorBatch->getGlslProg()) << "not cached";

        // A 2 x 2 picture: top row red, green; bottom row blue, white.
        Surface8u picture(2, 2, 3);
        const std::uint8_t rows[2][6] = {{255, 0, 0, 0, 255, 0}, {0, 0, 255, 255, 255, 255}};
        std::memcpy(picture.row(0), rows[0], 6);
        std::memcpy(picture.row(1), rows[1], 6);
        // Nearest filtering keeps each texel's colour exact across its quarter of the target.
        auto tex = gl::Texture2d::create(picture, gl::Texture2d::Format().minFilter(GL_NEAREST).magFilter(GL_NEAREST));

        auto fbo = gl::Fbo::create(32, 32);
        gl::ScopedFramebuffer bind(fbo);
        gl::ScopedViewport viewport(glm::ivec2(0), fbo->getSize());
        gl::ScopedMatrices matrices;
        gl::setMatricesWindow(fbo->getSize());
        gl::translate(glm::vec2(16, 16));
        // The unit quad scaled by 32 around the centre (16, 16) covers the whole 32 x 32 target.
        gl::scale(glm::vec2(32, 32));
        {
            gl::ScopedColor color(0.5f, 0.25f, 1.0f, 1.0f);
            colorBatch->draw();
        }
        // 0.5 and 0.25 of 255 round to 128 and 64.
        EXPECT_EQ(pixelFromTop(4, 4, 32), (std::array<int, 4>{128, 64, 255, 255}));

        {
            // With y growing upwards, as the texture coordinates do, the picture shows upright.
            gl::setMatricesWindow(fbo->getSize(), false);
            gl::translate(glm::vec2(16, 16));
            gl::scale(glm::vec2(32, 32));
            gl::ScopedColor color(1, 1, 1, 1);
            gl::ScopedTextureBind texBind(tex, 0);
            textureBatch->draw();
        }
        // Row 0 of the texture is the picture's bottom row; with y upwards, the picture's top row
        // (red, green) lands at the top of the target and blue at the lower left.
        EXPECT_EQ(pixelFromTop(4, 4, 32), (std::array<int, 4>{255, 0, 0, 255}));
        EXPECT_EQ(pixelFromTop(28, 4, 32), (std::array<int, 4>{0, 255, 0, 255}));
        EXPECT_EQ(pixelFromTop(4, 28, 32), (std::array<int, 4>{0, 0, 255, 255}));
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    });
}

TEST(GlStateGl, ScopedGuardsRestoreAndTheWindowStateIsSet)
{
    withGl(
        [] {
            // The framework's state outside any pass: window framebuffer, viewport, window matrices.
            EXPECT_EQ(gl::getViewport().second, glm::ivec2(80, 48));
            // Window matrices put the origin at the upper left, so (0, 0) maps to clip (-1, 1).
            const glm::vec4 origin = gl::getModelViewProjection() * glm::vec4(0, 0, 0, 1);
            EXPECT_FLOAT_EQ(origin.x, -1.0f);
            EXPECT_FLOAT_EQ(origin.y, 1.0f);

            auto fbo = gl::Fbo::create(16, 16);
            {
                gl::ScopedFramebuffer bind(fbo);
                gl::ScopedViewport viewport(glm::ivec2(2, 3), glm::ivec2(4, 5));
                // Additive blending uses GL_SRC_ALPHA as its source factor; the restored default
                // checked after the block is GL_ONE.
                gl::ScopedBlendAdditive blend;
                gl::ScopedFaceCulling cull(true, GL_FRONT);
                gl::ScopedPolygonMode wire(GL_LINE);
                GLint drawFbo = 0, readFbo = 0, src = 0, face = 0;
                glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &drawFbo);
                glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &readFbo);
                glGetIntegerv(GL_BLEND_SRC_RGB, &src);
                glGetIntegerv(GL_CULL_FACE_MODE, &face);
                EXPECT_EQ(GLuint(drawFbo), fbo->getId());
                EXPECT_EQ(GLuint(readFbo), fbo->getId());
                EXPECT_EQ(src, GL_SRC_ALPHA);
                EXPECT_EQ(face, GL_FRONT);
                EXPECT_TRUE(glIsEnabled(GL_BLEND));
                {
                    // A nested guard binding the window framebuffer must hand the outer target
                    // back when it ends.
                    gl::ScopedFramebuffer window(0u);
                    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &drawFbo);
                    EXPECT_EQ(drawFbo, 0);
                }
                glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &drawFbo);
                EXPECT_EQ(GLuint(drawFbo), fbo->getId());
            }
            GLint drawFbo = -1, polygon[2] = {}, src = 0;
            glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &drawFbo);
            // GL_POLYGON_MODE can return two values, hence the two-element array.
            glGetIntegerv(GL_POLYGON_MODE, polygon);
            glGetIntegerv(GL_BLEND_SRC_RGB, &src);
            // Every guard has ended: window framebuffer, window viewport, blending and culling
            // off, filled polygons.
            EXPECT_EQ(drawFbo, 0);
            EXPECT_EQ(gl::getViewport().second, glm::ivec2(80, 48));
            EXPECT_FALSE(glIsEnabled(GL_BLEND));
            EXPECT_FALSE(glIsEnabled(GL_CULL_FACE));
            EXPECT_EQ(polygon[0], GL_FILL);
            EXPECT_EQ(src, GL_ONE);
            EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        },
        {80, 48});
}

TEST(BatchGl, DrawSetsMatrixUniformsAndBindsItsProgramOnlyForTheCall)
{
    const char* vert = R"(
uniform mat4 ciModelViewProjection;
uniform mat4 ciViewMatrix;
uniform mat3 ciNormalMatrix;
in vec4 ciPosition;
in vec3 ciNormal;
in float vLate;
out vec3 vNormal;
void main()
{
    vNormal = ciNormalMatrix * ciNormal + vec3(vLate);
    gl_Position = ciModelViewProjection * ciViewMatrix * ciPosition;
}
)";
    const char* frag = "in vec3 vNormal; out vec4 oColor; void main() { oColor = vec4(vNormal, 1); }";
    withGl([&] {
        auto mesh = gl::VboMesh::create(unitQuad());
        auto prog = gl::GlslProg::create(vert, frag);
        // vLate is mapped to CUSTOM_0 while the mesh has no such attribute yet.
        auto batch = gl::Batch::create(mesh, prog, {{geom::CUSTOM_0, "vLate"}});
        // Appended after the batch was made: the batch does not see it.
        geom::BufferLayout late;
        late.append(geom::CUSTOM_0, 1, 4, 0);
        // One float per vertex with stride 4: 16 bytes cover the quad's four vertices.
        mesh->appendVbo(late, gl::Vbo::create(GL_ARRAY_BUFFER, 16));

        auto fbo = gl::Fbo::create(16, 16);
        gl::ScopedFramebuffer bind(fbo);
        gl::ScopedMatrices matrices;
        gl::setMatricesWindow({16, 16});
        gl::setViewMatrix(glm::translate(glm::mat4(1), glm::vec3(1, 2, 3)));
        // The model scale (2, 4, 1) gives a normal matrix of its inverse transpose, diagonal (0.5,
        // 0.25, 1); the view translation does not enter it.
        gl::scale(glm::vec3(2, 4, 1));
        // No program is current before the draw, so one current after it would have been left by
        // the draw.
        glUseProgram(0);
        batch->draw();
        GLint current = -1;
        glGetIntegerv(GL_CURRENT_PROGRAM, &current);
        EXPECT_EQ(current, 0);

        glm::mat3 normal(0.0f);
        glGetUniformfv(prog->getHandle(), glGetUniformLocation(prog->getHandle(), "ciNormalMatrix"), &normal[0][0]);
        EXPECT_FLOAT_EQ(normal[0][0], 0.5f);
        EXPECT_FLOAT_EQ(normal[1][1], 0.25f);
        glm::mat4 view(0.0f);
        glGetUniformfv(prog->getHandle(), glGetUniformLocation(prog->getHandle(), "ciViewMatrix"), &view[0][0]);
        // ciViewMatrix must hold exactly the view matrix set above.
        EXPECT_EQ(view, gl::getViewMatrix());

        GLint prevVao = 0, enabled = 1;
        glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &prevVao);
        glBindVertexArray(batch->getVaoId());
        glGetVertexAttribiv(GLuint(prog->getAttribLocation("vLate")), GL_VERTEX_ATTRIB_ARRAY_ENABLED, &enabled);
        // vLate stays disabled in the batch's VAO because its buffer came after the batch, while
        // ciNormal, present from the start, is enabled.
        EXPECT_EQ(enabled, 0);
        glGetVertexAttribiv(GLuint(prog->getAttribLocation("ciNormal")), GL_VERTEX_ATTRIB_ARRAY_ENABLED, &enabled);
        EXPECT_EQ(enabled, 1);
        glBindVertexArray(GLuint(prevVao));
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    });
}
