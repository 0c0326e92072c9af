// What the engine leaves in GL objects between frames: the render targets' texture
// settings, the light camera, the values of the uniform refresh, the lights' uniform
// buffer and the instance buffers under Pause.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <sstream>

#include <glm/gtc/matrix_inverse.hpp>
#include <glm/gtc/matrix_transform.hpp>

#include "EngineHarness.h"
#include "platform/Batch.h"
#include "platform/Buffer.h"
#include "platform/Fbo.h"
#include "platform/GlslProg.h"
#include "platform/Params.h"
#include "platform/Texture.h"

using namespace cinder;

namespace {

// Holds what stateOf reads back for one 2D texture; format and size come from mip level 0 and the
// rest from the texture's own parameters.
struct TextureState {
    GLint format, minFilter, magFilter, wrapS, wrapT, wrapR, compareMode, compareFunc, maxLevel;
    glm::ivec2 size;
};

// Binds the texture to GL_TEXTURE_2D only to query it, then rebinds whatever was bound before, so
// the check leaves the engine's binding on the active unit as it found it. The id must name a 2D
// texture, because every query goes through the GL_TEXTURE_2D target.
TextureState stateOf(GLuint texture)
{
    TextureState s{};
    GLint previous = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
    glBindTexture(GL_TEXTURE_2D, texture);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &s.format);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &s.size.x);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &s.size.y);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &s.minFilter);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &s.magFilter);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &s.wrapS);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, &s.wrapT);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_R, &s.wrapR);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_MODE, &s.compareMode);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_FUNC, &s.compareFunc);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, &s.maxLevel);
    // GL_TEXTURE_BINDING_2D comes back as a GLint, so it is cast back to a name for the rebind.
    glBindTexture(GL_TEXTURE_2D, GLuint(previous));
    return s;
}

// Reads count elements of T from the start of a buffer. binding must be the query enum that
// matches target (GL_UNIFORM_BUFFER_BINDING for GL_UNIFORM_BUFFER), so the earlier binding can be
// restored. If the buffer is shorter than count * sizeof(T), GL raises an error and the vector
// keeps its zeros.
template <class T>
std::vector<T> bufferContents(GLenum target, GLenum binding, GLuint buffer, std::size_t count)
{
    std::vector<T> out(count);
    GLint previous = 0;
    glGetIntegerv(binding, &previous);
    glBindBuffer(target, buffer);
    // For the lights, count is 3, so the read takes 3 * sizeof(LightRecord) bytes from offset 0.
    glGetBufferSubData(target, 0, GLsizeiptr(count * sizeof(T)), out.data());
    glBindBuffer(target, GLuint(previous));
    return out;
}

std::vector<LightRecord> gpuLights(const EngineProbe& probe)
{
    // Three records, one for each of the three lights the tests build.
    return bufferContents<LightRecord>(GL_UNIFORM_BUFFER, GL_UNIFORM_BUFFER_BINDING, probe.lightsUbo()->getId(), 3);
}

InstanceRecord gpuInstance(const gl::VboRef& vbo)
{
    // Only the first instance record is read, which is enough to follow one meteor.
    return bufferContents<InstanceRecord>(GL_ARRAY_BUFFER, GL_ARRAY_BUFFER_BINDING, vbo->getId(), 1)[0];
}

// Linear search over the probe's name and batch pairs, taking the first match. It returns an empty
// ref when no name matches, and the uniform loop treats that as a failure.
gl::BatchRef batchNamed(const EngineProbe& probe, const std::string& name)
{
    for (const auto& [member, batch] : probe.batches())
        if (member == name)
            return batch;
    return {};
}

// Returns count values as floats. integer chooses glGetUniformiv, which sampler units need.
// *active reports whether the program has the uniform at all; an unused uniform has location -1
// and yields zeros.
std::vector<float> uniformValue(GLuint program, const char* name, int count, bool integer, bool* active)
{
    const GLint location = glGetUniformLocation(program, name);
    *active = location >= 0;
    std::vector<float> out(std::size_t(count), 0.0f);
    // An inactive uniform leaves the zeros in place; the caller must check *active before
    // comparing values.
    if (location < 0)
        return out;
    if (integer) {
        // The scratch array holds up to a vec4, so count must not exceed 4. iResolution, the
        // widest uniform checked here, uses 3.
        GLint v[4] = {};
        glGetUniformiv(program, location, v);
        for (int i = 0; i < count; ++i)
            out[std::size_t(i)] = float(v[i]);
    } else {
        GLfloat v[4] = {};
        glGetUniformfv(program, location, v);
        // Only the first count floats are kept; iResolution's vec3 fills three of the four.
        out.assign(v, v + count);
    }
    return out;
}

