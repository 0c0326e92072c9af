/*
 * Builds a framebuffer from caller-supplied textures, adding a generated colour texture when none
 * is given and a depth texture when requested. Every attachment is bound at mip level 0, colour
 * attachments become the draw buffers, and the previous draw and read bindings are restored. Any
 * failure is logged and thrown as FboIncompleteExc. Getters regenerate dirty mipmaps before
 * handing a colour texture out, and markTexturesDirty flags every attachment after rendering.
 */
#include "platform/Fbo.h"

#include <algorithm>
#include <string>
#include <vector>

#include "platform/Gl.h"
#include "platform/Log.h"

namespace cinder::gl {
namespace {

const char* statusText(GLenum status)
{
    switch (status) {
    case GL_FRAMEBUFFER_UNDEFINED: return "undefined";
    case GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT: return "incomplete attachment";
    case GL_FRAMEBUFFER_INCOMPLETE_MISSING_ATTACHMENT: return "missing attachment";
    case GL_FRAMEBUFFER_INCOMPLETE_DRAW_BUFFER: return "incomplete draw buffer";
    case GL_FRAMEBUFFER_INCOMPLETE_READ_BUFFER: return "incomplete read buffer";
    case GL_FRAMEBUFFER_UNSUPPORTED: return "unsupported format combination";
    case GL_FRAMEBUFFER_INCOMPLETE_MULTISAMPLE: return "incomplete multisample";
    case GL_FRAMEBUFFER_INCOMPLETE_LAYER_TARGETS: return "incomplete layer targets";
    default: return "unknown status";
    }
}

bool isColorAttachment(GLenum attachment)
{
    // Accepts the 32 slots from GL_COLOR_ATTACHMENT0 up, e.g. GL_COLOR_ATTACHMENT3.
    return attachment >= GL_COLOR_ATTACHMENT0 && attachment < GL_COLOR_ATTACHMENT0 + 32;
}

}  // namespace

FboRef Fbo::create(int width, int height, const Format& format) { return std::make_shared<Fbo>(width, height, format); }

Fbo::Fbo(int width, int height, const Format& format) : mWidth(width), mHeight(height)
{
    // Logs, then throws, so nothing after a failing check runs.
    auto fail = [&](const std::string& why) {
        CI_LOG_E("framebuffer " << width << " x " << height << ": " << why);
        throw FboIncompleteExc("framebuffer " + std::to_string(width) + " x " + std::to_string(height) + ": " + why);
    };
    if (width <= 0 || height <= 0)
        fail("empty size");

    // Supplied textures take precedence; a later duplicate attachment point replaces an earlier
    // one.
    for (const auto& [attachment, texture] : format.getAttachments()) {
        if (!texture)
            fail("empty texture at an attachment");
        if (!isColorAttachment(attachment) && attachment != GL_DEPTH_ATTACHMENT)
            fail("unsupported attachment point");
        mAttachments[attachment] = texture;
    }
    const bool hasColor = std::any_of(mAttachments.begin(), mAttachments.end(),
                                      [](const auto& entry) { return isColorAttachment(entry.first); });
    // A generated colour texture is added only when the caller supplied no colour attachment at
    // all.
    if (!hasColor && format.hasColorTexture())
        mAttachments[GL_COLOR_ATTACHMENT0] = Texture2d::create(width, height, format.getColorTextureFormat());
    if (format.hasDepth() && !mAttachments.count(GL_DEPTH_ATTACHMENT))
        mAttachments[GL_DEPTH_ATTACHMENT] = Texture2d::create(width, height, format.getDepthTextureFormat());

    glGenFramebuffers(1, &mId);
    mGeneration = detail::contextGeneration();
    // Both bindings are saved separately because binding GL_FRAMEBUFFER replaces both.
    GLint prevDraw = 0, prevRead = 0;
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &prevDraw);
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &prevRead);
    glBindFramebuffer(GL_FRAMEBUFFER, mId);
    std::vector<GLenum> drawBuffers;
    for (const auto& [attachment, texture] : mAttachments) {
        glFramebufferTexture2D(GL_FRAMEBUFFER, attachment, GL_TEXTURE_2D, texture->getId(), 0);
        if (isColorAttachment(attachment))
            drawBuffers.push_back(attachment);  // the map keeps them in attachment order
    }
    // Depth-only framebuffer: draw and read buffers set to none so the completeness check does not
    // reject missing colour.
    if (drawBuffers.empty()) {
        glDrawBuffer(GL_NONE);
        glReadBuffer(GL_NONE);
    } else {
        // Attachments 0 and 2 give draw buffers {ATTACHMENT0, ATTACHMENT2}, so fragment outputs 0
        // and 1 write to them; reads use the lowest.
        glDrawBuffers(GLsizei(drawBuffers.size()), drawBuffers.data());
        glReadBuffer(drawBuffers.front());
    }
    const GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, GLuint(prevDraw));
    glBindFramebuffer(GL_READ_FRAMEBUFFER, GLuint(prevRead));
    if (status != GL_FRAMEBUFFER_COMPLETE) {
        // The id is zeroed after deletion so mId never names a deleted framebuffer.
        glDeleteFramebuffers(1, &mId);
        mId = 0;
        fail(std::string("incomplete, ") + statusText(status));
    }
}

Fbo::~Fbo()
{
    if (mId && detail::isContextCurrent(mGeneration))
        glDeleteFramebuffers(1, &mId);
}

// Empty reference for an attachment point not present; otherwise mipmaps flagged dirty are rebuilt
// before return.
Texture2dRef Fbo::getTexture2d(GLenum attachment)
{
    const auto it = mAttachments.find(attachment);
    if (it == mAttachments.end())
        return {};
    it->second->regenerateMipmapIfDirty();
    return it->second;
}

// The map is ordered, so this returns the lowest-numbered colour attachment.
Texture2dRef Fbo::getColorTexture()
{
    for (const auto& [attachment, texture] : mAttachments)
        if (isColorAttachment(attachment))
            return getTexture2d(attachment);
    return {};
}

// Unlike the colour getters, this returns the texture without regenerating mipmaps.
Texture2dRef Fbo::getDepthTexture() const
{
    const auto it = mAttachments.find(GL_DEPTH_ATTACHMENT);
    return it == mAttachments.end() ? Texture2dRef() : it->second;
}

// Flags every attachment, colour and depth, so the next colour getter rebuilds its mipmaps.
void Fbo::markTexturesDirty()
{
    for (const auto& [attachment, texture] : mAttachments)
        texture->markMipmapDirty();
}

}  // namespace cinder::gl
