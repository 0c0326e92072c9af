// The deferred renderer's GLSL programs, built from the embedded sources with the versions and
// defines the engine gives them, and checked against known answers on small targets.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include <glm/gtc/constants.hpp>
#include <glm/gtc/matrix_transform.hpp>

#include "FileBytes.h"
#include "GlTestContext.h"
#include "Records.h"

using namespace gltest;

namespace {

struct Source {
    int id;
    const char* label;
};

std::string sourceText(const Source& source) { return embedded(source.label, source.id); }

// Both stages with version 330 and the defines, as the engine builds them.
Program buildProgram(const Source& vertex, const Source& fragment, const std::vector<std::string>& defines)
{
    // Qualified so the call reaches gltest's version; this Source overload's name hides it here.
    return gltest::buildProgram(sourceText(vertex), sourceText(fragment), 330, defines);
}

// Resource id and asset path of each embedded stage that the tests build from.
const Source kPassThrough{66, "assets/pass_through.vert"};
const Source kGBufferVert{69, "assets/deferred/gbuffer.vert"};
const Source kGBufferCharVert{70, "assets/deferred/gbufferChar.vert"};
const Source kGBufferCharFrag{71, "assets/deferred/gbufferChar.frag"};
const Source kLightVert{72, "assets/deferred/lbuffer_light.vert"};
const Source kShadowMapFrag{83, "assets/deferred/shadow_map.frag"};
const Source kDebugFrag{93, "assets/deferred/debug.frag"};
const Source kEmissiveFrag{94, "assets/deferred/emissive.frag"};
const Source kGBufferFrag{95, "assets/deferred/gbuffer.frag"};
const Source kLightFrag{96, "assets/deferred/lbuffer_light_dal.frag"};
const Source kShadowFrag{97, "assets/deferred/lbuffer_shadow.frag"};

// LightAndMaterialBlocksMatchTheHostRecords expects the block sizes that these counts give: 3
// lights and 4 materials.
const std::vector<std::string> kDebugDefines = {"TEX_COORD", "NUM_MATERIALS 4"};
const std::vector<std::string> kLightDefines = {"NUM_MATERIALS 4", "NUM_LIGHTS 3"};

// One program as the engine builds it: the pair of stages, the defines, and whether its test
// target gets the four G-buffer attachments.
struct ProgramRow {
    const char* name;
    Source vertex;
    Source fragment;
    std::vector<std::string> defines;
    bool gbuffer;  // writes the four G-buffer attachments
};

const std::vector<ProgramRow> kPrograms = {
    {"debug", kPassThrough, kDebugFrag, kDebugDefines, false},
    {"emissive", kPassThrough, kEmissiveFrag, kDebugDefines, false},
    {"room", kGBufferVert, kGBufferFrag, {"INVERT_NORMAL"}, true},
    {"ship and meteors", kGBufferVert, kGBufferFrag, {"TEX_COORD", "INSTANCED_MODEL"}, true},
    {"character", kGBufferCharVert, kGBufferCharFrag, {"TEX_COORD", "INSTANCED_MODEL"}, true},
    {"light volumes", kLightVert, kLightFrag, kLightDefines, false},
    {"shadows", kPassThrough, kShadowFrag, {}, false},
    {"shadow map", kPassThrough, kShadowMapFrag, {"INSTANCED_MODEL"}, false},
    // The light-source branch no program is built with; it must still compile.
    {"light sources", kGBufferVert, kGBufferFrag, {"INSTANCED_LIGHT_SOURCE", "NUM_LIGHTS 3"}, true},
    {"character light sources", kGBufferCharVert, kGBufferCharFrag, {"INSTANCED_LIGHT_SOURCE", "NUM_LIGHTS 3"}, true},
};

// Attachment formats in index order. NormalsSurviveTheGBufferRoundTrip reads 0 as albedo, 1 as the
// integer material id, 2 as the stored normal pair and 3 as the texture coordinate.
const std::vector<GLenum> kGBufferFormats = {GL_RGB10_A2, GL_R8I, GL_RG16F, GL_RG32F};

// Checks each component on its own with an absolute tolerance, so a failure names the component.
void expectNear(const glm::vec4& actual, const glm::vec4& expected, float tolerance, const std::string& what)
{
    for (int c = 0; c < 4; ++c)
        EXPECT_NEAR(actual[c], expected[c], tolerance) << what << ", component " << c;
}

// Reads a shared GLSL piece from the assets' common directory on disk, not from the embedded
// resources.
std::string pieceText(const char* name)
{
    return fileBytes(std::filesystem::path(TRELLUME_ASSETS_DIR) / "common" / name);
}

}  // namespace

// Draws each row once into an 8 x 8 target with no uniforms or textures set. Only GL errors are
// checked, not pixels.
TEST(DeferredShaders, EveryProgramBuildsAndDraws)
{
    withGl([] {
        for (const auto& row : kPrograms) {
            SCOPED_TRACE(row.name);
            const Program program = buildProgram(row.vertex, row.fragment, row.defines);
            ASSERT_TRUE(program.ok()) << program.log();
            const Target target({8, 8}, row.gbuffer ? kGBufferFormats : std::vector<GLenum>{GL_RGBA32F}, true);
            target.bind();
            drawQuad(program);
            EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        }
    });
}

