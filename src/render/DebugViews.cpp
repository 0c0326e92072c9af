// Views into the renderer: the debug grid, the AO view and the light-volume wireframes.
#include <optional>

#include <epoxy/gl.h>

#include "BatchTable.h"
#include "DebugGrid.h"
#include "FrameImages.h"
#include "FrameMath.h"
#include "PassScopes.h"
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
void TrellumeEngineApp::drawDebugGrid(const PassImages& images)
{
    const gl::FboRef& lightBuffer = images.target(images.pass().output());
    const glm::ivec2 size = lightBuffer->getSize();
    gl::ScopedFramebuffer bind(lightBuffer);
    images.drawInto({images.pass().output()});
    gl::ScopedViewport viewport(glm::ivec2(0), size);
    gl::ScopedMatrices matrices;
    gl::setMatricesWindow(size);
    gl::disableDepthRead();
    gl::disableDepthWrite();

    constexpr auto& debug = batchOf(&TrellumeEngineApp::mDebugBatch);
    const ScopedImages bound(images, {{debug["uSamplerAlbedo"], Image::GBufferAlbedo},
                                      {debug["uSamplerMaterial"], Image::GBufferMaterial},
                                      {debug["uSamplerNormal"], Image::GBufferNormal},
                                      {debug["uSamplerDepth"], Image::GBufferDepth},
                                      {debug["uSamplerAo"], Image::Ao},
                                      {debug["uSamplerAccum"], Image::LightBuffer0}});
    std::optional<ScopedImages> rays;
    if (images.texture(Image::Rays))  // the rays target exists once the pass has been on
        rays.emplace(images, std::initializer_list<ScopedImages::At>{{debug["uSamplerRay"], Image::Rays}});

    const gl::BatchRef& batch = debug.of(*this);
    const gl::GlslProgRef& prog = batch->getGlslProg();
    prog->uniform("uFar", mCamera.getFarClip());
    prog->uniform("uProjectionParams", projectionParams(mCamera.getNearClip(), mCamera.getFarClip()));
    prog->uniform("uProjMatrixInverse", glm::inverse(mCamera.getProjectionMatrix()));
    for (const DebugTile& tile : debugGridTiles(size, images.pass().settings.raysTile)) {
        gl::ScopedModelMatrix model;
        gl::translate(tile.center);
        gl::scale(glm::vec3(tile.size, 1.0f));
        prog->uniform("uMode", tile.mode);
        batch->draw();
    }
}

// In place of the ray and bloom composites. Reads: AO attachment 0. Writes: the light-buffer
// attachment the chain writes.
void TrellumeEngineApp::drawAoView(const PassImages& images)
{
    ScopedChainStep step(images, images.pass().output());
    constexpr auto& debug = batchOf(&TrellumeEngineApp::mDebugBatch);
    const ScopedImages ao(images, {{debug["uSamplerAo"], Image::Ao}});
    debug.of(*this)->getGlslProg()->uniform("uMode", int(MODE_AO));
    debug.of(*this)->draw();
}

// Reads: the lights. Writes: the light-buffer attachment its plan entry names, over the finished
// image: inside the bloom composite's scope, which has that attachment selected.
void TrellumeEngineApp::drawLightVolumes(const PassImages& images, std::optional<OpenStep>& open)
{
    const Image output = images.pass().output();
    if (!open || open->step.output != output || &open->step.target != &images.target(output))
        open.emplace(images, output, std::initializer_list<ImageAt>{});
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
