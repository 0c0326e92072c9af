// draw: the deferred frame, from the G-buffer to the window.
#include <cmath>
#include <optional>

#include <epoxy/gl.h>
#include <glm/gtc/matrix_transform.hpp>

#include "FrameMath.h"
#include "PostChain.h"
#include "TrellumeEngineApp.h"
#include "character/CharacterScene.h"
#include "platform/Batch.h"
#include "platform/Fbo.h"
#include "platform/Gl.h"
#include "platform/GlslProg.h"
#include "platform/PassTimer.h"
#include "platform/Texture.h"

using namespace cinder;

namespace {

// Binds a target as read and draw framebuffer with a viewport over all of it.
struct ScopedTarget {
    // Members construct in declaration order, so the framebuffer is bound before the viewport is
    // set. They are restored in reverse order on destruction.
    explicit ScopedTarget(const gl::FboRef& fbo) : bind(fbo), viewport(glm::ivec2(0), fbo->getSize()) {}
    gl::ScopedFramebuffer bind;
    gl::ScopedViewport viewport;
};

// Window matrices of the target's size with the unit rectangle stretched over it.
void fullTargetMatrices(glm::ivec2 size)
{
    // For example, with size 1280x720 the origin moves to (640, 360) and the scale becomes (1280,
    // 720), so the rectangle from -0.5 to 0.5 covers the target. The halves use integer division,
    // so a width of 1281 still centres at 640.
    gl::setMatricesWindow(size);
    gl::translate(glm::vec2(float(size.x / 2), float(size.y / 2)));
    gl::scale(glm::vec3(float(size.x), float(size.y), 1.0f));
}

// Copies the braced list into the vector form that gl::drawBuffers takes.
void drawBuffers(std::initializer_list<GLenum> buffers) { gl::drawBuffers(std::vector<GLenum>(buffers)); }

// The stock texture program multiplies by the current colour, which stays black for the
// show; a copy must pass the picture through unchanged.
void copy(const gl::BatchRef& textureRect)
{
    // ScopedColor puts the previous colour back after the draw.
    gl::ScopedColor white(ColorA(1.0f, 1.0f, 1.0f, 1.0f));
    textureRect->draw();
}

// Indexes the array by the enum value, so the names must follow the enumerator order of
// ChainStep::Kind.
const char* chainStepName(ChainStep::Kind kind)
{
    static const char* const names[] = {"debug grid", "ao composite", "copy", "fog", "depth of field",
                                        "colour grade", "ao view", "ray composite", "bloom composite"};
    return names[kind];
}

void drawSphereAt(const gl::BatchRef& sphere, const CameraPersp& camera, const LightRecord& light)
{
    // Saves and restores the matrices, so the camera set here and the per-light translate and
    // scale do not leak into the caller.
    gl::ScopedMatrices matrices;
    gl::setMatrices(camera);
    gl::translate(light.getPosition());
    // Scales the unit sphere so its radius equals the light's radius.
    gl::scale(glm::vec3(light.radius));
    sphere->draw();
}

}  // namespace

