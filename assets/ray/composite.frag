//#include "../common/vertex_in.glsl"
in Vertex
{
    vec2 uv;
} vertex;

uniform sampler2D uSamplerColor;
uniform sampler2D uSamplerRay;
uniform vec2      uPixel;
uniform vec3      iResolution;

out vec4 oColor;

void main()
{
    // Letterbox band, measured against the window whatever the target's size.
    vec2 q = gl_FragCoord.xy / iResolution.xy;
    if ( q.y < 0.20 || q.y >= 0.80 ) {
        oColor = vec4( 0.0, 0.0, 0.0, 1.0 );
        return;
    }

    vec2 o = uPixel * 0.5;
    vec3 rays = texture( uSamplerRay, vertex.uv + vec2( -o.x, o.y ) ).rgb
              + texture( uSamplerRay, vertex.uv + vec2( -o.x, -o.y ) ).rgb
              + texture( uSamplerRay, vertex.uv + vec2( o.x, o.y ) ).rgb
              + texture( uSamplerRay, vertex.uv + vec2( o.x, -o.y ) ).rgb;
    oColor = texture( uSamplerColor, vertex.uv );
    oColor.rgb += rays * 0.25;
}