// Gives the binding point of a named uniform block, or -1 when the program has no such block, so a
// missing block fails an equality check instead of reading garbage.
GLint blockBinding(GLuint program, const char* name)
{
    const GLuint index = glGetUniformBlockIndex(program, name);
    if (index == GL_INVALID_INDEX)
        return -1;
    GLint binding = -1;
    glGetActiveUniformBlockiv(program, index, GL_UNIFORM_BLOCK_BINDING, &binding);
    return binding;
}

// The last light where update sways it: by the timer's seconds and the previous frame's demo time.
glm::vec3 swayedLastLight(double now, double previousDemoTime)
{
    // Traced: now 0 and previous 0 give (0, 16, -20). Now 3 and previous 2 give x = 0.1 *
    // sin(0.999) ≈ 0.0841 and z = 2 / 80 - 20 = -19.975.
    return {0.1f * std::sin(0.333f * float(now)), 16.0f, float(previousDemoTime) / 80.0f - 20.0f};
}

void expectNear(const glm::vec3& a, const glm::vec3& b, const std::string& what)
{
    // The tolerance is relative with a floor. For a target of length 20 it is 2e-4; for targets
    // shorter than 1 it stays at 1e-5.
    EXPECT_LE(glm::length(a - b), 1e-5f * std::max(1.0f, glm::length(b)))
        << what << ": (" << a.x << ", " << a.y << ", " << a.z << ") want (" << b.x << ", " << b.y << ", " << b.z << ")";
}

void expectNear(const glm::vec4& a, const glm::vec4& b, const std::string& what)
{
    // An absolute tolerance, because these are colours whose values lie near 0..1.
    EXPECT_LT(glm::length(a - b), 1e-6f) << what << ": (" << a.x << ", " << a.y << ", " << a.z << ", " << a.w
                                         << ") want (" << b.x << ", " << b.y << ", " << b.z << ", " << b.w << ")";
}

// Takes the worst element-wise error over all 16 entries. The divisor is at least 1, so entries
// near zero are compared absolutely and large projection terms relatively.
void expectNear(const glm::mat4& a, const glm::mat4& b, float tolerance, const std::string& what)
{
    float worst = 0.0f;
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
            worst = std::max(worst, std::abs(a[c][r] - b[c][r]) / std::max(1.0f, std::abs(b[c][r])));
    EXPECT_LT(worst, tolerance) << what;
}

}  // namespace

