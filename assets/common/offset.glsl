uniform vec2 uOffset;
uniform vec2 uWindowSize;

// The G-buffer may be padded by uOffset pixels on every side; uWindowSize is its full size.
vec2 calcTexCoordFromFrag( vec2 fragCoord )
{
    return ( fragCoord + uOffset ) / uWindowSize;
}

vec2 calcTexCoordFromUv( vec2 uv )
{
    vec2 o = uOffset / uWindowSize;
    return uv * ( 1.0 - 2.0 * o ) + o;
}