TEST(DeferredShaders, LightAndMaterialBlocksMatchTheHostRecords)
{
    withGl([] {
        const Program program = buildProgram(kLightVert, kLightFrag, kLightDefines);
        ASSERT_TRUE(program.ok()) << program.log();
        struct Member {
            const char* name;
            GLint offset;
        };
        // Every member, in the first and in a later element: the host records are uploaded byte
        // for byte, so each must sit where the compiled std140 block reads it.
        const GLint light = GLint(sizeof(LightRecord)), material = GLint(sizeof(MaterialRecord));
        const Member members[] = {
            {"uLights[0].ambient", GLint(offsetof(LightRecord, ambient))},
            {"uLights[0].diffuse", GLint(offsetof(LightRecord, diffuse))},
            {"uLights[0].specular", GLint(offsetof(LightRecord, specular))},
            {"uLights[0].position", GLint(offsetof(LightRecord, position))},
            {"uLights[0].intensity", GLint(offsetof(LightRecord, intensity))},
            {"uLights[0].radius", GLint(offsetof(LightRecord, radius))},
            {"uLights[0].volume", GLint(offsetof(LightRecord, volume))},
            {"uLights[0].mode", GLint(offsetof(LightRecord, mode))},
            {"uLights[0].pad1", GLint(offsetof(LightRecord, pad1))},
            {"uLights[2].ambient", 2 * light},
            {"uLights[2].position", 2 * light + GLint(offsetof(LightRecord, position))},
            {"uLights[2].mode", 2 * light + GLint(offsetof(LightRecord, mode))},
            {"uMaterials[0].ambient", GLint(offsetof(MaterialRecord, ambient))},
            {"uMaterials[0].diffuse", GLint(offsetof(MaterialRecord, diffuse))},
            {"uMaterials[0].emissive", GLint(offsetof(MaterialRecord, emissive))},
            {"uMaterials[0].specular", GLint(offsetof(MaterialRecord, specular))},
            {"uMaterials[0].shininess", GLint(offsetof(MaterialRecord, shininess))},
            {"uMaterials[0].pad0", GLint(offsetof(MaterialRecord, pad0))},
            {"uMaterials[0].pad1", GLint(offsetof(MaterialRecord, pad1))},
            {"uMaterials[0].pad2", GLint(offsetof(MaterialRecord, pad2))},
            {"uMaterials[3].emissive", 3 * material + GLint(offsetof(MaterialRecord, emissive))},
            {"uMaterials[3].shininess", 3 * material + GLint(offsetof(MaterialRecord, shininess))},
        };
        // GL_INVALID_INDEX means the member is not an active uniform of the linked program.
        for (const auto& member : members) {
            GLuint index = GL_INVALID_INDEX;
            glGetUniformIndices(program.id(), 1, &member.name, &index);
            ASSERT_NE(index, GL_INVALID_INDEX) << member.name;
            GLint offset = -1;
            glGetActiveUniformsiv(program.id(), 1, &index, GL_UNIFORM_OFFSET, &offset);
            EXPECT_EQ(offset, member.offset) << member.name;
        }
        // The block sizes catch trailing members or padding that per-member offsets miss. Lights
        // must be exactly three records and Materials exactly four.
        GLint lightsSize = 0, materialsSize = 0;
        glGetActiveUniformBlockiv(program.id(), glGetUniformBlockIndex(program.id(), "Lights"),
                                  GL_UNIFORM_BLOCK_DATA_SIZE, &lightsSize);
        glGetActiveUniformBlockiv(program.id(), glGetUniformBlockIndex(program.id(), "Materials"),
                                  GL_UNIFORM_BLOCK_DATA_SIZE, &materialsSize);
        EXPECT_EQ(lightsSize, 3 * light);
        EXPECT_EQ(materialsSize, 4 * material);
    });
}

