// The room: a UV sphere seen from inside, 24 segments by 12 bands, with a seven-panel window
// cut into the band above the equator (through it the scene's backdrop shows).
#include <cmath>

#include "Assets.h"
#include "Obj.h"

namespace assetgen {

namespace {

constexpr double kRadius = 194.182116;
constexpr int kSegments = 24;
constexpr int kBands = 12;
constexpr int kWindowBand = 5;   // band index from the north pole (0-based)
constexpr int kWindowFirst = 3;  // first segment of the window
constexpr int kWindowPanels = 7;

bool isWindow(int band, int segment)
{
    return band == kWindowBand && segment >= kWindowFirst && segment < kWindowFirst + kWindowPanels;
}

}  // namespace

ObjMesh buildRoom()
{
    ObjMesh m;
    // Rings 1..11 between the poles; angle 0 at +x, growing towards -z, so faces listed
    // north-to-south and east-to-west are counter-clockwise from outside.
    const int north = m.addPosition({0.0, kRadius, 0.0});
    auto ringPos = [&](int ring, int seg) { return 1 + (ring - 1) * kSegments + (seg % kSegments); };
    for (int ring = 1; ring < kBands; ++ring) {
        const double theta = M_PI * ring / kBands;
        for (int seg = 0; seg < kSegments; ++seg) {
            const double phi = 2.0 * M_PI * seg / kSegments;
            m.addPosition({kRadius * std::sin(theta) * std::cos(phi), kRadius * std::cos(theta),
                           -kRadius * std::sin(theta) * std::sin(phi)});
        }
    }
    const int south = m.addPosition({0.0, -kRadius, 0.0});

    // Texture coordinates: a (segments + 1) x (rings) grid with a seam column, plus one pole
    // coordinate per pole triangle so the texture does not pinch into a single texel.
    auto ringTex = [&](int ring, int seg) { return (ring - 1) * (kSegments + 1) + seg; };
    for (int ring = 1; ring < kBands; ++ring)
        for (int seg = 0; seg <= kSegments; ++seg)
            m.addTexCoord({double(seg) / kSegments, 1.0 - double(ring) / kBands});
    const int northTex = int(m.texCoords.size());
    for (int seg = 0; seg < kSegments; ++seg)
        m.addTexCoord({(seg + 0.5) / kSegments, 1.0});
    const int southTex = int(m.texCoords.size());
    for (int seg = 0; seg < kSegments; ++seg)
        m.addTexCoord({(seg + 0.5) / kSegments, 0.0});

    using C = ObjMesh::Corner;
    for (int seg = 0; seg < kSegments; ++seg)
        m.addFace(0, {C{north, northTex + seg, -1}, C{ringPos(1, seg), ringTex(1, seg), -1},
                      C{ringPos(1, seg + 1), ringTex(1, seg + 1), -1}});
    for (int ring = 1; ring + 1 < kBands; ++ring)
        for (int seg = 0; seg < kSegments; ++seg) {
            if (isWindow(ring, seg))
                continue;
            m.addFace(0, {C{ringPos(ring, seg), ringTex(ring, seg), -1},
                          C{ringPos(ring + 1, seg), ringTex(ring + 1, seg), -1},
                          C{ringPos(ring + 1, seg + 1), ringTex(ring + 1, seg + 1), -1},
                          C{ringPos(ring, seg + 1), ringTex(ring, seg + 1), -1}});
        }
    const int last = kBands - 1;
    for (int seg = 0; seg < kSegments; ++seg)
        m.addFace(0, {C{ringPos(last, seg), ringTex(last, seg), -1}, C{south, southTex + seg, -1},
                      C{ringPos(last, seg + 1), ringTex(last, seg + 1), -1}});
    return m;
}

}  // namespace assetgen
