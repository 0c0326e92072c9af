#pragma once
// Framebuffers built from texture attachments. Every colour attachment is a draw buffer
// at creation; an incomplete framebuffer throws.
#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>

#include <epoxy/gl.h>
#include <glm/glm.hpp>

#include "platform/GlFwd.h"
#include "platform/Texture.h"

namespace cinder::gl {

class FboException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
class FboIncompleteExc : public FboException {
public:
    using FboException::FboException;
};

// Defaults: one colour texture made by the framebuffer (Texture2d::Format::defaultColor)
// unless colour attachments are given or colour is disabled, and a depth texture
// (Texture2d::Format::depth32f) unless depth is disabled.
class FboFormat {
public:
    FboFormat& attachment(GLenum colorAttachment, const Texture2dRef& texture)
    {
        mAttachments[colorAttachment] = texture;
        return *this;
    }
    FboFormat& colorTexture(const Texture2d::Format& format = Texture2d::Format::defaultColor())
    {
        mColorFormat = format;
        mColor = true;
        return *this;
    }
    FboFormat& disableColor()
    {
        mColor = false;
        return *this;
    }
    FboFormat& depthTexture(const Texture2d::Format& format = Texture2d::Format::depth32f())
    {
        mDepthFormat = format;
        mDepth = true;
        return *this;
    }
    FboFormat& disableDepth()
    {
        mDepth = false;
        return *this;
    }

    const std::map<GLenum, Texture2dRef>& getAttachments() const { return mAttachments; }
    bool hasColorTexture() const { return mColor; }
    const Texture2d::Format& getColorTextureFormat() const { return mColorFormat; }
    bool hasDepth() const { return mDepth; }
    const Texture2d::Format& getDepthTextureFormat() const { return mDepthFormat; }

private:
    std::map<GLenum, Texture2dRef> mAttachments;
    bool mColor = true;
    Texture2d::Format mColorFormat = Texture2d::Format::defaultColor();
    bool mDepth = true;
    Texture2d::Format mDepthFormat = Texture2d::Format::depth32f();
};

class Fbo {
public:
    using Format = FboFormat;

    // Throws FboIncompleteExc (after logging) when incomplete.
    static FboRef create(int width, int height, const Format& format = Format());

    Fbo(int width, int height, const Format& format);
    ~Fbo();
    Fbo(const Fbo&) = delete;
    Fbo& operator=(const Fbo&) = delete;

    GLuint getId() const { return mId; }
    int getWidth() const { return mWidth; }
    int getHeight() const { return mHeight; }
    glm::ivec2 getSize() const { return {mWidth, mHeight}; }
    float getAspectRatio() const { return mHeight ? float(mWidth) / float(mHeight) : 1.0f; }

    // Colour attachment 0 (or the lowest colour attachment); stale mip levels are rebuilt.
    Texture2dRef getColorTexture();
    Texture2dRef getDepthTexture() const;
    // The texture at an attachment point (GL_COLOR_ATTACHMENTi or GL_DEPTH_ATTACHMENT), or empty.
    Texture2dRef getTexture2d(GLenum attachment);

    // Called when the framebuffer is bound for drawing: its mipmapped textures go stale.
    void markTexturesDirty();

private:
    GLuint mId = 0;
    std::uint64_t mGeneration = 0;
    int mWidth = 0, mHeight = 0;
    std::map<GLenum, Texture2dRef> mAttachments;  // colour and depth
};

}  // namespace cinder::gl
