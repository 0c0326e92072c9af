// Vertex stage of every full-target pass and of the instanced shadow-map draws.
uniform mat4 ciModelViewProjection;

in vec4 ciPosition;

#ifdef INSTANCED_MODEL
in mat4 vInstanceModelMatrix;
#endif

#ifdef TEX_COORD
in vec2 ciTexCoord0;

out Vertex
{
    vec2 uv;
} vertex;
#endif

void main()
{
#ifdef TEX_COORD
    vertex.uv = ciTexCoord0;
#endif
#ifdef INSTANCED_MODEL
    gl_Position = ciModelViewProjection * vInstanceModelMatrix * ciPosition;
#else
    gl_Position = ciModelViewProjection * ciPosition;
#endif
}
