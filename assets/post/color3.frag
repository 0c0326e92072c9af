#version 330
// The earth from orbit: single-scattering atmosphere, swirled clouds from the red channel
// of iChannel1, a dark sea with a sun glint, cloud shadows, the moon and the sun's glare,
// seen through eight preset camera shots. iSkipTexture picks how the rendered scene and
// the overlay images combine with it (0: scene first, 1: earth first, 2: image only).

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
uniform int iSkipTexture;

// Core profiles have no gl_FragColor.
layout(location = 0) out vec4 oColor;

const float PI = 3.14159265359;

// One unit is 2 km; the earth's centre is the origin, its spin axis z.
const float kEarthRadius = 6378.15 * 0.5;
const float kAtmosphereRadius = kEarthRadius + 20.0 * 0.5;
const float kRayleighHeight = 0.7994 * 0.5;
const float kMieHeight = 1.2 * 0.5;
const vec3 kBeta = vec3(1.30126e-2, 3.04053e-2, 7.42317e-2) / 0.5;
const vec3 kSunDir = vec3(0.0, 1.0, 0.0);
const float kSunDistance = 1.49e+8 * 0.5;
const float kSunRadius = 6.955e+5 * 0.5;
const float kSunGlareCos = 0.999989;
const vec3 kSunIntensity = vec3(35.0);
const vec3 kMoonCentre = vec3(384400.0 * 0.5, 0.0, 0.0);
const float kMoonRadius = 1738.14 * 0.5;
const float kCloudStart = 1.0 * 0.5;
const float kCloudEnd = 10.0 * 0.5;
const float kEarthSpin = 2.0 * PI / (24.0 * 60.0 * 60.0);
const float kFar = 1000000.0;
const float kMieG = 0.8;

// Set by the camera shot of this frame.
vec3 gEye;
float gShotFade;
float gTanHalfFov;
float gExposure;
float gSpecularHack;
vec3 gCloudHack;
float gEarthRotationTime;
float gCloudFlowTime;
mat3 gCamera;

// ---- helpers ----

vec3 safeNormalize(vec3 v)
{
    float l = length(v);
    return l > 1e-20 ? v / l : vec3(0.0);
}

// ln(e^x + 1) without overflow.
float softplus(float x)
{
    return max(x, 0.0) + log(1.0 + exp(-abs(x)));
}

// Near and far hits of a ray with the sphere of radius r about the origin; both kFar on a miss.
vec2 sphereHits(vec3 o, vec3 d, float r)
{
    float q = dot(-o, d);
    vec3 m = o + q * d;
    float delta2 = dot(m, m);
    if (delta2 > r * r)
        return vec2(kFar);
    float h = sqrt(r * r - delta2);
    return vec2(q - h, q + h);
}

vec3 rotY(vec3 v, float a)
{
    float c = cos(a);
    float s = sin(a);
    return vec3(v.x * c - v.z * s, v.y, v.x * s + v.z * c);
}

// Rodrigues: v turned about the unit axis k by angle a.
vec3 rotateAbout(vec3 v, vec3 k, float a)
{
    float c = cos(a);
    float s = sin(a);
    return v * c + cross(k, v) * s + k * dot(k, v) * (1.0 - c);
}

// The point where a line from p touches the sphere of radius r, on the side of up.
vec3 tangentPoint(vec3 p, float r, vec3 up)
{
    vec3 t = normalize(p);
    float e = r * r / length(p);
    float h = sqrt(max(r * r - e * e, 0.0));
    return t * e + h * safeNormalize(cross(t, cross(up, t)));
}

// Keplerian orbit in the plane z = 0, starting on +y at the minimum radius.
vec3 orbitEye(float minRadius, float period, float ecc, float time)
{
    float n = 2.0 * PI / period;
    float M = n * time;
    float E = M;
    for (int i = 0; i < 3; i++)
        E = E - (E - ecc * sin(E) - M) / (1.0 - ecc * cos(E));
    float p = minRadius * (1.0 + ecc);
    float a = p / (1.0 - ecc * ecc);
    float b = p / sqrt(1.0 - ecc * ecc);
    float u = a * (cos(E) - ecc);
    float v = b * sin(E);
    return vec3(-v, u, 0.0);
}

