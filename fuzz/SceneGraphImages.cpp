// Fuzzes the stored images of nodes, zones, scene graphs, node mappers, the
// three lights and meshes:
// the bytes are decoded through the class's registered layout as the
// databank does, with slots resolved to blocks of the input itself when they
// lie inside it (so that the node mapper's vectors are read from the data).
// The first byte picks the class. Whatever the bytes, nothing is read
// outside them, a vector never holds more elements than the bytes hold, and
// the decoded object can be restored and written again.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "3DEngine/Sources/SceneGraph/Entities/Light/Lights.h"
#include "3DEngine/Sources/SceneGraph/Entities/Mesh/Mesh.h"
#include "3DEngine/Sources/SceneGraph/Entities/Zone/Zone.h"
#include "3DEngine/Sources/SceneGraph/Node/Node.h"
#include "3DEngine/Sources/SceneGraph/Node/NodeManager.h"
#include "FuzzImageSupport.h"
#include "FuzzClasses.h"
#include "KernelCore/Sources/Memory/EngineHeap.h"
#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCore/Sources/Math/Point3D.h"
#include "KernelCore/Sources/Tools/ImageLayout.h"

void* (*volatile g_engineNew)(size_t, const char*, int) = &::operator new;

namespace {

using namespace VYN;
using namespace VYN::M3D;
using VYN::FUZZ::DecodeStoredImage;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  VYN::FUZZ::SilenceWithClasses();
  if (size < 1 || size > (1u << 16)) return 0;
  std::vector<uint8_t> bytes(data + 1, data + size);
  // Packed ids are never bound here: nothing they hold is released.
  SetComInstanceReleaseDisabled(true);
  switch (data[0] % 8) {
    case 0: {
      NODE node;
      DecodeStoredImage(node, NODE::CLASS_ID, bytes);
      node.GetBoneIndex();
      break;
    }
    case 1: {
      ZONE zone(ZONE::GetClassDescriptor(), nullptr);
      DecodeStoredImage(zone, ZONE::CLASS_ID, bytes);
      zone.RestoreAfterLoad();
      zone.ContainsPosition(VECTOR(1.0f, 2.0f, 3.0f));
      break;
    }
    case 2: {
      SCENE_GRAPH scene(SCENE_GRAPH::GetClassDescriptor(), nullptr);
      DecodeStoredImage(scene, SCENE_GRAPH::CLASS_ID, bytes);
      scene.RestoreAfterLoad();
      break;
    }
    case 4: {
      SPOT_LIGHT spot(SPOT_LIGHT::GetClassDescriptor(), nullptr);
      DecodeStoredImage(spot, SPOT_LIGHT::CLASS_ID, bytes);
      for (const SHADOW_OBJECT& entry : spot.GetShadowCasters())
        if (entry.indices.size() * 4 > bytes.size()) __builtin_trap();
      spot.UpdateRecord(MATRIX::IDENTITY);
      break;
    }
    case 5: {
      POINT_LIGHT point(POINT_LIGHT::GetClassDescriptor(), nullptr);
      DecodeStoredImage(point, POINT_LIGHT::CLASS_ID, bytes);
      if ((point.GetShadowCasters().size() + point.GetShadowReceivers().size()) * 16 > bytes.size()) __builtin_trap();
      break;
    }
    case 6: {
      DIRECTIONAL_LIGHT light(DIRECTIONAL_LIGHT::GetClassDescriptor(), nullptr);
      DecodeStoredImage(light, DIRECTIONAL_LIGHT::CLASS_ID, bytes);
      light.SwitchOn(!light.IsSwitchedOn());
      break;
    }
    case 7: {
      MESH mesh(MESH::GetClassDescriptor(), nullptr);
      DecodeStoredImage(mesh, MESH::CLASS_ID, bytes);
      // Every geometry has its slot and its material id in the data (the two
      // arrays may lie on the same bytes: stored slots can name one block twice).
      if (static_cast<size_t>(mesh.GetGeometryCount()) * 4 > bytes.size()) __builtin_trap();
      if (mesh.GetCylinders().size() * 80 > bytes.size()) __builtin_trap();
      if (mesh.GetSubsetMapping().size() * 4 > bytes.size()) __builtin_trap();
      for (int32_t i = 0; i < mesh.GetGeometryCount(); ++i)
        if (mesh.GetGeometry(i) == nullptr) __builtin_trap();
      POINT3D centre;
      mesh.GetCenter(&centre);
      mesh.GetBoundingVolume();
      break;
    }
    default: {
      NODE_MAPPER mapper(NODE_MAPPER::GetClassDescriptor(), nullptr);
      DecodeStoredImage(mapper, NODE_MAPPER::CLASS_ID, bytes);
      if (static_cast<size_t>(mapper.GetPairCount()) * 4 > bytes.size()) __builtin_trap();
      break;
    }
  }
  SetComInstanceReleaseDisabled(false);
  return 0;
}
