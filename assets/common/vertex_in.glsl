in Vertex
{
    vec2 uv;
} vertex;
