//#include "../../common/vertex_in.glsl"
in Vertex
{
    vec2 uv;
} vertex;
//#include "../../common/unpack.glsl"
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

uniform float uNear;

out vec4 oColor;

// Raw depth 1 (nothing drawn) has no finite distance. Capped, so that the mip levels
// and the SAO taps that read them stay finite.
const float kMaxDistance = 100000.0;

void main()
{
    float depth = texture( uSamplerDepth, vertex.uv ).r;
    // Exact for a far plane at infinity.
    float z = uNear / max( 1.0 - depth, uNear / kMaxDistance );
    oColor = vec4( z, z, z, 1.0 );
}
