#pragma once
// A vertex array object for code that sets its attribute arrays with plain GL calls.
#include <cstdint>
#include <memory>

#include <epoxy/gl.h>

#include "platform/GlFwd.h"

namespace cinder::gl {

class Vao {
public:
    static VaoRef create() { return std::make_shared<Vao>(); }
    Vao();
    ~Vao();
    Vao(const Vao&) = delete;
    Vao& operator=(const Vao&) = delete;

    GLuint getId() const { return mId; }
    void bind() const { glBindVertexArray(mId); }
    void unbind() const { glBindVertexArray(0); }

private:
    GLuint mId = 0;
    std::uint64_t mGeneration = 0;
};

}  // namespace cinder::gl