bool inEarthShadow(vec3 p)
{
    float along = dot(p, kSunDir);
    return along < 0.0 && dot(p, p) - along * along < kEarthRadius * kEarthRadius;
}

// ---- camera shots ----

void earthCamera(float tau)
{
    int slot = int(mod(floor(tau / 10.0), 8.0));
    float c = mod(tau, 10.0);
    float x = c / 10.0;
    float x6 = pow(x, 5.0) * (6.0 - 5.0 * x);
    float f = min(1.0, 5.0 - abs(10.0 * fract(tau / 10.0) - 5.0));
    gShotFade = f * f;

    vec3 eye = vec3(0.0, 0.0, 2.0);
    vec3 centre = vec3(0.0);
    float roll = 0.0;
    float earthScale = 1.0;
    float earthOffset = 0.0;
    float cloudScale = 2.0;
    float cloudOffset = 0.0;
    vec2 viewOffset = vec2(0.0);
    gTanHalfFov = 0.06;
    gExposure = 0.6;
    gSpecularHack = 0.25;
    gCloudHack = vec3(2.0, 0.12, 0.5);

    const float k500 = 1000.0 * 0.5;
    vec3 closeEye = vec3(5.421999931, -0.140298634, -3.804290771) * k500;
    vec3 closeCentre = vec3(5.581956386, 0.285743594, -2.913840293) * k500;

    if (slot == 0) {  // CAMERA_SPECULAR_CLOSE
        eye = rotY(closeEye, 0.0603 * PI);
        centre = rotY(closeCentre, 0.0603 * PI);
        gTanHalfFov = 0.3;
        earthScale = 60.0;
        earthOffset = 22.0;
        cloudScale = -40.0;
        cloudOffset = 0.0;
        gSpecularHack = 100.0;
        gCloudHack = vec3(3.4, 0.15, 0.9);
        gExposure = 0.5;
        viewOffset = vec2(-0.84, -0.28);
    } else if (slot == 1) {  // CAMERA_CLOUDS
        vec3 e0 = vec3(-5.704154491, -0.459553778, -3.58820796) * k500;
        vec3 c0 = vec3(-5.828063488, -0.007100194, -2.705070018) * k500;
        centre = e0 + (c0 - e0) * 0.8;
        eye = centre + rotateAbout(e0 - centre, normalize(centre), x * 0.12 * PI);
        gTanHalfFov = 0.05;
        roll = (-0.2 - 0.1 * x) * PI;
        earthScale = 1.0;
        earthOffset = -1600.0;
        cloudScale = 10.0;
        cloudOffset = -900.0;
        gSpecularHack = 0.25;
        gCloudHack = vec3(3.0, 0.12, 0.6);
        gExposure = 0.8;
    } else if (slot == 2) {  // CAMERA_TAKE_OFF_BLUE
        vec3 e0 = vec3(5.382552146, 3.343272924, -0.757502257) * k500;
        eye = e0 + normalize(e0) * 500.0 * x6;
        centre = tangentPoint(eye, kEarthRadius * mix(1.0, 0.96, x6), kSunDir);
        gTanHalfFov = mix(0.2, 0.09, x6);
        roll = PI * mix(0.25, -0.02, 1.0 - exp(-2.0 * x));
        earthScale = 198.0;
        earthOffset = 39.9;
        cloudScale = 1.0;
        cloudOffset = 0.0;
        gSpecularHack = 0.25;
        gCloudHack = vec3(4.0, 0.12, 0.3);
        gExposure = 0.6;
    } else if (slot == 3) {  // CAMERA_TAKE_OFF_SUNRISE
        float y = clamp((x - 0.3) / 0.9, 0.0, 1.0);
        float a2 = pow(y, 5.0) * (6.0 - 5.0 * y);
        float r = kEarthRadius + 2.5 + 2000.0 * a2;
        vec3 up = vec3(sin(-0.56 * PI), 0.0, cos(-0.56 * PI));
        vec3 sunPoint = vec3(0.0, kSunDistance, 0.0);
        vec3 touch = tangentPoint(sunPoint, r, up);
        vec3 rail = normalize(sunPoint - touch);
        eye = touch + rail * mix(-0.08 * kEarthRadius, 0.03 * kEarthRadius, x);
        centre = mix(eye + rail, tangentPoint(eye, kEarthRadius * 0.984, kSunDir), a2);
        gTanHalfFov = 0.15;
        earthScale = 1.0;
        earthOffset = 0.0;
        cloudScale = 10.0;
        cloudOffset = 90.0;
        gSpecularHack = 0.1;
        gCloudHack = vec3(5.5, 0.12, 0.65);
        gExposure = mix(0.4, 0.75, x6);
        viewOffset = vec2(0.0, -0.1 * x6);
    } else if (slot == 4) {  // CAMERA_ORBITING_FAR
        eye = orbitEye(kEarthRadius + 1000.0, 1500.0, 0.0024, 10.0 * c);
        centre = tangentPoint(eye, kEarthRadius * 0.965, normalize(cross(vec3(0.0, 0.0, 1.0), eye)));
        gTanHalfFov = 0.3;
        roll = 0.75 * PI;
        earthScale = 12.0;
        earthOffset = 0.0;
        cloudScale = 24.0;
        cloudOffset = -10.0;
        gSpecularHack = 0.07;
        gCloudHack = vec3(1.7, 0.12, 0.27);
        gExposure = 0.75;
        viewOffset = vec2(0.37, -0.08);
    } else if (slot == 5) {  // CAMERA_SPECULAR_FAR
        eye = rotY(closeEye, 0.25 * PI);
        centre = rotY(closeCentre, 0.25 * PI);
        gTanHalfFov = 0.62;
        earthScale = 60.0;
        earthOffset = 20.0;
        cloudScale = 10.0;
        cloudOffset = 100.0;
        gSpecularHack = 150.0;
        gCloudHack = vec3(3.5, 0.15, 1.0);
        gExposure = 0.6;
        viewOffset = vec2(-0.5, -0.29);
    } else if (slot == 6) {  // CAMERA_ORBITING_CLOSE
        eye = orbitEye(kEarthRadius + 1000.0, 10800.0, 0.0024, 20.0 * c);
        centre = tangentPoint(eye, kEarthRadius * 0.98, normalize(cross(vec3(0.0, 0.0, 1.0), eye)));
        gTanHalfFov = 0.09;
        roll = 0.02 * c;
        earthScale = 1.0;
        earthOffset = 2000.0;
        cloudScale = 1.0;
        cloudOffset = 0.0;
        gSpecularHack = 0.25;
        gCloudHack = vec3(2.0, 0.12, 0.35);
        gExposure = 0.6;
    }
    // Slot 7 (CAMERA_MOON_WIP) keeps the defaults: its eye lies inside the earth.

    vec3 up = normalize(eye);
    gCloudFlowTime = (cloudOffset + c) * cloudScale;
    gEarthRotationTime = (earthOffset + c) * earthScale;

    vec3 zAxis = normalize(eye - centre);
    vec3 xAxis = cross(up, zAxis);
    // The default shot looks straight down its up vector; any side axis will do there.
    xAxis = length(xAxis) > 1e-6 ? normalize(xAxis) : normalize(cross(vec3(0.0, 1.0, 0.0), zAxis));
    vec3 yAxis = cross(zAxis, xAxis);
    mat3 lookAt = mat3(xAxis, yAxis, zAxis);

    float cr = cos(roll);
    float sr = sin(roll);
    mat3 rollM = mat3(cr, sr, 0.0, -sr, cr, 0.0, 0.0, 0.0, 1.0);

    float th = viewOffset.y;
    float ph = viewOffset.x;
    vec3 Y = vec3(sin(th) * sin(ph), cos(th), sin(th) * cos(ph));
    vec3 Z = vec3(cos(th) * sin(ph), -sin(th), cos(th) * cos(ph));
    mat3 offsetM = mat3(cross(Y, Z), Y, Z);

    gEye = eye;
    gCamera = lookAt * rollM * offsetM;
}

