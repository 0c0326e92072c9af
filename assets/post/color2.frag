#version 430

// A spiral galaxy seen from a slowly swinging camera, faded in, with the title
// wiped in and out over it.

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

// ---- galaxy ----
// A sky with a bright core, two star fields and nebulae of value noise behind a
// spiral disc of rotating dust layers over dark inner layers, composited front to back.

// Octave rotation (columns as written).
const mat3 kOctave = mat3(0.0, 1.6, 1.2, -1.6, 0.72, -0.96, -1.2, -0.96, 1.28);

float hash(float n)
{
    return fract(cos(n) * 41415.92653);
}

float noise(vec3 x)
{
    vec3 c = floor(x);
    vec3 w = smoothstep(0.0, 1.0, fract(x));
    float n = c.x + 57.0 * c.y + 113.0 * c.z;
    return mix(mix(mix(hash(n), hash(n + 1.0), w.x), mix(hash(n + 57.0), hash(n + 58.0), w.x), w.y),
               mix(mix(hash(n + 113.0), hash(n + 114.0), w.x), mix(hash(n + 170.0), hash(n + 171.0), w.x), w.y),
               w.z);
}

float slowFbm(vec3 p)
{
    vec3 p1 = 1.2 * (kOctave * p);
    vec3 p2 = 1.3 * (kOctave * p1);
    vec3 p3 = 1.4 * (kOctave * p2);
    return 0.5 * noise(p) + 0.25 * noise(p1) + 0.1666 * noise(p2) + 0.0834 * noise(p3);
}

float fbm(vec3 p)
{
    float f = 1.2 * noise(p);
    p = kOctave * p * 1.149;
    f += 1.14 * noise(p);
    p = kOctave * p * 1.41;
    f += 0.969 * noise(p);
    p = kOctave * p * 1.51;
    f += 0.72675 * noise(p);
    p = kOctave * p * 1.21;
    f += 0.3270375 * noise(p);
    p = kOctave * p * 1.41;
    f += 0.114463125 * noise(p);
    return f / 4.4627875;
}

// smoothstep(1, 0, x) without reversed edges, which GLSL leaves undefined.
float fallingStep(float x)
{
    return 1.0 - smoothstep(0.0, 1.0, x);
}

// Counter-clockwise turn of (x, z).
vec2 spin(vec2 p, float a)
{
    float c = cos(a);
    float s = sin(a);
    return vec2(p.x * c - p.y * s, p.x * s + p.y * c);
}

