/*
 * Implements the canvas drawing: pixel blending, 8-bit export, text through stb_truetype, and
 * anti-aliased shapes. Each shape hands paint a signed distance function; paint visits the shape's
 * bounding box and turns the distance at each pixel centre into coverage for blend. Font keeps the
 * file bytes in Impl for as long as the stbtt_fontinfo that reads them. width and draw step along
 * the string with the same advance, kerning and tracking, so aligned text lands where it was
 * measured. addGlow blurs a copy of the picture and adds it back.
 */
#include "Canvas.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>

#define STB_TRUETYPE_IMPLEMENTATION
#include <stb_truetype.h>

namespace assetgen {

void Canvas::blend(int x, int y, const glm::vec3& colour, float coverage)
{
    // Pixels off the canvas or with no coverage are skipped, so shapes may overhang the edges.
    if (x < 0 || y < 0 || x >= width || y >= height || coverage <= 0.0f)
        return;
    coverage = std::min(coverage, 1.0f);
    glm::vec4& p = at(x, y);
    // Colour mixes linearly by coverage, and alpha moves towards 1 by the same fraction: alpha 0.5
    // painted at coverage 0.5 becomes 0.75.
    p = glm::vec4(glm::vec3(p) * (1.0f - coverage) + colour * coverage, p.a + (1.0f - p.a) * coverage);
}

std::vector<unsigned char> Canvas::bytes(int channels) const
{
    std::vector<unsigned char> out(pixels.size() * std::size_t(channels));
    // Values are clamped before rounding, so glow sums above 1 saturate at 255; 0.5 becomes
    // lround(127.5) = 128.
    auto q = [](float v) { return (unsigned char)std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f); };
    for (std::size_t i = 0; i < pixels.size(); ++i)
        for (int c = 0; c < channels; ++c)
            out[i * channels + c] = q(pixels[i][c]);
    return out;
}

struct Font::Impl {
    std::vector<unsigned char> data;
    stbtt_fontinfo info{};
};

Font::~Font() = default;

std::unique_ptr<Font> Font::load(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::vector<unsigned char> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (data.empty()) {
        std::fprintf(stderr, "assetgen: cannot read the font %s\n", path.c_str());
        return nullptr;
    }
    // The constructor is private, so make_unique cannot build the Font here.
    std::unique_ptr<Font> f(new Font());
    f->impl = std::make_unique<Impl>();
    f->impl->data = std::move(data);
    // Only the first font in the file is used; a negative offset means the data is not a
    // recognised font collection or font.
    const int offset = stbtt_GetFontOffsetForIndex(f->impl->data.data(), 0);
    if (offset < 0 || !stbtt_InitFont(&f->impl->info, f->impl->data.data(), offset)) {
        std::fprintf(stderr, "assetgen: %s is not a TrueType font\n", path.c_str());
        return nullptr;
    }
    return f;
}

float Font::width(const std::string& text, const Style& s) const
{
    // The em square, not the ascent-to-descent height, is mapped to pixelHeight.
    const float scale = stbtt_ScaleForMappingEmToPixels(&impl->info, s.pixelHeight);
    float w = 0.0f;
    for (std::size_t i = 0; i < text.size(); ++i) {
        int advance = 0, lsb = 0;
        stbtt_GetCodepointHMetrics(&impl->info, (unsigned char)text[i], &advance, &lsb);
        w += advance * scale * s.squeeze;
        // Kerning and tracking are added only between letters, so no gap trails the last glyph.
        // Tracking 0.1 at pixelHeight 150 and squeeze 0.75 adds 11.25 pixels per gap.
        if (i + 1 < text.size()) {
            w += stbtt_GetCodepointKernAdvance(&impl->info, (unsigned char)text[i], (unsigned char)text[i + 1]) *
                 scale * s.squeeze;
            w += s.tracking * s.pixelHeight * s.squeeze;
        }
    }
    return w;
}

void Font::draw(Canvas& c, const std::string& text, float x, float y, const Style& s) const
{
    const float scale = stbtt_ScaleForMappingEmToPixels(&impl->info, s.pixelHeight);
    const float sx = scale * s.squeeze, sy = scale;
    float pen = x;
    if (s.align == Align::Centre)
        pen -= 0.5f * width(text, s);
    if (s.align == Align::Right)
        pen -= width(text, s);
    std::vector<unsigned char> glyph;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const int cp = (unsigned char)text[i];
        int advance = 0, lsb = 0;
        stbtt_GetCodepointHMetrics(&impl->info, cp, &advance, &lsb);
        // The pen splits into a whole pixel and a fraction, and the glyph is rasterised shifted by
        // that fraction: pen 101.3 gives base 101 and shift 0.3.
        const float base = std::floor(pen), shift = pen - base;
        int x0, y0, x1, y1;
        stbtt_GetCodepointBitmapBoxSubpixel(&impl->info, cp, sx, sy, shift, 0.0f, &x0, &y0, &x1, &y1);
        const int w = x1 - x0, h = y1 - y0;
        if (w > 0 && h > 0) {
            glyph.assign(std::size_t(w) * h, 0);
            stbtt_MakeCodepointBitmapSubpixel(&impl->info, glyph.data(), w, h, w, sx, sy, shift, 0.0f, cp);
            // The baseline y is rounded, so there is no vertical subpixel placement; y0 is
            // negative for parts above the baseline.
            const int ox = int(base) + x0, oy = int(std::lround(y)) + y0;
            for (int gy = 0; gy < h; ++gy)
                for (int gx = 0; gx < w; ++gx)
                    c.blend(ox + gx, oy + gy, s.colour, glyph[std::size_t(gy) * w + gx] / 255.0f);
        }
        // These steps must match width(), or centred and right-aligned text drifts.
        pen += advance * sx;
        if (i + 1 < text.size()) {
            pen += stbtt_GetCodepointKernAdvance(&impl->info, cp, (unsigned char)text[i + 1]) * sx;
            pen += s.tracking * s.pixelHeight * s.squeeze;
        }
    }
}

