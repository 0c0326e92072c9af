#version 330
// The closing flight over the ray-marched terrain (scenes 6 and 8): a camera drifting sideways
// and up, a grade that pushes colours away from grey, and its own striped, sliding overlay.

//#include "../common/vertex_in.glsl"
in Vertex {
    vec2 uv;
} vertex;

uniform float iGlobalTime;
uniform vec3 iResolution;
uniform sampler2D uSampler;
uniform sampler2D iChannel0;
uniform sampler2D iChannel1;
uniform sampler2D iChannel2;
uniform sampler2D iChannel3;
uniform sampler2D iChannel4;
uniform sampler2D iChannel5;

// Core profiles have no gl_FragColor.
layout(location = 0) out vec4 oColor;

const vec3 kSunDir = vec3(0.624695, 0.468521, -0.624695);
const vec3 kFogColor = vec3(0.5, 0.4, 0.95);
const float kTerrainNear = 15.0;
const float kTerrainFar = 5000.0;
const float kFocal = 1.5;

const mat3 m3 = mat3(0.00, 0.80, 0.60, -0.80, 0.36, -0.48, -0.60, -0.48, 0.64);
const mat3 m3i = mat3(0.00, -0.80, -0.60, 0.80, 0.36, -0.48, 0.60, -0.48, 0.64);
const mat2 m2 = mat2(0.80, 0.60, -0.60, 0.80);
// Not a rotation: it stretches the first axis by 1.9 per octave.
const mat2 kOctave = mat2(1.80, 0.60, -0.60, 0.80);

// ---- what this program's flight does differently ----

float normalDamping()
{
    return 0.1 + iGlobalTime / 100.0 - 1.0;
}

vec3 groundColor(vec3 n)
{
    vec3 c = vec3(0.18, 0.11, 0.10) * 0.45;
    return mix(c, vec3(0.1, 0.1, 0.0) * 0.3, smoothstep(0.7, 0.9, n.y));
}

float lightDivisor()
{
    return 50.0;
}

void cameraPath(out vec3 ro, out vec3 ta)
{
    ro = vec3(-30.0 * iGlobalTime, -99.25 + iGlobalTime, 5.0 + 2.0 * iGlobalTime);
    ta = vec3(ro.x, ro.y + 1.0, ro.z - 45.0);
}

float gradeContrast()
{
    return 0.25;
}

// Turns negative after 1.5 s: the grade then pushes colours away from grey.
float gradeGrey()
{
    return 0.015 - iGlobalTime / 100.0;
}

// Credits-style overlay: one image at two thirds of its size sliding left, revealed in
// alternating stripes inside a wavy diagonal band.
vec4 overlay()
{
    float g = iGlobalTime;
    vec2 d = 2.0 * vertex.uv - 1.0;
    d.y *= 1080.0 / 1920.0;
    d.x += 1.0 - g / 10.0;
    float T = clamp(g / 5.0, 0.0, 4.0);
    if (g > 30.0)
        T = clamp((42.0 - g) / 3.0, 0.0, 4.0);
    float band = abs(d.x + d.y);
    float wave = 0.5 + abs(sin(d.y));
    float mask2 = 0.0;
    float mask3 = 0.0;
    if (mod(d.y * 1080.0, 72.0) > 36.0)
        mask2 = step(band, 1.5 * T * wave);
    else
        mask3 = step(band, T * wave);
    vec2 st = vec2(-0.55 + g / 30.0, -0.22) + 1.5 * vertex.uv;
    vec4 i2 = vec4(texture(iChannel2, st).rgb, 0.1) * vec4(0.9, 1.0, 1.1, 1.0);
    vec4 i3 = vec4(texture(iChannel3, st).rgb, 0.1) * vec4(0.9, 1.0, 1.1, 1.0);
    return i2 * mask2 + i3 * mask3;
}

// ---- noise ----

float hash1(float n)
{
    return fract(n * 17.0 * fract(n * 0.3183099));
}

float hash1(vec2 p)
{
    p = 50.0 * fract(p * 0.3183099);
    return fract(p.x * p.y * (p.x + p.y));
}