// ---- clouds ----

vec3 hash3(vec2 c)
{
    vec2 p = fract(c * vec2(5.3983, 5.4427));
    p += dot(p.yx, p.xy + vec2(21.5351, 14.3137));
    return fract(p.x * p.y * vec3(95.4337, 97.597, 93.8365));
}

// Displacement of v turned about the cell centre, and the vortex weight.
vec3 vortex(vec2 v, float twist, float strength)
{
    vec2 r = v - 0.5;
    float w = 1.0 - min(length(r) / 0.5, 1.0);
    w *= w;
    float a = w * twist;
    float c = cos(a);
    float s = sin(a);
    vec2 turned = vec2(r.x * c - r.y * s, r.x * s + r.y * c);
    return vec3(turned - r, w * strength);
}

vec3 swirl(vec2 p, float scale, float twist, float strength, float prob)
{
    p *= scale;
    vec2 cell = floor(p);
    vec2 inCell = p - cell;
    vec3 sum = vec3(0.0);
    for (int j = -1; j <= 1; j++) {
        for (int i = -1; i <= 1; i++) {
            vec2 offset = vec2(float(i), float(j));
            vec2 c = cell + offset;
            c.x = mod(c.x, scale);  // wraps around the globe
            vec3 r = hash3(c);
            if (r.z <= prob)
                sum += vortex(inCell - offset - r.xy, twist * r.z, strength * r.z);
        }
    }
    return sum;
}

