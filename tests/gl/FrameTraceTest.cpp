// What the frame renderer asks of the GL, draw by draw: target, draw buffers, viewport,
// batch, textures per unit, blending and the uniforms it sets, compared with the pass
// order of the renderer for several show times and switch settings.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>
#include <sstream>

#include <glm/gtc/matrix_transform.hpp>

#include "EngineHarness.h"
#include "FramePlan.h"
#include "FrameTrace.h"
#include "platform/Params.h"

using namespace cinder;
using gltrace::Call;

namespace {

// Blend state of an expected draw: whether blending is on, and the source and destination factors
// that only count when it is.
struct Blend {
    bool on = false;
    GLenum src = GL_ONE, dst = GL_ZERO;
};
// No blending; `compare` also accepts any recorded factors here, since it checks factors only when
// the recorded call blends.
const Blend kNoBlend{};
// Additive: the source, scaled by its alpha, is added to what the target holds, so the light
// volumes and the glow pile up.
const Blend kAdditive{true, GL_SRC_ALPHA, GL_ONE};
const Blend kAlpha{true, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA};
// The source colour goes in unscaled and the destination is scaled by one minus source alpha, so
// output with alpha 1 replaces the target outright.
const Blend kAoReplace{true, GL_ONE, GL_ONE_MINUS_SRC_ALPHA};

// An expected uniform value; arrays are compared by their first element only, as the trace records
// them.
struct Uniform {
    std::string name;
    std::vector<double> value;
    // `near` multiplies this by max(1, largest absolute expected element): for an expected value
    // of 200 the allowed error is 2e-3, and for values under 1 it acts as an absolute 1e-5.
    double tolerance = 1e-5;  // relative to the value's size
};

// Flattens in glm's column-major storage order, the order `matrixOf` reads back and the trace
// records matrices in.
std::vector<double> values(const glm::mat4& m) { return std::vector<double>(&m[0][0], &m[0][0] + 16); }
std::vector<double> values(const glm::vec2& v) { return {v.x, v.y}; }
std::vector<double> values(const glm::vec4& v) { return {v.x, v.y, v.z, v.w}; }

// One expected draw.
struct Want {
    // What, batch, target, buffers and viewport are always compared; the optional members below
    // are checked only when set.
    Want(std::string what_, std::string batch_, std::string target_, std::vector<int> buffers_, glm::ivec2 viewport_,
         int instances_ = 0)
        : what(std::move(what_)),
          batch(std::move(batch_)),
          target(std::move(target_)),
          buffers(std::move(buffers_)),
          viewport(viewport_),
          instances(instances_)
    {
    }
    // Label used only in failure messages.
    std::string what;
    // Member name of the batch, as `Names::batch` reports it: by vertex array, else by program.
    std::string batch;
    // Target name, as `Names::fbo` reports it.
    std::string target;
    // Draw-buffer list that must match exactly and in order; {-1} is the window's back buffer, {}
    // a depth-only target.
    std::vector<int> buffers;
    // Viewport width and height; the viewport's origin must also be 0,0.
    glm::ivec2 viewport{0};
    int instances = 0;
    // Texture name per unit; units not listed may hold anything.
    std::map<int, std::string> textures;
    std::optional<Blend> blend;
    // Pair of depth test and depth writes, compared together when set.
    std::optional<std::pair<bool, bool>> depth;  // test, writes
    // `compare` folds the recorded cull switch and face into one value, so GL_NONE here demands
    // culling off and GL_FRONT demands front-face culling on.
    std::optional<GLenum> cull;                  // GL_NONE: off
    std::optional<GLenum> polygon;
    // When set, the program must also read the constant colour (`hasColor`), not just carry the
    // value.
    std::optional<glm::vec4> color;
    std::vector<Uniform> uniforms;
    // Where the unit rectangle's corners must land, in normalised device coordinates.
    std::optional<glm::mat4> quadTransform;
};

// One expected clear: its target and the depth value when it clears depth.
struct WantClear {
    // The clear's target name; several consecutive clear calls on one target count as one clear.
    std::string target;
    // Set only when the clear writes depth; nullopt demands that no clear call in the group clears
    // depth.
    std::optional<float> depth;
};

// Formats a draw-buffer list as "0,1,2" for messages; an empty list gives an empty string.
std::string join(const std::vector<int>& list)
{
    std::ostringstream s;
    for (std::size_t i = 0; i < list.size(); ++i)
        s << (i ? "," : "") << list[i];
    return s.str();
}

// Differing sizes never match, so a uniform recorded with a different element count fails even if
// its first values agree.
bool near(const std::vector<double>& a, const std::vector<double>& b, double tolerance)
{
    if (a.size() != b.size())
        return false;
    // The scale starts at 1 so that expected values near zero get an absolute, not a vanishing,
    // tolerance.
    double scale = 1.0;
    for (double v : b)
        scale = std::max(scale, std::abs(v));
    for (std::size_t i = 0; i < a.size(); ++i)
        if (!(std::abs(a[i] - b[i]) <= tolerance * scale))
            return false;
    return true;
}

std::string text(const std::vector<double>& v)
{
    std::ostringstream s;
    s << "(";
    for (std::size_t i = 0; i < v.size(); ++i)
        s << (i ? ", " : "") << v[i];
    return s.str() + ")";
}

// Rebuilds a column-major matrix from recorded values; entries past the end of a shorter vector
// stay 0, and extra entries are ignored.
glm::mat4 matrixOf(const std::vector<double>& v)
{
    glm::mat4 m(0.0f);
    for (int i = 0; i < 16 && std::size_t(i) < v.size(); ++i)
        m[i / 4][i % 4] = float(v[std::size_t(i)]);
    return m;
}

// Differences between a recorded draw and the expected one; empty when they agree.
std::string compare(const Want& want, const Call& got, const gltrace::Names& names)
{
    // Each mismatch adds a " field got (want ...);" fragment, so one message lists every
    // difference of the draw at once.
    std::ostringstream d;
    const std::string batch = names.batch(got);
    if (batch != want.batch)
        d << " batch " << batch << " (want " << want.batch << ");";
    if (names.fbo(got.fbo) != want.target)
        d << " target " << names.fbo(got.fbo) << " (want " << want.target << ");";
    if (got.drawBuffers != want.buffers)
        d << " draw buffers " << join(got.drawBuffers) << " (want " << join(want.buffers) << ");";
    // Fails when the viewport does not start at the origin, even if its size is right.
    if (glm::ivec2(got.viewport.z, got.viewport.w) != want.viewport || got.viewport.x || got.viewport.y)
        d << " viewport " << got.viewport.z << "x" << got.viewport.w << " (want " << want.viewport.x << "x"
          << want.viewport.y << ");";
    if (got.instances != want.instances)
        d << " instances " << got.instances << " (want " << want.instances << ");";
    // `textures` has kUnits entries and `compare` indexes it directly, so an expected unit must
    // lie in 0..7.
    for (const auto& [unit, texture] : want.textures)
        if (names.texture(got.textures[std::size_t(unit)]) != texture)
            d << " unit " << unit << " " << names.texture(got.textures[std::size_t(unit)]) << " (want " << texture
              << ");";
    // A draw with blending off matches a blended expectation's "off" regardless of the factors
    // left in GL state; factors only count while blending is on.
    if (want.blend && (got.blend != want.blend->on ||
                       (got.blend && (got.blendSrc != want.blend->src || got.blendDst != want.blend->dst))))
        d << " blend " << got.blend << " " << std::hex << got.blendSrc << "/" << got.blendDst << std::dec << " (want "
          << want.blend->on << " " << std::hex << want.blend->src << "/" << want.blend->dst << std::dec << ");";
    if (want.depth && (got.depthTest != want.depth->first || got.depthMask != want.depth->second))
        d << " depth test/writes " << got.depthTest << "/" << got.depthMask << " (want " << want.depth->first << "/"
          << want.depth->second << ");";
    if (want.cull) {
        // With culling off the recorded face is ignored and reported as GL_NONE, matching
        // `Want::cull`'s convention.
        const GLenum cull = got.cull ? got.cullFace : GLenum(GL_NONE);
        if (cull != *want.cull)
            d << " culling " << std::hex << cull << " (want " << *want.cull << ")" << std::dec << ";";
    }
    if (want.polygon && got.polygonMode != *want.polygon)
        d << " polygon mode " << std::hex << got.polygonMode << " (want " << *want.polygon << ")" << std::dec << ";";
    // The colour tolerance 1e-6 is relative to max(1, largest expected component), so for colours
    // in 0..1 it is effectively absolute.
    if (want.color && (!got.hasColor || !near(values(got.color), values(*want.color), 1e-6)))
        d << " colour " << text(values(got.color)) << " (want " << text(values(*want.color)) << ");";
    // A uniform the program lacks is reported as missing; uniforms recorded but not expected are
    // ignored.
    for (const Uniform& u : want.uniforms) {
        const auto it = got.uniforms.find(u.name);
        if (it == got.uniforms.end())
            d << " uniform " << u.name << " missing;";
        else if (!near(it->second, u.value, u.tolerance))
            d << " " << u.name << " " << text(it->second) << " (want " << text(u.value) << ");";
    }
    // The matrix is checked by where it sends the unit rectangle's corners, not entry by entry, so
    // any matrix placing the quad identically passes.
    if (want.quadTransform) {
        const auto it = got.uniforms.find("ciModelViewProjection");
        if (it == got.uniforms.end()) {
            d << " no ciModelViewProjection;";
        } else {
            const glm::mat4 mvp = matrixOf(it->second);
            // Three corners of the unit rectangle, centred on the origin, are checked; `placed`
            // scales them to the quad's size.
            for (glm::vec2 corner : {glm::vec2(-0.5f, -0.5f), glm::vec2(0.5f, -0.5f), glm::vec2(0.5f, 0.5f)}) {
                const glm::vec4 a = mvp * glm::vec4(corner, 0.0f, 1.0f);
                const glm::vec4 b = *want.quadTransform * glm::vec4(corner, 0.0f, 1.0f);
                // Both sides are divided by w before comparing, and 1e-4 is a distance in
                // normalised device coordinates.
                if (glm::length(glm::vec2(a) / a.w - glm::vec2(b) / b.w) > 1e-4f)
                    d << " corner (" << corner.x << ", " << corner.y << ") lands at (" << a.x / a.w << ", " << a.y / a.w
                      << "), want (" << b.x / b.w << ", " << b.y / b.w << ");";
            }
        }
    }
    return d.str();
}

// Draw lists are compared position by position, so one missing or extra draw shifts every later
// pair and reports them all.
void expectDraws(const std::string& frame, const std::vector<Want>& want, const std::vector<Call>& got,
                 const gltrace::Names& names)
{
    // Side-by-side list of expected batches and drawn batches with their targets, shown when the
    // counts differ.
    std::ostringstream lists;
    for (std::size_t i = 0; i < std::max(want.size(), got.size()); ++i)
        lists << "\n  " << i << ": " << (i < want.size() ? want[i].what + " " + want[i].batch : "-") << " | "
              << (i < got.size() ? names.batch(got[i]) + " into " + names.fbo(got[i].fbo) : "-");
    // A count mismatch does not stop the per-draw checks: the common prefix is still compared.
    EXPECT_EQ(got.size(), want.size()) << frame << ": expected | drawn" << lists.str();
    for (std::size_t i = 0; i < std::min(want.size(), got.size()); ++i) {
        const std::string diff = compare(want[i], got[i], names);
        EXPECT_TRUE(diff.empty()) << frame << ", draw " << i << " (" << want[i].what << "):" << diff;
    }
}

// Clear calls are grouped before the comparison, and draws between clears do not break a group as
// long as the target stays the same.
void expectClears(const std::string& frame, const std::vector<WantClear>& want, const std::vector<Call>& calls,
                  const gltrace::Names& names)
{
    // Consecutive clear calls on one target are one clear (integer attachments are cleared one by one).
    std::vector<WantClear> got;
    for (const Call& call : calls) {
        if (call.kind != Call::Clear)
            continue;
        const std::string target = names.fbo(call.fbo);
        // A target cleared again after a clear of another target starts a new group, so clearing
        // A, then B, then A gives three clears.
        const bool sameAsLast = !got.empty() && got.back().target == target;
        if (!sameAsLast)
            got.push_back({target, std::nullopt});
        // The group's depth is the value of its last depth-clearing call.
        if (call.clearsDepth)
            got.back().depth = call.clearDepth;
    }
    std::ostringstream lists;
    for (std::size_t i = 0; i < std::max(want.size(), got.size()); ++i) {
        auto show = [](const std::vector<WantClear>& list, std::size_t i) {
            if (i >= list.size())
                return std::string("-");
            return list[i].target + (list[i].depth ? " depth " + std::to_string(*list[i].depth) : "");
        };
        lists << "\n  " << show(want, i) << " | " << show(got, i);
    }
    // ASSERT returns from this function on a count mismatch, so the index loop below never reads
    // past either list.
    ASSERT_EQ(got.size(), want.size()) << frame << ": clears expected | made" << lists.str();
    for (std::size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(got[i].target, want[i].target) << frame << lists.str();
        // A clear that writes depth where none is expected, or the reverse, fails here before the
        // value comparison.
        EXPECT_EQ(got[i].depth.has_value(), want[i].depth.has_value()) << frame << lists.str();
        if (got[i].depth && want[i].depth) {
            EXPECT_FLOAT_EQ(*got[i].depth, *want[i].depth) << frame << lists.str();
        }
    }
}

// The switches and values one traced frame runs with.
struct Frame {
    // Frame name, used as the prefix of every failure message.
    std::string name;
    double clock = 0;          // demo time of the frame (the clock starts at 0)
    double previousClock = 0;  // demo time of the frame before
    // Scene objects drawn into the G-buffer; `roomFrozen` keeps the room unrotated and, like
    // `room`, picks the light pass's picture.
    bool room = false, roomFrozen = false, meteor = false, ship = false, mainLight = false;
    // `rayDepthClearZero` sets the expected ray-depth clear value: 0 instead of 1.
    bool shadows = true, bloom = true, rays = true, rayDepthClearZero = false;
    // 0: no AO, 1: HBAO, 2: SAO, as `expectedFrame` branches and the panel's "None", "HBAO" and
    // "SAO" settings set them.
    int aoMode = 2;
    bool aoBlur = true, debug = false, fog = true, dof = true, color = true, aoView = false, lightVolumes = false;
    // `highQuality` halves nothing when on; when off, `sizesFor` renders at half the window and
    // uses the smaller shadow map.
    bool fxaa = true, highQuality = true;
    // Expected bloom composite uniform `kAttenuation`.
    float attenuation = 1.45f;
    // The colour step's program and pictures at units 1 to 3 (empty: not bound by the scene).
    std::string colorBatch;
    // Empty entries leave that unit unchecked.
    std::array<std::string, 3> colorImages;
    // When set, the colour-grade draw must have `iSkipTexture` with this value.
    std::optional<int> skipTexture;
};

// Target sizes of a window.
struct Sizes {
    // Example, 160x90 window, SAO, high quality: render 160x90, border 16x9, G-buffer 192x108,
    // half 80x45, AO 96x54.
    glm::ivec2 window, render, gBuffer, half, ao;
    glm::vec2 border;
    int shadowEdge;
};

// With quality off the same window gives render 80x45, border 8x4.5, G-buffer 96x54, half 40x22
// and AO 48x27, since the divisions are integer.
Sizes sizesFor(glm::ivec2 window, int aoMode, bool highQuality)
{
    Sizes s;
    s.window = window;
    s.render = highQuality ? window : window / 2;
    s.shadowEdge = highQuality ? 4096 : 2048;
    // The border is 10% of the render size per side and exists only with AO on; with AO off the
    // G-buffer equals the render size.
    s.border = aoMode != 0 ? glm::vec2(0.1f * float(s.render.x), 0.1f * float(s.render.y)) : glm::vec2(0.0f);
    // The G-buffer is the render size plus the border on both sides, truncated to whole pixels.
    s.gBuffer = glm::ivec2(glm::vec2(s.render) + 2.0f * s.border);
    s.half = s.render / 2;
    s.ao = s.gBuffer / 2;
    return s;
}

// Window matrices of a size (origin upper left) with the unit rectangle placed at centre, scaled to size.
glm::mat4 placed(glm::ivec2 window, glm::vec2 centre, glm::vec2 size)
{
    // The ortho's bottom is the window height and its top is 0, so window y grows downwards and y
    // = 0 maps to NDC +1.
    return glm::ortho(0.0f, float(window.x), float(window.y), 0.0f, -1.0f, 1.0f) *
           glm::translate(glm::mat4(1.0f), glm::vec3(centre, 0.0f)) *
           glm::scale(glm::mat4(1.0f), glm::vec3(size, 1.0f));
}
// The unit rectangle is centred and scaled to the whole target, so its corners ±0.5 land on NDC
// ±1: for 160x90, corner (-0.5, -0.5) goes to pixel (0, 0), which is NDC (-1, 1).
glm::mat4 fullTarget(glm::ivec2 size) { return placed(size, glm::vec2(size / 2), glm::vec2(size)); }

// The last light when update sways it: by the timer's seconds and the previous frame's demo time.
glm::vec3 swayedLastLight(double now, double previousDemoTime)
{
    // Example: now 42, previous 41 gives x = 0.1·sin(13.986), y 16 and z = 41/80 − 20 = −19.4875.
    return {0.1f * std::sin(0.333f * float(now)), 16.0f, float(previousDemoTime) / 80.0f - 20.0f};
}

// What the camera values, lights and targets of the frame make the renderer draw.
struct World {
    // Camera matrices as the frame is left before rendering; `expectedFrame` derives every matrix
    // uniform from them.
    glm::mat4 view, projection;
    float nearClip, farClip;
    glm::vec3 eye;
    std::vector<LightRecord> lightsAtDraw;      // as the light pass and the ray pass see them
    std::vector<LightRecord> lightsAfterFrame;  // as the wireframes see them (after the colour step)
    // The shadow camera is placed from this light's position, with the same sway as
    // `lightsAtDraw`.
    glm::vec3 lastLightForCameras;              // the light camera follows it
};

// The draws and the grouped clears of one traced frame, each in call order.
struct Expected {
    std::vector<Want> draws;
    std::vector<WantClear> clears;
};

// The frame plan of a traced frame's switches.
FramePlan planOf(const Frame& f)
{
    // Converts the frame's switches to the plan input; the demo time is narrowed to float and
    // either room switch counts as the room picture.
    return planFrame({.debugView = f.debug,
                      .fog = f.fog,
                      .depthOfField = f.dof,
                      .color = f.color,
                      .aoView = f.aoView,
                      .lightVolumes = f.lightVolumes,
                      .shadows = f.shadows,
                      .bloom = f.bloom,
                      .rays = f.rays,
                      .mainLight = f.mainLight,
                      .aoMode = f.aoMode,
                      .aoBlur = f.aoBlur,
                      .fxaa = f.fxaa,
                      .demoTime = float(f.clock),
                      .roomPicture = f.roomFrozen || f.room});
}

// Builds the expected calls in render order: G-buffer, shadow map, light buffer, emissive and
// bloom, rays, AO, then the plan-driven post chain and the window.
Expected expectedFrame(const Frame& f, const Sizes& s, const World& w)
{
    Expected e;
    // Depth-linearisation pair from the clip planes: near 1 and far 100 give (100/99, −100/99) ≈
    // (1.0101, −1.0101).
    const glm::vec2 pp(w.farClip / (w.farClip - w.nearClip), -(w.nearClip * w.farClip) / (w.farClip - w.nearClip));
    const glm::mat4 projInverse = glm::inverse(w.projection);
    // Projection times view; model matrices are multiplied on the right of this.
    const glm::mat4 projView = w.projection * w.view;
    auto add = [&](Want want) { e.draws.push_back(std::move(want)); };
    // A full-target quad: one draw buffer, the whole target as viewport, and its matrix required
    // to cover that target.
    auto quad = [&](const std::string& what, const std::string& batch, const std::string& target, int buffer,
                    glm::ivec2 size) {
        Want want{what, batch, target, {buffer}, size};
        want.quadTransform = fullTarget(size);
        return want;
    };

    // G-buffer.
    e.clears.push_back({"gBuffer", 1.0f});
    // Room rotation angle is clock/10 − 16 radians about Y after a 0.9 scale; the frozen room
    // keeps only the scale.
    if (f.room) {
        glm::mat4 model = glm::scale(glm::mat4(1.0f), glm::vec3(0.9f));
        if (!f.roomFrozen)
            model = glm::rotate(model, float(f.clock / 10.0 - 16.0), glm::vec3(0.0f, 1.0f, 0.0f));
        Want room{"room", "mRoomBatch", "gBuffer", {0, 1, 2, 3}, s.gBuffer};
        room.depth = {{true, true}};
        room.cull = GL_FRONT;
        // The room's matrix tolerance is 1e-4 relative, wider than the default 1e-5.
        room.uniforms = {{"uMaterialId", {3}}, {"ciModelViewProjection", values(projView * model), 1e-4}};
        add(room);
    }
    if (f.meteor) {
        // The meteor and the ship are expected as instanced draws with one instance, so
        // `instances` is 1 rather than 0.
        Want meteor{"meteors", "mMeteorBatch", "gBuffer", {0, 1, 2, 3}, s.gBuffer, 1};
        meteor.depth = {{true, true}};
        meteor.uniforms = {{"uMaterialId", {2}}};
        add(meteor);
    }
    if (f.ship) {
        Want ship{"ship", "mShipBatch", "gBuffer", {0, 1, 2, 3}, s.gBuffer, 1};
        ship.depth = {{true, true}};
        ship.uniforms = {{"uMaterialId", {0}}};
        add(ship);
    }

    // The light camera: 120 degrees, square, looking straight down from above the last light.
    const glm::vec3 lightEye = w.lastLightForCameras + glm::vec3(0.0f, 3.0f, 0.0f);
    // The light camera: a square 120-degree perspective at the scene's clip planes, looking down
    // −Y from 3 units above the last light, with −Z as up so the view is not degenerate.
    const glm::mat4 lightProjView =
        glm::perspective(glm::radians(120.0f), 1.0f, w.nearClip, w.farClip) *
        glm::lookAt(lightEye, lightEye + glm::vec3(0.0f, -1.0f, 0.0f), glm::vec3(0.0f, 0.0f, -1.0f));
    if (f.shadows) {
        e.clears.push_back({"shadowMap", 1.0f});
        const glm::ivec2 shadowSize(s.shadowEdge);
        // Shadow casters are drawn in this order, meteor before ship, each only if its object is
        // on.
        for (const auto& [on, batch] :
             {std::pair{f.meteor, "mMeteorShadowBatch"}, std::pair{f.ship, "mShipShadowBatch"}}) {
            if (!on)
                continue;
            Want shadow{"shadow map", batch, "shadowMap", {0}, shadowSize, 1};
            shadow.depth = {{true, true}};
            shadow.uniforms = {{"ciModelViewProjection", values(lightProjView), 1e-4}};
            add(shadow);
        }
    }

    // Light buffer.
    e.clears.push_back({"lightBuffer", std::nullopt});
    // The light volumes' picture on unit 5 depends only on the room switches.
    const std::string channel0 = (f.roomFrozen || f.room) ? "IMAGE 201" : "IMAGE 202";
    std::string channel7 = channel0;
    // Strictly between 100 and 125 s unit 7 flips with the sign of sin(8t); the clock is first
    // rounded to float, so the sign follows the single-precision time.
    if (f.clock > 100.0 && f.clock < 125.0)
        channel7 = std::sin(8.0 * double(float(f.clock))) > 0.0 ? "IMAGE 216" : "IMAGE 217";
    {
        // Light volumes are drawn as three instances at render size, culling front faces, adding
        // into the light buffer.
        Want light{"light volumes", "mLightVolumeBatch", "lightBuffer", {0}, s.render, 3};
        light.textures = {{0, "gBuffer.0"},     {1, "gBuffer.1"}, {2, "gBuffer.2"}, {3, "gBuffer.3"},
                          {4, "gBuffer.depth"}, {5, channel0},    {7, channel7}};
        light.blend = kAdditive;
        light.cull = GL_FRONT;
        light.uniforms = {{"uProjMatrixInverse", values(projInverse), 1e-4},
                          {"uProjectionParams", values(pp)},
                          {"uViewMatrix", values(w.view), 1e-4}};
        add(light);
    }
    if (f.shadows) {
        // The shadow pass tests depth but does not write it, and alpha-blends onto the accumulated
        // light.
        Want shadow{"shadows", "mShadowLightBatch", "lightBuffer", {0}, s.render};
        shadow.textures = {{0, "shadowMap.depth"}, {1, "gBuffer.depth"}};
        shadow.blend = kAlpha;
        shadow.depth = {{true, false}};
        shadow.uniforms = {{"uProjMatrixInverse", values(projInverse), 1e-4},
                           {"uProjectionParams", values(pp)},
                           {"uProjView", values(lightProjView), 1e-4},
                           {"uViewMatrixInverse", values(glm::inverse(w.view)), 1e-4}};
        shadow.quadTransform = fullTarget(s.window);  // the window's matrices, whatever the light buffer's size
        add(shadow);
    }

    // Emissive glow and bloom.
    {
        // A dim, nearly black fill alpha-blended over the emissive target before the glow is added
        // to it.
        Want fill = quad("emissive fill", "mColorRectBatch", "emissive", 0, s.half);
        fill.color = glm::vec4(0.01f, 0.01f, 0.01f, 1.0f);
        fill.blend = kAlpha;
        add(fill);
        Want glow = quad("emissive", "mEmissiveBatch", "emissive", 0, s.half);
        glow.textures = {{0, "gBuffer.0"}, {1, "gBuffer.1"}};
        glow.blend = kAdditive;
        add(glow);
    }
    // Bloom ping-pongs in the emissive target: the high-pass writes 2, glow is added onto it, blur
    // x reads 2 into 1, and blur y reads 1 back into 2.
    if (f.bloom) {
        Want high = quad("high-pass", "mBloomHighpassBatch", "emissive", 2, s.half);
        high.textures = {{0, "lightBuffer.0"}};
        high.blend = kNoBlend;
        add(high);
        Want addGlow = quad("glow onto high-pass", "mTextureRectBatch", "emissive", 2, s.half);
        addGlow.textures = {{0, "emissive.0"}};
        addGlow.blend = kAdditive;
        addGlow.color = glm::vec4(1.0f);
        add(addGlow);
        Want blurX = quad("bloom blur x", "mBloomBlurBatch", "emissive", 1, s.half);
        blurX.textures = {{0, "emissive.2"}};
        blurX.uniforms = {{"uAxis", {1, 0}}};
        add(blurX);
        Want blurY = quad("bloom blur y", "mBloomBlurBatch", "emissive", 2, s.half);
        blurY.textures = {{0, "emissive.1"}};
        blurY.uniforms = {{"uAxis", {0, 1}}};
        add(blurY);
    }
    // The bloom composite reads the blurred result in attachment 2 with bloom on, else the raw
    // glow in attachment 0.
    const std::string bloomImage = f.bloom ? "emissive.2" : "emissive.0";

    // Light rays.
    if (f.rays && f.mainLight) {
        const LightRecord& first = w.lightsAtDraw.front();
        const LightRecord& last = w.lightsAtDraw.back();
        // Ray depth is a depth-only target at AO size, hence the empty draw-buffer list of the two
        // sphere draws below.
        e.clears.push_back({"rayDepth", f.rayDepthClearZero ? 0.0f : 1.0f});
        for (const char* which : {"first light into ray depth", "last light into ray depth"}) {
            Want sphere{which, "mLightSphereBatch", "rayDepth", {}, s.ao};
            sphere.depth = {{true, true}};
            add(sphere);
        }
        e.clears.push_back({"rays", std::nullopt});
        // In the ray mask, the last light's sphere is drawn in its diffuse colour and the first
        // light's in opaque black.
        Want lit{"last light's sphere", "mLightSphereBatch", "rays", {0}, s.half};
        lit.color = last.diffuse;
        add(lit);
        Want dark{"first light's sphere", "mLightSphereBatch", "rays", {0}, s.half};
        dark.color = glm::vec4(0.0f, 0.0f, 0.0f, 1.0f);
        add(dark);
        Want occlude = quad("ray occlusion", "mRayOccludeBatch", "rays", 0, s.half);
        occlude.textures = {{0, "gBuffer.depth"}, {1, "rayDepth.depth"}};
        add(occlude);
        Want scatter = quad("ray scatter", "mRayScatterBatch", "rays", 1, s.half);
        scatter.textures = {{0, "rays.0"}};
        const glm::vec4 c = projView * glm::vec4(last.position, 1.0f);
        // The last light projected to NDC then remapped to 0..1: an NDC of (0.2, −0.4) gives (0.6,
        // 0.3).
        scatter.uniforms = {{"uLightPosition", {c.x / c.w * 0.5 + 0.5, c.y / c.w * 0.5 + 0.5}, 1e-4}};
        add(scatter);
        (void)first;
    }

    // Ambient occlusion.
    if (f.aoMode == 2) {
        // SAO first converts G-buffer depth into its own target at G-buffer size; HBAO and no AO
        // skip this.
        e.clears.push_back({"saoDepth", std::nullopt});
        Want csz = quad("sao depth", "mSaoCszBatch", "saoDepth", 0, s.gBuffer);
        csz.textures = {{0, "gBuffer.depth"}};
        csz.uniforms = {{"uNear", {w.nearClip}}};
        add(csz);
    }
    // The AO target is cleared in every mode, including none, though only HBAO and SAO draw into
    // it.
    e.clears.push_back({"ao", std::nullopt});
    if (f.aoMode != 0) {
        const std::string blurBatch = f.aoMode == 1 ? "mHbaoBlurBatch" : "mSaoBlurBatch";
        if (f.aoMode == 1) {
            Want hbao = quad("hbao", "mHbaoBatch", "ao", 0, s.ao);
            hbao.textures = {{0, "gBuffer.depth"}, {1, "gBuffer.2"}};
            hbao.blend = kAoReplace;
            hbao.uniforms = {{"uProjMatrixInverse", values(projInverse), 1e-4}, {"uProjectionParams", values(pp)}};
            add(hbao);
        } else {
            Want sao = quad("sao", "mSaoBatch", "ao", 0, s.ao);
            sao.textures = {{0, "saoDepth.0"}};
            sao.blend = kAoReplace;
            const glm::mat4& p = w.projection;
            // Four terms from the projection and the G-buffer size: with p[0][0] = 1 and a
            // G-buffer 192 wide the first is −2/192 ≈ −0.0104.
            sao.uniforms = {{"uProj",
                             {-2.0 / (s.gBuffer.x * p[0][0]), -2.0 / (s.gBuffer.y * p[1][1]), (1.0 - p[0][2]) / p[0][0],
                              (1.0 + p[1][2]) / p[1][1]},
                             1e-5},
                            {"uProjScale", {double(s.render.y)}}};
            add(sao);
        }
        // The blur ping-pongs: x reads ao.0 into 1 and y reads ao.1 back into 0, so the result
        // stays in ao.0, where the later steps read it.
        if (f.aoBlur) {
            Want x = quad("ao blur x", blurBatch, "ao", 1, s.ao);
            x.textures = {{0, "ao.0"}};
            x.blend = kAoReplace;
            x.uniforms = {{"uAxis", {1, 0}}};
            Want y = quad("ao blur y", blurBatch, "ao", 0, s.ao);
            y.textures = {{0, "ao.1"}};
            y.blend = kAoReplace;
            y.uniforms = {{"uAxis", {0, 1}}};
            // Only the HBAO blur also gets the near plane.
            if (f.aoMode == 1) {
                x.uniforms.push_back({"uNear", {w.nearClip}});
                y.uniforms.push_back({"uNear", {w.nearClip}});
            }
            add(x);
            add(y);
        }
    }

    // Uniforms of one debug tile: its mode is the tile index, which picks what the tile shows.
    auto debugUniforms = [&](int mode) {
        return std::vector<Uniform>{{"uMode", {double(mode)}},
                                    {"uFar", {w.farClip}},
                                    {"uProjectionParams", values(pp)},
                                    {"uProjMatrixInverse", values(projInverse), 1e-4}};
    };
    // The debug grid or the post chain, then the window: the steps and the attachments each
    // reads and writes come from the plan (its order is checked on its own).
    for (const FramePass& pass : planOf(f).passes) {
        // Each chain step reads the light-buffer attachment the plan names and writes the one it
        // names, so the plan decides the ping-pong.
        const std::string input = "lightBuffer." + std::to_string(pass.read);
        auto step = [&](const std::string& what, const std::string& batch) {
            // Chain steps are full render-size quads into the light buffer with blending off.
            Want want = quad(what, batch, "lightBuffer", pass.write, s.render);
            want.blend = kNoBlend;
            return want;
        };
        switch (pass.kind) {
        case PassKind::DebugGrid: {
            const float tw = float(s.render.x) / 4.0f;
            // Tiles are a quarter of the render width and keep the render's aspect: 160x90 gives
            // 40x22.5, and tile 5 is centred at (60, 33.75).
            const float th = tw / (float(s.render.x) / float(s.render.y));
            // A thirteenth tile is expected only with rays on; every tile still binds rays.1 on
            // unit 6.
            for (int i = 0; i < (f.rays ? 13 : 12); ++i) {
                Want tile{"debug tile " + std::to_string(i), "mDebugBatch", "lightBuffer", {pass.write}, s.render};
                tile.textures = {{0, "gBuffer.0"}, {1, "gBuffer.1"},     {2, "gBuffer.2"}, {3, "gBuffer.depth"},
                                 {4, "ao.0"},      {5, "lightBuffer.0"}, {6, "rays.1"}};  // rays: kept target
                tile.blend = kNoBlend;
                tile.uniforms = debugUniforms(i);
                tile.quadTransform =
                    placed(s.render, {float(i % 4) * tw + tw / 2.0f, float(i / 4) * th + th / 2.0f}, {tw, th});
                add(tile);
            }
            break;
        }
        case PassKind::AoComposite: {
            Want composite = step("ao composite", "mAoCompositeBatch");
            composite.textures = {{0, input}, {1, "ao.0"}};
            add(composite);
            break;
        }
        case PassKind::Copy: {
            Want copy = step("plain copy", "mTextureRectBatch");
            copy.textures = {{0, input}};
            copy.color = glm::vec4(1.0f);
            add(copy);
            break;
        }
        case PassKind::Fog: {
            Want fog = step("fog", "mFogBatch");
            // Fog samples G-buffer depth on both unit 0 and unit 2, with the input image on unit
            // 1.
            fog.textures = {{0, "gBuffer.depth"}, {1, input}, {2, "gBuffer.depth"}};
            add(fog);
            break;
        }
        case PassKind::DepthOfField: {
            Want dof = step("depth of field", "mDofBatch");
            dof.textures = {{0, "gBuffer.depth"}, {1, input}};
            // The focal depth is the eye's distance from the origin.
            dof.uniforms = {{"uFocalDepth", {glm::length(w.eye)}}, {"uNear", {w.nearClip}}};
            add(dof);
            break;
        }
        case PassKind::ColorGrade: {
            Want grade = step("colour grade", f.colorBatch);
            grade.textures = {{0, input}};
            // Units 1 to 3 are checked only where the frame names a picture; unit 0 is always the
            // chain input.
            for (int unit = 1; unit <= 3; ++unit)
                if (!f.colorImages[std::size_t(unit - 1)].empty())
                    grade.textures[unit] = f.colorImages[std::size_t(unit - 1)];
            if (f.skipTexture)
                grade.uniforms = {{"iSkipTexture", {double(*f.skipTexture)}}};
            add(grade);
            break;
        }
        case PassKind::AoView: {
            Want view = step("ao view", "mDebugBatch");
            // The AO view uses the debug batch in mode 11 and checks only unit 4.
            view.textures = {{4, "ao.0"}};
            view.uniforms = {{"uMode", {11}}};
            add(view);
            break;
        }
        case PassKind::RayComposite: {
            Want rays = step("ray composite", "mRayCompositeBatch");
            rays.textures = {{0, input}, {1, "rays.1"}};
            add(rays);
            break;
        }
        case PassKind::BloomComposite: {
            Want bloom = step("bloom composite", "mBloomCompositeBatch");
            bloom.textures = {{0, input}, {1, bloomImage}};
            // The attenuation is narrowed to float in `Frame` and compared with the default
            // relative tolerance.
            bloom.uniforms = {{"kAttenuation", {f.attenuation}}};
            add(bloom);
            // With light volumes on, each light's wireframe follows the bloom composite into the
            // same attachment, using light positions as they stand after the frame.
            for (std::size_t i = 0; f.lightVolumes && i < w.lightsAfterFrame.size(); ++i) {
                const LightRecord& light = w.lightsAfterFrame[i];
                Want wire{
                    "light volume " + std::to_string(i), "mLightSphereBatch", "lightBuffer", {pass.write}, s.render};
                wire.blend = kAlpha;
                wire.polygon = GL_LINE;
                // Wire colour is the light's RGB with 8% of its alpha: an alpha of 1 gives 0.08.
                wire.color = glm::vec4(glm::vec3(light.diffuse), 0.08f * light.diffuse.a);
                const glm::mat4 model =
                    glm::scale(glm::translate(glm::mat4(1.0f), light.position), glm::vec3(light.volume));
                wire.uniforms = {{"ciModelViewProjection", values(projView * model), 1e-4}};
                add(wire);
            }
            break;
        }
        case PassKind::Window: {
            // The window draw targets the back buffer (-1) at window size, with FXAA or a plain
            // textured copy.
            Want window{"window", f.fxaa ? "mFxaaBatch" : "mTextureRectBatch", "window", {-1}, s.window};
            window.textures = {{0, input}};
            window.blend = kNoBlend;
            window.quadTransform = fullTarget(s.window);
            if (!f.fxaa)
                window.color = glm::vec4(1.0f);  // a plain copy: neither darkened nor faded
            add(window);
            break;
        }
        // Passes before the chain are expected above.
        default: break;  // the passes before the chain, expected above
        }
    }
    return e;
}

// The image behind a traced attachment name ("gBuffer.2", "lightBuffer.0", "window"); nullopt
// for the shadow target's colour attachment, which nothing reads.
std::optional<Image> imageOf(const std::string& frame, const std::string& name)
{
    // Attachment names as `Names` reports them, mapped to the plan's images.
    static const std::map<std::string, Image> images = {// clang-format off
        {"gBuffer.0", Image::GBufferAlbedo}, {"gBuffer.1", Image::GBufferMaterial},
        {"gBuffer.2", Image::GBufferNormal}, {"gBuffer.3", Image::GBufferTexCoord},
        {"gBuffer.depth", Image::GBufferDepth}, {"shadowMap.depth", Image::ShadowMap},
        {"lightBuffer.0", Image::LightBuffer0}, {"lightBuffer.1", Image::LightBuffer1},
        {"emissive.0", Image::Glow}, {"emissive.1", Image::BloomBlur}, {"emissive.2", Image::Bloom},
        {"rayDepth.depth", Image::RayDepth}, {"rays.0", Image::RayMask}, {"rays.1", Image::Rays},
                                                        // clang-format on
                                                        {"saoDepth.0", Image::SaoDepth},
                                                        {"ao.0", Image::Ao},
                                                        {"ao.1", Image::AoBlur},
                                                        {"window", Image::Window}};
    // The shadow target's colour attachment has no plan image, so writes to it are not checked.
    if (name == "shadowMap.0")
        return std::nullopt;
    const auto it = images.find(name);
    // An unmapped name fails the test and is then skipped by the caller.
    EXPECT_NE(it, images.end()) << frame << ": " << name << " is no image of the frame";
    return it != images.end() ? std::optional(it->second) : std::nullopt;
}

// The images a call draws into or clears.
std::vector<std::string> writtenBy(const Call& call, const gltrace::Names& names)
{
    // Draws write every draw buffer; a clear writes them only when it clears colour, and buffer −1
    // is the whole target's name, such as "window".
    const std::string target = names.fbo(call.fbo);
    std::vector<std::string> written;
    for (int buffer : call.drawBuffers)
        if (call.kind == Call::Draw || call.clearsColor)
            written.push_back(buffer < 0 ? target : target + "." + std::to_string(buffer));
    // Only these three targets have depth attachments here; a draw writes depth only with both
    // test and writes on, a clear only when it clears depth.
    const bool hasDepth = target == "gBuffer" || target == "shadowMap" || target == "rayDepth";
    if (hasDepth && (call.kind == Call::Draw ? call.depthTest && call.depthMask : call.clearsDepth))
        written.push_back(target + ".depth");
    return written;
}

// The frame runs the plan's passes in order, and each pass draws into, clears and samples
// only the images the plan says it writes and reads.
void expectPlanHolds(const std::string& frame, const FramePlan& plan, const std::vector<Call>& calls,
                     const gltrace::Names& names)
{
    // Consecutive calls with the same pass name collapse into one entry, giving the order in which
    // passes ran.
    std::vector<std::string> ran;
    for (const Call& call : calls)
        if (ran.empty() || ran.back() != call.pass)
            ran.push_back(call.pass);
    // Planned passes are kept only if they write something, since a pass that draws nothing leaves
    // no call to record.
    std::vector<std::string> planned;  // a step that writes no image (timeline, refresh) draws and clears nothing
    for (const FramePass& pass : plan.passes)
        if (!pass.writes.empty())
            planned.push_back(passName(pass.kind));
    // ASSERT stops here on a wrong order, which the walk below relies on to find every call's
    // pass.
    ASSERT_EQ(ran, planned) << frame;

    // The walk only moves forward through the plan, so each call is matched to the first pass at
    // or after the previous one with its name.
    std::size_t p = 0;
    for (const Call& call : calls) {
        while (passName(plan.passes[p].kind) != call.pass)
            ++p;
        const FramePass& pass = plan.passes[p];
        auto declared = [](const std::vector<Image>& list, Image image) {
            return std::find(list.begin(), list.end(), image) != list.end();
        };
        for (const std::string& name : writtenBy(call, names)) {
            if (const std::optional<Image> image = imageOf(frame, name)) {
                EXPECT_TRUE(declared(pass.writes, *image))
                    << frame << ": " << call.pass << " writes " << name << ", which its plan does not declare";
            }
        }
        if (call.kind != Call::Draw)
            continue;
        // Only units the program's samplers read are checked; textures merely left bound on other
        // units are ignored.
        for (int unit : call.sampledUnits) {
            const std::string name = names.texture(call.textures[std::size_t(unit)]);
            // Unbound units and pictures ("IMAGE …") are not plan images.
            if (name == "-" || name.rfind("IMAGE ", 0) == 0)
                continue;  // nothing bound, or a picture
            if (const std::optional<Image> image = imageOf(frame, name)) {
                EXPECT_TRUE(declared(pass.reads, *image)) << frame << ": " << call.pass << " samples " << name
                                                          << " at unit " << unit << ", which its plan does not declare";
            }
        }
    }
}

// Snapshot of the camera and the lights as the engine holds them when the callback runs, before
// the next frame renders.
World worldOf(const EngineProbe& probe)
{
    World w;
    const CameraPersp& camera = probe.camera();
    w.view = camera.getViewMatrix();
    w.projection = camera.getProjectionMatrix();
    w.nearClip = camera.getNearClip();
    w.farClip = camera.getFarClip();
    w.eye = camera.getEyePoint();
    w.lightsAtDraw = probe.lights();
    return w;
}

// Sets a panel value by its label; returns whether the panel accepted it.
bool set(app::App& app, const char* label, const char* value)
{
    return EngineProbe(app).params()->setValue(label, value);
}

}  // namespace

