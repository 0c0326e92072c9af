#version 330

// Fractal landscape flight with two overlay images wiped in over it.

//#include "../common/vertex_in.glsl"
in Vertex
{
    vec2 uv;
} vertex;

uniform float iGlobalTime;
uniform vec3 iResolution;
uniform sampler2D uSampler;
uniform sampler2D iChannel0;
uniform sampler2D iChannel1;
uniform sampler2D iChannel2;
uniform sampler2D iChannel3;

// Written instead of gl_FragColor, which core profiles may lack (Mesa from 4.30 on).
layout(location = 0) out vec4 oColor;

// ---- colour-grade frame: the same text in every colour program ----

// Letterbox rows, measured against the window even when the target is smaller.
bool outsideBand(float low)
{
    float y = gl_FragCoord.y / iResolution.y;
    return y < low || y >= 0.80;
}

// Rendered objects brighter than 0.1 in any channel stand in front of the picture;
// the dark background lets it through.
bool sceneKept(vec3 scene)
{
    return any(greaterThan(scene, vec3(0.1)));
}

// x runs from 0 at the left edge to 2 at the right, y from -0.5625 to 0.5625.
vec2 overlayCoord()
{
    vec2 d = 2.0 * vertex.uv - 1.0;
    d.y *= 720.0 / 1280.0;
    d.x += 1.0;
    return d;
}

float diagonalMask(vec2 d, float w)
{
    return abs(d.x + d.y) <= w ? 1.0 : 0.0;
}

float verticalMask(vec2 d, float w)
{
    return abs(d.x) <= w ? 1.0 : 0.0;
}

float horizontalMask(vec2 d, float w)
{
    return abs(d.y) <= w ? 1.0 : 0.0;
}

// ---- end of the frame ----

// ---- fractal flight ----
// Two fold-and-invert fractals (the mountain and the snow) ray-marched per pixel,
// shaded with a soft shadow, occlusion and an orbit-trap colour, over a star field.

const vec3 kLightColor = vec3(1.0, 0.97, 0.93);
const float kDiffuse = 2.0;
const float kAmbient = 0.45;
const float kSpecular = 0.65;
const int kRaySteps = 100;
const int kShadowSteps = 50;
const float kDetail = 0.0001;
const float kMaxRay = 30.0;
const float kBrightness = 0.9;
const float kGamma = 0.95;
const float kSaturation = 0.81;
const float kBackground = 0.5;

// Per pixel, but the same for every pixel: set once before the march.
float G;
vec3 ambientColor;
vec3 L;
vec3 O;
vec2 mountainTurn;   // cos and sin of the mountain map's turn
float mountainHigh;  // upper limit of the mountain map's inversion
// The snow map's inversion and offset switch with the clock; as parameters they keep
// a branch out of the hot loop (which llvmpipe pays for on every iteration).
vec2 snowInversion;  // the inversion divides by x x + y dot((y, z), this)
vec2 snowRange;
vec3 snowOffset;
float det;

vec2 turn(vec2 p, float a)
{
    float c = cos(a);
    float s = sin(a);
    return vec2(p.x * c + p.y * s, -p.x * s + p.y * c);
}

vec2 turnBy(vec2 p, vec2 cs)
{
    return vec2(p.x * cs.x + p.y * cs.y, -p.x * cs.y + p.y * cs.x);
}

vec4 fold(vec4 p, float a, float b)
{
    p.xz = abs(p.xz + a) - abs(p.xz + b) - p.xz;
    return p;
}

// The fourth component carries the running scale. The upper limit never drops
// below the lower one, so the divisor stays positive for any clock.
vec4 invert(vec4 p, float q, float lo, float hi)
{
    return 2.0 * p / min(max(q, lo), max(hi, lo));
}

vec4 mountainMap(vec4 p)
{
    p = fold(p, 1.0 + 0.02 * sin(0.005 * G * p.x + 0.01 * p.y), -1.0 + 0.02 * cos(0.005 * G * p.x));
    p = invert(p, dot(p.xz, p.xz), 0.015, mountainHigh);
    p -= vec4(1.5, 0.5, 0.8, 0.0);
    p.xy = turnBy(p.xy, mountainTurn);
    return p;
}

