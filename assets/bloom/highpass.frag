//#include "../common/vertex_in.glsl"
in Vertex
{
    vec2 uv;
} vertex;

uniform sampler2D uSampler;

out vec4 oColor;

const float kThreshold  = 0.05;
const float kEdge       = 0.55;
const float kLuminosity = 0.733;

void main()
{
    vec4 color = texture( uSampler, vertex.uv );
    float b = smoothstep( kThreshold, kThreshold + kEdge, kLuminosity * ( color.r + color.g + color.b ) );
    // Sixth power by multiplication: exact, and no pow( 0, y ).
    float b2 = b * b;
    oColor = vec4( color.rgb * ( b2 * b2 * b2 ), color.a );
}
