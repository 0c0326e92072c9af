/*
 * Creates and configures OpenGL 2D textures. The constructor allocates storage, either immutable
 * or level by level, and can upload an 8-bit surface flipped vertically. It then sets the wrap,
 * filter, level-range and compare parameters. transferFor picks a client format and type that GL
 * accepts for each internal format, even when no pixels are passed, and levelCount decides how
 * many mip levels to allocate. Each edit goes through BindForEdit, so the caller's GL_TEXTURE_2D
 * binding on the active unit comes back afterwards.
 */
#include "platform/Texture.h"

#include <algorithm>
#include <vector>

#include "platform/Gl.h"
#include "platform/Image.h"
#include "platform/Log.h"

namespace cinder::gl {
namespace {

struct PixelTransfer {
    GLenum format;
    GLenum type;
    bool integer;
};

// The client format and a valid transfer type for an internal format (empty allocations
// still need a matching pair).
PixelTransfer transferFor(GLenum internalFormat)
{
    // Unlisted formats such as GL_RGBA8 or GL_RGBA16F fall to the RGBA/float default. Integer
    // formats get a byte type and the integer flag, which the constructor checks any requested
    // data type against.
    switch (internalFormat) {
    case GL_R8:
    case GL_R16:
    case GL_R16F:
    case GL_R32F: return {GL_RED, GL_FLOAT, false};
    case GL_RG8:
    case GL_RG16:
    case GL_RG16F:
    case GL_RG32F: return {GL_RG, GL_FLOAT, false};
    case GL_RGB8:
    case GL_SRGB8:
    case GL_RGB16F:
    case GL_RGB32F:
    case GL_R11F_G11F_B10F: return {GL_RGB, GL_FLOAT, false};
    case GL_R8I:
    case GL_R16I:
    case GL_R32I: return {GL_RED_INTEGER, GL_BYTE, true};
    case GL_R8UI:
    case GL_R16UI:
    case GL_R32UI: return {GL_RED_INTEGER, GL_UNSIGNED_BYTE, true};
    case GL_RG8I:
    case GL_RG16I:
    case GL_RG32I: return {GL_RG_INTEGER, GL_BYTE, true};
    case GL_RG8UI:
    case GL_RG16UI:
    case GL_RG32UI: return {GL_RG_INTEGER, GL_UNSIGNED_BYTE, true};
    case GL_RGBA8I:
    case GL_RGBA16I:
    case GL_RGBA32I: return {GL_RGBA_INTEGER, GL_BYTE, true};
    case GL_RGBA8UI:
    case GL_RGBA16UI:
    case GL_RGBA32UI: return {GL_RGBA_INTEGER, GL_UNSIGNED_BYTE, true};
    case GL_DEPTH_COMPONENT16:
    case GL_DEPTH_COMPONENT24:
    case GL_DEPTH_COMPONENT32:
    case GL_DEPTH_COMPONENT32F: return {GL_DEPTH_COMPONENT, GL_FLOAT, false};
    // Packed depth-stencil formats need their packed type, so the constructor forces it whatever
    // type the format asks for.
    case GL_DEPTH24_STENCIL8: return {GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, false};
    case GL_DEPTH32F_STENCIL8: return {GL_DEPTH_STENCIL, GL_FLOAT_32_UNSIGNED_INT_24_8_REV, false};
    default: return {GL_RGBA, GL_FLOAT, false};
    }
}

// These are the integer transfer types; mixing one with a non-integer internal format (or the
// reverse) is what the constructor corrects.
bool isIntegerType(GLenum type)
{
    return type == GL_BYTE || type == GL_UNSIGNED_BYTE || type == GL_SHORT || type == GL_UNSIGNED_SHORT ||
           type == GL_INT || type == GL_UNSIGNED_INT;
}

// Binds a texture on the active unit and puts the previous one back.
class BindForEdit {
public:
    // Works on whichever texture unit is active and leaves the active unit unchanged.
    explicit BindForEdit(GLuint id)
    {
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &mPrev);
        glBindTexture(GL_TEXTURE_2D, id);
    }
    ~BindForEdit() { glBindTexture(GL_TEXTURE_2D, GLuint(mPrev)); }

private:
    GLint mPrev = 0;
};

// The full chain counts halvings of the longer edge: 640x480 goes 640, 320, ..., 2, giving 10
// levels. The default max level of 1000 clamps to 10, and maxMipLevel(2) gives 3.
int levelCount(int width, int height, const Texture2d::Format& format)
{
    if (!format.hasMipmapping())
        return 1;
    int full = 1;
    for (int edge = std::max(width, height); edge > 1; edge /= 2)
        ++full;
    return std::clamp(format.getMaxMipLevel() + 1, 1, full);
}

}  // namespace

Texture2dFormat Texture2dFormat::target(GLenum internalFormat, GLenum filter)
{
    Texture2dFormat f;
    f.internalFormat(internalFormat).minFilter(filter).magFilter(filter);
    // GL_BYTE for integer formats, GL_FLOAT otherwise, so the type check in the constructor
    // passes.
    f.dataType(transferFor(internalFormat).integer ? GL_BYTE : GL_FLOAT);
    return f;
}

Texture2dFormat Texture2dFormat::depth32f() { return target(GL_DEPTH_COMPONENT32F, GL_LINEAR); }

Texture2dFormat Texture2dFormat::defaultColor()
{
    Texture2dFormat f = target(GL_RGBA8, GL_LINEAR);
    f.immutableStorage(true);
    return f;
}

Texture2dRef Texture2d::create(int width, int height, const Format& format)
{
    return std::make_shared<Texture2d>(width, height, format, nullptr);
}