// Normals go through the G-buffer programs into a half-float target and back out through
// the debug program's normal view.
TEST(DeferredShaders, NormalsSurviveTheGBufferRoundTrip)
{
    struct Case {
        glm::vec3 normal;
        // The pair expected in attachment 2. For example, (1, 0, 0) stores (0.5 + 0.5 * sqrt(0.5),
        // 0.5), about (0.854, 0.5).
        glm::vec2 stored;
    };
    const float h = 0.5f;
    const Case cases[] = {
        // clang-format off
        {{0, 0, 1}, {h, h}},                                        // facing the camera: the centre
        {{0, 0, -1}, {1, h}},                                       // facing away: on the circle
        {{1, 0, 0}, {h + h * std::sqrt(0.5f), h}},
        {{0, -0.6f, -0.8f}, {h, h - h * std::sqrt(0.9f)}},
        {{0.48f, 0.6f, 0.64f}, {0.632518f, 0.665648f}},
        // clang-format on
    };
    withGl([&] {
        const Program room = buildProgram(kGBufferVert, kGBufferFrag, {"INVERT_NORMAL"});
        const Program ship = buildProgram(kGBufferVert, kGBufferFrag, {"TEX_COORD", "INSTANCED_MODEL"});
        const Program debug = buildProgram(kPassThrough, kDebugFrag, kDebugDefines);
        ASSERT_TRUE(room.ok() && ship.ok() && debug.ok()) << room.log() << ship.log() << debug.log();
        // The debug program reads the pair from unit 2, and uMode 1 selects its normal view. Each
        // G-buffer program writes its uMaterialId, which is read back as 3 for the room and 2 for
        // the ship.
        debug.set("uSamplerNormal", 2);
        debug.set("uMode", 1);
        room.set("uMaterialId", 3);
        ship.set("uMaterialId", 2);

        for (const auto& c : cases) {
            for (const bool inverted : {false, true}) {
                SCOPED_TRACE(::testing::Message() << "normal " << c.normal.x << " " << c.normal.y << " " << c.normal.z
                                                  << (inverted ? " (room)" : " (ship)"));
                // A new G-buffer for each case and orientation, so no earlier draw's values remain
                // in it.
                const Target gbuffer({4, 4}, kGBufferFormats, true);
                gbuffer.bind();
                QuadAttributes attributes;
                attributes.color = {0.25f, 0.5f, 0.75f, 1.0f};
                if (inverted) {
                    attributes.normal = -c.normal;  // the room negates it back
                    drawQuad(room, attributes);
                } else {
                    attributes.normal = c.normal;
                    attributes.instanceNormal = glm::mat3(4.5f);  // a scaled meteor still stores a unit normal
                    drawQuad(ship, attributes);
                }
                // Index 5 of a 4 x 4 target is pixel (1, 1), whose centre at 1.5 gives the texture
                // coordinate 1.5 / 4 = 0.375.
                const auto albedo = gbuffer.read(0);
                const auto material = gbuffer.readInt(1);
                const auto stored = gbuffer.read(2);
                const auto texCoord = gbuffer.read(3);
                expectNear(albedo[5], {0.25f, 0.5f, 0.75f, 1.0f}, 1e-3f, "albedo");
                EXPECT_EQ(material[5].r, inverted ? 3 : 2);
                expectNear(stored[5], {c.stored, 0, 1}, 1e-3f, "stored pair");
                EXPECT_NEAR(texCoord[5].x, 1.5f / 4, 1e-6f);  // pixel (1, 1)
                EXPECT_NEAR(texCoord[5].y, 1.5f / 4, 1e-6f);

                const Target decoded({4, 4}, {GL_RGBA32F});
                decoded.bind();
                // The pair goes on unit 2 to match uSamplerNormal. Unit 0 is made active again so
                // later binds don't land on unit 2.
                glActiveTexture(GL_TEXTURE2);
                glBindTexture(GL_TEXTURE_2D, gbuffer.texture(2).id());
                glActiveTexture(GL_TEXTURE0);
                drawQuad(debug);
                expectNear(decoded.read(0)[5], {c.normal, 1}, 2e-3f, "decoded normal");
            }
        }
    });
}

// Normals facing almost straight away from the camera store a pair on the edge of the circle;
// after the half-float rounding some pairs lie just outside it, and they must still decode to
// a unit normal (not NaN).
TEST(DeferredShaders, NormalsFacingAwayDecodeToUnitNormals)
{
    const glm::ivec2 size(20, 20);
    std::vector<glm::vec3> normals;
    for (int j = 0; j < size.y; ++j) {
        // Rows tilt from 0.0005 to 0.01 radians. The 0.37 offset keeps every azimuth off the axes;
        // i = 0 sits at about 6.66 degrees.
        const float tilt = 0.0005f * float(j + 1);  // radians off -z
        for (int i = 0; i < size.x; ++i) {
            const float azimuth = glm::two_pi<float>() * (float(i) + 0.37f) / float(size.x);
            normals.push_back(
                {std::sin(tilt) * std::cos(azimuth), std::sin(tilt) * std::sin(azimuth), -std::cos(tilt)});
        }
    }
    withGl([&] {
        const Program ship = buildProgram(kGBufferVert, kGBufferFrag, {"TEX_COORD", "INSTANCED_MODEL"});
        const Program debug = buildProgram(kPassThrough, kDebugFrag, kDebugDefines);
        ASSERT_TRUE(ship.ok() && debug.ok()) << ship.log() << debug.log();
        debug.set("uSamplerNormal", 2);
        debug.set("uMode", 1);
        const Target gbuffer(size, kGBufferFormats, true);
        gbuffer.bind();
        for (int y = 0; y < size.y; ++y)
            for (int x = 0; x < size.x; ++x) {
                // A one-pixel viewport for each normal writes it into its own texel, in the
                // row-major order that the readback index uses.
                glViewport(x, y, 1, 1);
                QuadAttributes attributes;
                attributes.normal = normals[std::size_t(y * size.x + x)];
                drawQuad(ship, attributes);
            }
        const Target decoded(size, {GL_RGBA32F});
        decoded.bind();
        glActiveTexture(GL_TEXTURE2);
        glBindTexture(GL_TEXTURE_2D, gbuffer.texture(2).id());
        glActiveTexture(GL_TEXTURE0);
        drawQuad(debug);
        const auto pixels = decoded.read(0);
        int bad = 0;
        for (std::size_t i = 0; i < pixels.size(); ++i) {
            const glm::vec3 n(pixels[i]);
            // A good decode is finite, has unit length within 1e-3, and lies within about 8
            // degrees of the written normal (a dot product above 0.99).
            const bool good = std::isfinite(n.x) && std::isfinite(n.y) && std::isfinite(n.z) &&
                              std::abs(glm::length(n) - 1.0f) < 1e-3f && glm::dot(n, normals[i]) > 0.99f;
            // Only the first five bad pixels are reported in full; the count is checked after the
            // loop.
            if (!good && ++bad <= 5)
                ADD_FAILURE() << "normal " << normals[i].x << " " << normals[i].y << " " << normals[i].z
                              << " decodes to " << n.x << " " << n.y << " " << n.z;
        }
        EXPECT_EQ(bad, 0) << "of " << pixels.size();
    });
}

