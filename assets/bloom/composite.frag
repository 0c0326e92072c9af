//#include "../common/vertex_in.glsl"
in Vertex
{
    vec2 uv;
} vertex;

uniform sampler2D uSamplerColor;
uniform sampler2D uSamplerBloom;
uniform vec2      uPixel;
// Bloom strength of the scene; keeps the constant prefix although it is set per frame.
uniform float     kAttenuation;

out vec4 oColor;

const float kMix      = 0.45;
const float kExposure = 1.7;
// Gamma 1.0 is applied by leaving the value as it is: pow() of the negative values
// the occlusion composite can leave would be undefined.

void main()
{
    vec2 o = uPixel * 0.5;
    vec4 glow = ( texture( uSamplerBloom, vertex.uv + vec2( -o.x, o.y ) )
                + texture( uSamplerBloom, vertex.uv + vec2( -o.x, -o.y ) )
                + texture( uSamplerBloom, vertex.uv + vec2( o.x, o.y ) )
                + texture( uSamplerBloom, vertex.uv + vec2( o.x, -o.y ) ) ) * 0.25 * kAttenuation;
    vec4 color = texture( uSamplerColor, vertex.uv );
    oColor = mix( color, glow, kMix ) * kExposure;
}
