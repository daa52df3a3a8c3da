#include "3DEngine/Sources/SceneGraph/Entities/Mesh/MeshServices.h"

#include <new>

#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCore/Sources/Display/GeometryDx.h"
#include "KernelCore/Sources/Stream/IoStream.h"

namespace VYN {

KCORE::IO_STREAM& ReadComInstance(KCORE::IO_STREAM& stream, COM_INSTANCE& reference) {
  int32_t classId = -1;
  int32_t objectId = -1;
  stream.GetInt(classId).GetInt(objectId);
  if (classId < 0 || objectId < 0 || !reference.SetFromID(classId, objectId)) reference.Clear();
  return stream;
}

void ConstructNullComInstance(void* slot) { new (slot) COM_INSTANCE(); }

KCORE::GEOMETRY_ABC* CreatePlatformGeometry() { return new (std::nothrow) KCORE::GEOMETRY_DX(); }

}  // namespace VYN
