//#include "../common/vertex_in.glsl"
in Vertex
{
    vec2 uv;
} vertex;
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

uniform sampler2D uSamplerLightDepth;
uniform vec3      iResolution;

out vec4 oColor;

const float kBias = 0.0001;

void main()
{
    // Letterbox band, measured against the window whatever the target's size.
    vec2 q = gl_FragCoord.xy / iResolution.xy;
    if ( q.y < 0.10 || q.y >= 0.80 ) {
        oColor = vec4( 0.0, 0.0, 0.0, 1.0 );
        return;
    }

    float depth = texture( uSamplerDepth, vertex.uv ).r;
    float lightDepth = texture( uSamplerLightDepth, vertex.uv ).r;
    // The light sphere (or the cleared black) is in front: keep what is there.
    if ( depth > lightDepth - kBias ) {
        discard;
    }
    oColor = vec4( 0.0, 0.0, 0.0, 1.0 );
}