TEST(FrameTrace, EachPassBindsTheTargetsTexturesAndUniformsOfItsStep)
{
    // The trace lives for the whole run, so its wrappers are in place for every frame, but only
    // frames between start and stop are recorded.
    gltrace::FrameTrace trace;
    EngineRun run;
    // 160x90 with quality on gives the render 160x90, G-buffer 192x108 and AO 96x54 used by the
    // expected draws.
    const glm::ivec2 window{160, 90};
    run.size = window;

    // Scene 9 from 40 s: Main Light, SpaceShip and Meteor on, Room off and unfrozen, bloom 1.45;
    // its first frame raises the ray-depth flag for the next frame only.
    Frame scene9;
    scene9.name = "scene 9, every pass";
    scene9.meteor = scene9.ship = scene9.mainLight = true;
    scene9.colorBatch = "mColorBatches[0]";
    scene9.colorImages = {"IMAGE 203", "IMAGE 215", ""};
    // Frames a and b differ in their clocks and the ray-depth clear value, which is 0 in a and 1
    // in b.
    Frame a = scene9;
    a.clock = 42.0, a.previousClock = 41.0, a.rayDepthClearZero = true;
    Frame b = scene9;
    b.name = "scene 9, next frame";
    b.clock = 43.0, b.previousClock = 42.0;

    // Colour off from here: the switches stay as scene 9 left them, the panel sets the rest.
    Frame c = scene9;
    // This frame expects the room, no AO, no bloom, no fog or shadows, no FXAA and no ray steps.
    c.name = "colour off, room on, AO none, no bloom, fog, shadows or FXAA, rays without the main light";
    c.clock = 100.7, c.previousClock = 100.2;  // sin(8 t) > 0: IMAGE 216
    c.room = true, c.color = false, c.aoMode = 0, c.bloom = false, c.fog = false, c.fxaa = false;
    c.shadows = false, c.mainLight = false;
    Frame d = c;
    d.name = "HBAO unblurred, fog, no depth of field, no rays, light volumes";
    d.clock = 124.7, d.previousClock = 124.0;  // sin(8 t) < 0: IMAGE 217
    d.room = false, d.aoMode = 1, d.aoBlur = false, d.fog = true, d.dof = false, d.rays = false;
    d.lightVolumes = true, d.shadows = true;
    Frame e = d;
    e.name = "debug grid without rays, frozen room switched off";
    e.clock = 130.5, e.previousClock = 130.0;
    // The room is frozen only through the engine's member, not the panel, and `room` stays off, so
    // only the picture changes.
    e.debug = true, e.fxaa = true, e.roomFrozen = true;
    Frame g = e;
    g.name = "AO view over light volumes, SAO, rays with the main light, quality off";
    g.clock = 131.5, g.previousClock = 131.0;
    // Quality off halves the render and shadow sizes used by `sizesFor`.
    g.debug = false, g.aoView = true, g.aoMode = 2, g.rays = true, g.mainLight = true, g.highQuality = false;

    // One callback's work: the clock the next frame runs at, optional panel changes, and the frame
    // to check after it when not null.
    struct Step {
        double clock;
        std::function<void(app::App&)> settings;
        const Frame* traced;
    };
    // Untraced steps move the clock and change settings a frame ahead, so each traced frame runs
    // on settings already applied and a known previous clock.
    const std::vector<Step> steps = {
        {41.0, nullptr, nullptr},
        {42.0, nullptr, &a},
        {43.0, nullptr, &b},
        {100.2,
         [](app::App& app) {
             for (const auto& [label, value] : {std::pair{"Color", "false"},
                                                {"Room", "true"},
                                                {"AO", "None"},
                                                {"Bloom", "false"},
                                                {"Fog", "false"},
                                                {"FXAA", "false"},
                                                {"Shadows", "false"},
                                                {"Main Light", "false"}})
                 EXPECT_TRUE(set(app, label, value)) << label;
         },
         nullptr},
        {100.7, nullptr, &c},
        {124.0,
         [](app::App& app) {
             for (const auto& [label, value] : {std::pair{"Room", "false"},
                                                {"AO", "HBAO"},
                                                {"AO blur", "false"},
                                                {"Fog", "true"},
                                                {"Depth of field", "false"},
                                                {"Rays", "false"},
                                                {"Light volume", "true"},
                                                {"Shadows", "true"}})
                 EXPECT_TRUE(set(app, label, value)) << label;
         },
         nullptr},
        {124.7, nullptr, &d},
        {130.0,
         [](app::App& app) {
             EXPECT_TRUE(set(app, "Debug view", "true"));
             EXPECT_TRUE(set(app, "FXAA", "true"));
             EngineProbe(app).roomFrozen() = true;
         },
         nullptr},
        {130.5, nullptr, &e},
        {131.0,
         [](app::App& app) {
             for (const auto& [label, value] : {std::pair{"Debug view", "false"},
                                                {"AO view", "true"},
                                                {"AO", "SAO"},
                                                {"Rays", "true"},
                                                {"Main Light", "true"},
                                                {"High quality", "false"}})
                 EXPECT_TRUE(set(app, label, value)) << label;
         },
         nullptr},
        {131.5, nullptr, &g},
    };

    std::size_t next = 0;
    World world;
    int traced = 0;
    // The callback runs between frames: it stops recording, checks the frame just rendered against
    // the step that started it, then prepares the next step.
    run.frame = [&](app::App& app, int) {
        EngineProbe probe(app);
        // Recording stops before the checks, so calls made while checking are not recorded.
        trace.stop();
        if (next > 0 && steps[next - 1].traced) {
            const Frame& f = *steps[next - 1].traced;
            // Lights after the frame, read now, are what the wireframes drawn after the colour
            // step saw.
            world.lightsAfterFrame = probe.lights();
            // Sizes use the traced frame's AO mode and quality, because the border and the render
            // size depend on them.
            const Sizes sizes = sizesFor(window, f.aoMode, f.highQuality);
            const gltrace::Names names(probe);
            const Expected expected = expectedFrame(f, sizes, world);
            expectDraws(f.name, expected.draws, trace.draws(), names);
            expectClears(f.name, expected.clears, trace.recorded(), names);
            // Every traced frame is also checked against its plan, on the full call list including
            // clears.
            expectPlanHolds(f.name, planOf(f), trace.recorded(), names);
            ++traced;
        }
        // After the last step has been checked, returning false ends the run.
        if (next == steps.size())
            return false;
        // Settings are applied before the world snapshot and before recording, so the traced frame
        // renders with them.
        const Step& step = steps[next++];
        if (step.settings)
            step.settings(app);
        if (step.traced) {
            // The renderer's inputs: the camera and lights as this frame leaves them, the update's
            // light changes of the next frame (the extra light on the ship, the swaying last light).
            world = worldOf(probe);
            const glm::vec3 anchor = probe.shipAnchor();
            // Light 1 is moved to follow the ship anchor, 3.5 units along −Z, as the next frame's
            // update places it.
            LightRecord& extra = world.lightsAtDraw[1];
            extra.position = anchor + glm::vec3(0.0f, 0.0f, -3.5f);
            LightRecord& last = world.lightsAtDraw.back();
            // Only a last light in mode 0 sways; in other modes its snapshot position is kept.
            if (last.mode == 0)
                last.position = swayedLastLight(step.clock, step.traced->previousClock);
            world.lastLightForCameras = last.position;
            // Recording starts last, so only calls made from here until the next callback's stop
            // are checked.
            trace.start();
        }
        // The clock is set to the step's time for the frame about to render.
        run.clock = step.clock;
        return true;
    };
    EXPECT_EQ(run.run(), 0);
    EXPECT_EQ(run.firstError, GLenum(GL_NO_ERROR));
    // Frames a, b, c, d, e and g each have one traced step, so six checks must have run.
    EXPECT_EQ(traced, 6);
}