// Seamless lookup of the cloud map: four reads half a tile apart, blended near the tile edges.
float tiledCloud(vec2 coord, float bias)
{
    vec2 u = fract(coord);
    vec2 u2 = vec2(fract(u.x - 0.5), u.y);
    float a = texture(iChannel1, u, bias).r;
    float b = texture(iChannel1, vec2(u.x, u.y - 0.5), bias).r;
    float c = texture(iChannel1, u2, bias).r;
    float d = texture(iChannel1, vec2(u2.x, u2.y - 0.5), bias).r;
    vec2 w = smoothstep(0.8, 1.0, abs(2.0 * (u - 0.5)));
    return mix(mix(a, b, w.y), mix(c, d, w.y), w.x);
}

float cloudFbm(vec2 coord, float bias)
{
    float sum = tiledCloud(coord, bias) * 0.5 + tiledCloud(coord * 2.0, bias) * 0.25 +
                tiledCloud(coord * 4.0, bias) * 0.125 + tiledCloud(coord * 8.0, bias) * 0.0625 +
                tiledCloud(coord * 16.0, bias) * 0.03125;
    return sum / (1.0 - pow(0.5, 5.0));
}

// Cloud density at the point of the globe with unit normal n.
float cloudMap(vec3 n)
{
    float bias = -1.2 * (1.0 - dot(safeNormalize(gEye - n * kEarthRadius), n));

    float a = gEarthRotationTime * kEarthSpin;
    float ca = cos(a);
    float sa = sin(a);
    vec3 m = vec3(n.x * ca - n.y * sa, n.x * sa + n.y * ca, n.z);
    float theta = acos(clamp(m.z, -1.0, 1.0));
    float phi = atan(m.y, m.x) + PI;
    vec2 p = vec2(phi * 0.5, theta) / PI;
    float latitude = p.y;

    p.y = (p.y - 0.1) / 0.8;  // squeeze the poles
    vec3 q0 = vec3(2.0 * p.x, p.y, 0.0);
    vec3 q = q0;
    q += swirl(q.xy, 8.0, 3.0, 1.0, 0.9) * pow(0.5, 3.0);
    q += swirl(q.xy, 32.0, 2.7, 5.5, 0.85) * pow(0.5, 5.0);

    vec2 flow = vec2(gCloudFlowTime * 2.0 * PI / 86400.0, 0.0);
    float d = cloudFbm(4.0 * q.xy + flow, bias) * (1.0 - smoothstep(0.16, 0.5, abs(latitude - 0.5)));
    float d0 = d;
    d += length(q - q0) * 0.5 + q.z * q.z * 5.0;
    d += d0 * cloudFbm(8.0 * q.xy + flow, bias) * 0.5;
    d = (d + 0.05 - 0.5) * 2.75 + 0.5;
    return softplus(15.0 * d) / 15.0;
}

