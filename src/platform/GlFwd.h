#pragma once
// Shared references to the GL wrapper objects, for headers that only hold them.
#include <memory>

namespace cinder {
class TriMesh;
using TriMeshRef = std::shared_ptr<TriMesh>;
namespace gl {
class GlslProg;
class BufferObj;
class Vbo;
class Ubo;
class VboMesh;
class Batch;
class Texture2d;
class Fbo;
using GlslProgRef = std::shared_ptr<GlslProg>;
using BufferObjRef = std::shared_ptr<BufferObj>;
using VboRef = std::shared_ptr<Vbo>;
using UboRef = std::shared_ptr<Ubo>;
using VboMeshRef = std::shared_ptr<VboMesh>;
using BatchRef = std::shared_ptr<Batch>;
using Texture2dRef = std::shared_ptr<Texture2d>;
using TextureRef = Texture2dRef;
using FboRef = std::shared_ptr<Fbo>;
}  // namespace gl
namespace params {
class InterfaceGl;
using InterfaceGlRef = std::shared_ptr<InterfaceGl>;
}  // namespace params
}  // namespace cinder
