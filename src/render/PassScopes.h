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

// A full-screen step: the target of the image it draws into bound (the light buffer with that
// attachment selected, or the window), the unit rectangle over it, no depth.
struct ScopedChainStep {
    ScopedChainStep(const PassImages& images, Image output)
        : output(output), target(images.target(output)), bind(target), viewport(glm::ivec2(0), images.size(output))
    {
        fullTargetMatrices(images.size(output));
        cinder::gl::disableDepthRead();
        cinder::gl::disableDepthWrite();
        if (output != Image::Window)
            images.drawInto({output});
    }
    Image output;
    const cinder::gl::FboRef& target;  // the member that holds it; empty for the window
    cinder::gl::ScopedFramebuffer bind;
    cinder::gl::ScopedViewport viewport;
    cinder::gl::ScopedMatrices matrices;
};

// A full-screen step with the images it samples, which the step planned inside it
// (runsInsidePrevious) draws in before the bindings are released.
struct OpenStep {
    OpenStep(const PassImages& images, Image output, std::initializer_list<ImageAt> bindings)
        : step(images, output), bound(images, bindings)
    {
    }
    ScopedChainStep step;
    ScopedImages bound;
};