vec3 galaxyPicture(float g)
{
    float tau = 0.1 * g;

    vec3 eye = vec3(500.0, 850.0, -2000.0 * cos((tau - 1.4) / 2.0));
    vec3 w = normalize(-eye);
    vec3 u = normalize(cross(w, vec3(sin(0.34), cos(0.34), 0.0)));
    vec3 v = normalize(cross(u, w));
    vec2 xy = 2.0 * gl_FragCoord.xy / iResolution.xy - 1.0;
    vec3 r = normalize(xy.x * u + xy.y * v + 1.6 * w);
    float s = clamp(dot(w, r), 0.0, 1.0);

    // Sky with the core's glow.
    vec3 colour = 1.2 * min(vec3(1.0), vec3(2.0, 1.0, 0.5) * pow(s, 100.0)) + 0.3 * vec3(0.8, 0.9, 1.2) * pow(s, 8.0);

    float stars = 85.5 * pow(slowFbm(312.0 * r), 7.0) * pow(slowFbm(440.3 * r.zxy), 8.0);

    // Nebulae.
    vec3 q1 = 1500.0 * r + vec3(831.0 - 30.0 * tau, 321.0, 1000.0);
    colour += vec3(0.4, 0.5, 1.0) * (slowFbm(0.0035 * q1) - 0.5);
    vec3 q2 = q1 + vec3(831.0 - 33.0 * tau, 321.0, 999.0);
    colour += vec3(0.6, 0.3, 0.6) * 10.0 * pow(slowFbm(0.0045 * q2), 10.0);
    vec3 q3 = q2 + vec3(3831.0 - 39.0 * tau, 221.0, 999.0);
    colour += 0.03 * vec3(0.6, 0.0, 0.0) * 10.0 * pow(slowFbm(0.0145 * q3), 2.0);

    colour += stars * fbm(0.0021 * (1500.0 * r + vec3(831.0, 321.0, 999.0)));

    // Disc: where the ray meets the galaxy's plane far from the core it is skipped.
    vec2 shift = vec2(100.0 * tau, 180.0 * tau);
    vec3 plane = eye - (eye.y / r.y) * r;
    float r0 = length(plane.xz) / 1000.0;
    if (r0 < 1.8) {
        vec4 sum = vec4(0.0);
        for (int i = 0; i < 20; i++) {
            if (sum.a > 0.999)
                break;
            float q = float(10 - i);
            vec3 p = eye + ((8.0 * q - eye.y) / r.y) * r;
            float see = dot(normalize(p), normalize(eye));
            vec3 shine = mix(vec3(1.3, 1.2, 1.2), vec3(0.0), smoothstep(0.0, 1.0, see));
            float R = length(p.xz) / 999.0;
            if (R > 1.0)
                continue;
            p.xz = spin(p.xz, 3.0 * R - tau);
            p = (p + vec3(831.0 + shift.x, 321.0 + q * mix(250.0, 50.0, R) - 0.2 * shift.x, 1330.0 + shift.y))
              * mix(0.0025, 0.0028, R);
            float alpha = smoothstep(0.5, 1.0, fbm(p)) * 1.3 * pow(fallingStep(R), 0.3);
            vec3 dust = mix(vec3(2.0, 1.3, 1.0), vec3(0.1, 0.2, 0.3), pow(R, 0.5));
            vec3 c = mix(dust, shine, alpha) + vec3(1.0, 0.6, 0.3) * 2.0 * pow(noise(21.40 * p), 22.0)
                   + vec3(1.0, 1.0, 0.7) * 3.0 * pow(noise(26.55 * p), 34.0) - pow(noise(11.55 * p), 14.0);
            alpha *= 1.0 - sum.a;
            sum += vec4(c * alpha, alpha);
        }
        for (int i = 0; i < 20; i++) {
            if (sum.a > 0.999)
                break;
            float q = float(i);
            vec3 p = eye + ((4.0 * q - eye.y) / r.y) * r;
            float R = length(p.xz) / 200.0;
            if (R > 1.0)
                continue;
            p.xz = spin(p.xz, 3.2 * R - 1.1 * tau);
            p += vec3(831.0 + shift.x, 321.0 + q * mix(250.0, 50.0, R) - 0.2 * shift.x, 1330.0 + shift.y);
            float alpha = (0.1 + smoothstep(0.6, 1.0, fbm(p)))
                        * 1.2 * (pow(fallingStep(R), 0.72) - pow(fallingStep(1.875 * R), 0.2));
            alpha *= 1.0 - sum.a;
            sum.a += alpha;
        }
        float e = smoothstep(1.0 - 0.45 * r0, 1.0, sum.a);
        vec3 rgb = sum.rgb / (sum.a + 0.0001);
        rgb += -0.2 * vec3(0.8, 0.75, 0.7) * pow(s, 10.0) * e + 0.2 * vec3(1.2) * pow(s, 5.0) * (1.0 - e);
        colour = mix(colour, rgb, sum.a);
    }
    // A skipped disc leaves nothing to resolve: its mix weight is 0.

    // Haze about the core, then the brightness ramp of the scene.
    colour = (g / 100.0) * mix(colour, vec3(0.3, 0.5, 0.9), 29.0 * (pow(s, 50.0) - pow(s, 60.0)) / (2.0 + 9.0 * abs(r.y)));

    vec2 q = gl_FragCoord.xy / iResolution.xy;
    colour *= 0.5 + 0.25 * pow(100.0 * q.x * q.y * (1.0 - q.x) * (1.0 - q.y), 0.5);
    return colour;
}

void main()
{
    if (outsideBand(0.18)) {
        oColor = vec4(0.0, 0.0, 0.0, 1.0);
        return;
    }

    vec3 scene = texture(uSampler, vertex.uv).rgb;
    vec4 title = texture(iChannel2, vertex.uv);

    float g = iGlobalTime;
    float fade = clamp((g - 30.0) / 20.0, 0.0, 1.0);
    // Kept objects replace the picture, and a zero fade blacks it out: no need to paint it then.
    vec3 picture;
    if (sceneKept(scene))
        picture = scene;
    else if (fade > 0.0)
        picture = galaxyPicture(g);
    else
        picture = vec3(0.0);

    float T = clamp(g / 10.0, 0.0, 2.0);
    if (g > 35.0)
        T = clamp((55.0 - g) / 5.0, 0.0, 2.0);

    oColor = vec4(picture * fade, 1.0) + title * diagonalMask(overlayCoord(), T);
}