// Depth 0 lies on the near plane, 1 on the far plane, with the engine's projection parameters.
TEST(DeferredShaders, PositionFromDepth)
{
    const float n = 1.0f, f = 100.0f;
    // A point at distance D has depth pp.x + pp.y / D. With n = 1 and f = 100, D = 10 gives 100/99
    // - 10/99, about 0.909, and depths 0 and 1 give n and f.
    const glm::vec2 pp(f / (f - n), -f * n / (f - n));
    const glm::mat4 projection = glm::perspective(glm::radians(60.0f), 1.0f, n, f);
    const float depths[] = {0.0f, pp.x + pp.y / 10.0f, 1.0f};
    const float distances[] = {n, 10.0f, f};
    withGl([&] {
        const Program debug = buildProgram(kPassThrough, kDebugFrag, kDebugDefines);
        ASSERT_TRUE(debug.ok()) << debug.log();
        const Texture depth(GL_DEPTH_COMPONENT32F, {3, 1}, GL_DEPTH_COMPONENT, GL_FLOAT, depths);
        depth.bind(3);
        debug.set("uSamplerDepth", 3);
        debug.set("uMode", 2);
        debug.set("uProjectionParams", pp);
        debug.set("uProjMatrixInverse", glm::inverse(projection));
        const Target target({3, 1}, {GL_RGBA32F});
        target.bind();
        drawQuad(debug);
        const auto pixels = target.read(0);
        for (int i = 0; i < 3; ++i) {
            const float D = distances[i];
            // The pixel centre's NDC x (-2/3, 0 and 2/3 for three pixels), divided by
            // projection[0][0] and scaled by D. y is 0 because the single row's centre is at NDC y
            // 0.
            const float x = (2.0f * (i + 0.5f) / 3.0f - 1.0f) / projection[0][0] * D;
            expectNear(pixels[std::size_t(i)], {x, 0, -D, 1}, 1e-4f * D, "depth " + std::to_string(depths[i]));
        }
    });
}

// The padded-coordinate piece: for a target of the unpadded size, both functions name the same
// G-buffer point; without a border they are plain coordinates.
TEST(DeferredShaders, PaddedTextureCoordinates)
{
    struct Case {
        glm::vec2 offset;
        glm::ivec2 gbufferSize;
    };
    const Case cases[] = {{{0, 0}, {8, 4}}, {{1, 1}, {10, 6}}, {{2, 0.5f}, {12, 5}}};
    withGl([&] {
        // Assembles a fragment stage by hand from the shared pieces; it writes calcTexCoordFromUv
        // into xy and calcTexCoordFromFrag into zw.
        const std::string fragment = "#version 330\n#define TEX_COORD\n" + pieceText("vertex_in.glsl") +
                                     pieceText("offset.glsl") +
                                     "out vec4 oColor;\nvoid main() { oColor = vec4( calcTexCoordFromUv( vertex.uv ), "
                                     "calcTexCoordFromFrag( gl_FragCoord.xy ) ); }\n";
        const Program program =
            buildProgramFromText("#version 330\n#define TEX_COORD\n" + sourceText(kPassThrough), fragment);
        ASSERT_TRUE(program.ok()) << program.log();
        for (const auto& c : cases) {
            program.set("uOffset", c.offset);
            program.set("uWindowSize", glm::vec2(c.gbufferSize));
            // The target is the G-buffer less the offset on each side. {10, 6} with offset 1 gives
            // 8 x 4, and {12, 5} with (2, 0.5) gives 12 - 4 by 5 - 1, also 8 x 4.
            const glm::ivec2 size = c.gbufferSize - glm::ivec2(2.0f * c.offset);
            const Target target(size, {GL_RGBA32F});
            target.bind();
            drawQuad(program);
            const auto pixels = target.read(0);
            for (int y = 0; y < size.y; ++y)
                for (int x = 0; x < size.x; ++x) {
                    // The pixel centre moved by the offset, as a fraction of the G-buffer. With
                    // offset 1, pixel (0, 0) expects (1.5 / 10, 1.5 / 6).
                    const glm::vec2 expected = (glm::vec2(x + 0.5f, y + 0.5f) + c.offset) / glm::vec2(c.gbufferSize);
                    const glm::vec4 actual = pixels[std::size_t(y * size.x + x)];
                    expectNear(actual, {expected, expected}, 1e-5f,
                               "offset " + std::to_string(c.offset.x) + " pixel " + std::to_string(x) + "," +
                                   std::to_string(y));
                }
        }
    });
}

