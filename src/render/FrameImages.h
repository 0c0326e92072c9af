#pragma once
// Where each planned image lives, and the one path by which a pass reaches it: a pass samples
// an image and draws into a target through its plan entry, which lists what it may touch.
#include <array>
#include <initializer_list>
#include <optional>

#include <epoxy/gl.h>

#include "FramePlan.h"
#include "TrellumeEngineApp.h"
#include "platform/Gl.h"

// An image's target and attachment point (GL_DEPTH_ATTACHMENT for depth); the window has no target.
struct ImageHome {
    Image image;
    cinder::gl::FboRef TrellumeEngineApp::*target;
    GLenum attachment;
};

struct FrameImages {
    using T = TrellumeEngineApp;
    static constexpr std::array<ImageHome, std::size_t(Image::Window) + 1> kHomes{{
        // clang-format off
        {Image::GBufferAlbedo, &T::mGBufferFbo, GL_COLOR_ATTACHMENT0},
        {Image::GBufferMaterial, &T::mGBufferFbo, GL_COLOR_ATTACHMENT1},
        {Image::GBufferNormal, &T::mGBufferFbo, GL_COLOR_ATTACHMENT2},
        {Image::GBufferTexCoord, &T::mGBufferFbo, GL_COLOR_ATTACHMENT3},
        {Image::GBufferDepth, &T::mGBufferFbo, GL_DEPTH_ATTACHMENT},
        {Image::ShadowMap, &T::mShadowMapFbo, GL_DEPTH_ATTACHMENT},
        {Image::LightBuffer0, &T::mLightBufferFbo, GL_COLOR_ATTACHMENT0},
        {Image::LightBuffer1, &T::mLightBufferFbo, GL_COLOR_ATTACHMENT1},
        {Image::Glow, &T::mEmissiveFbo, GL_COLOR_ATTACHMENT0},
        {Image::BloomBlur, &T::mEmissiveFbo, GL_COLOR_ATTACHMENT1},
        {Image::Bloom, &T::mEmissiveFbo, GL_COLOR_ATTACHMENT2},
        {Image::RayDepth, &T::mRayDepthFbo, GL_DEPTH_ATTACHMENT},
        {Image::RayMask, &T::mRaysFbo, GL_COLOR_ATTACHMENT0},
        {Image::Rays, &T::mRaysFbo, GL_COLOR_ATTACHMENT1},
        {Image::SaoDepth, &T::mSaoDepthFbo, GL_COLOR_ATTACHMENT0},  // fetched, its mip levels are rebuilt
        {Image::Ao, &T::mAoFbo, GL_COLOR_ATTACHMENT0},
        {Image::AoBlur, &T::mAoFbo, GL_COLOR_ATTACHMENT1},
        {Image::Window, nullptr, GL_BACK},
        // clang-format on
    }};
    static const ImageHome& home(Image image) { return kHomes[std::size_t(image)]; }
};

// One home per image, in the images' order, so an image finds its home by its number.
constexpr bool inImageOrder()
{
    for (std::size_t i = 0; i < FrameImages::kHomes.size(); ++i)
        if (FrameImages::kHomes[i].image != Image(i))
            return false;
    return true;
}
static_assert(inImageOrder());

// The images of one planned pass. Touching an image the plan entry does not list is reported
// as an error (the pass still gets it): the plan and the pass have drifted apart.
class PassImages {
public:
    PassImages(const TrellumeEngineApp& app, const FramePass& pass) : mApp(app), mPass(pass) {}

    const FramePass& pass() const { return mPass; }
    // The texture of an image the pass reads.
    cinder::gl::Texture2dRef texture(Image image) const;
    // The target of an image the pass writes (empty for the window).
    const cinder::gl::FboRef& target(Image image) const;
    // The size in pixels of an image's target, or of the window.
    glm::ivec2 size(Image image) const;
    // Selects the attachments of images the pass writes as the draw buffers of the bound target.
    void drawInto(std::initializer_list<Image> images) const;

private:
    const cinder::gl::FboRef& holder(Image image) const;  // the target member that holds the image

    const TrellumeEngineApp& mApp;
    const FramePass& mPass;
};

// An image to bind and the texture unit it goes to.
struct ImageAt {
    GLuint unit;
    Image image;
};

// Images of a pass bound at texture units for one scope, released in reverse order.
class ScopedImages {
public:
    using At = ImageAt;
    ScopedImages(const PassImages& images, std::initializer_list<At> bindings);
    ~ScopedImages();
    ScopedImages(const ScopedImages&) = delete;
    ScopedImages& operator=(const ScopedImages&) = delete;

private:
    std::array<std::optional<cinder::gl::ScopedTextureBind>, 8> mBinds;
    std::size_t mCount = 0;
};
