// G-buffer vertex stage for the character: attribute locations follow its vertex buffers.
uniform mat4 ciModelViewProjection;
#ifndef INSTANCED_MODEL
uniform mat3 ciNormalMatrix;
#endif

layout (location = 0) in vec4 ciPosition;
layout (location = 2) in vec3 ciNormal;
in vec4 ciColor;
layout (location = 1) in vec2 ciTexCoord0;

#ifdef INSTANCED_MODEL
in mat3 vInstanceNormalMatrix;
in mat4 vInstanceModelMatrix;
#endif

#ifdef INSTANCED_LIGHT_SOURCE
//#include "../common/light.glsl"
#ifndef NUM_LIGHTS
#define NUM_LIGHTS 1
#endif

struct Light
{
    vec4  ambient;
    vec4  diffuse;
    vec4  specular;
    vec3  position;
    float intensity;
    float radius;
    float volume;
    uint  mode;
    uint  pad1;
};

layout (std140) uniform Lights
{
    Light uLights[ NUM_LIGHTS ];
};
#endif

out Vertex
{
    vec3 color;
    vec3 normal;
    vec2 uv;
} vertex;

void main()
{
    vertex.color = ciColor.rgb;
    vertex.uv = ciTexCoord0;

#ifdef INSTANCED_MODEL
    mat3 normalMatrix = vInstanceNormalMatrix;
#else
    mat3 normalMatrix = ciNormalMatrix;
#endif

    vec3 n = ciNormal;
#ifdef INVERT_NORMAL
    // The room is seen from inside.
    n = -n;
#endif
    // Left unnormalised: the fragment stage normalises after interpolation.
    vertex.normal = normalMatrix * n;

    vec4 p = ciPosition;
#ifdef INSTANCED_MODEL
    p = vInstanceModelMatrix * p;
#endif
#ifdef INSTANCED_LIGHT_SOURCE
    Light light = uLights[ gl_InstanceID ];
    p.xyz = p.xyz * light.radius + light.position;
    p.w = 1.0;
    vertex.color = light.diffuse.rgb;
#endif
    gl_Position = ciModelViewProjection * p;
}