// Value noise with its gradient: (value, d/dx, d/dy, d/dz).
vec4 noised(vec3 x)
{
    vec3 p = floor(x);
    vec3 w = fract(x);
    vec3 u = w * w * w * (w * (w * 6.0 - 15.0) + 10.0);
    vec3 du = 30.0 * w * w * (w * (w - 2.0) + 1.0);
    float n = p.x + 317.0 * p.y + 157.0 * p.z;
    float a = hash1(n + 0.0);
    float b = hash1(n + 1.0);
    float c = hash1(n + 317.0);
    float d = hash1(n + 318.0);
    float e = hash1(n + 157.0);
    float f = hash1(n + 158.0);
    float g = hash1(n + 474.0);
    float h = hash1(n + 475.0);
    float k0 = a;
    float k1 = b - a;
    float k2 = c - a;
    float k3 = e - a;
    float k4 = a - b - c + d;
    float k5 = a - c - e + g;
    float k6 = a - b - e + f;
    float k7 = -a + b + c - d + e - f - g + h;
    return vec4(-1.0 + 2.0 * (k0 + k1 * u.x + k2 * u.y + k3 * u.z + k4 * u.x * u.y + k5 * u.y * u.z +
                              k6 * u.z * u.x + k7 * u.x * u.y * u.z),
                2.0 * du * vec3(k1 + k4 * u.y + k6 * u.z + k7 * u.y * u.z,
                                k2 + k5 * u.z + k4 * u.x + k7 * u.z * u.x,
                                k3 + k6 * u.x + k5 * u.y + k7 * u.x * u.y));
}

// (value, d/dx, d/dy)
vec3 noised(vec2 x)
{
    vec2 p = floor(x);
    vec2 w = fract(x);
    vec2 u = w * w * w * (w * (w * 6.0 - 15.0) + 10.0);
    vec2 du = 30.0 * w * w * (w * (w - 2.0) + 1.0);
    float a = hash1(p + vec2(0.0, 0.0));
    float b = hash1(p + vec2(1.0, 0.0));
    float c = hash1(p + vec2(0.0, 1.0));
    float d = hash1(p + vec2(1.0, 1.0));
    float k4 = a - b - c + d;
    return vec3(-1.0 + 2.0 * (a + (b - a) * u.x + (c - a) * u.y + k4 * u.x * u.y),
                2.0 * du * vec2((b - a) + k4 * u.y, (c - a) + k4 * u.x));
}

// F: 7-octave fbm with derivatives.
vec4 fbmd7(vec3 x)
{
    float amplitude = 0.5;
    float value = 0.0;
    vec3 derivative = vec3(0.0);
    mat3 m = mat3(1.0);
    for (int i = 0; i < 7; i++) {
        vec4 n = noised(x);
        value += amplitude * n.x;
        derivative += amplitude * (m * n.yzw);
        amplitude *= 0.5;
        x = 1.92 * (m3 * x);
        m = 1.92 * (m3i * m);
    }
    return vec4(value, derivative);
}

// G: 9-octave fbm.
float fbm9(vec2 x)
{
    float amplitude = 0.5;
    float value = 0.0;
    for (int i = 0; i < 9; i++) {
        value += amplitude * noised(x).x;
        amplitude *= 0.55;
        x = 1.9 * (m2 * x);
    }
    return value;
}

// (value, derivative) of smoothstep.
vec2 smoothstepd(float a, float b, float x)
{
    if (x < a)
        return vec2(0.0, 0.0);
    if (x > b)
        return vec2(1.0, 0.0);
    float ir = 1.0 / (b - a);
    x = (x - a) * ir;
    return vec2(x * x * (3.0 - 2.0 * x), 6.0 * x * (1.0 - x) * ir);
}

vec3 safeNormalize(vec3 v)
{
    float l = length(v);
    return l > 1e-20 ? v / l : vec3(0.0, 1.0, 0.0);
}

vec3 applyFog(vec3 col, float t)
{
    return mix(col, kFogColor, 1.0 - exp(-0.0000001 * t * t));
}

// ---- terrain ----

