#version 330

// Opening slide: no picture of its own; the rendered room and character show
// through, with the logo and a second image wiped in and out over them.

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

void main()
{
    if (outsideBand(0.18)) {
        oColor = vec4(0.0, 0.0, 0.0, 1.0);
        return;
    }

    vec3 scene = texture(uSampler, vertex.uv).rgb;
    vec3 picture = sceneKept(scene) ? scene : vec3(0.0);

    float g = iGlobalTime;
    float T = clamp(g / 10.0, 0.0, 3.0);
    float T2 = clamp((g - 10.0) / 10.0, 0.0, 3.0);
    if (g > 32.0) {
        T = clamp((38.0 - g) / 2.0, 0.0, 3.0);
        T2 = T;
    }

    vec2 d = overlayCoord();
    oColor = vec4(picture, 1.0)
           + 0.8 * texture(iChannel2, vertex.uv) * diagonalMask(d, T)
           + 0.8 * texture(iChannel3, vertex.uv) * horizontalMask(d, T2 / 2.0);
}
