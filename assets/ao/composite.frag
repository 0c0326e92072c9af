//#include "../common/vertex_in.glsl"
in Vertex
{
    vec2 uv;
} vertex;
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

uniform sampler2D uSampler;
uniform sampler2D uSamplerAo;

out vec4 oColor;

void main()
{
    vec4 color = texture( uSampler, vertex.uv );
    // The occlusion buffer covers the padded G-buffer area; the light buffer does not.
    float ao = texture( uSamplerAo, calcTexCoordFromUv( vertex.uv ) ).r;
    // Subtracted rather than multiplied: SAO values below 0 darken by more than the colour.
    oColor = vec4( color.rgb - ( 1.0 - ao ), 0.5 );
}
