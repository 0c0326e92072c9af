// Key attribute flags and data words of 7.x curves, and the tangents they give.
#include "fbx/CurveKeys.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>

namespace fbx {

namespace {

constexpr std::uint32_t kConstant = 0x2, kLinear = 0x4, kCubic = 0x8;
constexpr std::uint32_t kConstantNext = 0x100;  // with kConstant
constexpr std::uint32_t kTangentTcb = 0x200, kTangentUser = 0x400;
constexpr std::uint32_t kWeightedRight = 0x01000000, kWeightedNextLeft = 0x02000000;
constexpr float kUnweighted = 1.f / 3.f;
// Clamped keys turn flat next to a neighbour of exactly their own value.
constexpr double kClampThreshold = 0.0;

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

// A bias beyond 500 percent adds a fixed amount to the slope, growing with the square of the
// excess, in the direction given.
double absoluteBias(double pull, double direction)
{
    const double excess = pull - 5.0;
    if (excess <= 0.0)
        return 0.0;
    return excess * excess * 40.0 * (direction > 0.0 ? 1.0 : -1.0);
}

// A key with a neighbour on one side only: the slope toward that neighbour.
double slopeToOneSide(double dt, double dv, double bias, std::uint32_t flags)
{
    if (flags & kKeyClampProgressive)
        return 0.0;
    if ((flags & kKeyClamp) && std::abs(dv) <= kClampThreshold)
        return 0.0;
    double slope = dv / dt;
    if (!(flags & kKeyTimeIndependent))
        slope += absoluteBias(std::abs(bias) / 100.0, bias);
    return slope;
}

// The largest slope whose handles (weightLeft and weightRight of the segments either side)
// stay between the neighbours' values; the sign of the slope is kept.
double keepWithinNeighbours(double slope, double tl, double tr, double dl, double dr, double weightLeft,
                            double weightRight)
{
    const double sign = slope >= 0.0 ? 1.0 : -1.0;
    const double reachLeft = weightLeft * tl, reachRight = weightRight * tr;
    double maxLeft = reachLeft > 0.0 ? sign * dl / reachLeft : 0.0;
    double maxRight = reachRight > 0.0 ? sign * dr / reachRight : 0.0;
    if (!(maxLeft > 0.0))  // also NaN
        maxLeft = 0.0;
    if (!(maxRight > 0.0))
        maxRight = 0.0;
    return sign * std::min({sign * slope, maxLeft, maxRight});
}

// A key between two neighbours: the slope across them. Time-dependent tangents blend it with
// the slopes either side, each by how near its neighbour is, and a bias pulls it toward the
// right (positive) or the left side.
double slopeBetween(double tl, double tr, double dl, double dr, double weightLeft, double weightRight, double bias,
                    std::uint32_t flags)
{
    if ((flags & kKeyClamp) && std::min(std::abs(dl), std::abs(dr)) <= kClampThreshold)
        return 0.0;
    double slope = (dl + dr) / (tl + tr);
    if (!(flags & kKeyTimeIndependent)) {
        const double left = dl / tl, right = dr / tr, share = tl / (tl + tr);
        slope = 0.5 * slope + 0.5 * (left * (1.0 - share) + right * share);
        const double pull = std::abs(bias) / 100.0;
        if (pull > 1e-4) {
            const double target = bias > 0.0 ? right : left;
            const double toward = target - slope;
            slope += toward * pull;
            slope += absoluteBias(pull, std::abs(toward) > 1e-5 ? toward : bias);
        }
    }
    if (flags & kKeyClampProgressive)
        slope = keepWithinNeighbours(slope, tl, tr, dl, dr, weightLeft, weightRight);
    return slope;
}

// The slope of the linear segment from key k to the next (0 at the last key).
double linearSlope(const AnimCurve& c, std::size_t k, std::size_t n)
{
    if (k + 1 >= n || c.times[k + 1] <= c.times[k])
        return 0.0;
    return (double(c.values[k + 1]) - double(c.values[k])) / seconds(c.times[k + 1] - c.times[k]);
}

// Slopes are kept as floats: one beyond their range (or not finite) reads as flat.
bool fitsFloat(double v) { return std::abs(v) <= double(std::numeric_limits<float>::max()); }
float finite(double v) { return fitsFloat(v) ? float(v) : 0.f; }

}  // namespace

double automaticSlope(const AnimCurve& c, std::size_t k, double weightLeft, double weightRight, double bias,
                      std::uint32_t flags)
{
    const std::size_t n = std::min(c.times.size(), c.values.size());
    if (k >= n)
        return 0.0;
    const bool hasPrev = k > 0 && c.times[k] > c.times[k - 1];
    const bool hasNext = k + 1 < n && c.times[k + 1] > c.times[k];
    const double tl = hasPrev ? seconds(c.times[k] - c.times[k - 1]) : 0.0;
    const double tr = hasNext ? seconds(c.times[k + 1] - c.times[k]) : 0.0;
    const double dl = hasPrev ? double(c.values[k]) - double(c.values[k - 1]) : 0.0;
    const double dr = hasNext ? double(c.values[k + 1]) - double(c.values[k]) : 0.0;
    double slope = 0.0;
    if (hasPrev && hasNext)
        slope = slopeBetween(tl, tr, dl, dr, weightLeft, weightRight, bias, flags);
    else if (hasPrev)
        slope = slopeToOneSide(tl, dl, bias, flags);
    else if (hasNext)
        slope = slopeToOneSide(tr, dr, bias, flags);
    return fitsFloat(slope) ? slope : 0.0;
}

void setAutomaticSlopes(AnimCurve& c, std::size_t k, double rightBias, double leftBias, std::uint32_t flags)
{
    const double leftWeight = k > 0 ? c.tangents[k - 1].nextLeftWeight : kUnweighted;
    const double rightWeight = c.tangents[k].rightWeight;
    c.tangents[k].rightSlope = float(automaticSlope(c, k, leftWeight, rightWeight, rightBias, flags));
    if (k > 0)
        c.tangents[k - 1].nextLeftSlope = float(automaticSlope(c, k, leftWeight, rightWeight, leftBias, flags));
}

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

// Kochanek-Bartels: the slope leaving key k is (1-t)/2 ((1+b)(1+c) in + (1-b)(1-c) out), the
// slope arriving at it (1-t)/2 ((1+b)(1-c) in + (1-b)(1+c) out), in and out the slopes of the
// segments either side. An end key takes the one segment it has for both.
void applyTcb(AnimCurve& c, std::size_t k, double tension, double continuity, double bias)
{
    const std::size_t n = std::min(c.times.size(), c.values.size());
    if (k >= n || c.tangents.size() < n)
        return;
    auto slope = [&](std::size_t a, std::size_t b) {
        const double dt = seconds(c.times[b] - c.times[a]);
        return dt > 0.0 ? (double(c.values[b]) - double(c.values[a])) / dt : 0.0;
    };
    double in = k > 0 ? slope(k - 1, k) : 0.0, out = k + 1 < n ? slope(k, k + 1) : 0.0;
    if (k == 0)
        in = out;
    if (k + 1 == n)
        out = in;
    const double t = 1.0 - tension;
    const double right = t * ((1 + continuity) * (1 + bias) * in + (1 - continuity) * (1 - bias) * out) / 2;
    const double left = t * ((1 - continuity) * (1 + bias) * in + (1 + continuity) * (1 - bias) * out) / 2;
    if (fitsFloat(right))
        c.tangents[k].rightSlope = float(right);
    if (k > 0 && fitsFloat(left))
        c.tangents[k - 1].nextLeftSlope = float(left);
}

void applyKeyAttributes(AnimCurve& c, const std::vector<std::int64_t>& flags, const std::vector<std::uint32_t>& data,
                        const std::vector<std::int64_t>& refCounts)
{
    const std::size_t n = std::min(c.times.size(), c.values.size());
    if (flags.empty() || n == 0)
        return;
    // Each key's flags and data words, from the runs. Keys no run reaches stay linear.
    std::vector<std::uint32_t> keyFlags(n, kLinear);
    std::vector<std::array<std::uint32_t, 4>> keyWords(n, {0, 0, 0, 0});
    std::size_t key = 0;
    for (std::size_t j = 0; j < flags.size() && key < n; ++j) {
        std::array<std::uint32_t, 4> words = {0, 0, 0, 0};
        for (std::size_t w = 0; w < 4; ++w)
            if (4 * j + w < data.size())
                words[w] = data[4 * j + w];
        std::int64_t run = j < refCounts.size() ? refCounts[j] : std::int64_t(n);
        for (; run > 0 && key < n; --run, ++key) {
            keyFlags[key] = std::uint32_t(flags[j]);
            keyWords[key] = words;
        }
    }
    c.interp.assign(n, AnimCurve::Interp::Linear);
    c.tangents.assign(n, AnimCurve::Tangents{});
    // What the key before left for the left side of the key: the next-left word, which
    // automatic keys read as their left bias.
    double storedLeft = 0.0;
    for (std::size_t k = 0; k < n; ++k) {
        const std::uint32_t f = keyFlags[k];
        const std::array<std::uint32_t, 4>& words = keyWords[k];
        AnimCurve::Tangents t;
        bool tcb = false;
        t.rightSlope = asFloat(words[0]);
        t.nextLeftSlope = asFloat(words[1]);
        if (f & kWeightedRight)
            t.rightWeight = weightOf(words[2], 0);
        if (f & kWeightedNextLeft)
            t.nextLeftWeight = weightOf(words[2], 1);
        if (f & kConstant) {
            c.interp[k] = (f & kConstantNext) ? AnimCurve::Interp::ConstantNext : AnimCurve::Interp::Constant;
            t = AnimCurve::Tangents{};
        } else if (f & kCubic) {
            c.interp[k] = AnimCurve::Interp::Cubic;
            if (f & kTangentTcb) {
                tcb = true;
                // Tension, continuity and bias sit where other keys keep slopes. The next
                // key's left slope is not stored: its automatic slope stands in until that key
                // sets its own.
                const float tension = t.rightSlope, continuity = t.nextLeftSlope, bias = asFloat(words[2]);
                t = AnimCurve::Tangents{};
                t.nextLeftSlope = float(automaticSlope(c, k + 1, kUnweighted, kUnweighted, 0.0, kDefaultAutoTangent));
                c.tangents[k] = t;
                applyTcb(c, k, tension, continuity, bias);
                t = c.tangents[k];
            } else if (!(f & kTangentUser)) {
                // Automatic: the stored words are the biases of the two sides, the left one
                // negated; sides that agree share one slope.
                const double right = t.rightSlope;
                const double leftBias = std::abs(storedLeft + right) <= 1e-4 ? right : -storedLeft;
                c.tangents[k] = t;
                setAutomaticSlopes(c, k, right, leftBias, f);
                t = c.tangents[k];
            }
        } else {
            c.interp[k] = AnimCurve::Interp::Linear;
            t = AnimCurve::Tangents{};
            t.rightSlope = t.nextLeftSlope = finite(linearSlope(c, k, n));
        }
        c.tangents[k] = t;
        storedLeft = tcb ? 0.0 : t.nextLeftSlope;
    }
    // Without data words the slopes are the automatic ones.
    if (data.empty())
        c.tangents.clear();
}

}  // namespace fbx