// Cloud layer along the view ray: (density, shell normal) of the last hit; density 0 without one.
vec4 cloudTrace(vec3 o, vec3 d)
{
    float inner = mix(kCloudStart, kCloudEnd, 0.55);
    float outer = mix(kCloudStart, kCloudEnd, 0.8);
    vec2 to = sphereHits(o, d, kEarthRadius + outer);
    vec2 ti = sphereHits(o, d, kEarthRadius + inner);
    if (to.x == kFar || to.y <= 0.0)
        return vec4(0.0);
    vec2 range;
    if (ti.x == kFar)
        range = vec2(max(0.0, to.x), to.y);
    else if (to.x > 0.0)
        range = vec2(to.x, ti.x);
    else if (ti.x > 0.0)
        range = vec2(0.0, ti.x);
    else
        range = vec2(0.0, to.y);

    float len = range.y - range.x;
    vec4 result = vec4(0.0);
    float t = range.x;
    for (int i = 0; i < 8; i++) {
        if (t > range.y)
            break;
        vec3 p = o + d * t;
        float r = length(p);
        vec3 n = p / r;
        float c = cloudMap(n);
        float hc = inner + (outer - inner) * clamp(c, 0.0, 1.0);
        if (abs(r - kEarthRadius - hc) < 0.4) {
            result = vec4(c, n);
            t += len / 16.0;
        } else {
            t += len / 8.0;
        }
    }
    return result;
}

// Cloud density where a ray from near the ground meets the flat (rising) cloud sphere; -1 without a hit.
float cloudTraceFlat(vec3 o, vec3 d, out float hitDistance)
{
    hitDistance = 0.0;
    float radius = kEarthRadius + mix(kCloudStart, kCloudEnd, 0.5 + iGlobalTime / 50.0);
    vec2 hits = sphereHits(o, d, radius);
    if (hits.x == kFar)
        return -1.0;
    bool inside = dot(o, o) < radius * radius;
    if (inside) {
        vec2 ground = sphereHits(o, d, kEarthRadius);
        if (ground.x != kFar && ground.x > 0.0)
            return -1.0;
        hitDistance = hits.y;
    } else {
        if (hits.x <= 0.0)
            return -1.0;
        hitDistance = hits.x;
    }
    return cloudMap(normalize(o + d * hitDistance));
}

// ---- atmosphere ----

vec2 densities(vec3 p)
{
    float h = length(p) - kEarthRadius;
    return vec2(exp(-h / kRayleighHeight), exp(-h / kMieHeight));
}

// Trapezoidal optical depth (Rayleigh, Mie) along a path, before the factor beta / 2.
vec2 opticalDepth(vec3 start, vec3 dir, float len, int samples)
{
    float step = len / float(samples - 1);
    vec2 prev = densities(start);
    vec2 sum = vec2(0.0);
    for (int i = 1; i < samples; i++) {
        vec2 cur = densities(start + dir * (step * float(i)));
        sum += (cur + prev) * step;
        prev = cur;
    }
    return sum;
}

vec3 transmittance(vec2 depth)
{
    return exp(-kBeta * 0.5 * (depth.x + depth.y));
}

// Ground light per channel, fitted to the sunlight reaching the surface.
float groundLight(float c, float a, float k, float sx, float sy, float last)
{
    float lse0 = max(k * c * sx, k * a) + log(1.0 + exp(-abs(k * c * sx - k * a)));
    float lse1 = max(0.0, k * a) + log(1.0 + exp(-abs(k * a)));
    float y = (lse0 / k - lse1 / k) * sy;
    if (c > 0.98)
        y *= 1.0 + last * (c - 0.98) / 0.02;
    return max(0.0, y);
}

float flatCloudShadow(vec3 start, vec3 dir, float weight)
{
    float dist;
    float c = cloudTraceFlat(start, dir, dist);
    if (c < 0.0)
        return 0.0;
    return c * weight / (1.0 + dist * dist * 0.00005);
}

