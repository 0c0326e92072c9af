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
uniform float     uAspect;
uniform float     uFocalDepth;
uniform float     uNear;

out vec4 oColor;

const float kScale     = 2.0;
const float kInfluence = 0.000001;
const int   kCorners   = 5;
const int   kPerEdge   = 6; // a corner and the points at 1/6 to 5/6 of its edge

// A regular pentagon of circumradius 1: the bokeh's outline.
const vec2 kPentagon[kCorners] = vec2[kCorners](
    vec2( 0.0, -1.0 ), vec2( 0.951057, -0.309017 ), vec2( 0.587785, 0.809017 ),
    vec2( -0.587785, 0.809017 ), vec2( -0.951057, -0.309017 ) );

void main()
{
    vec2 uv = vertex.uv;
    // Window depth of the focal distance, for a far plane at infinity.
    float focal = 1.0 - uNear / uFocalDepth;
    vec2 du = calcTexCoordFromUv( uv );
    float depth = texture( uSamplerDepth, du ).r;
    vec2 size = kScale * abs( depth - focal ) / focal * vec2( 1.0, uAspect );

    float influence = kInfluence;
    vec3 sum = vec3( 0.0 );
    for ( int corner = 0; corner < kCorners; ++corner ) {
        vec2 from = kPentagon[corner];
        vec2 to = kPentagon[( corner + 1 ) % kCorners];
        for ( int k = 0; k < kPerEdge; ++k ) {
            vec2 p = mix( from, to, float( k ) / float( kPerEdge ) ) * size;
            vec3 color = texture( uSamplerColor, uv + p ).rgb;
            float weight = 1.0;
            // Black taps (letterbox, empty background) always count in full.
            if ( color != vec3( 0.0 ) ) {
                float tapDepth = texture( uSamplerDepth, du + p * ( uv / du ) ).r;
                if ( tapDepth < depth ) {
                    weight = abs( tapDepth - focal ) / focal;
                }
            }
            sum += color * weight;
            influence += weight;
        }
    }

    oColor = vec4( sum / influence, 1.0 );
}
