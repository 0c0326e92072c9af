// Shadow map: the depth attachment is what later passes read; the colour is never used.
layout (location = 0) out vec4 oColor;

void main()
{
    oColor = vec4( vec3( gl_FragCoord.z ), 1.0 );
}
