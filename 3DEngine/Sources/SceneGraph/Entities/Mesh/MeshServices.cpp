/*
 * Resolves stored id pairs into object references and tests the class they name through the
 * object's handle. The remaining helpers measure what is left of a stream, build null references
 * in place and create the platform's geometry.
 */
#include "3DEngine/Sources/SceneGraph/Entities/Mesh/MeshServices.h"

#include <new>

#include "KernelCom/Sources/ComBasis/ClassDescriptor.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCore/Sources/Display/GeometryDx.h"
#include "KernelCore/Sources/Stream/IoStream.h"
#include "KernelCore/Sources/Tools/Log.h"

namespace VYN {

KCORE::IO_STREAM& ReadComInstance(KCORE::IO_STREAM& stream, COM_INSTANCE& reference) {
  int32_t classId = -1;
  int32_t objectId = -1;
  stream.GetInt(classId).GetInt(objectId);
  // Both ids are tested before the lookup, so the pair 12, -1 never reaches SetFromID. A failed
  // lookup clears too, so an earlier reference cannot survive a bad read.
  if (classId < 0 || objectId < 0 || !reference.SetFromID(classId, objectId)) reference.Clear();
  return stream;
}

int64_t StreamBytesLeft(KCORE::IO_STREAM& stream) {
  // Position 120 in a stream of 100 bytes gives -20, which is returned as 0.
  const int64_t left = int64_t(stream.GetSize()) - stream.GetPos();
  return left > 0 ? left : 0;
}

bool IsReferenceOfClass(const COM_INSTANCE& reference, int32_t classId) {
  const COM_HANDLE* handle = reference.GetHandle();
  if (reference.IsNull() || handle == nullptr) return false;
  const KCOM::CLASS_DESCRIPTOR* descriptor = handle->GetClassDescriptor();
  // Without a descriptor there is no class tree to walk, so just the exact class id matches.
  return descriptor != nullptr ? descriptor->IsKindOf(classId) : handle->GetClassId() == classId;
}

bool KeepReferenceOfClass(COM_INSTANCE& reference, int32_t classId, const char* what) {
  if (reference.IsNull()) return false;
  if (IsReferenceOfClass(reference, classId)) return true;
  const COM_HANDLE* handle = reference.GetHandle();
  // Logged before the clear, while the reference still leads to the handle.
  LogWarning("%s : a reference names an object of class %d where class %d is expected; it is ignored", what,
             handle != nullptr ? handle->GetClassId() : -1, classId);
  reference.Clear();
  return false;
}

void ConstructNullComInstance(void* slot) { new (slot) COM_INSTANCE(); }

KCORE::GEOMETRY_ABC* CreatePlatformGeometry() { return new (std::nothrow) KCORE::GEOMETRY_DX(); }

}  // namespace VYN
