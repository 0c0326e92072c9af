// Spheremap encode of a unit view-space normal into two values in 0..1.
vec2 pack( vec3 n )
{
    // A normal along the view axis has no azimuth; pick x so it decodes back exactly.
    float len = length( n.xy );
    vec2 azimuth = len > 0.0 ? n.xy / len : vec2( 1.0, 0.0 );
    return azimuth * sqrt( 0.5 - 0.5 * n.z ) * 0.5 + 0.5;
}