namespace {

// Checks every render-target attachment against a table of size, format, filters, wrap and compare
// mode. It then checks the light camera as the first frame leaves it.
void expectTargetTexturesAndLightCamera(const EngineProbe& probe)
{
    // 160x90, High quality, SAO: render 160x90, G-buffer 192x108, halves 80x45 and 96x54.
    struct Row {
        // Key into the targets map below.
        const char* target;
        int attachment;  // -1: depth
        // Expected width and height of mip level 0.
        glm::ivec2 size;
        GLint format, minFilter, magFilter, wrap, compareMode;
    };
    // The G-buffer adds the border to each side: 160 + 2 * 16 = 192 and 90 + 2 * 9 = 108. The
    // halves are 160 / 2 = 80 by 45 and 192 / 2 = 96 by 54, while the shadow map stays 4096 square
    // whatever the window.
    const Row rows[] = {
        {"emissive", 0, {80, 45}, GL_RGB10_A2, GL_LINEAR, GL_LINEAR, GL_CLAMP_TO_EDGE, GL_NONE},
        {"emissive", 1, {80, 45}, GL_RGB10_A2, GL_LINEAR, GL_LINEAR, GL_CLAMP_TO_EDGE, GL_NONE},
        {"emissive", 2, {80, 45}, GL_RGB10_A2, GL_LINEAR, GL_LINEAR, GL_CLAMP_TO_EDGE, GL_NONE},
        {"gBuffer", 0, {192, 108}, GL_RGB10_A2, GL_NEAREST, GL_NEAREST, GL_CLAMP_TO_EDGE, GL_NONE},
        {"gBuffer", 1, {192, 108}, GL_R8I, GL_NEAREST, GL_NEAREST, GL_CLAMP_TO_EDGE, GL_NONE},
        {"gBuffer", 2, {192, 108}, GL_RG16F, GL_NEAREST, GL_NEAREST, GL_CLAMP_TO_EDGE, GL_NONE},
        {"gBuffer", 3, {192, 108}, GL_RG32F, GL_NEAREST, GL_NEAREST, GL_REPEAT, GL_NONE},
        {"gBuffer", -1, {192, 108}, GL_DEPTH_COMPONENT32F, GL_LINEAR, GL_LINEAR, GL_CLAMP_TO_EDGE, GL_NONE},
        {"ao", 0, {96, 54}, GL_RG32F, GL_LINEAR, GL_LINEAR, GL_CLAMP_TO_EDGE, GL_NONE},
        {"ao", 1, {96, 54}, GL_RG32F, GL_LINEAR, GL_LINEAR, GL_CLAMP_TO_EDGE, GL_NONE},
        {"saoDepth", 0, {192, 108}, GL_R32F, GL_NEAREST_MIPMAP_NEAREST, GL_NEAREST, GL_CLAMP_TO_EDGE, GL_NONE},
        {"lightBuffer", 0, {160, 90}, GL_RGB10_A2, GL_NEAREST, GL_NEAREST, GL_CLAMP_TO_EDGE, GL_NONE},
        {"lightBuffer", 1, {160, 90}, GL_RGB10_A2, GL_NEAREST, GL_NEAREST, GL_CLAMP_TO_EDGE, GL_NONE},
        {"rays", 0, {80, 45}, GL_RGB10_A2, GL_LINEAR, GL_LINEAR, GL_CLAMP_TO_EDGE, GL_NONE},
        {"rays", 1, {80, 45}, GL_RGB10_A2, GL_LINEAR, GL_LINEAR, GL_CLAMP_TO_EDGE, GL_NONE},
        {"rayDepth", -1, {96, 54}, GL_DEPTH_COMPONENT32F, GL_LINEAR, GL_LINEAR, GL_CLAMP_TO_EDGE, GL_NONE},
        {"shadowMap", 0, {4096, 4096}, GL_RGBA8, GL_LINEAR, GL_LINEAR, GL_CLAMP_TO_EDGE, GL_NONE},
        {"shadowMap",
         -1,
         {4096, 4096},
         GL_DEPTH_COMPONENT32F,
         GL_LINEAR,
         GL_LINEAR,
         GL_CLAMP_TO_EDGE,
         GL_COMPARE_REF_TO_TEXTURE},
    };
    {
        // Maps each row's target name to its FBO. A row naming a target not in the map would make
        // at() throw.
        const std::map<std::string, gl::FboRef> targets = {
            {"emissive", probe.emissive()}, {"gBuffer", probe.gBuffer()},         {"ao", probe.aoTarget()},
            {"saoDepth", probe.saoDepth()}, {"lightBuffer", probe.lightBuffer()}, {"rays", probe.rays()},
            {"rayDepth", probe.rayDepth()}, {"shadowMap", probe.shadowMap()}};
        for (const Row& row : rows) {
            const std::string what = std::string(row.target) + " attachment " + std::to_string(row.attachment);
            const gl::FboRef& fbo = targets.at(row.target);
            // Attachment -1 selects the depth texture; any other value selects
            // GL_COLOR_ATTACHMENT0 plus that index.
            const gl::Texture2dRef texture = row.attachment < 0
                                                 ? fbo->getDepthTexture()
                                                 : fbo->getTexture2d(GLenum(GL_COLOR_ATTACHMENT0 + row.attachment));
            // A missing texture is recorded and skipped, so the other rows are still checked in
            // the same run.
            if (!texture) {
                ADD_FAILURE() << what << ": no texture";
                continue;
            }
            const TextureState s = stateOf(texture->getId());
            EXPECT_EQ(s.size, row.size) << what;
            EXPECT_EQ(s.format, row.format) << what;
            EXPECT_EQ(s.minFilter, row.minFilter) << what;
            EXPECT_EQ(s.magFilter, row.magFilter) << what;
            EXPECT_EQ(s.wrapS, row.wrap) << what;
            EXPECT_EQ(s.wrapT, row.wrap) << what;
            // The R wrap is checked too, so a texture set with only S and T would show up here.
            EXPECT_EQ(s.wrapR, row.wrap) << what;
            EXPECT_EQ(s.compareMode, row.compareMode) << what;
            // The compare function matters only when comparison is on, which in the table is only
            // the shadow map's depth.
            if (row.compareMode != GL_NONE) {
                EXPECT_EQ(s.compareFunc, GL_LEQUAL) << what;
            }
            // Only saoDepth is mipmapped, and its chain is expected to stop at level 5.
            if (row.minFilter == GL_NEAREST_MIPMAP_NEAREST) {
                EXPECT_EQ(s.maxLevel, 5) << what;
            }
        }

        // The light camera: 120 degrees, square, near and far of the main camera, looking
        // straight down (up (0, 0, -1)) from 3 units above the swaying last light.
        const CameraPersp& light = probe.lightCamera();
        const CameraPersp& main = probe.camera();
        // At the first frame the clock and the previous demo time are both 0. The eye is therefore
        // (0, 16, -20) + (0, 3, 0) = (0, 19, -20).
        const glm::vec3 eye = swayedLastLight(0.0, 0.0) + glm::vec3(0.0f, 3.0f, 0.0f);
        expectNear(light.getEyePoint(), eye, "light camera eye");
        expectNear(light.getViewDirection(), glm::vec3(0.0f, -1.0f, 0.0f), "light camera direction");
        // The target is one unit below the eye. The up vector is (0, 0, -1) because a world up of
        // +Y would be parallel to the view direction.
        expectNear(light.getViewMatrix(), glm::lookAt(eye, eye - glm::vec3(0, 1, 0), glm::vec3(0, 0, -1)), 1e-5f,
                   "light camera view");
        // The aspect is 1 because the shadow map is square; near and far come from the main
        // camera.
        expectNear(light.getProjectionMatrix(),
                   glm::perspective(glm::radians(120.0f), 1.0f, main.getNearClip(), main.getFarClip()), 1e-5f,
                   "light camera projection");
    }
}

// Checks that each program got the uniform values the engine's refresh writes, as sampler units,
// sizes and offsets. It also checks that the uniform blocks sit at their binding points.
void expectRefreshedUniforms(const EngineProbe& probe)
{
    // 160x90, High quality, SAO: border (16, 9), G-buffer 192x108, light buffer 160x90, rays 80x45.
    struct Row {
        const char* batch;
        const char* uniform;
        std::vector<float> value;
        bool integer;
    };
    // Border and G-buffer size from the comment above, shared by the six border-reading programs.
    const glm::vec2 offset(16, 9), gBuffer(192, 108);
    // Sampler rows hold a texture unit read as an integer; vec rows hold floats.
    auto sampler = [](const char* batch, const char* name, int unit) { return Row{batch, name, {float(unit)}, true}; };
    auto vec = [](const char* batch, const char* name, std::vector<float> v) {
        return Row{batch, name, std::move(v), false};
    };
    // uPixel is one pixel in texture coordinates, 1 / 160 and 1 / 90 for the full-size passes. Ray
    // scatter's uOffset is the border scaled to the 80x45 rays target: 16 * 80 / 192 ≈ 6.667 and 9
    // * 45 / 108 = 3.75.
    std::vector<Row> rows = {
        sampler("mAoCompositeBatch", "uSampler", 0),
        sampler("mAoCompositeBatch", "uSamplerAo", 1),
        sampler("mBloomBlurBatch", "uSampler", 0),
        sampler("mBloomCompositeBatch", "uSamplerColor", 0),
        sampler("mBloomCompositeBatch", "uSamplerBloom", 1),
        vec("mBloomCompositeBatch", "uPixel", {1 / 160.0f, 1 / 90.0f}),
        sampler("mBloomHighpassBatch", "uSampler", 0),
        sampler("mDebugBatch", "uSamplerAlbedo", 0),
        sampler("mDebugBatch", "uSamplerMaterial", 1),
        sampler("mDebugBatch", "uSamplerNormal", 2),
        sampler("mDebugBatch", "uSamplerDepth", 3),
        sampler("mDebugBatch", "uSamplerAo", 4),
        sampler("mDebugBatch", "uSamplerAccum", 5),
        sampler("mDebugBatch", "uSamplerRay", 6),
        sampler("mDofBatch", "uSamplerDepth", 0),
        sampler("mDofBatch", "uSamplerColor", 1),
        vec("mDofBatch", "uAspect", {160 / 90.0f}),
        sampler("mFogBatch", "uSamplerDepth", 0),
        sampler("mFogBatch", "uSamplerColor", 1),
        sampler("mEmissiveBatch", "uSamplerAlbedo", 0),
        sampler("mEmissiveBatch", "uSamplerMaterial", 1),
        sampler("mFxaaBatch", "uSampler", 0),
        vec("mFxaaBatch", "uPixel", {1 / 160.0f, 1 / 90.0f}),
        sampler("mHbaoBatch", "uSamplerDepth", 0),
        sampler("mHbaoBatch", "uSamplerNormal", 1),
        sampler("mHbaoBlurBatch", "uSampler", 0),
        sampler("mLightVolumeBatch", "uSamplerAlbedo", 0),
        sampler("mLightVolumeBatch", "uSamplerMaterial", 1),
        sampler("mLightVolumeBatch", "uSamplerNormal", 2),
        sampler("mLightVolumeBatch", "iChannel2", 3),
        sampler("mLightVolumeBatch", "uSamplerDepth", 4),
        sampler("mLightVolumeBatch", "iChannel0", 5),
        sampler("mLightVolumeBatch", "iChannel7", 7),
        vec("mLightVolumeBatch", "iResolution", {160, 90, 1}),
        sampler("mShadowLightBatch", "uSampler", 0),
        sampler("mShadowLightBatch", "uSamplerDepth", 1),
        sampler("mRayCompositeBatch", "uSamplerColor", 0),
        sampler("mRayCompositeBatch", "uSamplerRay", 1),
        vec("mRayCompositeBatch", "uPixel", {1 / 80.0f, 1 / 45.0f}),
        vec("mRayCompositeBatch", "iResolution", {160, 90, 1}),
        sampler("mRayOccludeBatch", "uSamplerDepth", 0),
        sampler("mRayOccludeBatch", "uSamplerLightDepth", 1),
        vec("mRayOccludeBatch", "iResolution", {160, 90, 1}),
        sampler("mRayScatterBatch", "uSampler", 0),
        vec("mRayScatterBatch", "iResolution", {160, 90, 1}),
        vec("mRayScatterBatch", "uOffset", {16 * 80 / 192.0f, 9 * 45 / 108.0f}),
        vec("mRayScatterBatch", "uWindowSize", {80, 45}),
        sampler("mSaoBatch", "uSampler", 0),
        sampler("mSaoBlurBatch", "uSampler", 0),
        sampler("mSaoCszBatch", "uSamplerDepth", 0),
    };
    // The programs that read the G-buffer through its border.
    for (const char* batch :
         {"mAoCompositeBatch", "mDofBatch", "mFogBatch", "mEmissiveBatch", "mLightVolumeBatch", "mShadowLightBatch"}) {
        // Every border reader gets the same offset (16, 9) and the full G-buffer size (192, 108).
        rows.push_back(vec(batch, "uOffset", {offset.x, offset.y}));
        rows.push_back(vec(batch, "uWindowSize", {gBuffer.x, gBuffer.y}));
    }
    // Colour programs by element: 0 color2, 1 color3 (the only reader of channel 1), 5 color6
    // (reads neither channel 2 nor 3), 0 reads no channel 3.
    static const char* const colour[] = {"mColorBatches[0]", "mColorBatches[1]", "mColorBatches[2]", "mColorBatches[3]",
                                         "mColorBatches[4]", "mColorBatches[5]", "mColorBatches[6]"};
    // Traced by element: 0 gets uSampler, iResolution and iChannel2; 1 gets all five; 5 gets only
    // uSampler and iResolution; 2, 3, 4 and 6 get iChannel2 and iChannel3 but not iChannel1.
    for (int i = 0; i < 7; ++i) {
        rows.push_back(sampler(colour[i], "uSampler", 0));
        rows.push_back(vec(colour[i], "iResolution", {160, 90, 1}));
        if (i == 1)
            rows.push_back(sampler(colour[i], "iChannel1", 1));
        if (i != 5)
            rows.push_back(sampler(colour[i], "iChannel2", 2));
        if (i != 0 && i != 5)
            rows.push_back(sampler(colour[i], "iChannel3", 3));
    }
    // Lights is expected at binding point 0 and Materials at binding point 1 in each program that
    // declares them.
    const std::vector<std::tuple<const char*, const char*, GLint>> blocks = {
        {"mDebugBatch", "Materials", 1},
        {"mEmissiveBatch", "Materials", 1},
        {"mLightVolumeBatch", "Lights", 0},
        {"mLightVolumeBatch", "Materials", 1},
    };

    {
        // A batch name the probe does not know is reported once and its row skipped.
        for (const Row& row : rows) {
            const gl::BatchRef batch = batchNamed(probe, row.batch);
            if (!batch) {
                ADD_FAILURE() << row.batch << ": no such batch";
                continue;
            }
            bool active = false;
            // The number of values read is the length of the expected vector: 1 for a sampler, 2
            // or 3 for a vec.
            const std::vector<float> got = uniformValue(batch->getGlslProg()->getHandle(), row.uniform,
                                                        int(row.value.size()), row.integer, &active);
            EXPECT_TRUE(active) << row.batch << " " << row.uniform;
            // Values are compared only for active uniforms, since an inactive one yields zeros.
            // The tolerance is relative with a floor of 1e-5.
            for (std::size_t i = 0; active && i < got.size(); ++i)
                EXPECT_NEAR(got[i], row.value[i], 1e-5f * std::max(1.0f, std::abs(row.value[i])))
                    << row.batch << " " << row.uniform << "[" << i << "]";
        }
        // A missing block gives -1 from blockBinding and fails the equality.
        for (const auto& [name, block, binding] : blocks)
            EXPECT_EQ(blockBinding(batchNamed(probe, name)->getGlslProg()->getHandle(), block), binding)
                << name << " block " << block;
    }
}

}  // namespace

