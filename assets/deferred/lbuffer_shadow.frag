// Shadows: darkens the light buffer by up to one half, by the share of 16 shadow-map
// taps that find the pixel in shadow.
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

uniform sampler2DShadow uSampler;
uniform mat4            uProjView;
uniform mat4            uViewMatrixInverse;

layout (location = 0) out vec4 oColor;

const float kBias      = 0.99914;
const float kInfluence = 0.0625;
const float kBlurSize  = 0.004;
const float kOpacity   = 0.5;

const vec2 kPoissonDisk[ 16 ] = vec2[ 16 ](
    vec2( -0.06095261, -0.1337204 ),
    vec2(  0.4983526,   0.233555 ),
    vec2( -0.2842098,  -0.5506849 ),
    vec2(  0.05801121,  0.6332615 ),
    vec2( -0.5088959,  -0.003537838 ),
    vec2(  0.4832182,  -0.2853011 ),
    vec2( -0.8192781,  -0.2787592 ),
    vec2(  0.1339615,  -0.6042675 ),
    vec2(  0.5493031,  -0.8009133 ),
    vec2(  0.9285686,   0.146349 ),
    vec2( -0.2837186,  -0.9508537 ),
    vec2(  0.5228189,   0.8005553 ),
    vec2( -0.4011278,   0.5258422 ),
    vec2( -0.2490727,   0.9233519 ),
    vec2( -0.8024328,   0.3718062 ),
    vec2( -0.6656654,  -0.7041242 )
);

void main()
{
    vec2 uv = calcTexCoordFromFrag( gl_FragCoord.xy );
    vec4 P = unpackPosition( uv );

    vec4 K = uProjView * uViewMatrixInverse * P;
    // Behind the light camera or too close to it: leave the pixel alone.
    if ( K.w <= 1.0 ) {
        oColor = vec4( 0.0 );
        return;
    }
    vec3 S = K.xyz / K.w * 0.5 + 0.5;

    float v = 1.0;
    float d = S.z - kBias;
    for ( int i = 0; i < 16; ++i ) {
        float r = texture( uSampler, vec3( S.xy + kPoissonDisk[ i ] * kBlurSize, S.z ) );
        if ( r > d ) {
            v -= kInfluence;
        }
    }
    oColor = vec4( 0.0, 0.0, 0.0, v * kOpacity );
}
