// Debug views: one intermediate buffer or material property per draw, chosen by uMode.
// Samples the whole (possibly padded) G-buffer, border included.
//#include "../common/vertex_in.glsl"
in Vertex
{
    vec2 uv;
} vertex;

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

uniform sampler2D uSamplerAlbedo;
uniform sampler2D uSamplerNormal;
uniform sampler2D uSamplerAccum;
uniform sampler2D uSamplerAo;
uniform sampler2D uSamplerRay;
uniform float     uFar;
uniform int       uMode;

layout (location = 0) out vec4 oColor;

const int MODE_ALBEDO      = 0;
const int MODE_NORMAL      = 1;
const int MODE_POSITION    = 2;
const int MODE_DEPTH       = 3;
const int MODE_AMBIENT     = 4;
const int MODE_DIFFUSE     = 5;
const int MODE_EMISSIVE    = 6;
const int MODE_SPECULAR    = 7;
const int MODE_SHININESS   = 8;
const int MODE_MATERIAL_ID = 9;
const int MODE_ACCUM       = 10;
const int MODE_AO          = 11;
const int MODE_RAY         = 12;

void main()
{
    vec2 uv = vertex.uv;

    int id = texture( uSamplerMaterial, uv ).r;
    // Ids outside the block would read past it; map them as the light pass does.
    int index = id;
    if ( index > NUM_MATERIALS - 1 ) {
        index = min( 1, NUM_MATERIALS - 1 );
    }
    if ( index < 0 ) {
        index = 0;
    }
    Material material = uMaterials[ index ];

    vec3 color = vec3( 0.0 );
    if ( uMode == MODE_ALBEDO ) {
        color = texture( uSamplerAlbedo, uv ).rgb;
    } else if ( uMode == MODE_NORMAL ) {
        color = unpackNormal( texture( uSamplerNormal, uv ).rg );
    } else if ( uMode == MODE_POSITION ) {
        color = unpackPosition( uv ).xyz;
    } else if ( uMode == MODE_DEPTH ) {
        color = vec3( pow( texture( uSamplerDepth, uv ).r, uFar ) );
    } else if ( uMode == MODE_AMBIENT ) {
        color = material.ambient.rgb;
    } else if ( uMode == MODE_DIFFUSE ) {
        color = material.diffuse.rgb;
    } else if ( uMode == MODE_EMISSIVE ) {
        color = material.emissive.rgb;
    } else if ( uMode == MODE_SPECULAR ) {
        color = material.specular.rgb;
    } else if ( uMode == MODE_SHININESS ) {
        color = vec3( material.shininess / 128.0 );
    } else if ( uMode == MODE_MATERIAL_ID ) {
        // The stored id itself, as a fraction of the block's length.
        color = vec3( float( id ) / float( NUM_MATERIALS ), 0.0, 0.0 );
    } else if ( uMode == MODE_ACCUM ) {
        color = texture( uSamplerAccum, uv ).rgb;
    } else if ( uMode == MODE_AO ) {
        color = vec3( texture( uSamplerAo, uv ).r );
    } else if ( uMode == MODE_RAY ) {
        color = texture( uSamplerRay, uv ).rgb;
    }
    oColor = vec4( color, 1.0 );
}
