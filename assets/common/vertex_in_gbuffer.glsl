in Vertex
{
    vec3 color;
    vec3 normal;
    vec2 uv;
} vertex;
