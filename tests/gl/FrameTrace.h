#pragma once
// Records what the GL is asked to draw and clear: while a FrameTrace is recording, every
// draw and clear call made through libepoxy notes the state it runs with (target, draw
// buffers, viewport, program, vertex array, textures per unit, blend, depth, culling,
// polygon mode, the constant colour attribute and every uniform of the program) and the
// render pass it runs in.
#include <epoxy/gl.h>

#include <array>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <glm/glm.hpp>

#include "EngineProbe.h"
#include "platform/PassTimer.h"

namespace gltrace {

constexpr int kUnits = 8;

struct Call {
    enum Kind { Draw, Clear } kind = Draw;
    GLuint fbo = 0;                // draw framebuffer
    std::vector<int> drawBuffers;  // colour attachment indices; -1 for the window's back buffer
    glm::ivec4 viewport{0};
    std::string pass;  // the named pass it runs in; empty outside every pass
    // Draws
    GLuint program = 0;
    GLuint vao = 0;
    GLsizei instances = 0;                  // 0: not instanced
    std::array<GLuint, kUnits> textures{};  // 2D texture per unit
    bool blend = false;
    GLenum blendSrc = GL_ONE, blendDst = GL_ZERO;
    bool depthTest = false, depthMask = true;
    bool cull = false;
    GLenum cullFace = GL_BACK;
    GLenum polygonMode = GL_FILL;
    bool hasColor = false;  // the program reads a constant "ciColor"
    glm::vec4 color{0.0f};
    std::map<std::string, std::vector<double>> uniforms;  // default-block uniforms, first element of arrays
    std::vector<int> sampledUnits;                        // the units the program's samplers read
    // Clears
    bool clearsColor = false, clearsDepth = false;
    float clearDepth = 1.0f;          // the depth written (clear value, clamped by GL to 0..1)
    std::vector<int> clearedBuffers;  // glClearBuffer: the draw-buffer indices named
};

// Installs recording wrappers around the draw and clear entry points for its lifetime.
class FrameTrace {
public:
    FrameTrace();
    ~FrameTrace();
    FrameTrace(const FrameTrace&) = delete;
    FrameTrace& operator=(const FrameTrace&) = delete;

    void start() { calls().clear(), recording() = true; }
    void stop() { recording() = false; }
    const std::vector<Call>& recorded() const { return calls(); }
    std::vector<Call> draws() const;

    static std::vector<Call>& calls();
    static bool& recording();

private:
    cinder::gl::PassProfiler* mPrevious;
};

// Names of the engine's GL objects as the engine's members call them.
struct Names {
    std::map<GLuint, std::string> fbos, textures, vaos, programs;
    explicit Names(const EngineProbe& probe);
    std::string fbo(GLuint id) const;
    std::string texture(GLuint id) const;
    std::string batch(const Call& draw) const;  // by vertex array, else by program
};

}  // namespace gltrace