// (height, steepness)
vec2 terrainMap(vec2 xz)
{
    vec2 p = 0.001 * xz;
    float b = 1.0;
    float e = 0.0;
    vec2 d = vec2(0.0);
    for (int i = 0; i < 4; i++) {
        vec3 n = noised(p);
        d += n.yz;
        e += b * n.x / (2.0 + dot(d, d));
        b *= 0.5;
        p = 2.0 * (kOctave * p);
    }
    return vec2(300.0 * e, 1.0 - smoothstep(-0.52, 0.13, abs(e + 0.012)));
}

vec3 terrainNormal(vec2 xz)
{
    // Negative damping lets k + d.d cross zero; keep the divisor away from it so the
    // normal stays finite (it only steepens there).
    float k = normalDamping();
    vec2 p = 0.001 * xz;
    float b = 1.0;
    vec3 e = vec3(0.0);
    vec2 d = vec2(0.0);
    for (int i = 0; i < 9; i++) {
        vec3 n = noised(p);
        d += n.yz;
        float den = k + dot(d, d);
        if (abs(den) < 0.01)
            den = den < 0.0 ? -0.01 : 0.01;
        e += b * n / den;
        b *= 0.5;
        p = 2.0 * (kOctave * p);
    }
    vec2 c = smoothstepd(-0.08, -0.01, e.x);
    e.yz += 0.55 * e.yz * c.y;
    e *= 1.5;
    return safeNormalize(vec3(-e.x, 0.1 + iGlobalTime / 50.0, -e.z));
}

float raymarchTerrain(vec3 ro, vec3 rd)
{
    float t = kTerrainNear;
    float th = 0.0;
    float dis = 0.0;
    float tPrev = kTerrainNear;
    float disPrev = 0.0;
    bool reached = false;
    for (int i = 0; i < 400; i++) {
        th = 0.001 * t;
        vec3 pos = ro + t * rd;
        vec2 env = terrainMap(pos.xz);
        dis = pos.y - env.x;
        if (dis < th) {
            reached = true;
            break;
        }
        tPrev = t;
        disPrev = dis;
        t += dis * 0.8 * (1.0 - 0.55 * env.y);
        if (t > kTerrainFar)
            break;
    }
    if (!reached) {
        // Out of distance or steps: a ray that climbs away from the ground at its end shows
        // the sky; one still closing in on it meets the terrain beyond, deep in the fog.
        th = 0.001 * t;
        vec3 pos = ro + t * rd;
        dis = pos.y - terrainMap(pos.xz).x;
        if (dis >= disPrev)
            return -1.0;
    }
    float den = dis - disPrev;
    if (abs(den) > 1e-6)
        t = tPrev + (th - disPrev) * (t - tPrev) / den;
    return t;
}

float terrainShadow(vec3 ro, vec3 rd)
{
    float res = 1.0;
    float t = 0.001;
    for (int i = 0; i < 32; i++) {
        vec3 pos = ro + t * rd;
        float hei = pos.y - terrainMap(pos.xz).x;
        res = min(res, 64.0 * hei);
        if (res < 0.00001)
            break;
        t += min(max(hei, 1.0 + 0.1 * t), 50.0);
    }
    return clamp(res, 0.2, 1.0);
}

