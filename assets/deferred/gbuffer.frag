// G-buffer fragment stage: colour, material id, encoded normal and texture coordinate.
uniform int uMaterialId;

//#include "../common/vertex_in_gbuffer.glsl"
in Vertex
{
    vec3 color;
    vec3 normal;
    vec2 uv;
} vertex;

layout (location = 0) out vec4  oAlbedo;
layout (location = 1) out ivec4 oMaterial;
layout (location = 2) out vec4  oNormal;
layout (location = 3) out vec2  oTexCoord;

//#include "../common/pack.glsl"
// Spheremap encode of a unit view-space normal into two values in 0..1.
vec2 pack( vec3 n )
{
    // A normal along the view axis has no azimuth; pick x so it decodes back exactly.
    float len = length( n.xy );
    vec2 azimuth = len > 0.0 ? n.xy / len : vec2( 1.0, 0.0 );
    return azimuth * sqrt( 0.5 - 0.5 * n.z ) * 0.5 + 0.5;
}

void main()
{
    oAlbedo   = vec4( vertex.color, 1.0 );
    oMaterial = ivec4( uMaterialId, 0, 0, 255 );
    oNormal   = vec4( pack( normalize( vertex.normal ) ), 0.0, 1.0 );
    oTexCoord = vertex.uv;
}
