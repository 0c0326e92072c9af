// Evaluating a curve: the segment that holds a time, its tangents, and the extrapolation
// before the first key and after the last.
#include "fbx/CurveKeys.h"
#include "fbx/Fbx.h"

#include <algorithm>
#include <cmath>

namespace fbx {

namespace {

// The cubic segment from (0, v0) to (1, v1) with handles at (w0, v0 + m0 w0) and
// (1 - w1, v1 - m1 w1), m0 and m1 the slopes over the whole segment, at time fraction x.
double bezierSegment(double v0, double v1, double m0, double m1, double w0, double w1, double x)
{
    w0 = std::clamp(w0, 0.0, 1.0);
    w1 = std::clamp(w1, 0.0, 1.0);
    const double y1 = v0 + m0 * w0, y2 = v1 - m1 * w1;
    auto bez = [](double a, double b, double c, double d, double u) {
        const double v = 1.0 - u;
        return v * v * v * a + 3.0 * v * v * u * b + 3.0 * v * u * u * c + u * u * u * d;
    };
    double u = x;
    constexpr double kThird = 1.0 / 3.0;
    if (std::abs(w0 - kThird) > 1e-6 || std::abs(w1 - kThird) > 1e-6) {
        // Weighted handles bend time as well: find the parameter whose time is x. Newton steps,
        // kept inside a shrinking bracket by bisection where a step would leave it.
        double lo = 0.0, hi = 1.0;
        for (int i = 0; i < 64; ++i) {
            const double f = bez(0.0, w0, 1.0 - w1, 1.0, u) - x;
            if (std::abs(f) < 1e-12)
                break;
            (f < 0.0 ? lo : hi) = u;
            const double v = 1.0 - u;
            const double slope = 3.0 * (v * v * w0 + 2.0 * v * u * (1.0 - w1 - w0) + u * u * w1);
            const double next = slope > 0.0 ? u - f / slope : -1.0;
            u = next > lo && next < hi ? next : 0.5 * (lo + hi);
            if (hi - lo < 1e-12)
                break;
        }
    }
    return bez(v0, y1, y2, v1, u);
}

}  // namespace

AnimCurve::Tangents AnimCurve::tangentsAt(std::size_t k) const
{
    if (k < tangents.size())
        return tangents[k];
    // Keys without stored slopes get the tools' default automatic tangent.
    constexpr double w = 1.0 / 3.0;
    Tangents t;
    t.rightSlope = float(automaticSlope(*this, k, w, w, 0.0, kDefaultAutoTangent));
    t.nextLeftSlope = float(automaticSlope(*this, k + 1, w, w, 0.0, kDefaultAutoTangent));
    return t;
}

double AnimCurve::evaluate(Time t) const
{
    const std::size_t n = std::min(times.size(), values.size());
    if (n == 0)
        return defaultValue;
    const Time first = times[0], last = times[n - 1];
    const double v0 = values[0], vn = values[n - 1];
    // Inside the keys: the segment that holds t.
    auto inside = [&](Time at) -> double {
        if (at <= first)
            return v0;
        if (at >= last)
            return vn;
        // First key strictly after t; the segment starts one before it.
        std::size_t hi =
            std::size_t(std::upper_bound(times.begin(), times.begin() + std::ptrdiff_t(n), at) - times.begin());
        hi = std::clamp<std::size_t>(hi, 1, n - 1);  // keys out of order must still stay in range
        const std::size_t i = hi - 1;
        const Interp mode = i < interp.size() ? interp[i] : Interp::Linear;
        const double t0 = double(times[i]), t1 = double(times[hi]);
        const double a = values[i], b = values[hi];
        if (mode == Interp::Constant || t1 <= t0)
            return a;
        if (mode == Interp::ConstantNext)  // the key's own value holds at its own time only
            return at == times[i] ? a : b;
        const double x = (double(at) - t0) / (t1 - t0);
        if (mode == Interp::Linear)
            return a + (b - a) * x;
        const Tangents k = tangentsAt(i);
        const double span = seconds(t1 - t0);
        return bezierSegment(a, b, double(k.rightSlope) * span, double(k.nextLeftSlope) * span, k.rightWeight,
                             k.nextLeftWeight, x);
    };
    if (t >= first && t <= last)
        return inside(t);
    const bool after = t > last;
    const Extrapolate& e = after ? post : pre;
    const Time period = last - first;
    if (e.mode == Extrapolation::KeepSlope) {
        // The slope the curve has at its end.
        double slope = 0.0;
        if (n >= 2) {
            const std::size_t i = after ? n - 2 : 0;
            const Interp mode = i < interp.size() ? interp[i] : Interp::Linear;
            const double span = seconds(double(times[i + 1]) - double(times[i]));
            if (mode == Interp::Linear && span > 0.0)
                slope = (double(values[i + 1]) - double(values[i])) / span;
            else if (mode == Interp::Cubic)
                slope = after ? tangentsAt(i).nextLeftSlope : tangentsAt(i).rightSlope;
        }
        return after ? vn + slope * seconds(double(t - last)) : v0 - slope * seconds(double(first - t));
    }
    if (e.mode == Extrapolation::Constant || period <= 0 || e.count == 0)
        return after ? vn : v0;
    // Repetition r (from 1) and the distance u into it, 0 < u <= period.
    const Time d = after ? t - last : first - t;
    std::int64_t r = (d - 1) / period + 1;
    Time u = d - (r - 1) * period;
    if (e.count > 0 && r > e.count) {  // the repetitions are used up: the last one's end holds
        r = e.count;
        u = period;
    }
    const double shift = double(r) * (vn - v0);
    // A mirrored repetition runs the keys backward on odd counts.
    const bool backward = e.mode == Extrapolation::MirrorRepetition && (r % 2 == 1);
    if (after) {
        const double v = inside(backward ? last - u : first + u);
        return e.mode == Extrapolation::RelativeRepetition ? v + shift : v;
    }
    const double v = inside(backward ? first + u : last - u);
    return e.mode == Extrapolation::RelativeRepetition ? v - shift : v;
}

}  // namespace fbx