// Runs the passes in a fixed order: G-buffer, shadow map, light buffer, emissive and bloom, rays,
// ambient occlusion, post chain, window. Each pass reads textures written by earlier ones, so
// reordering them changes what the later passes sample.
void TrellumeEngineApp::draw()
{
    // Frames run only after a complete start-up, so every batch exists; targets may not.
    if (!mTargetsReady)
        return;

    const float n = mCamera.getNearClip();
    const float f = mCamera.getFarClip();
    // pp and projInverse are shared by the light-volume, shadowed-light and HBAO programs, so they
    // are computed once per frame.
    const glm::vec2 pp = projectionParams(n, f);
    const glm::mat4 projInverse = glm::inverse(mCamera.getProjectionMatrix());
    const float t = mDemoTime;
    // In pixels, so the window viewport and the shadowed-light quad match the framebuffer on
    // high-density displays.
    const glm::ivec2 window = app::toPixels(getWindowSize());

    // 1. G-buffer.
    {
        gl::ScopedPass pass("g-buffer");
        ScopedTarget target(mGBufferFbo);
        // All four attachments are enabled before the clear, so the clear empties every one of
        // them together with depth.
        drawBuffers({GL_COLOR_ATTACHMENT0, GL_COLOR_ATTACHMENT1, GL_COLOR_ATTACHMENT2, GL_COLOR_ATTACHMENT3});
        gl::ScopedMatrices matrices;
        gl::setMatrices(mCamera);
        gl::enableDepthRead();
        gl::enableDepthWrite();
        gl::clearDepth(1.0f);
        gl::clear();
        if (mDrawRoom) {
            // Culls front faces, so only the faces pointing away from the camera are drawn.
            // Program 12 is built with INVERT_NORMAL.
            gl::ScopedFaceCulling cull(true, GL_FRONT);
            gl::ScopedModelMatrix model;
            gl::scale(glm::vec3(0.9f));
            if (!mRoomFrozen)
                gl::rotate(float(double(t) / 10.0 - 16.0), glm::vec3(0.0f, 1.0f, 0.0f));
            // The uniform is set on the shared program immediately before each draw. The ids are 3
            // for the room, 2 for meteors and 0 for the ship and character.
            mRoomBatch->getGlslProg()->uniform("uMaterialId", 3);
            mRoomBatch->draw();
        }
        if (mDrawMeteor) {
            mMeteorBatch->getGlslProg()->uniform("uMaterialId", 2);
            // Draws mMeteorInstanceCount instances, the same count that sized the meteor instance
            // buffer at start-up.
            mMeteorBatch->draw(mMeteorInstanceCount);
        }
        if (mDrawSpaceShip) {
            mShipBatch->getGlslProg()->uniform("uMaterialId", 0);
            mShipBatch->draw(mShipInstanceCount);
        }
        // The character draws under the camera matrices set above. Its callback reads them for
        // each mesh.
        if (mDrawCharacter)
            drawCharacter();
    }

    // 2. Shadow map from the light camera.
    if (mPassShadows) {
        gl::ScopedPass pass("shadow map");
        ScopedTarget target(mShadowMapFbo);
        gl::ScopedMatrices matrices;
        gl::enableDepthRead();
        gl::enableDepthWrite();
        gl::clearDepth(1.0f);
        gl::clear();
        // The light camera's matrices apply only inside this pass and are restored by
        // ScopedMatrices. The room is not drawn into the shadow map.
        gl::setMatrices(mLightCamera);
        if (mDrawMeteor)
            mMeteorShadowBatch->draw(mMeteorInstanceCount);
        if (mDrawSpaceShip)
            mShipShadowBatch->draw(mShipInstanceCount);
        if (mDrawCharacter)
            drawCharacter();
    }

    // 3. Light buffer: light volumes, then shadows.
    {
        gl::ScopedPass pass("light buffer");
        ScopedTarget target(mLightBufferFbo);
        drawBuffers({GL_COLOR_ATTACHMENT0, GL_COLOR_ATTACHMENT1});
        // The false argument clears colour only, on both attachments. Only attachment 0 then
        // receives the light volumes.
        gl::clear(ColorA(0, 0, 0, 1), false);
        drawBuffers({GL_COLOR_ATTACHMENT0});
        gl::enableDepthRead();
        gl::enableDepthWrite();
        {
            gl::ScopedMatrices matrices;
            gl::setMatrices(mCamera);
            // Drawing only the back faces of each cube keeps a light volume visible when the
            // camera is inside it.
            gl::ScopedFaceCulling cull(true, GL_FRONT);
            // Additive blending sums the contributions of overlapping lights.
            gl::ScopedBlend blend(GL_SRC_ALPHA, GL_ONE);
            const gl::Texture2dRef& channel0 = (mRoomFrozen || mDrawRoom) ? mCharacterTextureG : mImageTexture202;
            gl::Texture2dRef channel7 = channel0;
            // Between t = 100 and t = 125, unit 7 switches between two textures on the sign of
            // sin(8t), about every 0.39 seconds.
            if (t > 100.0f && t < 125.0f)
                channel7 = std::sin(8.0 * double(t)) > 0.0 ? mIntroTexture8 : mIntroTexture8b;
            // Unit 6 is left unbound. The units must match the sampler bindings in
            // lbuffer_light.frag.
            gl::ScopedTextureBind albedo(mGBufferTextures[0], 0), material(mGBufferTextures[1], 1),
                normal(mGBufferTextures[2], 2), texCoord(mGBufferTextures[3], 3),
                depth(mGBufferFbo->getDepthTexture(), 4), surface0(channel0, 5), surface7(channel7, 7);
            const gl::GlslProgRef& prog = mLightVolumeBatch->getGlslProg();
            prog->uniform("uProjMatrixInverse", projInverse);
            prog->uniform("uProjectionParams", pp);
            prog->uniform("uViewMatrix", mCamera.getViewMatrix());
            // Draws one cube instance per light.
            mLightVolumeBatch->draw(GLsizei(mLights.size()));
        }
        if (mPassShadows) {
            // The full-screen shadow quad must not write depth. The quad reads the G-buffer depth
            // as a texture instead.
            gl::disableDepthWrite();
            gl::ScopedTextureBind shadow(mShadowMapFbo->getDepthTexture(), 0),
                depth(mGBufferFbo->getDepthTexture(), 1);
            const gl::GlslProgRef& prog = mShadowLightBatch->getGlslProg();
            prog->uniform("uProjMatrixInverse", projInverse);
            prog->uniform("uProjectionParams", pp);
            prog->uniform("uProjView", mLightCamera.getProjectionMatrix() * mLightCamera.getViewMatrix());
            prog->uniform("uViewMatrixInverse", mCamera.getInverseViewMatrix());
            gl::ScopedBlend blend(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
            // Drawn under the window's matrices, whatever the light buffer's size.
            gl::ScopedMatrices matrices;
            fullTargetMatrices(window);
            mShadowLightBatch->draw();
        }
    }

    // 4. Emissive glow and bloom.
    {
        gl::ScopedPass pass("emissive and bloom");
        ScopedTarget target(mEmissiveFbo);
        drawBuffers({GL_COLOR_ATTACHMENT0});
        gl::ScopedMatrices matrices;
        gl::disableDepthRead();
        gl::disableDepthWrite();
        fullTargetMatrices(mEmissiveFbo->getSize());
        {
            // With alpha 1 this blend fully replaces the destination, so attachment 0 is in effect
            // reset to a 0.01 grey.
            gl::ScopedColor dark(ColorA(0.01f, 0.01f, 0.01f, 1.0f));
            gl::ScopedBlend blend(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
            mColorRectBatch->draw();
        }
        {
            gl::ScopedBlend blend(GL_SRC_ALPHA, GL_ONE);
            gl::ScopedTextureBind albedo(mGBufferTextures[0], 0), material(mGBufferTextures[1], 1);
            // The emissive glow is added on top of the grey.
            mEmissiveBatch->draw();
        }
        if (mPassBloom) {
            // The bloom steps run in this order: the high-pass of the lit image goes into
            // attachment 2, the emissive glow is added to it, a horizontal blur goes from 2 into
            // 1, and a vertical blur goes from 1 back into 2.
            drawBuffers({GL_COLOR_ATTACHMENT2});
            {
                // Blending is off so the high-pass overwrites whatever attachment 2 held.
                gl::ScopedBlend noBlend(false);
                gl::ScopedTextureBind lit(mLightBufferTextures[0], 0);
                mBloomHighpassBatch->draw();
            }
            {
                gl::ScopedBlend blend(GL_SRC_ALPHA, GL_ONE);
                gl::ScopedTextureBind glow(mEmissiveTextures[0], 0);
                copy(mTextureRectBatch);
            }
            const gl::GlslProgRef& blur = mBloomBlurBatch->getGlslProg();
            drawBuffers({GL_COLOR_ATTACHMENT1});
            // The axis must be set before each draw, because both directions share one program.
            blur->uniform("uAxis", glm::vec2(1.0f, 0.0f));
            {
                gl::ScopedTextureBind source(mEmissiveTextures[2], 0);
                mBloomBlurBatch->draw();
            }
            drawBuffers({GL_COLOR_ATTACHMENT2});
            blur->uniform("uAxis", glm::vec2(0.0f, 1.0f));
            {
                gl::ScopedTextureBind source(mEmissiveTextures[1], 0);
                mBloomBlurBatch->draw();
            }
        }
    }
    // Without bloom, the composite step uses the plain emissive glow in attachment 0.
    const gl::Texture2dRef& bloomImage = mPassBloom ? mEmissiveTextures[2] : mEmissiveTextures[0];

    // 5. Light rays from the main light.
    if (mPassRays && mDrawMainLight) {
        gl::ScopedPass pass("light rays");
        // mLights must not be empty here. Only the first and last lights get spheres.
        const LightRecord& first = mLights.front();
        const LightRecord& last = mLights.back();
        gl::enableDepthRead();
        gl::enableDepthWrite();
        {
            ScopedTarget target(mRayDepthFbo);
            // With a zero clear no sphere passes the depth test.
            gl::clearDepth(mRayDepthClearZero ? 0.0f : 1000.0f);
            gl::clear();
            // The default clear depth is restored for the passes that follow.
            gl::clearDepth(1.0f);
            drawSphereAt(mLightSphereBatch, mCamera, first);
            drawSphereAt(mLightSphereBatch, mCamera, last);
        }
        ScopedTarget target(mRaysFbo);
        // Both attachments are cleared to opaque black. The spheres then go into attachment 0
        // only, depth-tested against the ray depth target but not writing to it.
        drawBuffers({GL_COLOR_ATTACHMENT0, GL_COLOR_ATTACHMENT1});
        gl::clear(ColorA(0, 0, 0, 1), false);
        gl::enableDepthRead();
        gl::disableDepthWrite();
        drawBuffers({GL_COLOR_ATTACHMENT0});
        {
            // The last light is drawn in its diffuse colour. The first uses whatever colour is
            // current.
            gl::ScopedColor colour(ColorA(last.diffuse));
            drawSphereAt(mLightSphereBatch, mCamera, last);
        }
        drawSphereAt(mLightSphereBatch, mCamera, first);
        gl::ScopedMatrices matrices;
        fullTargetMatrices(mRaysFbo->getSize());
        {
            gl::ScopedTextureBind depth(mGBufferFbo->getDepthTexture(), 0),
                lightDepth(mRayDepthFbo->getDepthTexture(), 1);
            // The occlusion pass writes into attachment 0, over the spheres, from the G-buffer and
            // sphere depths.
            mRayOccludeBatch->draw();
        }
        drawBuffers({GL_COLOR_ATTACHMENT1});
        const glm::mat4 projView = mCamera.getProjectionMatrix() * mCamera.getViewMatrix();
        // The scatter program centres on the last light's position projected to the screen.
        mRayScatterBatch->getGlslProg()->uniform("uLightPosition", screenPosition(projView, last.getPosition()));
        // Reads attachment 0 while writing attachment 1, so the source and destination never
        // coincide.
        gl::ScopedTextureBind occlusion(mRaysTextures[0], 0);
        mRayScatterBatch->draw();
    }

    // 6. Ambient occlusion.
    if (mAoMode == 2) {
        gl::ScopedPass pass("sao depth");
        ScopedTarget target(mSaoDepthFbo);
        drawBuffers({GL_COLOR_ATTACHMENT0});
        gl::clear(ColorA(0, 0, 0, 1), false);
        gl::disableDepthWrite();
        gl::ScopedMatrices matrices;
        fullTargetMatrices(mSaoDepthFbo->getSize());
        gl::enableDepthRead();
        gl::ScopedTextureBind depth(mGBufferFbo->getDepthTexture(), 0);
        mSaoCszBatch->getGlslProg()->uniform("uNear", n);
        mSaoCszBatch->draw();
        gl::disableDepthRead();
    }
    {
        gl::ScopedPass pass("ambient occlusion");
        ScopedTarget target(mAoFbo);
        drawBuffers({GL_COLOR_ATTACHMENT0});
        gl::clear(ColorA(0, 0, 0, 1), false);
        // With mode 0 the AO target stays cleared to black, and the AO composite step is left out
        // of the chain.
        if (mAoMode != 0) {
            gl::ScopedMatrices matrices;
            fullTargetMatrices(mAoFbo->getSize());
            gl::enableDepthRead();
            gl::disableDepthWrite();
            gl::ScopedBlend blend(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
            // Ping-pongs between two attachments: 0 into 1 along axisX, then 1 into 0 along axisY,
            // so the result stays in attachment 0. The axis parameters are auto because HBAO
            // passes float vectors and SAO passes integer vectors.
            auto blurPass = [&](const gl::BatchRef& blur, auto axisX, auto axisY) {
                if (!mPassAoBlur)
                    return;
                drawBuffers({GL_COLOR_ATTACHMENT1});
                {
                    gl::ScopedTextureBind source(mAoTextures[0], 0);
                    blur->getGlslProg()->uniform("uAxis", axisX);
                    blur->draw();
                }
                drawBuffers({GL_COLOR_ATTACHMENT0});
                gl::ScopedTextureBind source(mAoTextures[1], 0);
                blur->getGlslProg()->uniform("uAxis", axisY);
                blur->draw();
            };
            if (mAoMode == 1) {
                {
                    gl::ScopedTextureBind depth(mGBufferFbo->getDepthTexture(), 0), normal(mGBufferTextures[2], 1);
                    mHbaoBatch->getGlslProg()->uniform("uProjMatrixInverse", projInverse);
                    mHbaoBatch->getGlslProg()->uniform("uProjectionParams", pp);
                    mHbaoBatch->draw();
                }
                mHbaoBlurBatch->getGlslProg()->uniform("uNear", n);
                blurPass(mHbaoBlurBatch, glm::vec2(1, 0), glm::vec2(0, 1));
            } else {
                {
                    gl::ScopedTextureBind pyramid(mSaoDepthFbo->getColorTexture(), 0);
                    mSaoBatch->getGlslProg()->uniform(
                        "uProj", saoProjInfo(mCamera.getProjectionMatrix(), mSaoDepthFbo->getSize()));
                    // The projection scale comes from the light buffer's height, not the SAO depth
                    // target's.
                    mSaoBatch->getGlslProg()->uniform("uProjScale", float(mLightBufferFbo->getHeight()));
                    mSaoBatch->draw();
                }
                blurPass(mSaoBlurBatch, glm::ivec2(1, 0), glm::ivec2(0, 1));
            }
        }
    }

    // 7-9. Debug grid, or the post chain over the light buffer's two attachments.
    const ChainPlan chain = planPostChain({mShowDebug, mAoMode != 0, mPassFog, mPassDepthOfField, mPassColor, mShowAo,
                                           mPassRays});
    {
        ScopedTarget target(mLightBufferFbo);
        gl::ScopedMatrices matrices;
        fullTargetMatrices(mLightBufferFbo->getSize());
        gl::disableDepthRead();
        gl::disableDepthWrite();
        for (const ChainStep& step : chain.steps) {
            gl::ScopedPass pass(chainStepName(step.kind));
            drawBuffers({GLenum(GL_COLOR_ATTACHMENT0 + step.write)});
            // A negative read is clamped to 0 so the index stays in range. Such steps do not use
            // input.
            const gl::Texture2dRef& input = mLightBufferTextures[std::size_t(std::max(step.read, 0))];
            switch (step.kind) {
            case ChainStep::DebugGrid:
                drawDebugGrid();
                break;
            case ChainStep::AoComposite: {
                gl::ScopedTextureBind colour(input, 0), ao(mAoTextures[0], 1);
                mAoCompositeBatch->draw();
                break;
            }
            case ChainStep::Copy: {
                gl::ScopedTextureBind colour(input, 0);
                copy(mTextureRectBatch);
                break;
            }
            case ChainStep::Fog: {
                gl::ScopedTextureBind depth(mGBufferFbo->getDepthTexture(), 0), colour(input, 1),
                    depthAgain(mGBufferFbo->getDepthTexture(), 2);
                mFogBatch->draw();
                break;
            }
            case ChainStep::DepthOfField: {
                gl::ScopedTextureBind depth(mGBufferFbo->getDepthTexture(), 0), colour(input, 1);
                mDofBatch->getGlslProg()->uniform("uFocalDepth", glm::length(mCamera.getEyePoint()));
                mDofBatch->getGlslProg()->uniform("uNear", n);
                mDofBatch->draw();
                break;
            }
            case ChainStep::ColorGrade:
                // The colour grade picks its own textures from the read and write indexes.
                drawColorGrade(step.read, step.write);
                break;
            case ChainStep::AoView:
                drawAoView();
                break;
            case ChainStep::RayComposite: {
                gl::ScopedTextureBind colour(input, 0), rays(mRaysTextures[1], 1);
                mRayCompositeBatch->draw();
                break;
            }
            case ChainStep::BloomComposite: {
                gl::ScopedTextureBind colour(input, 0), bloom(bloomImage, 1);
                mBloomCompositeBatch->getGlslProg()->uniform("kAttenuation", mAttenuation);
                mBloomCompositeBatch->draw();
                if (mShowLightVolumes)
                    drawLightVolumes();
                break;
            }
            }
        }
    }

    // 10. Into the window: FXAA (which carries the fade) or a plain copy.
    {
        gl::ScopedPass pass("window");
        // Framebuffer 0 is the window's default framebuffer.
        gl::ScopedFramebuffer windowTarget(GLuint(0));
        gl::ScopedViewport viewport(glm::ivec2(0), window);
        gl::ScopedMatrices matrices;
        fullTargetMatrices(window);
        gl::disableDepthRead();
        gl::disableDepthWrite();
        // chain.result names the attachment the post chain finished in.
        gl::ScopedTextureBind finished(mLightBufferTextures[std::size_t(chain.result)], 0);
        if (mPassFxaa)
            mFxaaBatch->draw();
        else
            copy(mTextureRectBatch);
        // 11. Values for the next frame.
        updateUniforms();
    }
}

// The character's meshes come with their own buffers at attribute locations 0 to 2, the layout
// of the character G-buffer program; that program draws them in both passes (in the shadow
// pass only its depth lands). Its per-instance inputs get constant values instead of a buffer.
void TrellumeEngineApp::drawCharacter()
{
    const gl::GlslProgRef& prog = mCharacterBatch->getGlslProg();
    const GLuint handle = prog->getHandle();
    // A location is -1 when the program lacks that input, and each loop or branch below then does
    // nothing.
    const GLint modelColumns = glGetAttribLocation(handle, "vInstanceModelMatrix");
    const GLint normalColumns = glGetAttribLocation(handle, "vInstanceNormalMatrix");
    const GLint colour = glGetAttribLocation(handle, "ciColor");
    gl::ScopedGlslProg bind(prog);
    // With no buffer enabled, GL uses these constant values. The four columns (1,0,0,0) to
    // (0,0,0,1) make an identity instance matrix, so each mesh's transform arrives through
    // ciModelViewProjection instead.
    for (GLint c = 0; modelColumns >= 0 && c < 4; ++c)
        glVertexAttrib4f(GLuint(modelColumns + c), c == 0, c == 1, c == 2, c == 3);
    if (colour >= 0) {
        // ciColor also becomes a constant, taken from the current colour.
        const glm::vec4 current = gl::getCurrentColor();
        glVertexAttrib4fv(GLuint(colour), &current[0]);
    }
    prog->uniform("uMaterialId", 0);
    // Runs before each mesh with that mesh's model matrix. It reads the view and projection
    // current at that moment, so in the shadow pass the light camera applies. prog is captured by
    // value, which keeps the program alive.
    mCharacterScene->SetBeforeMeshDraw([prog, normalColumns](const glm::mat4& model) {
        const glm::mat4 modelView = gl::getViewMatrix() * model;
        prog->uniform("ciModelViewProjection", gl::getProjectionMatrix() * modelView);
        const glm::mat3 normal = glm::transpose(glm::inverse(glm::mat3(modelView)));
        // Each column of the normal matrix goes to its own consecutive attribute location.
        for (GLint c = 0; normalColumns >= 0 && c < 3; ++c)
            glVertexAttrib3fv(GLuint(normalColumns + c), &normal[c][0]);
    });
    mCharacterScene->Draw();
    // Clearing the callback releases the captured program and normal location once drawing is
    // done.
    mCharacterScene->SetBeforeMeshDraw({});
}
