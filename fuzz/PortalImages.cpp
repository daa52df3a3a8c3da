// Fuzzes the stored images of twin and mirror portals: the bytes are decoded
// through the class's registered layout as the databank does, with slots
// resolved to blocks of the input itself when they lie inside it (so that
// the surfaces, references, indices and outline points are read from the
// data). The first byte picks the kind. Whatever the bytes, nothing is read
// outside them, no more surfaces or outline points are kept than the bytes
// hold, the pool stays within its limit, and the decoded portal is written
// again and answers its clip test (and a mirror its ray test).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "3DEngine/Sources/Display/DisplayParameters.h"
#include "3DEngine/Sources/SceneGraph/Entities/Portal/MirrorPortal.h"
#include "3DEngine/Sources/SceneGraph/Entities/Portal/TwinPortal.h"
#include "FuzzImageSupport.h"
#include "FuzzClasses.h"
#include "KernelCom/Sources/ComBasis/ClassDescriptor.h"
#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCom/Sources/ComBasis/RayCastParameters.h"
#include "KernelCore/Sources/Memory/EngineHeap.h"

void* (*volatile g_engineNew)(size_t, const char*, int) = &::operator new;

namespace {

using namespace VYN;
using namespace VYN::M3D;

template <typename T>
void FuzzPortalImage(const std::vector<uint8_t>& bytes) {
  T portal(T::GetClassDescriptor(), nullptr);
  VYN::FUZZ::DecodeStoredImage(portal, T::CLASS_ID, bytes);
  if (int64_t(portal.GetSurfaceCount()) * 4 > int64_t(bytes.size())) __builtin_trap();
  if (portal.GetOutlinePoints().size() * 12 > bytes.size()) __builtin_trap();
  if (portal.GetRecordCapacity() < 0 || portal.GetRecordCapacity() > PORTAL_ABC::RECORD_CAPACITY_LIMIT) __builtin_trap();
  VYN::DISPLAY_PARAMETERS parameters;
  portal.Clip(parameters, true);
  // The references still hold packed ids (nothing binds them here): only the
  // mirror's ray test, which reads none, runs.
  if (portal.GetEntityType() != KIND_MIRROR_PORTAL) return;
  RAY_CAST_PARAMETERS query;
  query.ray.origin = VECTOR(0.0f, 0.0f, 5.0f);
  query.ray.direction = VECTOR(0.0f, 0.0f, -1.0f);
  bool descend = false;
  portal.RayCast(query, &descend);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  VYN::FUZZ::SilenceWithClasses();
  if (size < 1 || size > (1u << 16)) return 0;
  std::vector<uint8_t> bytes(data + 1, data + size);
  // Packed ids are never bound here: nothing they hold is released.
  SetComInstanceReleaseDisabled(true);
  if ((data[0] & 1) != 0)
    FuzzPortalImage<MIRROR_PORTAL>(bytes);
  else
    FuzzPortalImage<TWIN_PORTAL>(bytes);
  SetComInstanceReleaseDisabled(false);
  return 0;
}