// Checks the GL state after the first frame's draw and before its swap, then ends the loop. The
// harness records the first GL error seen after any frame.
TEST(EngineState, TargetsCamerasAndRefreshedUniformsAfterStartUp)
{
    EngineRun run;
    // Returning false stops the loop after this single frame.
    run.frame = [&](app::App& app, int) {
        EngineProbe probe(app);
        expectTargetTexturesAndLightCamera(probe);
        expectRefreshedUniforms(probe);
        return false;
    };
    EXPECT_EQ(run.run(), 0);
    EXPECT_EQ(run.firstError, GLenum(GL_NO_ERROR));
}

namespace {

// Mean of the window's colour channels and of the light buffer's attachment, and the
// largest difference between them, read before the swap.
struct Comparison {
    // Means over the red, green and blue channels, in 0..1, and the largest single-channel
    // difference.
    double window = 0, chain = 0, worst = 0;
};

// Reads the back buffer as bytes and one light-buffer attachment as floats over the light buffer's
// size, which equals the 160x90 window here.
Comparison windowAgainstAttachment(const EngineProbe& probe, int attachment)
{
    const glm::ivec2 size = probe.lightBuffer()->getSize();
    std::vector<std::uint8_t> window(std::size_t(size.x * size.y * 4));
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    // The back buffer still holds this frame's image, because the callback runs before the swap.
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, size.x, size.y, GL_RGBA, GL_UNSIGNED_BYTE, window.data());
    std::vector<float> chain(std::size_t(size.x * size.y * 4));
    glBindFramebuffer(GL_READ_FRAMEBUFFER, probe.lightBuffer()->getId());
    glReadBuffer(GLenum(GL_COLOR_ATTACHMENT0 + attachment));
    glReadPixels(0, 0, size.x, size.y, GL_RGBA, GL_FLOAT, chain.data());
    // Puts the read framebuffer back on the default one after the attachment read.
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    Comparison c;
    for (std::size_t i = 0; i < chain.size(); ++i) {
        // Alpha is skipped; only the three colour channels are compared.
        if (i % 4 == 3)
            continue;
        // Bytes are scaled by 1/255 so both sides use 0..1 units, which the tolerances in the test
        // assume.
        c.window += window[i] / 255.0;
        c.chain += chain[i];
        c.worst = std::max(c.worst, std::abs(window[i] / 255.0 - double(chain[i])));
    }
    // 160 * 90 * 3 = 43200 channels divide both sums.
    const double channels = double(size.x * size.y * 3);
    c.window /= channels;
    c.chain /= channels;
    return c;
}

}  // namespace

