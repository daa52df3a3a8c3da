// Fuzzes what way-point graphs read: "GLOW" versions 0 and 1 on an empty
// graph and on one that already holds way points and links (the reader
// appends), and the graph's stored image decoded through its registered
// layout (slots resolved to blocks of the input). The first byte picks the
// form (modulo 4: version 0, version 1, version 1 appended, image).
// Whatever the bytes, nothing is read outside them; every link is listed on
// its from way point and, unless it is one-way, on its to way point, and
// nowhere else; the searches answer indexes inside the lists.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "3DEngine/Sources/SceneGraph/Entities/WayPoint/WayPoint.h"
#include "FuzzClasses.h"
#include "FuzzImageSupport.h"
#include "GameLayer/Sources/WayPoint/ScriptWayPoint.h"
#include "GameLayer/Sources/WayPoint/WayPointGraph.h"
#include "GameLayer/Sources/WayPoint/WayPointPathSearch.h"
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
using SINT::SCRIPT_WAY_POINT;
using SINT::WAY_POINT_GRAPH;

// The links listed on the graph's way points equal, per way point, the
// links that name it as from end, and as to end unless one-way.
void CheckListing(WAY_POINT_GRAPH& graph) {
  for (int32_t i = 0; i < graph.GetWayPointCount(); ++i) {
    SCRIPT_WAY_POINT* wayPoint = graph.GetWayPoint(i);
    if (wayPoint == nullptr) continue;
    const COM_HANDLE* node = wayPoint->GetNodeHandle().GetHandle();
    int32_t expected = 0;
    for (int32_t l = 0; l < graph.GetLinkCount(); ++l) {
      const M3D::WAY_POINT_LINK* link = graph.GetLink(l);
      if (link->from.GetHandle() == node) ++expected;
      if (!WAY_POINT_GRAPH::IsOneWay(*link) && link->to.GetHandle() == node) ++expected;
    }
    if (wayPoint->GetLinkCount() != expected) __builtin_trap();
  }
}

void Query(WAY_POINT_GRAPH& graph) {
  const VECTOR probes[] = {VECTOR(0, 0, 0), VECTOR(5, 0, 5), VECTOR(-1e30f, 1e30f, 3)};
  for (const VECTOR& p : probes) {
    const int32_t link = graph.FindNearestLink(p);
    if (link < -1 || link >= graph.GetLinkCount()) __builtin_trap();
    const int32_t wayPoint = graph.FindNearestWayPoint(p);
    if (wayPoint < -1 || wayPoint >= graph.GetWayPointCount()) __builtin_trap();
    const int32_t cone = graph.FindNearestWayPointInCone(p, VECTOR(0, 0, 1), 90.0f);
    if (cone < -1 || cone >= graph.GetWayPointCount()) __builtin_trap();
  }
  std::vector<VECTOR> path;
  if (graph.GetWayPointCount() > 0) graph.FindPath(0, graph.GetWayPointCount() - 1, path);
  SINT::FindPath(probes[0], probes[1], graph, path);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  VYN::FUZZ::SilenceWithClasses();
  if (size < 1 || size > (1u << 12)) return 0;
  std::vector<uint8_t> bytes(data + 1, data + size);
  KCORE::MEM_STREAM stream(bytes.empty() ? nullptr : bytes.data(), static_cast<int32_t>(bytes.size()));
  switch (data[0] % 4) {
    case 0:
    case 1:
    case 2: {
      const int32_t version = data[0] % 4 == 0 ? 0 : 1;
      COM_INSTANCE reference(WAY_POINT_GRAPH::GetClassDescriptor()->CreateInstance());
      WAY_POINT_GRAPH* graph = WAY_POINT_GRAPH::From(reference);
      if (graph == nullptr) __builtin_trap();
      // Form 2 meets a graph that holds two linked way points already.
      if (data[0] % 4 == 2) {
        for (float x : {0.0f, 10.0f}) {
          COM_INSTANCE wayPoint(SCRIPT_WAY_POINT::GetDescriptor()->CreateInstance());
          SCRIPT_WAY_POINT::From(wayPoint)->SetGlobalPosition(POINT3D(x, 0, 0));
          graph->AddWayPoint(wayPoint);
        }
        graph->AddLink(graph->GetWayPoint(0), graph->GetWayPoint(1));
      }
      graph->ReadChunk(stream, version);
      CheckListing(*graph);
      Query(*graph);
      graph->ClearLinks();
      CheckListing(*graph);
      break;
    }
    default: {
      WAY_POINT_GRAPH graph(WAY_POINT_GRAPH::GetClassDescriptor(), nullptr);
      VYN::FUZZ::DecodeStoredImage(graph, WAY_POINT_GRAPH::CLASS_ID, bytes);
      graph.GetWayPointCount();
      graph.GetLinkCount();
      graph.ReleaseReferences();
      break;
    }
  }
  DATABASE::DeleteDynamicDatabase();
  return 0;
}
