#pragma once
// How files store a curve's key interpolation, tangents and extrapolation, decoded into an
// AnimCurve, and the slopes the tools draw automatic tangents with. Shared by the readers of
// 7.x and 6.1 files and by curves that store no tangents.
#include <cstdint>
#include <vector>

#include "fbx/Fbx.h"

namespace fbx {

// A span of FBX time units in seconds.
inline double seconds(double units) { return units / double(kUnitsPerSecond); }

// Key attribute bits of 7.x key lists that shape an automatic tangent.
constexpr std::uint32_t kKeyClamp = 0x1000;             // flat next to a neighbour of the same value
constexpr std::uint32_t kKeyTimeIndependent = 0x2000;   // the slope between the neighbours alone
constexpr std::uint32_t kKeyClampProgressive = 0x4000;  // never overshoots a neighbour
// The automatic tangent of keys that store no slopes: 6.1 "a" keys and curves built without
// tangents.
constexpr std::uint32_t kDefaultAutoTangent = kKeyTimeIndependent | kKeyClampProgressive;

// The slope (value per second) the tools draw automatic key k with, from its neighbours: the
// key's flags, the handle weights either side of it, and the bias the key stores (percent;
// used only by time-dependent tangents). Flat for a key without neighbours in time.
double automaticSlope(const AnimCurve& curve, std::size_t k, double weightLeft, double weightRight, double bias,
                      std::uint32_t flags);

// Sets the slopes either side of automatic key k, which must have its tangents: its right slope
// and the previous key's next-left slope, from the handle weights of the segments either side.
// The two sides differ only where the key stores different biases for them.
void setAutomaticSlopes(AnimCurve& curve, std::size_t k, double rightBias, double leftBias, std::uint32_t flags);

// 7.x key attributes: flag j and its four data words cover the next refCounts[j] keys (all the
// rest when the counts run out). The curve's keys must be read already; runs that claim more
// keys than there are stop at the last key.
void applyKeyAttributes(AnimCurve& curve, const std::vector<std::int64_t>& flags,
                        const std::vector<std::uint32_t>& data, const std::vector<std::int64_t>& refCounts);

// The extrapolation type letters of "Pre-Extrapolation" and "Post-Extrapolation".
AnimCurve::Extrapolation extrapolationOf(std::int64_t type);

// Slopes of TCB keys (tension, continuity, bias) from their neighbours, written into the
// curve's tangents: the right slope of key k and the next-left slope of key k - 1.
void applyTcb(AnimCurve& curve, std::size_t k, double tension, double continuity, double bias);

}  // namespace fbx