vec3 terrainColor(vec3 pos, vec3 n, float t)
{
    n = normalize(n + 0.8 * (1.0 - abs(n.y)) * 0.8 * fbmd7(pos * 0.3 * vec3(1.0, 0.02, 1.0)).yzw);

    vec3 c = groundColor(n);

    vec4 f;
    f = fbmd7(pos * 0.2 * vec3(1.0, 4.0, 1.0));
    c += 1.0 * mix(c, vec3(0.05, 0.1, 0.0) * 0.15, smoothstep(0.7, 0.9, f.z));
    f = fbmd7(pos * 0.1 * vec3(1.0, 4.0, 2.0));
    c += 0.5 * mix(c, vec3(0.95, 0.0, 0.0) * 0.25, smoothstep(0.1, 0.9, f.y));
    f = fbmd7(pos * 0.3 * vec3(1.0, 4.0, 2.0));
    c += 0.25 * mix(c, vec3(0.95, 0.95, 0.0) * 0.25, smoothstep(0.1, 0.9, f.y * n.y));
    f = fbmd7(pos * 0.5 * vec3(1.0, 4.0, 2.0));
    c += 0.15 * mix(c, vec3(0.1, 0.25, 0.1) * 0.25, smoothstep(0.1, 0.9, f.y) * n.y);
    f = fbmd7(pos * 1.1 * vec3(1.0, 4.0, 2.0));
    c += 2.05 * mix(c, vec3(0.95, 0.95, 0.4) * 0.25, smoothstep(0.1, 0.9, f.y) * n.y);
    f = fbmd7(pos * 1.1 * vec3(1.0, 2.0, 2.0));
    c += 2.05 * mix(c, vec3(0.95, 0.95, 0.9) * 0.25, smoothstep(0.1, 0.9, f.y) * n.y);

    c *= 0.02 + 0.02 * fbmd7(pos * 0.05 * vec3(1.0, 4.0, 1.0)).x;

    float dif = clamp(dot(n, kSunDir), 0.0, 1.0);
    if (dif > 0.0001)
        dif *= terrainShadow(pos + n * 0.01, kSunDir);
    float bac = clamp(dot(normalize(vec3(-kSunDir.x, 0.0, -kSunDir.z)), n), 0.0, 1.0) *
                clamp((pos.y + 100.0) / 100.0, 0.0, 1.0);
    float dom = clamp(0.5 + 10.5 * n.y, 0.0, 1.0);
    vec3 lin = 2.0 * mix(vec3(0.01, 0.02, 0.0), vec3(0.7, 0.9, 1.0), dom) + 20.0 * vec3(1.0, 0.9, 0.8) * dif +
               0.35 * bac;

    c = c * lin / lightDivisor();
    return applyFog(c, t);
}

// (rgb, alpha): alpha 1 where the terrain was hit.
vec4 renderTerrain(vec3 ro, vec3 rd, out float hitT)
{
    hitT = raymarchTerrain(ro, rd);
    if (hitT <= 0.0)
        return vec4(0.0);
    vec3 pos = ro + hitT * rd;
    vec3 n = terrainNormal(pos.xz);
    return vec4(terrainColor(pos, n, hitT), 1.0);
}

// ---- sky and clouds ----

vec3 renderSky(vec3 ro, vec3 rd)
{
    vec3 col = 0.2 * vec3(0.4, 0.65, 1.0) - (rd.y / 2.0) * vec3(0.4, 0.36, 0.4);
    if (abs(rd.y) > 1e-6) {
        float t = (100.0 - ro.y) / rd.y;
        if (t > 0.0) {
            vec2 uv = (ro + t * rd).xz;
            col = mix(col, vec3(1.0, 0.98, 0.99), 0.4 * smoothstep(-0.2, 0.6, fbm9(0.0002 * uv)));
        }
    }
    return col;
}

// (density, gradient)
vec4 cloudsMap(vec3 pos)
{
    vec4 f = fbmd7(pos * 0.003 * vec3(0.6, 0.6 + iGlobalTime / 2.0, 0.6) - vec3(0.1, 1.9, 0.8));
    vec2 h = smoothstepd(-60.0, 10.0, pos.y) - smoothstepd(10.0, 500.0, pos.y);
    float density = 2.0 * f.x + h.x - 1.3;
    vec3 gradient = 2.0 * f.yzw * vec3(0.6, 1.0, 0.6) * 0.003 + vec3(0.0, h.y, 0.0);
    return vec4(density, gradient);
}

