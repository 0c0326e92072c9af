/*
 * Wraps one GL vertex array name, generated at construction and deleted at destruction only if the
 * context generation recorded then still passes detail::isContextCurrent.
 */
#include "platform/Vao.h"

#include "platform/Gl.h"

namespace cinder::gl {

Vao::Vao() : mGeneration(detail::contextGeneration()) { glGenVertexArrays(1, &mId); }

Vao::~Vao()
{
    // When that check fails, the name is left undeleted.
    if (detail::isContextCurrent(mGeneration))
        glDeleteVertexArrays(1, &mId);
}

}  // namespace cinder::gl