// Light reaching the eye along the ray; V is the Rayleigh transmittance, hitsGround whether
// the ray meets the ground in front of the eye.
vec3 calcIv(vec3 o, vec3 d, out vec3 V, out bool hitsGround)
{
    V = vec3(1.0);
    hitsGround = false;
    vec2 ta = sphereHits(o, d, kAtmosphereRadius);
    vec2 tb = sphereHits(o, d, kEarthRadius);
    if (ta.x == kFar || ta.y <= 0.0)
        return vec3(0.0);
    if (tb.x <= 0.0 && 0.0 <= tb.y)
        return vec3(0.0, 1.0, 0.0);
    hitsGround = tb.x > 0.0 && tb.x != kFar;

    float r0;
    float r1;
    if (tb.x == kFar) {
        r0 = max(0.0, ta.x);
        r1 = ta.y;
    } else if (ta.x > 0.0) {
        r0 = ta.x;
        r1 = tb.x;
    } else if (tb.x > 0.0) {
        r0 = 0.0;
        r1 = tb.x;
    } else {
        r0 = 0.0;
        r1 = ta.y;
    }

    // In-scattering.
    const int kSamples = 40;
    float step = (r1 - r0) / float(kSamples - 1);
    vec2 viewDepth = vec2(0.0);
    vec2 prevRho = vec2(0.0);
    vec3 prevWR = vec3(0.0);
    vec3 prevWM = vec3(0.0);
    vec3 sumR = vec3(0.0);
    vec3 sumM = vec3(0.0);
    for (int i = 0; i < kSamples; i++) {
        vec3 p = o + d * (r0 + step * float(i));
        vec2 rho = densities(p);
        float pl = length(p);
        vec3 lifted = pl < kEarthRadius * 1.00001 ? p / pl * (kEarthRadius * 1.00001) : p;
        vec3 w = vec3(0.0);
        if (!inEarthShadow(lifted)) {
            float sunLen = sphereHits(lifted, kSunDir, kAtmosphereRadius).y;
            vec2 sunDepth = opticalDepth(lifted, kSunDir, max(sunLen, 0.0), 20);
            w = transmittance(sunDepth + viewDepth);
        }
        if (i > 0) {
            viewDepth += (rho + prevRho) * step;
            sumR += (w * rho.x + prevWR) * step;
            sumM += (w * rho.y + prevWM) * step;
        }
        prevRho = rho;
        prevWR = w * rho.x;
        prevWM = w * rho.y;
    }
    sumR *= kBeta * 0.5;
    sumM *= kBeta * 0.5;

    float mu = dot(kSunDir, d);
    float g2 = kMieG * kMieG;
    float phaseR = 0.75 * (1.0 + mu * mu);
    float phaseM = 3.0 * (1.0 - g2) * (1.0 + mu * mu) /
                   (2.0 * (2.0 + g2) * pow(1.0 + g2 - 2.0 * kMieG * mu, 1.5));
    vec3 Iv = kSunIntensity * (sumR / (4.0 * PI) * phaseR + sumM / (4.0 * PI) * phaseM);
    V = exp(-kBeta * 0.5 * viewDepth.x);

    if (!hitsGround)
        return Iv * 2.4;

    // Ground.
    vec3 P = o + d * tb.x;
    vec3 n = normalize(P);
    float sunCos = dot(n, kSunDir);
    float c = clamp(1.0 + (sunCos - 1.0) * 0.98, -0.3420, 0.981);
    vec3 Ie = vec3(groundLight(c, 1.07143104, 0.578571617, 12.857152938, 2.785715818, 0.042857192),
                   groundLight(c, 5.250002384, 0.385714441, 24.000009536, 1.357144474, 0.126428619),
                   groundLight(c, 7.285716533, 0.435714453, 13.285723686, 2.928573131, 0.300000011));
    vec3 groundT = transmittance(opticalDepth(o + d * r0, d, tb.x - r0, 20));

    vec3 start = P + n * 1.00001;
    vec3 m = safeNormalize(cross(cross(kSunDir, n), kSunDir));
    float shadow = flatCloudShadow(start, kSunDir, 1.0) +
                   flatCloudShadow(start, kSunDir * 0.999847695 + m * 0.017452406, 0.5) +
                   flatCloudShadow(start, kSunDir * 0.999847695 - m * 0.017452406, 0.5);
    shadow /= 2.0;

    vec3 hv = normalize(kSunDir - d);
    float spec = pow(max(dot(n, hv), 0.0), 75.0) * (75.0 + 8.0) / (8.0 * PI) * max(0.0, sunCos);

    vec4 cloud = cloudTrace(o, d);
    float cd = cloud.x;
    float lit = 1.0 - clamp(shadow * (1.0 - cd), 0.0, 1.0);
    float surface = 0.008 * lit + spec * (1.0 - clamp(cd, 0.0, 1.0)) * gSpecularHack * lit * lit +
                    cd * (1.0 + smoothstep(-0.02, 0.012, dot(cloud.yzw, kSunDir)) *
                                    exp((cd - shadow) * gCloudHack.x) * gCloudHack.y) *
                        gCloudHack.z;
    return surface * Ie * groundT + Iv * (2.4 - (1.0 - lit) * 0.7);
}

