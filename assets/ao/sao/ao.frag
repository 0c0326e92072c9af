// Built without TEX_COORD: works from gl_FragCoord alone.

uniform sampler2D uSampler;   // linear distance, mip levels 0 to kMaxMipLevel
uniform vec4      uProj;
uniform float     uProjScale;

out vec4 oColor;

const float kTwoPi          = 6.28318531;
const int   kSamples        = 31;
const float kSpiralTurns    = 5.0;
const float kRadius         = 1.75;
const float kBias           = 0.2;
const float kEpsilon        = 0.01;
const float kStrength       = 1.25;
const int   kLogMaxOffset   = 3;
const int   kMaxMipLevel    = 5;
const float kEdgeThreshold  = 0.02;

// Position from a pyramid texel and its distance. The frame is mirrored through the
// eye (all coordinates negated); only differences and dot products are used in it.
vec3 reconstruct( vec2 texel, float z )
{
    return vec3( ( texel * uProj.xy + uProj.zw ) * z, z );
}

void main()
{
    ivec2 c = ivec2( gl_FragCoord.xy );
    ivec2 s = 2 * c;
    float phi = float( ( ( 3 * s.x ) ^ ( s.y + s.x * s.y ) ) * 10 );

    float z = texelFetch( uSampler, s, 0 ).r;
    vec3 pc = reconstruct( vec2( s ) + 0.5, z );
    vec3 n = normalize( cross( dFdy( pc ), dFdx( pc ) ) );
    float radius = uProjScale * kRadius / z;

    // Level sizes from level 0: a per-pixel lod in textureSize is not exact on every
    // driver (llvmpipe answers one pixel's level for the whole quad).
    ivec2 size0 = textureSize( uSampler, 0 );
    float sum = 0.0;
    for ( int i = 0; i < kSamples; ++i ) {
        float alpha = ( float( i ) + 0.5 ) / float( kSamples );
        float angle = alpha * kSpiralTurns * kTwoPi + phi;
        float r = alpha * radius;
        int level = clamp( int( floor( log2( r ) ) ) - kLogMaxOffset, 0, kMaxMipLevel );
        ivec2 t = s + ivec2( r * vec2( cos( angle ), sin( angle ) ) );
        ivec2 m = clamp( t >> level, ivec2( 0 ), max( size0 >> level, ivec2( 1 ) ) - 1 );
        float zt = texelFetch( uSampler, m, level ).r;
        vec3 v = reconstruct( vec2( t ) + 0.5, zt ) - pc;
        float vv = dot( v, v );
        float f = max( kRadius * kRadius - vv, 0.0 );
        sum += f * f * f * max( ( dot( v, n ) - kBias ) / ( kEpsilon + vv ), 0.0 );
    }

    float r2 = kRadius * kRadius;
    float a = max( 0.0, 1.0 - sum / ( r2 * r2 ) / float( kSamples ) );

    // 2x2 smoothing within each quad where the depth does not jump.
    if ( abs( dFdx( pc.z ) ) < kEdgeThreshold ) {
        a -= dFdx( a ) * ( float( c.x & 1 ) - 0.5 );
    }
    if ( abs( dFdy( pc.z ) ) < kEdgeThreshold ) {
        a -= dFdy( a ) * ( float( c.y & 1 ) - 0.5 );
    }

    oColor = vec4( a * kStrength + 1.0 - kStrength, z, 0.0, 1.0 );
}
