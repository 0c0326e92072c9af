//#include "../common/vertex_in.glsl"
in Vertex
{
    vec2 uv;
} vertex;

uniform sampler2D uSampler;
uniform vec2      uPixel;
uniform float     Fade;

out vec4 oColor;

const float kSpanMax   = 8.0;
const float kReduceMul = 1.0 / 8.0;
const float kReduceMin = 1.0 / 128.0;
const vec3  kLuma      = vec3( 0.299, 0.587, 0.114 );

vec3 fetch( vec2 offset )
{
    return texture( uSampler, vertex.uv + offset ).rgb;
}

void main()
{
    float lumaNW = dot( fetch( vec2( -1.0, -1.0 ) * uPixel ), kLuma );
    float lumaNE = dot( fetch( vec2( 1.0, -1.0 ) * uPixel ), kLuma );
    float lumaSW = dot( fetch( vec2( -1.0, 1.0 ) * uPixel ), kLuma );
    float lumaSE = dot( fetch( vec2( 1.0, 1.0 ) * uPixel ), kLuma );
    float lumaM  = dot( fetch( vec2( 0.0 ) ), kLuma );
    float lumaMin = min( lumaM, min( min( lumaNW, lumaNE ), min( lumaSW, lumaSE ) ) );
    float lumaMax = max( lumaM, max( max( lumaNW, lumaNE ), max( lumaSW, lumaSE ) ) );

    vec2 dir = vec2( -( ( lumaNW + lumaNE ) - ( lumaSW + lumaSE ) ), ( lumaNW + lumaSW ) - ( lumaNE + lumaSE ) );
    float reduce = max( ( lumaNW + lumaNE + lumaSW + lumaSE ) * 0.25 * kReduceMul, kReduceMin );
    float scale = 1.0 / ( min( abs( dir.x ), abs( dir.y ) ) + reduce );
    dir = clamp( dir * scale, vec2( -kSpanMax ), vec2( kSpanMax ) ) * uPixel;

    vec3 near = 0.5 * ( fetch( dir * ( 1.0 / 3.0 - 0.5 ) ) + fetch( dir * ( 2.0 / 3.0 - 0.5 ) ) );
    vec3 wide = near * 0.5 + 0.25 * ( fetch( dir * -0.5 ) + fetch( dir * 0.5 ) );
    float lumaWide = dot( wide, kLuma );
    vec3 result = ( lumaWide < lumaMin || lumaWide > lumaMax ) ? near : wide;

    oColor = vec4( result * Fade, 1.0 );
}
