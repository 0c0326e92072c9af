// Picture jobs: the slides (light text and graphics on black), the earth's cloud map and the
// two surface atlases.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>

#include "Assets.h"
#include "Canvas.h"

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>
#define STB_PERLIN_IMPLEMENTATION
#include <stb_perlin.h>

#ifndef ASSETGEN_FONT_DIR
#define ASSETGEN_FONT_DIR "/usr/share/fonts/truetype/dejavu"
#endif

namespace assetgen {

namespace {

using glm::vec2;
using glm::vec3;
using Align = Font::Align;

constexpr int kSlideW = 1600, kSlideH = 1200;
// The slide is stretched to 16:9 on screen, so letters are drawn narrower to look round there.
constexpr float kSqueeze = 0.75f;
// Rows outside 240..984 fall into the letterbox bars on screen.
constexpr float kMiddle = 600.0f;

const vec3 kWhite{0.96f, 0.97f, 1.0f};
const vec3 kIce{0.70f, 0.86f, 1.0f};
const vec3 kAmber{1.0f, 0.80f, 0.52f};
const vec3 kGrey{0.62f, 0.66f, 0.72f};
// Level of the signal read-out's bars (see signalSlide).
constexpr float kSignalBarLevel = 0.3f;

struct Fonts {
    std::unique_ptr<Font> bold, regular, mono;
    bool ok() const { return bold && regular && mono; }
};

Fonts loadFonts()
{
    const std::string dir = ASSETGEN_FONT_DIR;
    return {Font::load(dir + "/DejaVuSans-Bold.ttf"), Font::load(dir + "/DejaVuSans.ttf"),
            Font::load(dir + "/DejaVuSansMono-Bold.ttf")};
}

Font::Style style(float height, vec3 colour, Align align = Align::Centre, float tracking = 0.0f)
{
    Font::Style s;
    s.pixelHeight = height;
    s.squeeze = kSqueeze;
    s.tracking = tracking;
    s.colour = colour;
    s.align = align;
    return s;
}

// Stores the picture with the channel count its label asks for; ".jpg" selects JPEG.
bool savePicture(const std::string& path, const Canvas& c, int channels)
{
    const auto px = c.bytes(channels);
    std::vector<unsigned char> file;
    auto sink = [](void* ctx, void* data, int size) {
        auto* out = static_cast<std::vector<unsigned char>*>(ctx);
        out->insert(out->end(), static_cast<unsigned char*>(data), static_cast<unsigned char*>(data) + size);
    };
    const bool jpeg = path.size() > 4 && path.compare(path.size() - 4, 4, ".jpg") == 0;
    const int ok =
        jpeg ? stbi_write_jpg_to_func(sink, &file, c.width, c.height, channels, px.data(), 92)
             : stbi_write_png_to_func(sink, &file, c.width, c.height, channels, px.data(), c.width * channels);
    if (!ok) {
        std::fprintf(stderr, "assetgen: cannot encode %s\n", path.c_str());
        return false;
    }
    return writeFile(path, file.data(), file.size());
}

// A thin horizontal rule that fades out towards both ends.
void rule(Canvas& c, float y, float halfWidth, vec3 colour)
{
    const int x0 = int(kSlideW / 2 - halfWidth), x1 = int(kSlideW / 2 + halfWidth);
    for (int x = x0; x <= x1; ++x) {
        const float t = 1.0f - std::abs((x - kSlideW / 2.0f) / halfWidth);
        const float fade = std::clamp(t * 3.0f, 0.0f, 1.0f);
        c.blend(x, int(y), colour, fade);
        c.blend(x, int(y) + 1, colour, 0.5f * fade);
    }
}

// Brackets in the corners of a rectangle, the frame of the "terminal" slides.
void cornerMarks(Canvas& c, vec2 lo, vec2 hi, float len, vec3 colour)
{
    const vec2 corners[4] = {lo, {hi.x, lo.y}, hi, {lo.x, hi.y}};
    for (const vec2& p : corners) {
        const float sx = p.x == lo.x ? 1.0f : -1.0f, sy = p.y == lo.y ? 1.0f : -1.0f;
        drawLine(c, p, p + vec2(sx * len * kSqueeze, 0), 3.0f, colour);
        drawLine(c, p, p + vec2(0, sy * len), 3.0f, colour);
    }
}

using SlideFn = std::function<void(Canvas&, const Fonts&)>;

// ---- Slides -----------------------------------------------------------------------------

void titleSlide(Canvas& c, const Fonts& f)
{
    f.bold->draw(c, "TRELLUME", kSlideW / 2.0f, 640, style(230, kWhite, Align::Centre, 0.08f));
    rule(c, 420, 560, kIce);
    rule(c, 712, 560, kIce);
    f.regular->draw(c, "a journey in real time", kSlideW / 2.0f, 800, style(58, kIce, Align::Centre, 0.12f));
    addGlow(c, 14, 0.6f);
}

void logoSlide(Canvas& c, const Fonts& f)
{
    // Emblem: nested hexagons around a triangle, left of the name; all in the upper half,
    // clear of the other slide of the opening scene.
    const vec2 centre(520, 430);
    drawPolygonOutline(c, centre, 130, 6, float(M_PI) / 6, 7, kWhite, kSqueeze);
    drawPolygonOutline(c, centre, 100, 6, float(M_PI) / 6, 3, kIce, kSqueeze);
    drawPolygonOutline(c, centre, 62, 3, -float(M_PI) / 2, 6, kWhite, kSqueeze);
    drawRing(c, centre, 18, 5, kAmber, kSqueeze);
    f.bold->draw(c, "TULVEK", 650, 485, style(170, kWhite, Align::Left, 0.06f));
    rule(c, 530, 420, kIce);
    addGlow(c, 12, 0.7f);
}

void kelvaroSlide(Canvas& c, const Fonts& f)
{
    f.regular->draw(c, "in association with", kSlideW / 2.0f, 700, style(52, kGrey, Align::Centre, 0.1f));
    f.bold->draw(c, "KELVARO", kSlideW / 2.0f, 860, style(150, kAmber, Align::Centre, 0.14f));
    addGlow(c, 12, 0.6f);
}

void aiSlide(Canvas& c, const Fonts& f)
{
    const float x = 230;
    const char* lines[] = {"> SYSTEM WAKE ........ OK", "> ORBITAL HABITAT 7 .. ONLINE", "> CREW: 0     MINDS: 1",
                           "> HELLO, EARTH."};
    float y = 420;
    for (int i = 0; i < 4; ++i, y += 120)
        f.mono->draw(c, lines[i], x, y, style(78, i == 3 ? kWhite : kIce, Align::Left));
    cornerMarks(c, {170, 300}, {1430, 900}, 60, kGrey);
    addGlow(c, 10, 0.5f);
}

void centredLines(Canvas& c, const Fonts& f, const char* big, const char* small, float yBig, float ySmall, vec3 colour)
{
    f.bold->draw(c, big, kSlideW / 2.0f, yBig, style(150, colour, Align::Centre, 0.1f));
    f.regular->draw(c, small, kSlideW / 2.0f, ySmall, style(60, kWhite, Align::Centre, 0.06f));
}

void intro2bSlide(Canvas& c, const Fonts& f)
{
    centredLines(c, f, "BELOW US", "the clouds keep turning", 580, 700, kIce);
    addGlow(c, 12, 0.6f);
}

// The two slides of one scene share the screen: one keeps to the upper half, one to the lower.
void intro3Slide(Canvas& c, const Fonts& f)
{
    f.regular->draw(c, "a signal from nowhere", kSlideW / 2.0f, 860, style(70, kWhite, Align::Centre, 0.08f));
    rule(c, 900, 420, kIce);
    addGlow(c, 10, 0.6f);
}

void intro4Slide(Canvas& c, const Fonts& f)
{
    f.bold->draw(c, "DEEP FIELD", kSlideW / 2.0f, 520, style(170, kIce, Align::Centre, 0.12f));
    addGlow(c, 14, 0.6f);
}

void intro5Slide(Canvas& c, const Fonts& f)
{
    f.bold->draw(c, "CONTACT", kSlideW / 2.0f, 660, style(260, kWhite, Align::Centre, 0.1f));
    drawRing(c, {kSlideW / 2.0f, kMiddle - 30}, 330, 4, kIce, kSqueeze);
    drawRing(c, {kSlideW / 2.0f, kMiddle - 30}, 360, 2, kGrey, kSqueeze);
    f.mono->draw(c, "245.000 s  //  SOURCE UNKNOWN", kSlideW / 2.0f, 800, style(44, kAmber));
    addGlow(c, 16, 0.7f);
}

void intro6Slide(Canvas& c, const Fonts& f)
{
    f.bold->draw(c, "NEW GROUND", kSlideW / 2.0f, 500, style(170, kAmber, Align::Centre, 0.1f));
    addGlow(c, 14, 0.6f);
}

void intro7Slide(Canvas& c, const Fonts& f)
{
    f.regular->draw(c, "no names, no maps, no way back", kSlideW / 2.0f, 850, style(66, kWhite, Align::Centre, 0.05f));
    addGlow(c, 10, 0.6f);
}

// Two frames of a blinking signal read-out: the bars move between them. The pair is the
// character's skin in the habitat scene, where the bars fall on its chest and head: at full
// strength they flare white there and drown the slide text in front, so the bars stay dim.
void signalSlide(Canvas& c, const Fonts& f, int frame)
{
    f.bold->draw(c, "SIGNAL", kSlideW / 2.0f, 470, style(150, frame == 0 ? kWhite : kGrey, Align::Centre, 0.2f));
    const int bars = 40;
    for (int i = 0; i < bars; ++i) {
        const float phase = float(i) * 0.45f + float(frame) * 1.7f;
        const float h = 40.0f + 180.0f * std::abs(std::sin(phase) * std::cos(phase * 0.37f));
        const float x = 300.0f + i * 25.0f;
        fillRect(c, {x, 860 - h}, {x + 14, 860}, (frame == 0 ? kIce : kAmber) * kSignalBarLevel);
    }
    addGlow(c, 10, 0.5f);
}

void greetingsSlide(Canvas& c, const Fonts& f)
{
    f.bold->draw(c, "GREETINGS", kSlideW / 2.0f, 260, style(120, kWhite, Align::Centre, 0.15f));
    rule(c, 300, 600, kIce);
    const char* groups[] = {"Nebulith",   "Parallax Owls", "Quadrant Nine", "Syntrax",       "Moirae",
                            "Fjordlight", "Halcyon Drift", "Vektorhaus",    "Lumen Sorcery", "Byte Orchard",
                            "Tesselate",  "Echo Cartel",   "Driftwave",     "Null Harbour",  "Ostara Nine"};
    for (int i = 0; i < 15; ++i) {
        const float x = 330.0f + (i % 3) * 470.0f, y = 440.0f + (i / 3) * 115.0f;
        f.bold->draw(c, groups[i], x, y, style(62, i % 2 ? kIce : kWhite));
    }
    addGlow(c, 10, 0.5f);
}

void creditsSlide(Canvas& c, const Fonts& f)
{
    f.bold->draw(c, "CREDITS", kSlideW / 2.0f, 300, style(120, kWhite, Align::Centre, 0.15f));
    rule(c, 340, 560, kIce);
    const char* roles[][2] = {{"CODE", "Orvik Sandell"},
                              {"MUSIC", "Saelune"},
                              {"GRAPHICS", "Dray Mott"},
                              {"DIRECTION", "Tulvek"},
                              {"THANKS", "everyone who watched"}};
    float y = 480;
    for (auto& r : roles) {
        f.regular->draw(c, r[0], 760, y, style(58, kGrey, Align::Right, 0.1f));
        f.bold->draw(c, r[1], 840, y, style(70, kWhite, Align::Left));
        y += 115;
    }
    addGlow(c, 10, 0.5f);
}

// Slides of the RGBA kind keep their coverage as alpha.
void coverageToAlpha(Canvas& c)
{
    for (auto& p : c.pixels)
        p.a = std::clamp(std::max({p.a, p.r, p.g, p.b}), 0.0f, 1.0f);
}

// ---- Earth ------------------------------------------------------------------------------

float fbm3(vec3 p, int octaves, int seed)
{
    float sum = 0.0f, amp = 0.5f, norm = 0.0f;
    for (int o = 0; o < octaves; ++o) {
        sum += amp * stb_perlin_noise3_seed(p.x, p.y, p.z, 0, 0, 0, seed + o);
        norm += amp;
        amp *= 0.5f;
        p *= 2.03f;
    }
    return sum / norm;
}

vec3 rotateAbout(vec3 v, vec3 axis, float angle)
{
    const float c = std::cos(angle), s = std::sin(angle);
    return v * c + glm::cross(axis, v) * s + axis * glm::dot(axis, v) * (1.0f - c);
}

// Cloud cover sampled on the unit sphere, so the map wraps seamlessly in longitude and the
// poles do not smear. Storms are vortices that twist the noise domain.
Canvas earthMap()
{
    const int w = 1024, h = 512;
    Canvas c(w, h);
    Rng rng(203);
    struct Vortex {
        vec3 axis;
        float radius, twist;
    };
    std::vector<Vortex> storms;
    for (int i = 0; i < 10; ++i) {
        const float lon = float(rng.range(0.0, 2.0 * M_PI));
        const float lat = float(rng.range(0.35, 1.05)) * (rng.below(2) ? 1.0f : -1.0f);
        const vec3 axis(std::cos(lat) * std::cos(lon), std::cos(lat) * std::sin(lon), std::sin(lat));
        // Cyclones turn one way in the north and the other way in the south.
        storms.push_back({axis, float(rng.range(0.10, 0.22)), float(rng.range(1.2, 2.6)) * (lat > 0 ? 1.0f : -1.0f)});
    }
    for (int y = 0; y < h; ++y) {
        const float lat = float(M_PI) * (0.5f - (y + 0.5f) / h);
        for (int x = 0; x < w; ++x) {
            const float lon = 2.0f * float(M_PI) * (x + 0.5f) / w;
            vec3 d(std::cos(lat) * std::cos(lon), std::cos(lat) * std::sin(lon), std::sin(lat));
            for (const Vortex& v : storms) {
                const float dist = std::acos(std::clamp(glm::dot(d, v.axis), -1.0f, 1.0f));
                const float k = std::exp(-(dist * dist) / (v.radius * v.radius));
                d = rotateAbout(d, v.axis, v.twist * k);
            }
            // Stretch the noise along latitude lines: weather moves east-west.
            const vec3 q(d.x * 2.2f, d.y * 2.2f, d.z * 4.5f);
            const vec3 warp(fbm3(q * 1.3f, 3, 11), fbm3(q * 1.3f + 5.2f, 3, 17), fbm3(q * 1.3f + 9.7f, 3, 23));
            float n = fbm3(q * 1.7f + warp * 0.8f, 7, 31);
            const float latDeg = std::abs(lat) * 180.0f / float(M_PI);
            // Wet tropics, dry subtropics, stormy mid-latitudes, patchy poles.
            const float band = 0.22f * std::exp(-std::pow(latDeg / 8.0f, 2.0f)) -
                               0.20f * std::exp(-std::pow((latDeg - 24.0f) / 9.0f, 2.0f)) +
                               0.16f * std::exp(-std::pow((latDeg - 55.0f) / 13.0f, 2.0f));
            n = 0.36f + 1.05f * n + band;
            const float cover = std::clamp(n, 0.0f, 1.0f);
            const float v = cover * cover * (3.0f - 2.0f * cover);
            c.at(x, y) = glm::vec4(v, v, v * 0.98f + 0.02f, 1.0f);
        }
    }
    return c;
}

// ---- Surface atlases --------------------------------------------------------------------

struct PanelStyle {
    vec3 base, accent, light;
    float vents, lights, stripes;  // probabilities per panel
};

// Fills a rectangle with bevelled panels by recursive splits.
void panels(Canvas& c, vec2 lo, vec2 hi, Rng& rng, const PanelStyle& s, int depth)
{
    const vec2 size = hi - lo;
    if (depth > 0 && (size.x > 90 || size.y > 90) && (depth > 3 || rng.uniform() < 0.8)) {
        const bool vertical = size.x > size.y ? rng.uniform() < 0.8 : rng.uniform() < 0.2;
        const float t = float(rng.range(0.3, 0.7));
        if (vertical) {
            const float x = std::round(lo.x + size.x * t);
            panels(c, lo, {x, hi.y}, rng, s, depth - 1);
            panels(c, {x, lo.y}, hi, rng, s, depth - 1);
        } else {
            const float y = std::round(lo.y + size.y * t);
            panels(c, lo, {hi.x, y}, rng, s, depth - 1);
            panels(c, {lo.x, y}, hi, rng, s, depth - 1);
        }
        return;
    }
    const float shade = float(rng.range(0.75, 1.15));
    const vec3 base = s.base * shade;
    const vec2 a = lo + 3.0f, b = hi - 3.0f;  // groove between panels stays dark
    fillRect(c, lo, hi, s.base * 0.18f);
    fillRect(c, a, b, base);
    drawLine(c, {a.x, a.y}, {b.x, a.y}, 2, base * 1.45f);  // lit top edge
    drawLine(c, {a.x, a.y}, {a.x, b.y}, 2, base * 1.3f);
    drawLine(c, {a.x, b.y}, {b.x, b.y}, 2, base * 0.55f);  // shaded bottom edge
    drawLine(c, {b.x, a.y}, {b.x, b.y}, 2, base * 0.65f);
    const vec2 sz = b - a;
    if (rng.uniform() < s.vents && sz.x > 60 && sz.y > 40) {
        for (float y = a.y + 12; y < b.y - 12; y += 9)
            fillRect(c, {a.x + 14, y}, {b.x - 14, y + 4}, base * 0.3f);
    } else if (rng.uniform() < s.stripes && sz.x > 40 && sz.y > 40) {
        for (float x = a.x + 8; x < b.x - 8; x += 24)
            drawLine(c, {x, a.y + 8}, {x + 12, std::min(b.y - 8, a.y + 8 + sz.y * 0.3f)}, 6, s.accent);
    }
    if (rng.uniform() < s.lights && sz.x > 30 && sz.y > 30) {
        const vec2 p(float(rng.range(a.x + 12, b.x - 12)), float(rng.range(a.y + 12, b.y - 12)));
        fillRect(c, p - 5.0f, p + 5.0f, s.light);
    }
    // Rivets along the top and bottom edges.
    for (float x = a.x + 10; x < b.x - 6; x += 28) {
        fillRect(c, {x, a.y + 5}, {x + 3, a.y + 8}, base * 1.6f);
        fillRect(c, {x, b.y - 8}, {x + 3, b.y - 5}, base * 0.5f);
    }
}

void grime(Canvas& c, int seed, float amount)
{
    for (int y = 0; y < c.height; ++y)
        for (int x = 0; x < c.width; ++x) {
            const float n = stb_perlin_noise3_seed(x / 96.0f, y / 96.0f, 0.5f, 0, 0, 0, seed) * 0.6f +
                            stb_perlin_noise3_seed(x / 17.0f, y / 17.0f, 1.5f, 0, 0, 0, seed + 1) * 0.4f;
            glm::vec4& p = c.at(x, y);
            p = glm::vec4(glm::vec3(p) * (1.0f + amount * n), 1.0f);
        }
}

// Levels: each channel v becomes gain * v^gamma (gamma above 1 deepens the darks).
void levels(Canvas& c, float gain, float gamma)
{
    for (auto& p : c.pixels)
        for (int i = 0; i < 3; ++i)
            p[i] = gain * std::pow(std::clamp(p[i], 0.0f, 1.0f), gamma);
}

// The room's walls and the character in the opening scenes. There every light volume that
// reaches a pixel adds this picture once more, and the bloom turns whatever comes out above
// about a sixth of full scale into glare, so the panels stay dark and only the small lamps
// reach that level; the deeper darks keep the grooves and rivets apart from the panels.
Canvas panelAtlas()
{
    Canvas c(1024, 1024);
    Rng rng(201);
    const PanelStyle s{{0.20f, 0.24f, 0.30f}, {0.55f, 0.45f, 0.15f}, {0.55f, 0.95f, 1.0f}, 0.18f, 0.3f, 0.06f};
    for (int ty = 0; ty < 4; ++ty)
        for (int tx = 0; tx < 4; ++tx)
            panels(c, {tx * 256.0f, ty * 256.0f}, {tx * 256.0f + 256, ty * 256.0f + 256}, rng, s, 5);
    addGlow(c, 6, 0.35f);
    grime(c, 2, 0.35f);
    levels(c, 0.8f, 1.7f);
    return c;
}

// Regions by texture coordinate (v grows upwards, row 0 is the top): plating below v = 0.75,
// trim, canopy glass and engine glow in the top quarter.
Canvas hullAtlas()
{
    Canvas c(1024, 1024);
    Rng rng(202);
    const PanelStyle s{{0.46f, 0.48f, 0.50f}, {0.85f, 0.62f, 0.12f}, {1.0f, 0.35f, 0.2f}, 0.12f, 0.08f, 0.1f};
    for (int ty = 0; ty < 6; ++ty)
        for (int tx = 0; tx < 8; ++tx)
            panels(c, {tx * 128.0f, 256 + ty * 128.0f}, {tx * 128.0f + 128, 256 + ty * 128.0f + 128}, rng, s, 3);
    // Trim: dark bands with warning stripes.
    fillRect(c, {0, 0}, {512, 256}, {0.12f, 0.12f, 0.13f});
    for (float x = -256; x < 512; x += 48)
        drawLine(c, {x, 200}, {x + 56, 250}, 16, {0.8f, 0.6f, 0.1f});
    fillRect(c, {0, 0}, {512, 190}, {0.14f, 0.14f, 0.15f});
    for (float y = 24; y < 180; y += 40)
        fillRect(c, {16, y}, {496, y + 4}, {0.3f, 0.3f, 0.32f});
    // Glass: deep blue with a soft highlight.
    for (int y = 0; y < 256; ++y)
        for (int x = 512; x < 768; ++x) {
            const float u = (x - 512) / 255.0f, v = y / 255.0f;
            const float hl = std::exp(-std::pow((u - 0.35f) / 0.12f, 2.0f) - std::pow((v - 0.3f) / 0.4f, 2.0f));
            c.at(x, y) = glm::vec4(0.03f + 0.5f * hl, 0.07f + 0.55f * hl, 0.15f + 0.6f * hl, 1.0f);
        }
    // Engine glow: white-hot core fading to orange.
    for (int y = 0; y < 256; ++y)
        for (int x = 768; x < 1024; ++x) {
            const float r = glm::length(vec2((x - 896) / 128.0f, (y - 128) / 128.0f));
            const float k = std::clamp(1.0f - r, 0.0f, 1.0f);
            c.at(x, y) = glm::vec4(0.35f + 0.65f * k, 0.12f + 0.8f * k * k, 0.03f + 0.9f * k * k * k, 1.0f);
        }
    grime(c, 7, 0.25f);
    return c;
}

Job slideJob(const std::string& name, int channels, SlideFn fn)
{
    return {"texture/" + name, [name, channels, fn](const std::string& dir) {
                const Fonts fonts = loadFonts();
                if (!fonts.ok())
                    return false;
                Canvas c(kSlideW, kSlideH);
                fn(c, fonts);
                if (channels == 4)
                    coverageToAlpha(c);
                else
                    for (auto& p : c.pixels)
                        p.a = 1.0f;
                return savePicture(dir + "/texture/" + name, c, channels);
            }};
}

Job pictureJob(const std::string& name, int channels, std::function<Canvas()> fn)
{
    return {"texture/" + name, [name, channels, fn](const std::string& dir) {
                return savePicture(dir + "/texture/" + name, fn(), channels);
            }};
}

}  // namespace

std::vector<Job> imageJobs()
{
    std::vector<Job> jobs;
    jobs.push_back(pictureJob("earth.png", 3, earthMap));
    jobs.push_back(pictureJob("cyborgbody_female_G.png", 3, panelAtlas));
    jobs.push_back(pictureJob("DRAVOK.jpg", 3, hullAtlas));
    jobs.push_back(slideJob("title.png", 3, titleSlide));
    jobs.push_back(slideJob("logotulvek.png", 3, logoSlide));
    jobs.push_back(slideJob("kelvaro.png", 3, kelvaroSlide));
    jobs.push_back(slideJob("ai.png", 3, aiSlide));
    jobs.push_back(slideJob("intro2b.png", 3, intro2bSlide));
    jobs.push_back(slideJob("intro3.png", 3, intro3Slide));
    jobs.push_back(slideJob("intro4.png", 3, intro4Slide));
    jobs.push_back(slideJob("intro5.png", 3, intro5Slide));
    jobs.push_back(slideJob("intro6.png", 4, intro6Slide));
    jobs.push_back(slideJob("intro7.png", 4, intro7Slide));
    jobs.push_back(slideJob("intro8.png", 3, [](Canvas& c, const Fonts& f) { signalSlide(c, f, 0); }));
    jobs.push_back(slideJob("intro8b.png", 3, [](Canvas& c, const Fonts& f) { signalSlide(c, f, 1); }));
    jobs.push_back(slideJob("greetings.png", 4, greetingsSlide));
    jobs.push_back(slideJob("credit2.png", 3, creditsSlide));
    jobs.push_back(slideJob("clear.png", 3, [](Canvas&, const Fonts&) {}));
    return jobs;
}

}  // namespace assetgen
