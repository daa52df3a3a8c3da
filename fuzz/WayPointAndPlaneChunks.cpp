// Fuzzes what script way points and script planes read: "GLOW" version 0
// on a way point with its run-time node, "SPL_CHK" version 1 on a plane,
// and the plane's stored image decoded through its registered layout. The
// first byte picks the form. Whatever the bytes, nothing is read outside
// them; a chunk cut short changes nothing; a plane is defined only with a
// unit normal and contains nothing otherwise; projection and containment
// answer for any point.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "FuzzClasses.h"
#include "FuzzImageSupport.h"
#include "GameLayer/Sources/Plane/ScriptPlane.h"
#include "GameLayer/Sources/WayPoint/ScriptWayPoint.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCom/Sources/ComBasis/CommunicatorContainerDescriptor.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCom/Sources/Database/Database.h"
#include "KernelCore/Sources/Memory/EngineHeap.h"
#include "KernelCore/Sources/Stream/MemStream.h"

void* (*volatile g_engineNew)(size_t, const char*, int) = &::operator new;

namespace {

using namespace VYN;
using SINT::SCRIPT_PLANE;
using SINT::SCRIPT_WAY_POINT;

void QueryPlane(const SCRIPT_PLANE& plane) {
  const VECTOR probes[] = {VECTOR(0, 0, 0), VECTOR(5, 5, 0.0005f), VECTOR(-1e30f, 1e30f, 3)};
  for (const VECTOR& p : probes) {
    plane.ContainsPoint(p);
    plane.IsOnPlane(p);
    plane.ProjectPoint(p);
    VECTOR q = p;
    plane.ProjectAndClampY(q);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  VYN::FUZZ::SilenceWithClasses();
  if (size < 1 || size > (1u << 12)) return 0;
  std::vector<uint8_t> bytes(data + 1, data + size);
  KCORE::MEM_STREAM stream(bytes.empty() ? nullptr : bytes.data(), static_cast<int32_t>(bytes.size()));
  switch (data[0] % 3) {
    case 0: {
      COM_INSTANCE reference(SCRIPT_WAY_POINT::GetDescriptor()->CreateInstance());
      SCRIPT_WAY_POINT* wayPoint = SCRIPT_WAY_POINT::From(reference);
      if (wayPoint == nullptr || wayPoint->GetWayPoint() == nullptr) __builtin_trap();
      wayPoint->ReadChunk(stream, 0);
      if (bytes.size() < 16 && wayPoint->GetRadius() != 0.0f) __builtin_trap();
      wayPoint->GetGlobalPosition();
      wayPoint->ClearLinks();
      break;
    }
    case 1: {
      COM_INSTANCE reference;
      if (!reference.CreateNewFromDescriptor(SCRIPT_PLANE::GetClassDescriptor(), VYN_STRING(""))) __builtin_trap();
      SCRIPT_PLANE* plane = SCRIPT_PLANE::From(reference);
      plane->ReadChunk(stream, 1);
      if (bytes.size() < 36 && plane->IsDefined()) __builtin_trap();
      if (plane->IsDefined() && std::fabs(plane->GetNormal().GetLength() - 1.0f) > 1e-3f) __builtin_trap();
      if (!plane->IsDefined() && plane->GetNormal().GetSquareLength() != 0.0f) __builtin_trap();
      QueryPlane(*plane);
      break;
    }
    default: {
      SCRIPT_PLANE plane(SCRIPT_PLANE::GetClassDescriptor(), nullptr);
      VYN::FUZZ::DecodeStoredImage(plane, SCRIPT_PLANE::CLASS_ID, bytes);
      QueryPlane(plane);
      break;
    }
  }
  DATABASE::DeleteDynamicDatabase();
  return 0;
}
