// Views into the renderer: the debug grid, the AO view and the light-volume wireframes.
#include <optional>

#include <epoxy/gl.h>

#include "DebugGrid.h"
#include "FrameMath.h"
#include "PassScopes.h"
#include "SamplerUnits.h"
#include "TrellumeEngineApp.h"
#include "platform/Batch.h"
#include "platform/Fbo.h"
#include "platform/Gl.h"
#include "platform/GlslProg.h"
#include "platform/Texture.h"

using namespace cinder;

// In place of the post chain. Reads: the G-buffer's albedo, material id, encoded normal and
// depth, AO attachment 0, light-buffer attachment 0 and the scattered rays (rays attachment 1).
// Writes: light-buffer attachment 1.
void TrellumeEngineApp::drawDebugGrid()
{
    const glm::ivec2 size = mLightBufferFbo->getSize();
    gl::ScopedFramebuffer bind(mLightBufferFbo);
    gl::drawBuffers({GL_COLOR_ATTACHMENT1});
    gl::ScopedViewport viewport(glm::ivec2(0), size);
    gl::ScopedMatrices matrices;
    gl::setMatricesWindow(size);
    gl::disableDepthRead();
    gl::disableDepthWrite();

    const auto& units = kDebugSamplers;
    gl::ScopedTextureBind albedo(mGBufferTextures[0], unitOf(units, "uSamplerAlbedo")),
        material(mGBufferTextures[1], unitOf(units, "uSamplerMaterial")),
        normal(mGBufferTextures[2], unitOf(units, "uSamplerNormal")),
        depth(mGBufferFbo->getDepthTexture(), unitOf(units, "uSamplerDepth")),
        ao(mAoTextures[0], unitOf(units, "uSamplerAo")), accum(mLightBufferTextures[0], unitOf(units, "uSamplerAccum"));
    std::optional<gl::ScopedTextureBind> rays;
    if (mRaysFbo)
        rays.emplace(mRaysTextures[1], unitOf(units, "uSamplerRay"));

    const gl::GlslProgRef& prog = mDebugBatch->getGlslProg();
    prog->uniform("uFar", mCamera.getFarClip());
    prog->uniform("uProjectionParams", projectionParams(mCamera.getNearClip(), mCamera.getFarClip()));
    prog->uniform("uProjMatrixInverse", glm::inverse(mCamera.getProjectionMatrix()));
    for (const DebugTile& tile : debugGridTiles(size, mPassRays)) {
        gl::ScopedModelMatrix model;
        gl::translate(tile.center);
        gl::scale(glm::vec3(tile.size, 1.0f));
        prog->uniform("uMode", tile.mode);
        mDebugBatch->draw();
    }
}

// In place of the ray and bloom composites. Reads: AO attachment 0. Writes: light-buffer
// attachment `write`.
void TrellumeEngineApp::drawAoView(int write)
{
    ScopedChainStep step(mLightBufferFbo, write);
    gl::ScopedTextureBind ao(mAoTextures[0], unitOf(kDebugSamplers, "uSamplerAo"));
    mDebugBatch->getGlslProg()->uniform("uMode", 11);
    mDebugBatch->draw();
}

// Over the finished image in the bound light-buffer attachment. Reads: the lights.
void TrellumeEngineApp::drawLightVolumes()
{
    gl::ScopedBlend blend(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    gl::ScopedPolygonMode lines(GL_LINE);
    gl::ScopedMatrices matrices;
    gl::setMatrices(mCamera);
    for (const LightRecord& light : mLights) {
        gl::ScopedModelMatrix model;
        gl::ScopedColor colour(ColorA(light.diffuse.r, light.diffuse.g, light.diffuse.b, 0.08f * light.diffuse.a));
        gl::translate(light.getPosition());
        gl::scale(glm::vec3(light.getVolume()));
        mLightSphereBatch->draw();
    }
}
