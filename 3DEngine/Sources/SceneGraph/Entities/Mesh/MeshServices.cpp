#include "3DEngine/Sources/SceneGraph/Entities/Mesh/MeshServices.h"

#include <new>

#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCom/Sources/ComBasis/ClassDescriptor.h"
#include "KernelCore/Sources/Display/GeometryDx.h"
#include "KernelCore/Sources/Tools/Log.h"
#include "KernelCore/Sources/Stream/IoStream.h"

namespace VYN {

KCORE::IO_STREAM& ReadComInstance(KCORE::IO_STREAM& stream, COM_INSTANCE& reference) {
  int32_t classId = -1;
  int32_t objectId = -1;
  stream.GetInt(classId).GetInt(objectId);
  if (classId < 0 || objectId < 0 || !reference.SetFromID(classId, objectId)) reference.Clear();
  return stream;
}

bool KeepReferenceOfClass(COM_INSTANCE& reference, int32_t classId, const char* what) {
  if (reference.IsNull()) return false;
  COM_HANDLE* handle = reference.GetHandle();
  KCOM::CLASS_DESCRIPTOR* descriptor = handle != nullptr ? handle->GetClassDescriptor() : nullptr;
  const bool kept = descriptor != nullptr ? descriptor->IsKindOf(classId)
                                          : (handle != nullptr && handle->GetClassId() == classId);
  if (kept) return true;
  LogWarning("%s : a reference names an object of class %d where class %d is expected; it is ignored", what,
             handle != nullptr ? handle->GetClassId() : -1, classId);
  reference.Clear();
  return false;
}

void ConstructNullComInstance(void* slot) { new (slot) COM_INSTANCE(); }

KCORE::GEOMETRY_ABC* CreatePlatformGeometry() { return new (std::nothrow) KCORE::GEOMETRY_DX(); }

}  // namespace VYN
