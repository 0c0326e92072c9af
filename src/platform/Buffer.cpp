#include "platform/Buffer.h"

#include "platform/Gl.h"

namespace cinder::gl {

namespace {
GLenum bindingQuery(GLenum target)
{
    switch (target) {
    case GL_ARRAY_BUFFER: return GL_ARRAY_BUFFER_BINDING;
    case GL_ELEMENT_ARRAY_BUFFER: return GL_ELEMENT_ARRAY_BUFFER_BINDING;
    case GL_UNIFORM_BUFFER: return GL_UNIFORM_BUFFER_BINDING;
    default: return 0;
    }
}

// Writes and maps go through the copy-write target, which no draw reads, and put its
// previous binding back: OpenGL 4.3 has no named-buffer calls.
class ScopedCopyWriteBinding {
public:
    explicit ScopedCopyWriteBinding(GLuint id)
    {
        glGetIntegerv(GL_COPY_WRITE_BUFFER_BINDING, &mPrevious);
        glBindBuffer(GL_COPY_WRITE_BUFFER, id);
    }
    ~ScopedCopyWriteBinding() { glBindBuffer(GL_COPY_WRITE_BUFFER, GLuint(mPrevious)); }
    ScopedCopyWriteBinding(const ScopedCopyWriteBinding&) = delete;
    ScopedCopyWriteBinding& operator=(const ScopedCopyWriteBinding&) = delete;

private:
    GLint mPrevious = 0;
};
}  // namespace

BufferObj::BufferObj(GLenum target, std::size_t size, const void* data, GLenum usage) : mTarget(target), mSize(size)
{
    // The previous binding is put back: an index buffer binding belongs to the bound
    // vertex array, which must not lose it.
    GLint previous = 0;
    if (const GLenum query = bindingQuery(mTarget))
        glGetIntegerv(query, &previous);
    glGenBuffers(1, &mId);
    mGeneration = gl::detail::contextGeneration();
    glBindBuffer(mTarget, mId);
    glBufferData(mTarget, GLsizeiptr(size), data, usage);
    glBindBuffer(mTarget, GLuint(previous));
}

BufferObj::~BufferObj()
{
    if (gl::detail::isContextCurrent(mGeneration))
        glDeleteBuffers(1, &mId);
}

void BufferObj::bind() const { glBindBuffer(mTarget, mId); }
void BufferObj::unbind() const { glBindBuffer(mTarget, 0); }

void BufferObj::bufferSubData(std::size_t offset, std::size_t size, const void* data)
{
    ScopedCopyWriteBinding binding(mId);
    glBufferSubData(GL_COPY_WRITE_BUFFER, GLintptr(offset), GLsizeiptr(size), data);
}

void* BufferObj::mapReadWrite()
{
    ScopedCopyWriteBinding binding(mId);
    return glMapBuffer(GL_COPY_WRITE_BUFFER, GL_READ_WRITE);
}

void* BufferObj::mapWriteOnly()
{
    ScopedCopyWriteBinding binding(mId);
    return glMapBufferRange(GL_COPY_WRITE_BUFFER, 0, GLsizeiptr(mSize), GL_MAP_WRITE_BIT);
}

void BufferObj::unmap()
{
    ScopedCopyWriteBinding binding(mId);
    glUnmapBuffer(GL_COPY_WRITE_BUFFER);
}

void Ubo::bindBufferBase(GLuint index) const { glBindBufferBase(GL_UNIFORM_BUFFER, index, getId()); }

}  // namespace cinder::gl
