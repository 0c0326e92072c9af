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

uniform sampler2D uSamplerDepth;
uniform sampler2D uSamplerColor;
uniform sampler2D uSamplerColor2; // bound by the pass, not read

out vec4 oColor;

const vec3  kNearColor  = vec3( 1.0, 0.95, 0.9 );
const vec3  kFarColor   = vec3( 1.0, 0.8, 0.95 );
const vec3  kEmptyColor = vec3( 0.1 );
const float kFalloff    = 2000.0;
const float kDensity    = 0.333;

void main()
{
    float depth = texture( uSamplerDepth, calcTexCoordFromUv( vertex.uv ) ).r;
    vec3 haze = kEmptyColor;
    if ( depth < 1.0 ) {
        haze = mix( kNearColor, kFarColor, depth ) * clamp( pow( depth, kFalloff ) * kDensity, 0.2, 1.0 );
    }
    vec4 color = texture( uSamplerColor, vertex.uv );
    oColor = vec4( color.rgb + haze, color.a );
}
