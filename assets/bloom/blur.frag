//#include "../common/vertex_in.glsl"
in Vertex
{
    vec2 uv;
} vertex;

uniform sampler2D uSampler;
uniform vec2      uAxis;

out vec4 oColor;

const float kAttenuation = 1.7;
const float kSpread      = 0.012; // texture coordinates, whatever the resolution
const int   kTaps        = 5;     // on each side of the centre, 0.2 apart

const float kWeights[kTaps + 1] = float[kTaps + 1](
    0.086826197, 0.079358892, 0.060594059, 0.038650412, 0.020595286, 0.009167928 );

void main()
{
    vec2 stride = uAxis * kSpread;
    vec4 sum = texture( uSampler, vertex.uv ) * kWeights[0];
    for ( int i = 1; i <= kTaps; ++i ) {
        vec2 offset = stride * ( float( i ) * 0.2 );
        sum += ( texture( uSampler, vertex.uv - offset ) + texture( uSampler, vertex.uv + offset ) ) * kWeights[i];
    }
    oColor = kAttenuation * sum;
}
