#pragma once
// The music stream layer (decoding and output). Placeholder until the stream layer lands.
namespace cinder::audio {
struct Stream;
using StreamHandle = Stream*;
}  // namespace cinder::audio
