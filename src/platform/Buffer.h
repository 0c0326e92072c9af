/*
 * Wraps one GL buffer object whose target and byte size are fixed at construction; Vbo and Ubo are
 * subclasses created through shared pointers, Ubo always targeting GL_UNIFORM_BUFFER.
 */
#pragma once
// GL buffer objects: vertex buffers and uniform buffers.
#include <cstddef>
#include <cstdint>
#include <memory>

#include <epoxy/gl.h>

#include "platform/GlFwd.h"

namespace cinder::gl {

class BufferObj {
public:
    BufferObj(GLenum target, std::size_t size, const void* data, GLenum usage);
    // Virtual so Vbo and Ubo are destroyed correctly through a base pointer.
    virtual ~BufferObj();
    BufferObj(const BufferObj&) = delete;
    BufferObj& operator=(const BufferObj&) = delete;

    GLuint getId() const { return mId; }
    GLenum getTarget() const { return mTarget; }
    std::size_t getSize() const { return mSize; }

    void bind() const;
    void unbind() const;
    void bufferSubData(std::size_t offset, std::size_t size, const void* data);
    // Maps keep the buffer's contents: neither discards what is not written.
    void* mapReadWrite();
    void* mapWriteOnly();
    void unmap();

private:
    GLenum mTarget;
    GLuint mId = 0;
    // Context stamp taken at creation; deletion is skipped when that context is no longer current.
    std::uint64_t mGeneration = 0;
    // Byte size given at construction; mapWriteOnly maps exactly this range.
    std::size_t mSize;
};

class Vbo : public BufferObj {
public:
    using BufferObj::BufferObj;
    static VboRef create(GLenum target, std::size_t size, const void* data = nullptr, GLenum usage = GL_STATIC_DRAW)
    {
        return std::make_shared<Vbo>(target, size, data, usage);
    }
};

class Ubo : public BufferObj {
public:
    // Uniform target is fixed, so callers pass only size, data and usage.
    Ubo(std::size_t size, const void* data, GLenum usage) : BufferObj(GL_UNIFORM_BUFFER, size, data, usage) {}
    static UboRef create(std::size_t size, const void* data = nullptr, GLenum usage = GL_STATIC_DRAW)
    {
        return std::make_shared<Ubo>(size, data, usage);
    }
    void bindBufferBase(GLuint index) const;
};

}  // namespace cinder::gl