vec4 renderClouds(vec3 ro, vec3 rd, float tmin, float tmax)
{
    // Clouds live in the slab -10 <= y <= 300.
    if (abs(rd.y) > 1e-6) {
        tmin = max(tmin, (-10.0 - ro.y) / rd.y);
        tmax = min(tmax, (300.0 - ro.y) / rd.y);
    } else if (ro.y < -10.0 || ro.y > 300.0) {
        return vec4(0.0);
    }

    vec4 sum = vec4(0.0);
    float thickness = 0.0;
    float t = tmin;
    for (int i = 0; i < 128; i++) {
        if (sum.a > 0.995 || t > tmax)
            break;
        vec3 pos = ro + t * rd;
        vec4 m = cloudsMap(pos);
        float rho = m.x;
        float dt = max(0.1, 0.011 * t);
        if (rho > 0.001) {
            vec3 n = -safeNormalize(m.yzw);
            float dif = clamp(dot(n, kSunDir), 0.0, 1.0);
            float fre = clamp(1.0 + dot(n, rd), 0.0, 1.0);
            vec3 light = vec3(0.7, 0.8, 1.0) * 0.9 * (0.6 + 0.4 * n.y) +
                         vec3(0.2, 0.25, 0.2) * 0.7 * (0.5 - 0.5 * n.y) +
                         vec3(1.0, 0.7, 0.4) * 4.5 * dif * (1.0 - rho) +
                         vec3(0.8, 0.7, 0.5) * 1.3 * pow(fre, 32.0) * (1.0 - rho);
            vec3 col = vec3(0.8, 0.77, 0.72) * clamp(1.0 - 4.0 * rho, 0.0, 1.0) * light;
            col = applyFog(col, t);
            float alpha = clamp(rho * 0.25 * min(dt, tmax - t - dt), 0.0, 1.0);
            sum += vec4(col * alpha, alpha) * (1.0 - sum.a);
            thickness += dt * rho;
        } else {
            dt *= 1.0 + 4.0 * abs(rho);
        }
        t += dt;
    }
    if (thickness > 0.0) {
        sum.rgb += vec3(1.0, 0.6, 0.4) * 0.2 * pow(clamp(dot(kSunDir, rd), 0.0, 1.0), 32.0) *
                   exp(-0.3 * thickness) * clamp(4.0 * thickness, 0.0, 1.0);
    }
    return clamp(sum, 0.0, 1.0);
}

// ---- picture ----

vec3 renderPicture()
{
    vec2 p = (2.0 * gl_FragCoord.xy - iResolution.xy) / iResolution.y;

    vec3 ro;
    vec3 ta;
    cameraPath(ro, ta);
    vec3 w = normalize(ta - ro);
    vec3 u = normalize(cross(w, vec3(0.0, 1.0, 0.0)));
    vec3 v = normalize(cross(u, w));
    vec3 rd = mat3(u, v, w) * normalize(vec3(p.x, p.y, kFocal));

    vec3 col = renderSky(ro, rd);
    float hitT;
    vec4 terrain = renderTerrain(ro, rd, hitT);
    col = col * (1.0 - terrain.a) + terrain.rgb;
    vec4 clouds = renderClouds(ro, rd, 0.0, hitT > 0.0 ? hitT : kTerrainFar);
    col = col * (1.0 - clouds.a) + clouds.rgb / 1.5;

    col += 0.25 * vec3(1.0, 0.4, 0.2) * pow(clamp(dot(kSunDir, rd), 0.0, 1.0), 4.0);
    // The sky term goes negative for steep rays; sqrt and pow need non-negative input.
    col = sqrt(max(1.5 * col, 0.0));

    col = gradeContrast() * col + 0.85 * col * col * (3.0 - 2.0 * col);
    col = pow(max(col, 0.0), vec3(1.0, 0.92, 1.0));
    col *= vec3(1.02, 0.99, 0.99);
    col.z = (col.z + 0.1) / 1.1;
    col = mix(col, col.yyy, gradeGrey());
    col = clamp(col, 0.0, 1.0);

    vec2 q = gl_FragCoord.xy / iResolution.xy;
    col *= 0.5 + 0.5 * pow(max(16.0 * q.x * q.y * (1.0 - q.x) * (1.0 - q.y), 0.0), 0.05);
    return col;
}

void main()
{
    vec2 q = gl_FragCoord.xy / iResolution.xy;
    if (q.y < 0.18 || q.y >= 0.80) {
        oColor = vec4(0.0, 0.0, 0.0, 1.0);
        return;
    }

    vec3 col = renderPicture();

    // Lit geometry of the scene shows in front of the picture.
    vec4 scene = texture(uSampler, vertex.uv);
    if (scene.r > 0.1 || scene.g > 0.1 || scene.b > 0.1)
        col = scene.rgb;

    oColor = vec4(col, 1.0) + overlay();
}