vec3 earthShader(vec3 o, vec3 d)
{
    vec3 V;
    bool hitsGround;
    vec3 L = calcIv(o, d, V, hitsGround);
    vec3 sunColor = V * vec3(1.0, 0.85, 0.71);
    float glare = 0.0;
    float mu = clamp(dot(d, kSunDir), -1.0, 1.0);

    if (!hitsGround) {
        vec2 moon = sphereHits(o - kMoonCentre, d, kMoonRadius);
        if (moon.x != kFar && moon.x > 0.0) {
            vec3 Q = o + d * moon.x;
            vec3 nQ = normalize(Q - kMoonCentre);
            float w = max(0.0, dot(nQ, kSunDir) + 0.01) / 1.01;
            float lit = inEarthShadow(Q) ? 0.0 : 1.0;
            L += 0.04 + min(pow(w, 0.57), lit) * V * 2.0;
        } else {
            float f = 1.0 - clamp(max(kSunGlareCos - mu, 0.0) / 0.01, 0.0, 1.0);
            glare += 16.0 * pow(1.0 - pow(1.0 - f, 0.05), 1.4);
        }
    }

    // The sun dims as the earth's limb covers it.
    vec3 P0 = o + kSunDir * dot(-o, kSunDir);
    float sh = length(P0 - o) * (kSunRadius / kSunDistance);
    float x = length(P0) - kEarthRadius;
    float vis = sh > 0.0 ? clamp(smoothstep(-sh, sh, x), 0.0, 1.0) : step(0.0, x);
    float k = hitsGround ? 70.0 : 7.0;
    glare += exp(-acos(mu) / PI * k) * pow(vis, 0.2);

    L += glare * sunColor;
    return 1.0 - exp(-gExposure * L);
}

vec3 earthPicture()
{
    float aspect = iResolution.x / iResolution.y;
    vec2 uv = (gl_FragCoord.xy + 0.5) / iResolution.xy;
    earthCamera(iGlobalTime * 0.5);
    vec3 dir = gCamera * normalize(vec3((2.0 * uv - 1.0) * vec2(aspect, 1.0) * gTanHalfFov, -1.0));
    return earthShader(gEye, dir) * gShotFade;
}

void main()
{
    vec2 band = gl_FragCoord.xy / iResolution.xy;
    if (band.y < 0.20 || band.y >= 0.80) {
        oColor = vec4(0.0, 0.0, 0.0, 1.0);
        return;
    }

    if (iSkipTexture == 2) {
        oColor = vec4(texture(iChannel2, vertex.uv).rgb, 1.0);
        return;
    }

    vec2 d = 2.0 * vertex.uv - 1.0;
    d.y *= 720.0 / 1280.0;
    d.x += 1.0;
    float g = iGlobalTime;
    float T = clamp(g / 5.0, 0.0, 4.0);
    if (g > 10.0)
        T = clamp((12.0 - g) / 2.0, 0.0, 4.0);
    float T2 = clamp(g / 5.0, 0.0, 4.0);
    float p = step(abs(d.x + d.y), T2);
    float p2 = step(abs(d.x), 1.4 * T);

    vec4 scene = texture(uSampler, vertex.uv);
    vec4 image2 = texture(iChannel2, vertex.uv) * p;
    vec4 image3 = texture(iChannel3, vertex.uv) * p2;
    bool bright = scene.r > 0.1 || scene.g > 0.1 || scene.b > 0.1;
    vec4 composed = vec4(scene.rgb, 1.0) + image2 + image3;

    if (iSkipTexture == 0 && bright) {
        oColor = composed;
        return;
    }
    oColor = vec4(earthPicture(), 1.0);
    if (iSkipTexture == 1 && (bright || image2.r > 0.0 || image2.g > 0.0 || image2.b > 0.0))
        oColor = composed;
}