namespace {

// A one-texel G-buffer (every pixel the same surface point, 2 units in front of the camera),
// one light at the eye and the engine's materials.
struct LightScene {
    // Members are initialised in declaration order, so the program exists before the constructor
    // body sets its uniforms. A build failure shows only through program.ok().
    Program program = buildProgram(kLightVert, kLightFrag, kLightDefines);
    Texture albedo{GL_RGBA32F, {1, 1}, GL_RGBA, GL_FLOAT, std::vector<float>{0, 0, 0, 1}.data()};
    Texture material{GL_R8I, {1, 1}, GL_RED_INTEGER, GL_BYTE, std::vector<signed char>{0}.data()};
    // (0.5, 0.5) is the pair that the round-trip test stores for a normal facing the camera.
    Texture normal{GL_RG16F, {1, 1}, GL_RG, GL_FLOAT, std::vector<float>{0.5f, 0.5f}.data()};
    Texture texCoord{GL_RG32F, {1, 1}, GL_RG, GL_FLOAT, std::vector<float>{0, 0}.data()};
    // Depth 0.5 lies pp.y / (0.5 - pp.x), about 1.98 units, from the eye for n = 1 and f = 100.
    Texture depth{GL_DEPTH_COMPONENT32F, {1, 1}, GL_DEPTH_COMPONENT, GL_FLOAT, std::vector<float>{0.5f}.data()};
    Texture picture{GL_RGBA32F, {1, 1}, GL_RGBA, GL_FLOAT, std::vector<float>{0.1f, 0.2f, 0.3f, 1}.data()};
    std::vector<MaterialRecord> materials = makeMaterials();
    // The 1 matches the Materials block binding set in the constructor, as 0 matches Lights in
    // draw.
    UniformBuffer materialsUbo{materials.data(), materials.size() * sizeof(MaterialRecord), 1};

    LightScene()
    {
        const float n = 1.0f, f = 100.0f, volume = 1000.0f;
        program.set("uSamplerAlbedo", 0);
        program.set("uSamplerMaterial", 1);
        program.set("uSamplerNormal", 2);
        // The sampler units match the bind calls below: texCoord on 3, depth on 4, and the picture
        // on both 5 and 7.
        program.set("iChannel2", 3);
        program.set("uSamplerDepth", 4);
        program.set("iChannel0", 5);
        program.set("iChannel7", 7);
        program.bindBlock("Lights", 0);
        program.bindBlock("Materials", 1);
        program.set("uProjectionParams", glm::vec2(f / (f - n), -f * n / (f - n)));
        program.set("uProjMatrixInverse", glm::inverse(glm::perspective(glm::radians(60.0f), 1.0f, n, f)));
        program.set("uViewMatrix", glm::mat4(1.0f));
        program.set("uOffset", glm::vec2(0.0f));
        // The cube's face spans the light's volume; this maps it onto the whole target.
        program.set("ciModelViewProjection", glm::scale(glm::mat4(1.0f), glm::vec3(1.0f / volume)));
        albedo.bind(0);
        material.bind(1);
        normal.bind(2);
        texCoord.bind(3);
        depth.bind(4);
        picture.bind(5);
        picture.bind(7);
    }

    // Column 0 of the target, bottom row first.
    std::vector<glm::vec4> draw(float intensity, glm::ivec2 size, float resolutionY)
    {
        // Only the first of the three lights is set; the others keep their default values. The
        // buffer lives only for this draw.
        std::vector<LightRecord> lights(3);
        lights[0].setAmbient(glm::vec4(1.0f));
        lights[0].setIntensity(intensity);
        lights[0].setVolume(1000.0f);
        const UniformBuffer lightsUbo(lights.data(), lights.size() * sizeof(LightRecord), 0);
        program.set("uWindowSize", glm::vec2(size));
        program.set("iResolution", glm::vec3(float(size.x), resolutionY, 1.0f));
        const Target target(size, {GL_RGBA32F});
        target.bind();
        drawQuad(program);
        const auto pixels = target.read(0);
        std::vector<glm::vec4> column;
        // Takes the pixel at x = 0 of each row.
        for (int y = 0; y < size.y; ++y)
            column.push_back(pixels[std::size_t(y * size.x)]);
        return column;
    }
};

}  // namespace

