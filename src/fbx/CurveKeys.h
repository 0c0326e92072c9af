#pragma once
// How files store a curve's key interpolation, tangents and extrapolation, decoded into an
// AnimCurve. Shared by the readers of 7.x and 6.1 files.
#include <cstdint>
#include <vector>

#include "fbx/Fbx.h"

namespace fbx {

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
