// Key attribute flags and data words of 7.x curves, and the tangents they give.
#include "fbx/CurveKeys.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace fbx {

namespace {

constexpr std::int64_t kConstant = 0x2, kLinear = 0x4, kCubic = 0x8;
constexpr std::int64_t kConstantNext = 0x100;  // with kConstant
constexpr std::int64_t kTangentTcb = 0x200, kTangentUser = 0x400;
constexpr std::int64_t kWeightedRight = 0x01000000, kWeightedNextLeft = 0x02000000;

float asFloat(std::uint32_t bits)
{
    float f;
    std::memcpy(&f, &bits, 4);
    return std::isfinite(f) ? f : 0.f;
}

// Tangent weights are packed as two 16-bit counts of 1/10000.
float weightOf(std::uint32_t packed, int half)
{
    return float((half ? packed >> 16 : packed & 0xFFFFu) & 0xFFFFu) / 10000.f;
}

}  // namespace

AnimCurve::Extrapolation extrapolationOf(std::int64_t type)
{
    switch (type) {
    case 'R': return AnimCurve::Extrapolation::Repetition;
    case 'M': return AnimCurve::Extrapolation::MirrorRepetition;
    case 'A': return AnimCurve::Extrapolation::RelativeRepetition;
    case 'K': return AnimCurve::Extrapolation::KeepSlope;
    default: return AnimCurve::Extrapolation::Constant;
    }
}

void applyTcb(AnimCurve& c, std::size_t k, double tension, double continuity, double bias)
{
    const std::size_t n = std::min(c.times.size(), c.values.size());
    if (k >= n || c.tangents.size() < n)
        return;
    auto slope = [&](std::size_t a, std::size_t b) {
        const double dt = double(c.times[b] - c.times[a]) / double(kUnitsPerSecond);
        return dt > 0.0 ? (double(c.values[b]) - double(c.values[a])) / dt : 0.0;
    };
    double in = k > 0 ? slope(k - 1, k) : 0.0, out = k + 1 < n ? slope(k, k + 1) : 0.0;
    if (k == 0)
        in = out;
    if (k + 1 == n)
        out = in;
    const double t = 1.0 - tension;
    const double right = t * ((1 - continuity) * (1 + bias) * in + (1 + continuity) * (1 - bias) * out) / 2;
    const double left = t * ((1 + continuity) * (1 + bias) * in + (1 - continuity) * (1 - bias) * out) / 2;
    if (std::isfinite(right))
        c.tangents[k].rightSlope = float(right);
    if (k > 0 && std::isfinite(left))
        c.tangents[k - 1].nextLeftSlope = float(left);
}

void applyKeyAttributes(AnimCurve& c, const std::vector<std::int64_t>& flags, const std::vector<std::uint32_t>& data,
                        const std::vector<std::int64_t>& refCounts)
{
    const std::size_t n = std::min(c.times.size(), c.values.size());
    if (flags.empty() || n == 0)
        return;
    c.interp.clear();
    c.tangents.assign(n, AnimCurve::Tangents{});
    struct Tcb {
        std::size_t key;
        float t, c, b;
    };
    std::vector<Tcb> tcb;
    std::vector<std::size_t> automatic;
    std::size_t key = 0;
    for (std::size_t j = 0; j < flags.size() && key < n; ++j) {
        const std::int64_t f = flags[j];
        const AnimCurve::Interp mode =
            (f & kConstant) ? ((f & kConstantNext) ? AnimCurve::Interp::ConstantNext : AnimCurve::Interp::Constant)
            : (f & kCubic)  ? AnimCurve::Interp::Cubic
            : (f & kLinear) ? AnimCurve::Interp::Linear
                            : AnimCurve::Interp::Linear;
        std::uint32_t words[4] = {0, 0, 0, 0};
        for (std::size_t w = 0; w < 4; ++w)
            if (4 * j + w < data.size())
                words[w] = data[4 * j + w];
        AnimCurve::Tangents tangents;
        tangents.rightSlope = asFloat(words[0]);
        tangents.nextLeftSlope = asFloat(words[1]);
        if (f & kWeightedRight)
            tangents.rightWeight = weightOf(words[2], 0);
        if (f & kWeightedNextLeft)
            tangents.nextLeftWeight = weightOf(words[2], 1);
        const bool isTcb = mode == AnimCurve::Interp::Cubic && (f & kTangentTcb);
        const bool isAuto = mode == AnimCurve::Interp::Cubic && !isTcb && !(f & kTangentUser);
        std::int64_t run = j < refCounts.size() ? refCounts[j] : std::int64_t(n);
        for (; run > 0 && key < n; --run, ++key) {
            c.interp.push_back(mode);
            c.tangents[key] = tangents;
            if (isTcb)
                tcb.push_back({key, tangents.rightSlope, tangents.nextLeftSlope, asFloat(words[2])});
            if (isAuto)
                automatic.push_back(key);
        }
    }
    c.interp.resize(n, AnimCurve::Interp::Linear);
    // Without data words the slopes are the automatic ones.
    if (data.empty())
        c.tangents.clear();
    // Automatic tangents are smooth: the exporter's right slope of such a key may be left at 0
    // while the next-left slope before it holds the real one, so both come from the neighbours
    // (flat at the ends and where the key is a peak or a valley).
    if (!c.tangents.empty())
        for (std::size_t k : automatic) {
            double slope = 0.0;
            if (k > 0 && k + 1 < n) {
                const double before = c.values[k - 1], at = c.values[k], after = c.values[k + 1];
                const double dt = double(c.times[k + 1] - c.times[k - 1]) / double(kUnitsPerSecond);
                const bool peak = (at >= before && at >= after) || (at <= before && at <= after);
                if (dt > 0.0 && !peak)
                    slope = (after - before) / dt;
            }
            c.tangents[k].rightSlope = float(slope);
            if (k > 0)
                c.tangents[k - 1].nextLeftSlope = float(slope);
        }
    // TCB keys keep tension, continuity and bias where others keep slopes.
    // Their slot for the next key's left slope holds continuity: that key's own automatic
    // slope stands in unless it is a TCB key as well.
    for (const Tcb& k : tcb) {
        if (c.tangents.empty())
            break;
        AnimCurve::Tangents& t = c.tangents[k.key];
        t.rightSlope = 0.f;
        t.rightWeight = t.nextLeftWeight = 1.f / 3.f;
        const std::size_t next = k.key + 1;
        double automatic = 0.0;
        if (next + 1 < n) {
            const double dt = double(c.times[next + 1] - c.times[next - 1]) / double(kUnitsPerSecond);
            if (dt > 0.0)
                automatic = (double(c.values[next + 1]) - double(c.values[next - 1])) / dt;
        }
        t.nextLeftSlope = float(automatic);
    }
    for (const Tcb& k : tcb)
        applyTcb(c, k.key, k.t, k.c, k.b);
}

}  // namespace fbx
