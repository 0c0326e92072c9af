#include "platform/Buffer.h"

namespace cinder::gl {

BufferObj::BufferObj(GLenum target, std::size_t size, const void* data, GLenum usage) : mTarget(target), mSize(size)
{
    glGenBuffers(1, &mId);
    glBindBuffer(mTarget, mId);
    glBufferData(mTarget, GLsizeiptr(size), data, usage);
    glBindBuffer(mTarget, 0);
}

BufferObj::~BufferObj() { glDeleteBuffers(1, &mId); }

void BufferObj::bind() const { glBindBuffer(mTarget, mId); }
void BufferObj::unbind() const { glBindBuffer(mTarget, 0); }

void BufferObj::bufferSubData(std::size_t offset, std::size_t size, const void* data)
{
    glNamedBufferSubData(mId, GLintptr(offset), GLsizeiptr(size), data);
}

void* BufferObj::mapReadWrite() { return glMapNamedBuffer(mId, GL_READ_WRITE); }
void* BufferObj::mapWriteOnly() { return glMapNamedBufferRange(mId, 0, GLsizeiptr(mSize), GL_MAP_WRITE_BIT); }
void BufferObj::unmap() { glUnmapNamedBuffer(mId); }

void Ubo::bindBufferBase(GLuint index) const { glBindBufferBase(GL_UNIFORM_BUFFER, index, getId()); }

}  // namespace cinder::gl