// Steps the clock through the listed show times and checks that each colour program's iGlobalTime
// equals the show time minus the running scene's start. At 11 s it also checks that the fade
// reaches FXAA but not the window.
TEST(EngineState, SceneClockAndFadeReachTheProgramsAndTheFadeOnlyThroughFxaa)
{
    // Show time and the start time that the scene running then writes.
    const std::vector<std::pair<double, double>> times = {
        {10.5, 0.0},   {11.0, 0.0},     {20.0, 0.0},    {50.0, 40.0},   {130.0, 126.0},
        {150.0, 23.0}, {162.0, 107.13}, {200.5, 180.0}, {246.0, 165.0}, {320.0, 310.0},
    };
    // Traced: at 162 s the expected iGlobalTime is 162.0 - 107.13 = 54.87.
    EngineRun run;
    // Counts the times already handed to the clock. A frame after the first checks times[next -
    // 1], the time set by the frame before it.
    std::size_t next = 0;
    // FXAA off: the window is a plain copy of the chain's last image (the default chain ends in
    // attachment 0), not darkened by scene 0's fade-in t / 20.
    run.setup = [](app::App& app) { EngineProbe(app).params()->setValue("FXAA", "false"); };
    // Each call checks the frame just drawn, then sets the clock for the next one.
    run.frame = [&](app::App& app, int frame) {
        EngineProbe probe(app);
        // Frame 1 ran at clock 0, before any listed time, so there is nothing to compare.
        if (frame > 1) {
            // At frame 2, next is 1, so the pair is (10.5, 0.0) and iGlobalTime must be 10.5.
            const auto [time, start] = times[next - 1];
            for (int i = 0; i < 7; ++i) {
                const GLuint program = probe.colorBatch(i)->getGlslProg()->getHandle();
                bool active = false;
                const float clock = uniformValue(program, "iGlobalTime", 1, false, &active)[0];
                EXPECT_TRUE(active) << "colour program " << i;
                EXPECT_NEAR(clock, time - start, 1e-4) << "at " << time << " s, colour program " << i;
            }
        }
        // Frame 3 ran at 11 s: scene 0's fade-in gives 11 / 20 = 0.55.
        if (frame == 3) {
            EXPECT_NEAR(probe.fade(), 0.55f, 1e-4f);
            bool active = false;
            // Fade is set on the FXAA program even while FXAA is off.
            EXPECT_NEAR(uniformValue(probe.fxaaBatch()->getGlslProg()->getHandle(), "Fade", 1, false, &active)[0],
                        0.55f, 1e-4f);
            const Comparison c = windowAgainstAttachment(probe, 0);
            // A mean below 0.02 would leave a near-black image where the comparison proves
            // nothing.
            EXPECT_GT(c.chain, 0.02) << "nothing to compare";
            // A window darkened by the 0.55 fade would have a mean near 0.55 of the chain's;
            // instead the two must agree within half a level, and each channel within 1.5 levels.
            EXPECT_NEAR(c.window, c.chain, 0.5 / 255.0);
            EXPECT_LT(c.worst, 1.5 / 255.0);
        }
        // With 10 times the loop runs 11 frames. The last frame checks times[9] and stops, and the
        // final check confirms every time was used.
        if (next == times.size())
            return false;
        // This clock is what the app's timer reports for the next frame.
        run.clock = times[next++].first;
        return true;
    };
    EXPECT_EQ(run.run(), 0);
    EXPECT_EQ(next, times.size());
}

