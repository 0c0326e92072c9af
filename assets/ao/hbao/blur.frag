//#include "../../common/vertex_in.glsl"
in Vertex
{
    vec2 uv;
} vertex;

uniform sampler2D uSampler;
uniform vec2      uAxis;
uniform float     uNear;

out vec4 oColor;

const int   kTaps      = 7;
const float kStep      = 0.002; // texture coordinates per offset unit
const float kSharpness = 2.0;
// Raw depth 1 (nothing drawn) has no finite distance; capped so that weights stay finite.
const float kMaxDistance = 100000.0;

const float kOffsets[kTaps] = float[kTaps]( -5.3896, -3.42905, -1.46943, 0.0, 1.46943, 3.42905, 5.3896 );
const float kWeights[kTaps] = float[kTaps]( 0.071788, 0.147465, 0.219963, 0.121569, 0.219963, 0.147465, 0.071788 );

float linearDistance( float depth )
{
    return uNear / max( 1.0 - depth, uNear / kMaxDistance );
}

void main()
{
    float centreDepth = texture( uSampler, vertex.uv ).g;
    float centre = linearDistance( centreDepth );

    float sum = 0.0;
    float total = 0.0;
    for ( int i = 0; i < kTaps; ++i ) {
        vec2 tap = texture( uSampler, vertex.uv + uAxis * kStep * kOffsets[i] ).rg;
        float w = kWeights[i] * max( 0.01, 1.0 - kSharpness * abs( linearDistance( tap.g ) - centre ) );
        sum += tap.r * w;
        total += w;
    }

    oColor = vec4( sum / total, centreDepth, 0.0, 1.0 );
}