// Rows below 0.18 and from 0.80 of the window's height up are black; q.y = 0.18 is lit.
TEST(DeferredShaders, LightProgramLetterboxBand)
{
    struct Case {
        int targetHeight;
        float resolutionY;
        const char* rows;  // bottom first: '#' lit, '.' black
    };
    // Row y is lit when (y + 0.5) / resolutionY lies in [0.18, 0.80). For 10 rows at resolution
    // 20, row 3 gives 0.175 and row 4 gives 0.225, so the lit rows are 4 to 9.
    const Case cases[] = {
        // clang-format off
        {25, 25.0f, "....################....."},  // row 4 is at 0.18, row 20 at 0.82
        {4, 3.125f, ".#.."},                         // row 2 is at exactly 0.80
        {10, 20.0f, "....######"},                   // a target half the window's height
        // clang-format on
    };
    withGl([&] {
        LightScene scene;
        ASSERT_TRUE(scene.program.ok()) << scene.program.log();
        for (const auto& c : cases) {
            const auto column = scene.draw(1.0f, {2, c.targetHeight}, c.resolutionY);
            std::string rows;
            for (const auto& pixel : column) {
                EXPECT_EQ(pixel.a, 1.0f);
                // Any red above 0 counts as lit, and every pixel must still be opaque.
                rows += pixel.r > 0.0f ? '#' : '.';
            }
            EXPECT_EQ(rows, c.rows) << "resolution " << c.resolutionY;
        }
    });
}

TEST(DeferredShaders, LightOfIntensityZeroAddsNothing)
{
    withGl([] {
        LightScene scene;
        ASSERT_TRUE(scene.program.ok()) << scene.program.log();
        // The light sits at the eye, on every pixel's view ray: the glow's degenerate case.
        for (const float intensity : {0.0f, 1.0f}) {
            for (const auto& pixel : scene.draw(intensity, {2, 2}, 2.0f)) {
                for (int c = 0; c < 4; ++c)
                    EXPECT_TRUE(std::isfinite(pixel[c])) << "intensity " << intensity;
                // Intensity 0 must give exactly opaque black. Intensity 1 shows that the same
                // setup does light the pixel.
                if (intensity == 0.0f)
                    EXPECT_EQ(pixel, glm::vec4(0, 0, 0, 1));
                else
                    EXPECT_GT(pixel.r, 0.1f);
            }
        }
    });
}

// A padded 4 x 4 G-buffer: the inner 2 x 2 pixels are meteor material (white emissive), the
// border is ship material (black emissive).
TEST(DeferredShaders, EmissiveReadsTheInnerGBufferOnly)
{
    const glm::vec4 glow(0.2f, 0.4f, 0.6f, 0.5f), none(0, 0, 0, 0.5f);
    withGl([&] {
        const Program program = buildProgram(kPassThrough, kEmissiveFrag, kDebugDefines);
        ASSERT_TRUE(program.ok()) << program.log();
        std::vector<signed char> ids(16, 0);
        // Indices 5, 6, 9 and 10 are the inner 2 x 2 of the row-major 4 x 4 grid. They get
        // material id 2, and the border keeps id 0.
        for (int i : {5, 6, 9, 10})
            ids[std::size_t(i)] = 2;
        const Texture material(GL_R8I, {4, 4}, GL_RED_INTEGER, GL_BYTE, ids.data());
        const std::vector<float> colour = {0.2f, 0.4f, 0.6f, 1.0f};
        std::vector<float> colours;
        for (int i = 0; i < 16; ++i)
            colours.insert(colours.end(), colour.begin(), colour.end());
        const Texture albedo(GL_RGBA32F, {4, 4}, GL_RGBA, GL_FLOAT, colours.data());
        const auto materials = makeMaterials();
        const UniformBuffer materialsUbo(materials.data(), materials.size() * sizeof(MaterialRecord), 1);
        albedo.bind(0);
        material.bind(1);
        program.set("uSamplerAlbedo", 0);
        program.set("uSamplerMaterial", 1);
        program.bindBlock("Materials", 1);
        program.set("uWindowSize", glm::vec2(4.0f));

        // Offset 1 with window size 4 maps the 2 x 2 target onto the inner texels only, so every
        // pixel is glow. The later offset 0 on a 4 x 4 target reads the border as well.
        program.set("uOffset", glm::vec2(1.0f));
        const Target inner({2, 2}, {GL_RGBA32F});
        inner.bind();
        drawQuad(program);
        for (const auto& pixel : inner.read(0))
            expectNear(pixel, glow, 1e-6f, "with border");

        program.set("uOffset", glm::vec2(0.0f));
        const Target whole({4, 4}, {GL_RGBA32F});
        whole.bind();
        drawQuad(program);
        const auto pixels = whole.read(0);
        for (int i = 0; i < 16; ++i)
            expectNear(pixels[std::size_t(i)], ids[std::size_t(i)] == 2 ? glow : none, 1e-6f,
                       "without border, pixel " + std::to_string(i));
    });
}

