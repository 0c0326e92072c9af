#pragma once
// 2D textures: empty render-target storage or an upload of a decoded picture.
#include <cstdint>

#include <epoxy/gl.h>
#include <glm/glm.hpp>

#include "platform/GlFwd.h"

namespace cinder {
class Surface8u;
}

namespace cinder::gl {

// Defaults: clamp to edge, linear/linear, no mipmaps, GL_RGBA8.
class Texture2dFormat {
public:
    Texture2dFormat& wrap(GLenum mode)
    {
        mWrapS = mWrapT = mWrapR = mode;
        return *this;
    }
    Texture2dFormat& wrapS(GLenum mode)
    {
        mWrapS = mode;
        return *this;
    }
    Texture2dFormat& wrapT(GLenum mode)
    {
        mWrapT = mode;
        return *this;
    }
    Texture2dFormat& minFilter(GLenum filter)
    {
        mMinFilter = filter;
        return *this;
    }
    Texture2dFormat& magFilter(GLenum filter)
    {
        mMagFilter = filter;
        return *this;
    }
    Texture2dFormat& internalFormat(GLenum format)
    {
        mInternalFormat = format;
        mInternalFormatSet = true;
        return *this;
    }
    Texture2dFormat& dataType(GLenum type)
    {
        mDataType = type;
        return *this;
    }
    Texture2dFormat& mipmap(bool enable = true)
    {
        mMipmap = enable;
        return *this;
    }
    // Highest mip level allocated and sampled.
    Texture2dFormat& maxMipLevel(int level)
    {
        mMaxMipLevel = level;
        return *this;
    }
    Texture2dFormat& immutableStorage(bool enable = true)
    {
        mImmutable = enable;
        return *this;
    }
    Texture2dFormat& compareMode(GLenum mode)
    {
        mCompareMode = mode;
        return *this;
    }

    // Render-target formats: clamp to edge, the filter both ways, no mipmaps, and the
    // transfer type the format calls for (float, or byte for integer formats).
    static Texture2dFormat target(GLenum internalFormat, GLenum filter = GL_LINEAR);
    // GL_DEPTH_COMPONENT32F, linear, no comparison.
    static Texture2dFormat depth32f();
    // A target's default colour texture: GL_RGBA8, linear, immutable storage.
    static Texture2dFormat defaultColor();

    GLenum getWrapS() const { return mWrapS; }
    GLenum getWrapT() const { return mWrapT; }
    GLenum getWrapR() const { return mWrapR; }
    GLenum getMinFilter() const { return mMinFilter; }
    GLenum getMagFilter() const { return mMagFilter; }
    GLenum getInternalFormat() const { return mInternalFormat; }
    bool isInternalFormatSet() const { return mInternalFormatSet; }
    GLenum getDataType() const { return mDataType; }
    bool hasMipmapping() const { return mMipmap; }
    int getMaxMipLevel() const { return mMaxMipLevel; }
    bool isImmutableStorage() const { return mImmutable; }
    GLenum getCompareMode() const { return mCompareMode; }

private:
    GLenum mWrapS = GL_CLAMP_TO_EDGE, mWrapT = GL_CLAMP_TO_EDGE, mWrapR = GL_CLAMP_TO_EDGE;
    GLenum mMinFilter = GL_LINEAR, mMagFilter = GL_LINEAR;
    GLenum mInternalFormat = GL_RGBA8;
    bool mInternalFormatSet = false;
    GLenum mDataType = 0;  // 0: whatever the internal format calls for
    bool mMipmap = false;
    int mMaxMipLevel = 1000;
    bool mImmutable = false;
    GLenum mCompareMode = GL_NONE;
};

class Texture2d {
public:
    using Format = Texture2dFormat;

    // Empty storage of the format's internal format.
    static Texture2dRef create(int width, int height, const Format& format = Format());
    // Uploads the picture bottom row first, so it is upright for coordinates growing upwards.
    // Without an explicit internal format: GL_RGB8 or GL_RGBA8 by the picture's channels.
    static Texture2dRef create(const Surface8u& surface, const Format& format = Format());

    Texture2d(int width, int height, const Format& format, const Surface8u* surface);
    ~Texture2d();
    Texture2d(const Texture2d&) = delete;
    Texture2d& operator=(const Texture2d&) = delete;

    GLuint getId() const { return mId; }
    GLenum getTarget() const { return GL_TEXTURE_2D; }
    int getWidth() const { return mWidth; }
    int getHeight() const { return mHeight; }
    glm::ivec2 getSize() const { return {mWidth, mHeight}; }
    float getAspectRatio() const { return mHeight ? float(mWidth) / float(mHeight) : 1.0f; }
    GLenum getInternalFormat() const { return mInternalFormat; }
    // Number of allocated mip levels (1 without mipmaps).
    int getNumLevels() const { return mLevels; }
    bool hasMipmapping() const { return mLevels > 1; }

    void bind(GLuint unit = 0) const;
    void setCompareMode(GLenum mode);
    void setMinFilter(GLenum filter);
    void setMagFilter(GLenum filter);

    // Mip levels are rebuilt lazily: drawing into the texture marks them stale, and
    // fetching it from its framebuffer rebuilds them.
    void markMipmapDirty() { mMipmapDirty = mLevels > 1; }
    bool isMipmapDirty() const { return mMipmapDirty; }
    void regenerateMipmapIfDirty();

private:
    void parameter(GLenum name, GLint value);

    GLuint mId = 0;
    std::uint64_t mGeneration = 0;
    int mWidth = 0, mHeight = 0;
    GLenum mInternalFormat = GL_RGBA8;
    int mLevels = 1;
    bool mMipmapDirty = false;
};

}  // namespace cinder::gl