vec4 snowMap(vec4 p)
{
    p = fold(p, 1.5 + 0.2 * sin(0.0001 * G * p.z), -1.5 + 0.1 * cos(0.01 * G * p.z));
    p = invert(p, p.x * p.x + p.y * dot(p.yz, snowInversion), snowRange.x, snowRange.y);
    p.xyz -= snowOffset;
    p.xy = turn(p.xy, 0.5);
    return p;
}

// Distance to the landscape, and 1 where the snow layer is the nearer one.
vec2 de(vec3 pos)
{
    vec3 q = pos;
    q.z = abs(4.0 - mod(pos.z, 8.0));
    vec4 p = vec4(q, 1.5);
    for (int i = 0; i < 8; i++)
        p = mountainMap(p);
    float dm = max(-q.x - 4.0, length(max(vec2(0.0), p.yz - 4.0)) / p.w);
    p = vec4(q, 1.5);
    for (int i = 0; i < 8; i++)
        p = snowMap(p);
    float ds = max(-q.x - 4.0, length(max(vec2(0.0), p.yz - 3.0)) / p.w);
    float d = min(dm, ds);
    return vec2(d, abs(d - ds) < 0.001 ? 1.0 : 0.0);
}

// Sets the light and the origin of the flight, returns the camera point at path time s.
vec3 path(float s)
{
    L = normalize(vec3(1.1, -0.55, -0.5 + G / 30.0));
    O = vec3(-0.6, 0.8 + sin(G / 10.0), 0.4 + G / 10.0);
    return vec3(0.1 * abs(sin(0.02 * s)), 0.5 * abs(1.0 - sin(0.006 * s)), 4.0 * abs(cos(0.025 * s)));
}

vec3 normalAt(vec3 p)
{
    vec2 e = vec2(det, 0.0);
    return normalize(vec3(de(p + e.xyy).x - de(p - e.xyy).x,
                          de(p + e.yxy).x - de(p - e.yxy).x,
                          de(p + e.yyx).x - de(p - e.yyx).x));
}

// Marches toward the light (which travels along L).
float softShadow(vec3 p)
{
    float sh = 1.0;
    float s = 2.0 * det;
    float dist = 10.0;
    for (int i = 0; i < kShadowSteps; i++) {
        // Below 0.1 the clamp decides: further steps can only lower sh.
        if (s >= 1.0 || dist <= 0.0001 || sh <= 0.1)
            break;
        dist = de(p - s * L).x;
        sh = min(sh, max(50.0 * dist / s, 0.0));
        s += max(0.01, dist);
    }
    return clamp(sh, 0.1, 1.0);
}

float occlusion(vec3 p, vec3 n)
{
    float total = 0.0;
    float weight = 13.0;
    for (int i = 0; i < 5; i++) {
        float h = 0.001 * float(i * i);
        total -= (de(p + h * n).x - h) * weight;
        weight *= 0.1;
    }
    return clamp(1.0 - 5.0 * total, 0.0, 1.0);
}

// (es, ot): escape sum and distance of the orbit from radius 7.
vec2 orbitTrap(vec3 pos)
{
    vec3 v = pos;
    v.z = abs(2.0 - mod(pos.z, 4.0));
    float es = 0.0;
    float len = 0.0;
    float ot = 1000.0;
    for (int i = 0; i < 15; i++) {
        v = mountainMap(vec4(v, 0.0)).xyz;
        float previous = len;
        len = length(v);
        // A repeated radius adds nothing (exp of minus infinity), without dividing by zero.
        es += exp(-10.0 / max(abs(len - previous), 1e-30));
        ot = min(ot, abs(len - 7.0));
    }
    return vec2(es, ot);
}

vec3 shade(vec3 p, vec3 dir, vec3 n, float snow)
{
    float sh = softShadow(p);
    float ao = occlusion(p, n);
    float diff = max(0.0, dot(L, -n)) * sh * kDiffuse;
    vec3 amb = max(0.5, dot(dir, -n)) * kAmbient * ambientColor;
    float spec = pow(max(0.0, dot(dir, -reflect(L, n))) * sh, 15.0) * kSpecular;
    vec3 c;
    if (snow < 0.5) {
        vec2 trap = orbitTrap(p);
        float glint = 0.3 * pow(max(0.0, 1.0 - trap.y), 5.0);
        spec = 0.1;
        amb = vec3(0.2, 0.1, 0.1);
        float k = pow(0.12 * trap.x, 1.5);
        c = mix(vec3(k * k / 2.0, k, k * k / 2.0), vec3(k / 2.0, k, k / 4.0), 0.5) + 0.1 + glint;
    } else {
        c = vec3(0.25, 0.2, 0.2);
        spec *= spec;
    }
    return c * ao * (amb + diff * kLightColor) + spec * kLightColor;
}