TEST(DeferredShaders, DebugModes)
{
    struct Case {
        int mode;
        int id;
        glm::vec3 colour;
    };
    const Case cases[] = {
        {8, 0, glm::vec3(200.0f / 128)},  // shininess
        {8, 3, glm::vec3(20.0f / 128)},
        {9, 2, {0.5f, 0, 0}},  // material id over the number of materials
        {9, 7, {1.75f, 0, 0}},
        {4, 7, {0.1f, 0.1f, 0.2f}},  // an id past the block reads material 1
        {6, 2, {1, 1, 1}},
        {11, 0, glm::vec3(0.3f)},  // occlusion, red channel only
        {13, 0, glm::vec3(0)},
        {-1, 2, glm::vec3(0)},
    };
    withGl([&] {
        const Program program = buildProgram(kPassThrough, kDebugFrag, kDebugDefines);
        ASSERT_TRUE(program.ok()) << program.log();
        const auto materials = makeMaterials();
        const UniformBuffer materialsUbo(materials.data(), materials.size() * sizeof(MaterialRecord), 1);
        const std::vector<float> occlusion = {0.3f, 0.7f};
        const Texture ao(GL_RG32F, {1, 1}, GL_RG, GL_FLOAT, occlusion.data());
        ao.bind(4);
        program.set("uSamplerMaterial", 1);
        program.set("uSamplerAo", 4);
        program.bindBlock("Materials", 1);
        for (const auto& c : cases) {
            // A new one-texel material texture for each case holds the id, including 7, which is
            // past the four materials.
            const signed char id = static_cast<signed char>(c.id);
            const Texture material(GL_R8I, {1, 1}, GL_RED_INTEGER, GL_BYTE, &id);
            material.bind(1);
            program.set("uMode", c.mode);
            const Target target({2, 2}, {GL_RGBA32F});
            target.bind();
            drawQuad(program);
            expectNear(target.read(0)[0], {c.colour, 1}, 1e-6f,
                       "mode " + std::to_string(c.mode) + " id " + std::to_string(c.id));
        }
    });
}

// The light's specular term fades with the distance d as 1 / ((d / (1 - (d / volume)^2)) / volume + 1)^2;
// the surface faces a light at the eye, so the specular factor is exactly 1 and, with a black
// diffuse colour, the glow multiplies by 0.83 alone. A point beyond the volume gets nothing.
TEST(DeferredShaders, LightVolumeAttenuationFollowsItsFormula)
{
    withGl([] {
        LightScene scene;
        ASSERT_TRUE(scene.program.ok()) << scene.program.log();
        const float n = 1.0f, f = 100.0f;
        const glm::vec2 pp(f / (f - n), -f * n / (f - n));
        // Inverts depth = pp.x + pp.y / d at the surface's depth of 0.5, giving d of about 1.98.
        const float distance = pp.y / (0.5f - pp.x);  // of the G-buffer's one surface point
        scene.program.set("uWindowSize", glm::vec2(1.0f));
        scene.program.set("iResolution", glm::vec3(1.0f));
        // Draws with the light's specular colour and returns the pixel.
        auto draw = [&](float volume, float specular) {
            std::vector<LightRecord> lights(3);
            lights[0].setAmbient(glm::vec4(0.25f)).setDiffuse(glm::vec4(0, 0, 0, 1)).setSpecular(glm::vec4(specular));
            lights[0].setPosition(glm::vec3(0.0f));  // at the eye
            lights[0].setIntensity(1.0f);
            lights[0].setVolume(volume);
            const UniformBuffer lightsUbo(lights.data(), lights.size() * sizeof(LightRecord), 0);
            // Scales the light cube with the volume so its face still covers the target.
            scene.program.set("ciModelViewProjection", glm::scale(glm::mat4(1.0f), glm::vec3(1.0f / volume)));
            const Target target({1, 1}, {GL_RGBA32F});
            target.bind();
            drawQuad(scene.program);
            return target.read(0)[0];
        };
        for (const float ratio : {0.99f, 0.8f, 0.5f, 0.125f, 0.01f}) {  // d / volume
            SCOPED_TRACE(::testing::Message() << "d / volume " << ratio);
            // The volume is chosen so d / volume equals ratio. Ratio 0.5 gives a volume of about
            // 3.96, k = (1.98 / 0.75) / 3.96 + 1, about 1.667, and att about 0.36.
            const float volume = distance / ratio;
            const float k = (distance / (1.0f - ratio * ratio)) / volume + 1.0f;
            const float att = 1.0f / (k * k);
            // Subtracting the draw with black specular removes the ambient and diffuse parts,
            // leaving the specular term alone.
            const glm::vec4 lit = draw(volume, 1.0f), unlit = draw(volume, 0.0f);
            EXPECT_EQ(lit.a, 1.0f);
            for (int c = 0; c < 3; ++c)
                EXPECT_NEAR(lit[c] - unlit[c], 0.83f * att, 1e-5f) << "channel " << c;
        }
        // A volume just under d puts the point outside it, so every component, alpha included,
        // must be 0.
        const glm::vec4 beyond = draw(distance * 0.999f, 1.0f);
        EXPECT_EQ(beyond, glm::vec4(0.0f)) << "a point beyond the volume is discarded";
    });
}

