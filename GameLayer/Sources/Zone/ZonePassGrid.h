#pragma once
// ZONE_PASS_GRID: the broad phase of one pass of zone tests. For each zone
// of the pass it keeps a bound, in world x and z, of the centres at which a
// test box no larger than the grid's reach can meet one of the zone's
// volumes (HEXAHEDRON::MeetsBox of the box moved by minus the zone's
// position), and files the zones in a grid over those bounds, so that the
// zones a box can meet are found from its centre's cell. The bound of a
// volume along an axis comes from three of its planes whose normals add up,
// with weights not below 0, to the axis (every centre that meets the volume
// lies behind the weighted planes, so behind their sum), with a margin far
// above the rounding of the test; a zone with a volume bounded so along no
// axis, or with values that are not finite, is a candidate everywhere. A
// box larger than the reach needs the grid built again for a larger reach.
// Main thread only.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "KernelCore/Sources/Math/Hexahedron.h"

namespace VYN::SINT {

class ZONE_PASS_GRID {
 public:
  // A zone of the pass as the tests read it; zones not present (no trigger
  // or node) are never candidates.
  struct ZONE {
    bool present = false;
    // Whose bound, in the zone's frame, is kept from pass to pass while its
    // shapes and the reach stay the same (the trigger).
    const void* identity = nullptr;
    VECTOR position;
    const HEXAHEDRON* shapes = nullptr;
    size_t shapeCount = 0;
  };

  // Files the zones (indices in list order) for boxes up to `reach`.
  void Build(const std::vector<ZONE>& zones, const VECTOR& reach);
  bool IsBuilt() const { return m_built; }
  void Clear();
  // The box size is within the reach the grid was built for.
  bool Holds(const VECTOR& size) const {
    return size.x <= m_reach.x && size.y <= m_reach.y && size.z <= m_reach.z;
  }
  const VECTOR& GetReach() const { return m_reach; }
  // Appends the zones a box of that (finite) centre and of a size within the
  // reach can meet, and maybe some more (every zone listed everywhere); each
  // cell lists them in list order.
  void Gather(float x, float z, std::vector<uint32_t>& out) const;
  // The same written from `out` on, which has room for GetMostGathered()
  // zones; answers how many it wrote.
  size_t Gather(float x, float z, uint32_t* out) const;
  // The most zones a gathering writes: the longest cell list and the zones
  // listed everywhere.
  size_t GetMostGathered() const { return m_mostGathered; }
  static bool IsFinite(const VECTOR& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }
  // The zone's bound (or its being a candidate everywhere) holds that centre.
  bool MayMeet(uint32_t zone, float x, float z) const;

 private:
  struct BOUND {
    double minX, maxX, minZ, maxZ;
  };
  // A zone's bound in its own frame, margins of the shapes' values
  // included, and the shapes and reach it was worked out for.
  struct LOCAL_BOUND {
    std::vector<HEXAHEDRON> shapes;
    VECTOR reach;
    bool bounded = false;
    double low[3] = {0.0, 0.0, 0.0};
    double high[3] = {0.0, 0.0, 0.0};
  };
  static void WorkOutLocalBound(const ZONE& zone, const VECTOR& reach, LOCAL_BOUND& out);
  // The zone's bound in the world; false when a volume of it has none.
  bool ZoneBound(const ZONE& zone, BOUND& out);
  int32_t CellX(double x) const;
  int32_t CellZ(double z) const;

  bool m_built = false;
  size_t m_mostGathered = 0;
  VECTOR m_reach;
  std::vector<uint32_t> m_everywhere;
  std::vector<BOUND> m_bounds;
  // 0 never a candidate, 1 by its bound, 2 everywhere.
  std::vector<uint8_t> m_kinds;
  double m_originX = 0.0, m_originZ = 0.0, m_scaleX = 0.0, m_scaleZ = 0.0;
  int32_t m_cellsX = 0, m_cellsZ = 0;
  // A zone as a cell lists it, with its bound rounded outwards to single
  // precision (read beside the index, and compared with the centre as it
  // comes).
  struct CELL_ENTRY {
    float minX, maxX, minZ, maxZ;
    uint32_t zone;
  };
  // Zones by cell: cell c lists m_cellZones[m_cellStart[c] .. m_cellStart[c + 1]).
  std::vector<uint32_t> m_cellStart;
  std::vector<CELL_ENTRY> m_cellZones;
  std::unordered_map<const void*, LOCAL_BOUND> m_localBounds;
};

}  // namespace VYN::SINT