// Checks which light fields the GPU buffer receives, and that Pause freezes the lights, the meteor
// instance and the light camera. It also checks that under Pause the meteor's normal matrix still
// follows the camera.
TEST(EngineState, OnlyLightPositionsAndWhiteReachTheGpuAndPauseHoldsTheGpuCopies)
{
    // The lights as the constructor builds them; the GPU keeps every field but the position
    // and the diffuse colour (white) at these values.
    std::vector<LightRecord> built(3);
    // Light 0 is black with zero intensity on the CPU, yet its GPU diffuse is still expected to be
    // white.
    built[0].setDiffuse({0, 0, 0, 1});
    built[0].intensity = 0, built[0].radius = 0.4f, built[0].volume = 0;
    built[1].setDiffuse({0, 0.9f, 0, 1});
    built[1].intensity = 0.9f, built[1].radius = 0.2f, built[1].volume = 1;
    built[2].setDiffuse({1, 0.95f, 0.8f, 1});
    built[2].intensity = 0.5f, built[2].radius = 0.4f, built[2].volume = 180;
    // The GPU diffuse must be white whatever the CPU holds. Ambient, specular, intensity, radius
    // and volume must match the built values, and the mode must be 0.
    auto expectUpload = [&](const std::vector<LightRecord>& gpu, const std::vector<glm::vec3>& positions,
                            const std::string& when) {
        ASSERT_EQ(gpu.size(), built.size());
        for (std::size_t i = 0; i < gpu.size(); ++i) {
            const std::string what = when + ", light " + std::to_string(i);
            expectNear(gpu[i].position, positions[i], what + " position");
            expectNear(gpu[i].diffuse, glm::vec4(1.0f), what + " diffuse");
            expectNear(gpu[i].ambient, built[i].ambient, what + " ambient");
            expectNear(gpu[i].specular, built[i].specular, what + " specular");
            EXPECT_EQ(gpu[i].intensity, built[i].intensity) << what;
            EXPECT_EQ(gpu[i].radius, built[i].radius) << what;
            EXPECT_EQ(gpu[i].volume, built[i].volume) << what;
            EXPECT_EQ(gpu[i].mode, 0u) << what;
        }
    };
    const glm::vec3 extra(0.0f, 0.0f, -3.5f);  // on the ship's anchor, at the origin before 40 s
    // Snapshots taken at frame 2 before pausing, compared at frame 3.
    std::vector<LightRecord> held;
    InstanceRecord meteorHeld;
    glm::vec3 eyeHeld;
    // The view of the frame before, used because an update sees the camera as the previous frame
    // left it.
    glm::mat4 viewBefore(1.0f);
    std::vector<glm::mat3> pausedNormals;

    EngineRun run;
    // Color starts off and is switched on at frame 4, before the paused frames that need the
    // camera turning.
    run.setup = [](app::App& app) { EngineProbe(app).params()->setValue("Color", "false"); };
    run.frame = [&](app::App& app, int frame) {
        EngineProbe probe(app);
        // The frames run at clocks 0, 1, 2, 3, 5, 6 and 7.
        switch (frame) {
        // Frame 1 at clock 0 only advances the clock.
        case 1: run.clock = 1.0; return true;
        case 2:  // now 1 s, previous demo time 0
            // Light 0 at the origin, light 1 at the anchor, light 2 swayed. Traced with now 1 and
            // previous 0: (0.1 * sin(0.333) ≈ 0.0327, 16, -20).
            expectUpload(gpuLights(probe), {{0, 0, 0}, extra, swayedLastLight(1.0, 0.0)}, "running");
            // Paused, a light moved on the CPU must not reach the GPU, nor the light camera.
            held = gpuLights(probe);
            meteorHeld = gpuInstance(probe.meteorInstances());
            eyeHeld = probe.lightCamera().getEyePoint();
            // paused() gives a reference, so this assignment sets the engine's own flag.
            probe.paused() = true;
            probe.lights()[0].setPosition({1, 2, 3});
            probe.lights()[0].setDiffuse({0.2f, 0.3f, 0.4f, 1.0f});
            // back() is the last light, the one update sways.
            probe.lights().back().setPosition({4, 5, 6});
            run.clock = 2.0;
            return true;
        case 3: {
            const std::vector<LightRecord> gpu = gpuLights(probe);
            // Compares all three records byte for byte, so any field written under Pause shows up.
            EXPECT_EQ(std::memcmp(gpu.data(), held.data(), gpu.size() * sizeof(LightRecord)), 0)
                << "the lights' buffer changed under Pause";
            EXPECT_EQ(gpuInstance(probe.meteorInstances()).modelMatrix, meteorHeld.modelMatrix);
            EXPECT_EQ(probe.lightCamera().getEyePoint(), eyeHeld);
            // Unpaused, the next update may upload the CPU's changes.
            probe.paused() = false;
            run.clock = 3.0;
            return true;
        }
        case 4:  // now 3 s, previous demo time 2: the CPU's first light, white
            // The previous demo time of 2 is the clock of paused frame 3. Light 0's diffuse was
            // set to (0.2, 0.3, 0.4) but must still arrive white.
            expectUpload(gpuLights(probe), {{1, 2, 3}, extra, swayedLastLight(3.0, 2.0)}, "after Pause");
            // After Pause the meteor's model matrix moves again.
            EXPECT_NE(gpuInstance(probe.meteorInstances()).modelMatrix, meteorHeld.modelMatrix);
            expectNear(probe.lightCamera().getEyePoint(), swayedLastLight(3.0, 2.0) + glm::vec3(0, 3, 0),
                       "light camera eye");
            // Scene 0 turns the camera a little every frame: the normal matrices must follow it
            // under Pause while the model matrices stay.
            probe.params()->setValue("Color", "true");
            // Color is on from the next frame, so scene 0 starts turning the camera.
            run.clock = 5.0;
            return true;
        case 5:
            // Paused from frame 5 on. The meteor's model matrix and the camera's view are taken as
            // the reference.
            probe.paused() = true;
            meteorHeld = gpuInstance(probe.meteorInstances());
            viewBefore = probe.camera().getViewMatrix();
            run.clock = 6.0;
            return true;
        // Frames 6 and 7 at clocks 6 and 7. Frame 7 returns false, so exactly two normal matrices
        // are collected.
        default: {
            const InstanceRecord meteor = gpuInstance(probe.meteorInstances());
            EXPECT_EQ(meteor.modelMatrix, meteorHeld.modelMatrix) << "frame " << frame;
            // The update of this frame saw the camera as the last frame left it.
            const glm::mat3 normal = glm::inverseTranspose(glm::mat3(viewBefore * meteor.modelMatrix));
            for (int c = 0; c < 3; ++c)
                expectNear(meteor.normalMatrix[c], normal[c], "meteor normal matrix column " + std::to_string(c));
            pausedNormals.push_back(meteor.normalMatrix);
            // Keeps this frame's view for the next frame's expected normal matrix.
            viewBefore = probe.camera().getViewMatrix();
            run.clock += 1.0;
            return frame < 7;
        }
        }
    };
    EXPECT_EQ(run.run(), 0);
    // Two entries, one from each of frames 6 and 7.
    ASSERT_EQ(pausedNormals.size(), 2u);
    // Matching normals would mean the camera stood still, and then the per-frame check could not
    // tell a following matrix from a frozen one.
    EXPECT_NE(pausedNormals[0], pausedNormals[1]) << "the camera did not turn; the check above proves nothing";
}
