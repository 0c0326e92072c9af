// Light volumes: one cube per light, instanced, spanning position +- volume.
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

uniform mat4 ciModelViewProjection;

in vec4 ciPosition;

flat out int vInstanceId;

void main()
{
    vInstanceId = gl_InstanceID;
    Light light = uLights[ gl_InstanceID ];
    vec3 p = ciPosition.xyz * light.volume + light.position;
    gl_Position = ciModelViewProjection * vec4( p, 1.0 );
}
