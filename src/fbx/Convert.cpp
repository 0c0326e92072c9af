// Conversions done after import.
#include "fbx/Fbx.h"

namespace fbx {

void Scene::convertAxisSystem(const AxisSystem&) {}
void Scene::convertUnit(double) {}
void Scene::triangulate() {}
void Scene::splitMeshesPerMaterial() {}

}  // namespace fbx
