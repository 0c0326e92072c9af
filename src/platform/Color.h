/*
 * RGBA colour of four floats, alpha defaulting to 1, convertible to and from glm::vec4 and
 * compared memberwise.
 */
#pragma once
#include <glm/vec4.hpp>

namespace cinder {

struct ColorA {
    float r = 0, g = 0, b = 0, a = 1;
    constexpr ColorA() = default;
    constexpr ColorA(float r_, float g_, float b_, float a_ = 1.0f) : r(r_), g(g_), b(b_), a(a_) {}
    constexpr explicit ColorA(const glm::vec4& v) : r(v.r), g(v.g), b(v.b), a(v.a) {}
    constexpr operator glm::vec4() const { return {r, g, b, a}; }
    constexpr bool operator==(const ColorA&) const = default;
};

}  // namespace cinder