namespace {

// Coverage of a pixel by a shape given its signed distance (negative inside).
float coverage(float distance) { return std::clamp(0.5f - distance, 0.0f, 1.0f); }

template <class Distance>
void paint(Canvas& c, glm::vec2 lo, glm::vec2 hi, const glm::vec3& colour, Distance dist, float opacity = 1.0f)
{
    // The box grows by two pixels to catch the anti-aliased fringe, then is clamped to the canvas.
    const int x0 = std::max(0, int(std::floor(lo.x)) - 2), x1 = std::min(c.width - 1, int(std::ceil(hi.x)) + 2);
    const int y0 = std::max(0, int(std::floor(lo.y)) - 2), y1 = std::min(c.height - 1, int(std::ceil(hi.y)) + 2);
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x)
            c.blend(x, y, colour, opacity * coverage(dist(glm::vec2(x + 0.5f, y + 0.5f))));
}

float segmentDistance(glm::vec2 p, glm::vec2 a, glm::vec2 b)
{
    const glm::vec2 ab = b - a;
    // Clamping t makes points beyond either end measure to that end; the 1e-6 floor keeps a
    // zero-length segment from dividing by zero and draws a round dot.
    const float t = std::clamp(glm::dot(p - a, ab) / std::max(1e-6f, glm::dot(ab, ab)), 0.0f, 1.0f);
    return glm::length(p - (a + ab * t));
}

}  // namespace

void drawLine(Canvas& c, glm::vec2 a, glm::vec2 b, float thickness, const glm::vec3& colour)
{
    const float r = 0.5f * thickness;
    // Subtracting half the thickness turns the segment into a capsule with round caps.
    paint(c, glm::min(a, b) - r, glm::max(a, b) + r, colour, [&](glm::vec2 p) { return segmentDistance(p, a, b) - r; });
}

void drawRing(Canvas& c, glm::vec2 centre, float radius, float thickness, const glm::vec3& colour, float squeeze)
{
    const glm::vec2 ext(radius * squeeze + thickness, radius + thickness);
    paint(c, centre - ext, centre + ext, colour, [&](glm::vec2 p) {
        // Dividing x by squeeze makes the circle an ellipse squeeze times as wide as it is tall.
        const glm::vec2 d((p.x - centre.x) / squeeze, p.y - centre.y);
        return std::abs(glm::length(d) - radius) - 0.5f * thickness;
    });
}

void drawPolygonOutline(Canvas& c, glm::vec2 centre, float radius, int sides, float rotation, float thickness,
                        const glm::vec3& colour, float squeeze)
{
    for (int k = 0; k < sides; ++k) {
        // Vertex k sits at rotation plus k/sides of a turn; sides of zero or less draws nothing.
        const float a0 = rotation + 2.0f * float(M_PI) * k / sides,
                    a1 = rotation + 2.0f * float(M_PI) * (k + 1) / sides;
        drawLine(c, centre + glm::vec2(std::cos(a0) * squeeze, std::sin(a0)) * radius,
                 centre + glm::vec2(std::cos(a1) * squeeze, std::sin(a1)) * radius, thickness, colour);
    }
}

void fillRect(Canvas& c, glm::vec2 lo, glm::vec2 hi, const glm::vec3& colour, float cov)
{
    paint(
        c, lo, hi, colour,
        [&](glm::vec2 p) {
            // Negative inside the box; outside, the larger per-axis overhang, so corners stay
            // square.
            const glm::vec2 d = glm::max(lo - p, p - hi);
            return std::max(d.x, d.y);
        },
        cov);
}

namespace {

// One box-blur pass along rows (stride 1) or columns (stride width); outside is black.
void boxPass(std::vector<glm::vec4>& px, int width, int height, int radius, bool rows)
{
    const int lines = rows ? height : width, len = rows ? width : height;
    std::vector<glm::vec4> line(len);
    // The window always divides by its full length, so near the ends missing pixels count as black
    // and edges darken.
    const float norm = 1.0f / float(2 * radius + 1);
    for (int l = 0; l < lines; ++l) {
        auto idx = [&](int i) { return rows ? std::size_t(l) * width + i : std::size_t(i) * width + l; };
        glm::vec4 sum(0.0f);
        // The window starts as pixels 0..radius; for index i it covers i-radius..i+radius.
        for (int i = 0; i <= std::min(radius, len - 1); ++i)
            sum += px[idx(i)];
        for (int i = 0; i < len; ++i) {
            line[i] = sum * norm;
            // After storing i, the pixel entering at i+radius+1 is added and the one leaving at
            // i-radius removed.
            if (i + radius + 1 < len)
                sum += px[idx(i + radius + 1)];
            if (i - radius >= 0)
                sum -= px[idx(i - radius)];
        }
        // Results go to a separate line first so later sums read unblurred values.
        for (int i = 0; i < len; ++i)
            px[idx(i)] = line[i];
    }
}

}  // namespace

void addGlow(Canvas& c, int radius, float strength)
{
    std::vector<glm::vec4> blur = c.pixels;
    // Three box passes in each direction approximate a Gaussian blur.
    for (int pass = 0; pass < 3; ++pass) {
        boxPass(blur, c.width, c.height, radius, true);
        boxPass(blur, c.width, c.height, radius, false);
    }
    for (std::size_t i = 0; i < c.pixels.size(); ++i)
        c.pixels[i] += blur[i] * strength;
}

}  // namespace assetgen
