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

uniform sampler2D uSamplerNormal;

out vec4 oColor;

const float kPi          = 3.14159265;
const int   kDirections  = 8;
const int   kSteps       = 4;
const float kStepSize    = 0.005; // texture coordinates on each axis
const float kRadius      = 0.5;
const float kTangentBias = 0.3;
const float kStrength    = 1.0;

void main()
{
    vec2 uv = vertex.uv;
    float depth = 0.0;
    vec3 p = unpackPosition( uv, depth ).xyz;
    vec3 n = unpackNormal( texture( uSamplerNormal, uv ).xy );

    float ao = 0.0;
    for ( int k = 0; k < kDirections; ++k ) {
        float theta = float( k ) * 2.0 * kPi / float( kDirections );
        vec2 dir = vec2( cos( theta ), sin( theta ) );

        float tangent = acos( dot( vec3( dir, 0.0 ), n ) ) - 0.5 * kPi + kTangentBias;
        float horizon = tangent;
        vec3 last = vec3( 0.0 );
        for ( int j = 1; j <= kSteps; ++j ) {
            vec3 v = unpackPosition( uv + float( j ) * kStepSize * dir ).xyz - p;
            if ( length( v ) < kRadius ) {
                // The last sample within the radius attenuates, not the highest one.
                horizon = max( horizon, atan( v.z / length( v.xy ) ) );
                last = v;
            }
        }
        ao += 1.0 - clamp( ( sin( horizon ) - sin( tangent ) ) / ( 1.0 + length( last ) ), 0.0, 1.0 ) * kStrength;
    }

    oColor = vec4( ao / float( kDirections ), depth, 0.0, 1.0 );
}