// The colour-grade draw of every scene finds the earth on unit 1 and the scene's overlay
// pictures on units 2 and 3 (where the scene binds one), whatever the earlier passes left there.
TEST(FrameTrace, ColourGradeOfEverySceneBindsItsOverlays)
{
    // One scene's expected colour-grade batch and pictures at units 2 and 3.
    struct Row {
        double clock;
        const char* batch;
        const char* unit2;  // "": the scene binds nothing there
        const char* unit3;
    };
    // Each row's clock puts the next frame in one scene; unit 1 is checked against one shared
    // picture for all scenes.
    const std::vector<Row> rows = {
        // clang-format off
        {10.0, "mColorBatches[4]", "IMAGE 213", "IMAGE 214"},  {50.0, "mColorBatches[0]", "IMAGE 215", ""},
        {110.0, "mColorBatches[1]", "", "IMAGE 212"},          {130.0, "mColorBatches[1]", "IMAGE 206", "IMAGE 206"},
        {150.0, "mColorBatches[5]", "", ""},                   {180.0, "mColorBatches[2]", "IMAGE 208", "IMAGE 207"},
        {200.0, "mColorBatches[3]", "IMAGE 210", "IMAGE 211"}, {230.0, "mColorBatches[1]", "IMAGE 218", "IMAGE 218"},
        {246.0, "mColorBatches[1]", "IMAGE 209", "IMAGE 218"}, {280.0, "mColorBatches[6]", "IMAGE 205", "IMAGE 205"},
        {320.0, "mColorBatches[6]", "IMAGE 204", "IMAGE 204"},
        // clang-format on
    };
    gltrace::FrameTrace trace;
    EngineRun run;
    run.size = {96, 54};
    std::size_t next = 0;
    int checked = 0;
    run.frame = [&](app::App& app, int) {
        trace.stop();
        // No frame has been rendered with a row's clock before the first callback, so that one
        // only sets up.
        if (next > 0) {
            const Row& row = rows[next - 1];
            SCOPED_TRACE(row.clock);
            const gltrace::Names names{EngineProbe(app)};
            // Counts colour-grade draws, found by batch names starting with "mColorBatches".
            int grades = 0;
            for (const Call& draw : trace.draws()) {
                if (names.batch(draw).rfind("mColorBatches", 0) != 0)
                    continue;
                ++grades;
                EXPECT_EQ(names.batch(draw), row.batch);
                EXPECT_EQ(names.texture(draw.textures[1]), "IMAGE 203");
                // An empty string starts with its terminator, so this skips the unit the scene
                // does not bind.
                if (*row.unit2) {
                    EXPECT_EQ(names.texture(draw.textures[2]), row.unit2);
                }
                if (*row.unit3) {
                    EXPECT_EQ(names.texture(draw.textures[3]), row.unit3);
                }
            }
            // Each frame must make exactly one colour-grade draw.
            EXPECT_EQ(grades, 1);
            ++checked;
        }
        if (next == rows.size())
            return false;
        // The clock is set and recording started just before the row's frame renders.
        run.clock = rows[next++].clock;
        trace.start();
        return true;
    };
    EXPECT_EQ(run.run(), 0);
    EXPECT_EQ(run.firstError, GLenum(GL_NO_ERROR));
    // All eleven rows must have been checked.
    EXPECT_EQ(checked, int(rows.size()));
}
