#pragma once
// The scopes a pass draws in: a bound target, its draw buffers and the full-target quad.
#include <epoxy/gl.h>

#include "FrameImages.h"
#include "platform/Fbo.h"
#include "platform/Gl.h"

// Binds a target as read and draw framebuffer with a viewport over all of it.
struct ScopedTarget {
    explicit ScopedTarget(const cinder::gl::FboRef& fbo) : bind(fbo), viewport(glm::ivec2(0), fbo->getSize()) {}
    cinder::gl::ScopedFramebuffer bind;
    cinder::gl::ScopedViewport viewport;
};

// Window matrices of the target's size with the unit rectangle stretched over it.
inline void fullTargetMatrices(glm::ivec2 size)
{
    cinder::gl::setMatricesWindow(size);
    cinder::gl::translate(glm::vec2(float(size.x / 2), float(size.y / 2)));
    cinder::gl::scale(glm::vec3(float(size.x), float(size.y), 1.0f));
}

// A full-screen step of the post chain: the light buffer bound with the attachment of the
// step's output selected, the unit rectangle over it, no depth.
struct ScopedChainStep {
    ScopedChainStep(const PassImages& images, Image output) : lightBuffer(images.target(output)), target(lightBuffer)
    {
        fullTargetMatrices(lightBuffer->getSize());
        cinder::gl::disableDepthRead();
        cinder::gl::disableDepthWrite();
        images.drawInto({output});
    }
    const cinder::gl::FboRef& lightBuffer;
    ScopedTarget target;
    cinder::gl::ScopedMatrices matrices;
};
