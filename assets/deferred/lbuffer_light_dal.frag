// Light volumes, per pixel: Blinn-Phong of one light, per-material base colour and texture,
// and a glow for light scattered toward the eye. Added onto the light buffer.
//#include "../common/unpack.glsl"
uniform vec2      uProjectionParams;
uniform mat4      uProjMatrixInverse;
uniform sampler2D uSamplerDepth;

// Spheremap decode of the two stored normal channels.
vec3 unpackNormal( vec2 uv )
{
    vec4 n = vec4( uv, 0.0, 0.0 ) * vec4( 2.0, 2.0, 0.0, 0.0 ) + vec4( -1.0, -1.0, 1.0, -1.0 );
    // Rounding can put a pair just outside the circle: no square root of a negative.
    float l = max( dot( n.xyz, -n.xyw ), 0.0 );
    n.z = l;
    n.xy *= sqrt( l );
    return n.xyz * 2.0 + vec3( 0.0, 0.0, -1.0 );
}

// View-space position (w = 1) of the G-buffer pixel at uv; depth receives the raw sample.
vec4 unpackPosition( vec2 uv, inout float depth )
{
    depth = texture( uSamplerDepth, uv ).r;
    float linear = uProjectionParams.y / ( depth - uProjectionParams.x );
    vec4 ray = uProjMatrixInverse * vec4( uv * 2.0 - 1.0, 0.0, 1.0 );
    return vec4( ray.xyz * linear, 1.0 );
}

vec4 unpackPosition( vec2 uv )
{
    float depth = 0.0;
    return unpackPosition( uv, depth );
}

//#include "../common/offset.glsl"
uniform vec2 uOffset;
uniform vec2 uWindowSize;

// The G-buffer may be padded by uOffset pixels on every side; uWindowSize is its full size.
vec2 calcTexCoordFromFrag( vec2 fragCoord )
{
    return ( fragCoord + uOffset ) / uWindowSize;
}

vec2 calcTexCoordFromUv( vec2 uv )
{
    vec2 o = uOffset / uWindowSize;
    return uv * ( 1.0 - 2.0 * o ) + o;
}

//#include "../common/material.glsl"
#ifndef NUM_MATERIALS
#define NUM_MATERIALS 1
#endif

struct Material
{
    vec4  ambient;
    vec4  diffuse;
    vec4  emissive;
    vec4  specular;
    float shininess;
    uint  pad0;
    uint  pad1;
    uint  pad2;
};

layout (std140) uniform Materials
{
    Material uMaterials[ NUM_MATERIALS ];
};

uniform isampler2D uSamplerMaterial;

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

uniform sampler2D uSamplerAlbedo;
uniform sampler2D uSamplerNormal;
uniform mat4      uViewMatrix;
uniform sampler2D iChannel0;
uniform sampler2D iChannel2;
uniform sampler2D iChannel7;
uniform vec3      iResolution;

flat in int vInstanceId;

layout (location = 0) out vec4 oColor;

const float kScatter = 0.17;

// Light scattered toward the eye along the view ray dir by a light seen in direction q
// from the surface point.
float scatter( vec3 dir, vec3 q )
{
    float b = dot( dir, q );
    float c = dot( q, q );
    // The light on the eye ray itself has no finite value; stay just off the line.
    float s0 = inversesqrt( max( c - b * b, 1.0e-6 ) );
    return smoothstep( 0.005, 1.0, s0 * ( atan( ( s0 + b ) * s0 ) - atan( b * s0 ) ) );
}

void main()
{
    // Letterbox band, measured against the window whatever the target's size.
    vec2 q = gl_FragCoord.xy / iResolution.xy;
    if ( q.y < 0.18 || q.y >= 0.80 ) {
        oColor = vec4( 0.0, 0.0, 0.0, 1.0 );
        return;
    }

    vec2 uv = calcTexCoordFromFrag( gl_FragCoord.xy );
    Light light = uLights[ vInstanceId ];
    vec4 P = unpackPosition( uv );

    vec3 L = ( uViewMatrix * vec4( light.position, 1.0 ) ).xyz - P.xyz;
    float d = length( L );
    if ( d > light.volume ) {
        discard;
    }
    // A surface point at the light itself has no direction to it; the view direction stands in.
    L = d > 0.0 ? L / d : normalize( -P.xyz );

    vec4 albedo = texture( uSamplerAlbedo, uv ).ggga;

    int id = texture( uSamplerMaterial, uv ).r;
    if ( id > NUM_MATERIALS - 1 ) {
        id = min( 1, NUM_MATERIALS - 1 );
    }
    if ( id < 0 ) {
        id = 0;
    }
    Material material = uMaterials[ id ];

    vec3 N = unpackNormal( texture( uSamplerNormal, uv ).rg );
    vec2 tc = texture( iChannel2, uv ).xy;

    vec3 V = normalize( -P.xyz );
    vec3 H = normalize( L + V );
    float NdotL = max( 0.0, dot( N, L ) );
    float HdotN = max( 0.0, dot( H, N ) );
    float Ks = pow( HdotN, material.shininess );

    vec4 base;
    if ( id == 0 ) {
        base = vec4( 0.051, 0.01, 0.01, 1.0 ) + texture( iChannel7, tc );
    } else if ( id == 1 ) {
        base = vec4( 0.01, 0.001, 0.02, 1.0 ) + texture( iChannel0, tc );
    } else if ( id == 2 ) {
        base = vec4( 0.01, 0.01, 0.01, 1.0 ) + texture( iChannel0, tc );
    } else {
        base = vec4( 0.01, 0.01, 0.101, 1.0 ) + texture( iChannel0, tc );
    }

    vec4 Ia = light.ambient * material.ambient + base;
    vec4 Id = NdotL * light.diffuse * albedo * material.diffuse;
    vec4 Is = Ks * light.specular * material.specular;
    vec4 Ie = material.emissive;

    // Reaches 0 at d = volume; the formula itself divides by zero there.
    float att = 0.0;
    if ( d < light.volume ) {
        float r = d / light.volume;
        float k = ( d / ( 1.0 - r * r ) ) / light.volume + 1.0;
        att = 1.0 / ( k * k );
    }

    float s = scatter( P.xyz / length( P.xyz ), -L );

    oColor = ( Ia + att * ( Id + Is ) + Ie ) * light.intensity;
    oColor.rgb *= ( 1.0 - kScatter ) + 2.5 * light.diffuse.rgb * s * kScatter;
    oColor.a = 1.0;
}
