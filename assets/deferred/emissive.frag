// Emissive glow: each pixel's colour weighted by its material's emissive colour.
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

uniform sampler2D uSamplerAlbedo;

layout (location = 0) out vec4 oColor;

void main()
{
    vec2 uv = calcTexCoordFromUv( vertex.uv );

    // Ids outside the block would read past it; map them as the light pass does.
    int id = texture( uSamplerMaterial, uv ).r;
    if ( id > NUM_MATERIALS - 1 ) {
        id = min( 1, NUM_MATERIALS - 1 );
    }
    if ( id < 0 ) {
        id = 0;
    }

    vec4 albedo = texture( uSamplerAlbedo, uv );
    albedo.a = 0.5;
    oColor = albedo * uMaterials[ id ].emissive;
}
