#pragma once
// GL state helpers of the framework layer: current colour, vertical sync.
#include "platform/Color.h"

namespace cinder::gl {

void enableVerticalSync(bool enable = true);
void color(float r, float g, float b, float a = 1.0f);
void color(const ColorA& color);
const ColorA& getCurrentColor();

}  // namespace cinder::gl