vec3 march(vec3 from, vec3 dir)
{
    float total = 0.0;
    float glow = 0.0;
    vec2 hit = vec2(1.0, 0.0);
    vec3 p = from;
    for (int i = 0; i < kRaySteps; i++) {
        if (hit.x <= det || total >= kMaxRay)
            break;
        p = from + total * dir;
        hit = de(p);
        det = kDetail * (1.0 + 5.0 * total);
        total += hit.x;
        if (hit.x < 0.015)
            glow += max(0.0, 0.015 - hit.x) * exp(-total);
    }
    float l = max(0.0, dot(-dir, L));
    vec3 background = ambientColor * kBackground * max(0.4, l);
    vec3 colour;
    // A ray that ran out of steps short of 3 counts as a hit.
    if (hit.x < det || total < 3.0) {
        p -= abs(hit.x - det) * dir;
        colour = shade(p, dir, normalAt(p), hit.y);
        colour = mix(colour, background, 1.0 - exp(-0.15 * pow(total, 1.5)));
    } else {
        colour = background;
        vec3 v = (3.0 * dir + vec3(1.3, 2.5, 1.25)) * 1.3;
        for (int i = 0; i < 7; i++)
            v = abs(v) / dot(v, v) - 0.9;
        colour += min(1.0, pow(min(5.0, length(v)), 3.0) * 0.0025);
    }
    colour += glow * (0.5 + 0.5 * l) * kLightColor * 0.7;
    colour += kLightColor * 0.5 * pow(l, 25.0) * exp(0.02 * min(kMaxRay, total));
    return colour;
}

vec3 fractalPicture()
{
    G = iGlobalTime + 100.0;
    ambientColor = iGlobalTime > 100.0 ? vec3(0.4, 0.8, 1.0) : vec3(1.0, 0.5, 0.2);
    float mountainAngle = 0.1 + G / 5000.0;
    mountainTurn = vec2(cos(mountainAngle), sin(mountainAngle));
    mountainHigh = 2.0 * sin(G / 100.0);
    if (G > 20.0) {
        snowInversion = vec2(1.0, 0.0);
        snowRange = vec2(0.5, 1.0);
        snowOffset = vec3(1.5, 0.5, 0.8);
    } else {
        snowInversion = vec2(0.0, 1.0);
        snowRange = vec2(0.15, 1.0);
        snowOffset = vec3(0.5, 0.5, 0.8);
    }
    det = 0.0;

    vec2 u = 2.0 * gl_FragCoord.xy / iResolution.xy - 1.0;
    u.y *= iResolution.y / iResolution.x;
    vec3 dir = normalize(vec3(0.8 * u, 1.0));
    float s0 = 2.0 + 0.2 * G;
    vec3 go = path(s0);
    vec3 ahead = path(s0 + 0.7);
    vec3 a = normalize(ahead - go);
    dir.xy = turn(dir.xy, (ahead.x - go.x) * min(1.0, abs(ahead.z - go.z)) * sign(ahead.z - go.z) * 0.7);
    dir.yz = turn(dir.yz, 1.7 * a.y);
    dir.xz = turn(dir.xz, atan(a.x, a.z));

    vec3 colour = clamp(march(O + go, dir), 0.0, 1.0);
    colour = pow(colour, vec3(kGamma)) * kBrightness;
    return mix(vec3(length(colour)), colour, kSaturation);
}

void main()
{
    if (outsideBand(0.18)) {
        oColor = vec4(0.0, 0.0, 0.0, 1.0);
        return;
    }

    // Where an object is kept the march would be thrown away.
    vec3 scene = texture(uSampler, vertex.uv).rgb;
    vec4 image2 = texture(iChannel2, vertex.uv);
    vec4 image3 = texture(iChannel3, vertex.uv);
    vec3 picture = sceneKept(scene) ? scene : fractalPicture();

    float g = iGlobalTime;
    float T = clamp((g - 30.0) / 5.0, 0.0, 4.0);
    if (g > 40.0)
        T = clamp((42.0 - g) / 2.0, 0.0, 4.0);

    vec2 d = overlayCoord();
    oColor = vec4(picture, 1.0) + image2 * diagonalMask(d, T) + image3 * verticalMask(d, 1.4 * T);
}