// The shadow pass against its test: a tap counts as lit when its filtered comparison exceeds
// the light-space window depth minus 0.99914, so only points at least that deep can darken,
// by half the share of taps that find them fully in shadow; points less than a unit in front
// of the light camera are left alone.
TEST(DeferredShaders, ShadowDarkensByTheShareOfShadowedTaps)
{
    // Sixteen tap offsets. The reference below uses only their x, scaled by 0.004.
    const float kTaps[16][2] = {// clang-format off
        {-0.06095261f, -0.1337204f}, {0.4983526f, 0.233555f},    {-0.2842098f, -0.5506849f},
        {0.05801121f, 0.6332615f},   {-0.5088959f, -0.003537838f}, {0.4832182f, -0.2853011f},
        {-0.8192781f, -0.2787592f},  {0.1339615f, -0.6042675f},  {0.5493031f, -0.8009133f},
        {0.9285686f, 0.146349f},     {-0.2837186f, -0.9508537f}, {0.5228189f, 0.8005553f},
        {-0.4011278f, 0.5258422f},   {-0.2490727f, 0.9233519f},  {-0.8024328f, 0.3718062f},
                                // clang-format on
                                {-0.6656654f, -0.7041242f}};
    // Taps reach at most about 0.004 x 1024, roughly 4 texels, either side of the centre. Every
    // row of the map holds the same values.
    const glm::ivec2 mapSize(1024, 4);
    enum Map { Lit, Shadowed, LitLeftHalf };
    struct Case {
        const char* name;
        float depth, w;  // light-space window depth and clip w of the point
        Map map;
    };
    const Case cases[] = {
        {"shallower than the bias: never darkened", 0.999f, 4.0f, Shadowed},
        {"deep and shadowed", 0.9995f, 4.0f, Shadowed},
        {"deep and lit", 0.9995f, 4.0f, Lit},
        {"deep, on a shadow's edge", 0.9995f, 4.0f, LitLeftHalf},
        {"less than a unit in front of the light", 0.9995f, 0.9f, Shadowed},
        {"just over a unit in front of the light", 0.9995f, 1.5f, Shadowed},
    };
    withGl([&] {
        const Program program = buildProgram(kPassThrough, kShadowFrag, {});
        ASSERT_TRUE(program.ok()) << program.log();
        const float n = 1.0f, f = 100.0f;
        const Texture gbufferDepth = depthTexture({1, 1}, {0.5f});
        program.set("uSamplerDepth", 0);
        program.set("uSampler", 1);
        program.set("uProjectionParams", glm::vec2(f / (f - n), -f * n / (f - n)));
        program.set("uProjMatrixInverse", glm::inverse(glm::perspective(glm::radians(60.0f), 1.0f, n, f)));
        program.set("uViewMatrixInverse", glm::mat4(1.0f));
        program.set("uOffset", glm::vec2(0.0f));
        program.set("uWindowSize", glm::vec2(1.0f));
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            std::vector<float> stored;
            for (int y = 0; y < mapSize.y; ++y)
                for (int x = 0; x < mapSize.x; ++x)
                    stored.push_back(c.map == Lit || (c.map == LitLeftHalf && x < mapSize.x / 2) ? 1.0f : 0.0f);
            const Texture map = depthTexture(mapSize, stored);
            glBindTexture(GL_TEXTURE_2D, map.id());
            // With comparison mode on, the shader's shadow sampler returns filtered pass or fail
            // against the reference depth, not the stored depth.
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_REF_TO_TEXTURE);
            glBindTexture(GL_TEXTURE_2D, 0);
            // Every point of the view lands on the map's centre at the case's depth.
            const glm::vec3 S(0.5f, 0.5f, c.depth);
            glm::mat4 projView(0.0f);
            // Only column 3 is nonzero, so any point with w = 1 maps to ((S * 2 - 1) * w, w),
            // whose window position is S. Depth 0.9995 with w 4 gives clip z 3.996.
            projView[3] = glm::vec4((S * 2.0f - 1.0f) * c.w, c.w);
            program.set("uProjView", projView);
            gbufferDepth.bind(0);
            map.bind(1);
            const Target target({1, 1}, {GL_RGBA32F});
            target.bind();
            drawQuad(program);

            float v = 1.0f;
            {
                for (const auto& tap : kTaps) {
                    // Filtered comparison along x (the map is the same down every column).
                    const float t = (S.x + tap[0] * 0.004f) * float(mapSize.x) - 0.5f;
                    const int i = int(std::floor(t));
                    auto lit = [&](int x) {
                        return S.z <= stored[size_t(std::clamp(x, 0, mapSize.x - 1))] ? 1.0f : 0.0f;
                    };
                    const float r = lit(i) * (1.0f - (t - float(i))) + lit(i + 1) * (t - float(i));
                    // Each passing tap subtracts 1/16. At depth 0.9995 the threshold is 0.00036,
                    // so a shadowed map passes no tap and v stays 1. At 0.999 the threshold is
                    // negative, so every tap passes and v falls to 0.
                    if (r > S.z - 0.99914f)
                        v -= 0.0625f;
                }
            }
            // The expected colour is black, with the darkening v / 2 in alpha, or alpha 0 when w
            // is not above 1.
            expectNear(target.read(0)[0], {0, 0, 0, c.w > 1.0f ? v * 0.5f : 0.0f}, 2e-3f, "pixel");
        }
    });
}