Texture2dRef Texture2d::create(const Surface8u& surface, const Format& format)
{
    return std::make_shared<Texture2d>(surface.getWidth(), surface.getHeight(), format, &surface);
}

Texture2d::Texture2d(int width, int height, const Format& format, const Surface8u* surface)
    : mWidth(width), mHeight(height), mInternalFormat(format.getInternalFormat())
{
    // A surface without an explicit internal format picks RGBA8 or RGB8 by alpha.
    if (surface && !format.isInternalFormatSet())
        mInternalFormat = surface->hasAlpha() ? GL_RGBA8 : GL_RGB8;
    glGenTextures(1, &mId);
    // The context generation is recorded so the destructor deletes the name only in that context.
    mGeneration = detail::contextGeneration();
    BindForEdit bound(mId);

    GLint maxSize = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
    // A zero, negative or oversized edge leaves the texture name without storage, with one level
    // and the parameters still set.
    const bool allocatable = width > 0 && height > 0 && width <= maxSize && height <= maxSize;
    if (!allocatable)
        CI_LOG_E("texture size " << width << " x " << height << " is outside 1.." << maxSize << "; left empty");

    mLevels = allocatable ? levelCount(width, height, format) : 1;
    PixelTransfer transfer = transferFor(mInternalFormat);
    GLenum type = format.getDataType() ? format.getDataType() : transfer.type;
    // For example, GL_RGBA8 with dataType GL_UNSIGNED_BYTE is non-integer against an integer type,
    // so the type becomes GL_FLOAT. Depth formats are exempt and keep the requested type.
    if (transfer.integer != isIntegerType(type) && transfer.format != GL_DEPTH_COMPONENT)
        type = transfer.type;  // a float transfer into an integer format (or back) is invalid
    if (transfer.format == GL_DEPTH_STENCIL)
        type = transfer.type;

    if (allocatable) {
        if (format.isImmutableStorage()) {
            // Immutable storage allocates all mLevels at once and needs no client format or type.
            glTexStorage2D(GL_TEXTURE_2D, mLevels, mInternalFormat, width, height);
        } else {
            // Each level halves both edges with a floor of 1, so 640x480 level 9 is 1x1.
            for (int level = 0; level < mLevels; ++level)
                glTexImage2D(GL_TEXTURE_2D, level, GLint(mInternalFormat), std::max(1, width >> level),
                             std::max(1, height >> level), 0, transfer.format, type, nullptr);
        }
    }

    if (allocatable && surface) {
        const int channels = surface->getChannels();
        // The upload format follows the surface's channel count, not the internal format; anything
        // other than 2, 3 or 4 channels is sent as GL_RED.
        const GLenum pixelFormat = channels == 4 ? GL_RGBA : channels == 3 ? GL_RGB : channels == 2 ? GL_RG : GL_RED;
        GLint prevAlign = 4;
        glGetIntegerv(GL_UNPACK_ALIGNMENT, &prevAlign);
        // Rows are packed at width*channels bytes (width 5 RGB is 15 bytes), so alignment must be
        // 1. The caller's value is restored afterwards.
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        // Surface rows run top to bottom; texture row 0 is the picture's bottom row.
        const std::size_t rowBytes = std::size_t(width) * std::size_t(channels);
        std::vector<std::uint8_t> flipped(rowBytes * std::size_t(height));
        for (int y = 0; y < height; ++y)
            std::copy_n(surface->row(height - 1 - y), rowBytes, flipped.data() + rowBytes * std::size_t(y));
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, pixelFormat, GL_UNSIGNED_BYTE, flipped.data());
        glPixelStorei(GL_UNPACK_ALIGNMENT, prevAlign);
        // Mips are built from the uploaded level 0; empty textures get none here.
        if (mLevels > 1)
            glGenerateMipmap(GL_TEXTURE_2D);
    }

    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GLint(format.getWrapS()));
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GLint(format.getWrapT()));
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_R, GLint(format.getWrapR()));
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GLint(format.getMinFilter()));
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GLint(format.getMagFilter()));
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, 0);
    // Capping the levels keeps a mipmap filter complete on a texture without mipmaps.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, mLevels - 1);
    // GL's own default is GL_NONE, so only other modes are set.
    if (format.getCompareMode() != GL_NONE)
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_MODE, GLint(format.getCompareMode()));
}

Texture2d::~Texture2d()
{
    // The name is deleted only when detail::isContextCurrent reports the generation recorded at
    // creation.
    if (mId && detail::isContextCurrent(mGeneration))
        glDeleteTextures(1, &mId);
}

void Texture2d::bind(GLuint unit) const
{
    // Leaves the chosen unit active and does not restore the previous binding.
    glActiveTexture(GL_TEXTURE0 + unit);
    glBindTexture(GL_TEXTURE_2D, mId);
}

void Texture2d::parameter(GLenum name, GLint value)
{
    BindForEdit bound(mId);
    glTexParameteri(GL_TEXTURE_2D, name, value);
}

void Texture2d::setCompareMode(GLenum mode) { parameter(GL_TEXTURE_COMPARE_MODE, GLint(mode)); }
void Texture2d::setMinFilter(GLenum filter) { parameter(GL_TEXTURE_MIN_FILTER, GLint(filter)); }
void Texture2d::setMagFilter(GLenum filter) { parameter(GL_TEXTURE_MAG_FILTER, GLint(filter)); }

void Texture2d::regenerateMipmapIfDirty()
{
    if (!mMipmapDirty)
        return;
    // Regeneration runs only on a dirty mark; the flag is cleared first.
    mMipmapDirty = false;
    BindForEdit bound(mId);
    glGenerateMipmap(GL_TEXTURE_2D);
}

}  // namespace cinder::gl
