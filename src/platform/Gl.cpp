#include "platform/Gl.h"

#include <SDL.h>

namespace cinder::gl {
namespace {
ColorA gCurrentColor{0.0f, 0.0f, 0.0f, 1.0f};
}

void enableVerticalSync(bool enable) { SDL_GL_SetSwapInterval(enable ? 1 : 0); }
void color(float r, float g, float b, float a) { gCurrentColor = {r, g, b, a}; }
void color(const ColorA& value) { gCurrentColor = value; }
const ColorA& getCurrentColor() { return gCurrentColor; }

}  // namespace cinder::gl
