// Fuzzes the portal chunk body shared by "TWIN_P" and "MIRROR_P", versions 7
// to 12, on a live portal of either kind without a database; the first byte
// picks the kind, the version and whether a triangle-tree reader is
// installed, the rest is the chunk's data. Whatever the bytes, the reader
// stays inside them, keeps no more surfaces or outline points than the data
// could describe and no more records than the pool's limit, leaves a refused
// portal empty, and a portal read whole answers its view, clip and ray
// questions without fault and releases its references.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "3DEngine/Sources/Display/DisplayParameters.h"
#include "3DEngine/Sources/Display/SortedPortalZone.h"
#include "3DEngine/Sources/SceneGraph/Entities/Portal/MirrorPortal.h"
#include "3DEngine/Sources/SceneGraph/Entities/Portal/TwinPortal.h"
#include "FuzzImageSupport.h"
#include "FuzzClasses.h"
#include "KernelCom/Sources/ComBasis/ClassDescriptor.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCom/Sources/ComBasis/RayCastParameters.h"
#include "KernelCore/Sources/Math/Matrix.h"
#include "KernelCore/Sources/Memory/EngineHeap.h"
#include "KernelCore/Sources/Stream/MemStream.h"
#include "TestKit/Sources/PortalChunkWriter.h"

void* (*volatile g_engineNew)(size_t, const char*, int) = &::operator new;

namespace {

using namespace VYN;
using namespace VYN::M3D;

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

template <typename T>
void FuzzPortal(std::vector<uint8_t>& body, int32_t version) {
  auto portal = std::make_unique<T>(T::GetClassDescriptor(), nullptr);
  int64_t position = 0;
  const bool whole = VYN::FUZZ::ReadChunkBody(body, [&](KCORE::IO_STREAM& in) {
    const bool read = portal->ReadChunkBody(in, version);
    position = in.GetPos();
    return read;
  });
  Check(position <= int64_t(body.size()));
  Check(int64_t(portal->GetSurfaceCount()) * 24 <= int64_t(body.size()));
  Check(portal->GetOutlinePoints().size() * 12 <= body.size());
  Check(portal->GetRecordCapacity() >= 0 && portal->GetRecordCapacity() <= PORTAL_ABC::RECORD_CAPACITY_LIMIT);
  if (!whole) {
    Check(portal->GetSurfaceCount() == 0 && portal->GetRecordCapacity() == 0 && portal->GetBoundingVolume() == nullptr);
    return;
  }
  SORTED_PORTAL_ZONE record;
  MATRIX eye = MATRIX::IDENTITY;
  eye.SetTranslation(VECTOR(0.0f, 0.0f, 5.0f));
  portal->ComputeView(eye, MATRIX::IDENTITY, &record);
  VYN::DISPLAY_PARAMETERS parameters;
  portal->Clip(parameters, true);
  RAY_CAST_PARAMETERS query;
  query.ray.origin = VECTOR(0.1f, 0.2f, 5.0f);
  query.ray.direction = VECTOR(0.0f, 0.0f, -1.0f);
  bool descend = false;
  portal->RayCast(query, &descend);
  portal->ReleaseReferences();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  VYN::FUZZ::SilenceWithClasses();
  if (size < 1 || size > (1u << 16)) return 0;
  std::vector<uint8_t> body(data + 1, data + size);
  const int32_t version = 7 + data[0] % 6;
  VYN::TEST::InstallPortalTree((data[0] & 0x40) != 0);
  if ((data[0] & 0x80) != 0)
    FuzzPortal<MIRROR_PORTAL>(body, version);
  else
    FuzzPortal<TWIN_PORTAL>(body, version);
  return 0;
}
