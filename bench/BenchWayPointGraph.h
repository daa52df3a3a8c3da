#pragma once
// The engine's way-point graph that the way-point benchmarks measure: one
// script way point (radius 1) per position of a layout and the layout's links,
// made through their classes, once per size and kept for the whole run.
// LAYOUT has `positions` (items with x, y, z) and `links` (pairs of indexes).
#include <map>
#include <vector>

#include "GameLayer/Sources/ScriptEntity/ScriptEntityWorldLink.h"
#include "GameLayer/Sources/WayPoint/ScriptWayPoint.h"
#include "GameLayer/Sources/WayPoint/WayPointGraph.h"
#include "KernelCom/Sources/ComBasis/ClassDescriptor.h"
#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCom/Sources/ComBasis/CommunicatorContainerDescriptor.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCom/Sources/Database/DatabaseService.h"

namespace VYN::BENCH {

// The classes and the script entities' hooks the graph needs, set up once.
inline void PrepareWayPointClasses() {
  static const bool ready = [] {
    InitAllClassDescriptors();
    DATABASE_SERVICE::SetDatabankEnabled(false);
    SINT::InstallScriptEntityHooks();
    return true;
  }();
  (void)ready;
}

// The graph of the layout of `count` way points (Layout(count) makes it).
template <typename LAYOUT>
SINT::WAY_POINT_GRAPH& WayPointGraphOf(int count, const LAYOUT& (*Layout)(int)) {
  struct GRAPH {
    COM_INSTANCE graph;
    std::vector<COM_INSTANCE> wayPoints;
  };
  PrepareWayPointClasses();
  static std::map<int, GRAPH*> graphs;
  GRAPH*& made = graphs[count];
  if (made == nullptr) {
    const LAYOUT& layout = Layout(count);
    made = new GRAPH();
    made->graph = COM_INSTANCE(SINT::WAY_POINT_GRAPH::GetClassDescriptor()->CreateInstance());
    SINT::WAY_POINT_GRAPH* g = SINT::WAY_POINT_GRAPH::From(made->graph);
    for (const auto& p : layout.positions) {
      made->wayPoints.emplace_back(SINT::SCRIPT_WAY_POINT::GetDescriptor()->CreateInstance());
      SINT::SCRIPT_WAY_POINT* w = SINT::SCRIPT_WAY_POINT::From(made->wayPoints.back());
      w->SetGlobalPosition(POINT3D(p.x, p.y, p.z));
      w->SetRadius(1.0f);
      g->AddWayPoint(made->wayPoints.back());
    }
    for (const auto& [a, b] : layout.links) g->AddLink(g->GetWayPoint(a), g->GetWayPoint(b));
  }
  return *SINT::WAY_POINT_GRAPH::From(made->graph);
}

}  // namespace VYN::BENCH
