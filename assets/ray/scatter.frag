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
uniform vec2      uLightPosition;
uniform vec3      iResolution;

out vec4 oColor;

const int   kSamples  = 100;
const float kDensity  = 1.0;
const float kWeight   = 5.65;
const float kDecay    = 1.0;
const float kExposure = 0.002;

void main()
{
    // Letterbox band, measured against the window whatever the target's size.
    vec2 q = gl_FragCoord.xy / iResolution.xy;
    if ( q.y < 0.10 || q.y >= 0.80 ) {
        oColor = vec4( 0.0, 0.0, 0.0, 1.0 );
        return;
    }

    vec2 uv = calcTexCoordFromUv( vertex.uv );
    vec2 delta = ( uv - uLightPosition ) * ( 1.0 / float( kSamples ) ) * kDensity;
    float decay = 1.0;
    vec4 sum = vec4( 0.0 );
    // The last sample lies on the light itself.
    for ( int i = 1; i <= kSamples; ++i ) {
        sum += texture( uSampler, uv - float( i ) * delta ) * kWeight * decay;
        decay *= kDecay;
    }
    oColor = sum * kExposure;
}
