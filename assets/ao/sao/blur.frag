//#include "../../common/vertex_in.glsl"
in Vertex
{
    vec2 uv;
} vertex;

uniform sampler2D uSampler;
uniform ivec2     uAxis;

out vec4 oColor;

const int   kRadius    = 6;
const int   kScale     = 2;     // texels between taps
const float kBase      = 0.01;
const float kSharpness = 1.5;
const float kFloor     = 0.001;

const float kGaussian[kRadius + 1] = float[kRadius + 1](
    0.111220, 0.107798, 0.098151, 0.083953, 0.067458, 0.050920, 0.036108 );

void main()
{
    ivec2 c = ivec2( gl_FragCoord.xy );
    ivec2 last = textureSize( uSampler, 0 ) - 1;
    vec2 centre = texelFetch( uSampler, c, 0 ).rg;
    float key = centre.g;

    float total = kBase + kGaussian[0];
    float sum = centre.r * total;
    for ( int j = -kRadius; j <= kRadius; ++j ) {
        if ( j == 0 ) {
            continue;
        }
        // The outer taps leave the buffer near its edge (inside the unseen border).
        vec2 tap = texelFetch( uSampler, clamp( c + uAxis * ( kScale * j ), ivec2( 0 ), last ), 0 ).rg;
        float w = ( kBase + kGaussian[abs( j )] ) * max( kFloor, 1.0 - kSharpness * abs( tap.g - key ) );
        sum += tap.r * w;
        total += w;
    }

    oColor = vec4( sum / total, key, 0.0, 1.0 );
}
