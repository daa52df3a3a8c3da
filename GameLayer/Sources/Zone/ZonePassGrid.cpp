#include "GameLayer/Sources/Zone/ZonePassGrid.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace VYN::SINT {

namespace {

// Cells along each axis at most (twice the square root of the zones
// otherwise: a cell lists few bounds that leave a centre out), and cells a
// zone may cover before it is listed everywhere instead.
constexpr int32_t kMaxCellsPerAxis = 64;
constexpr int64_t kMaxCellsPerZone = 256;

// How far along the unit axis (0 x, 1 y, 2 z; sign 1 or -1) the centre of a
// box of size `reach` can lie and still meet the shape: the least weighted
// sum of the three-plane combinations whose normals add up to the axis
// with weights not below 0. False when there is none. `scale` gets the
// weighted size of the values the bound rests on.
bool ShapeReach(const HEXAHEDRON& shape, const VECTOR& reach, int32_t axis, double sign, double& bound,
                double& scale) {
  double n[6][3];
  double t[6];
  double size[6];
  for (int32_t p = 0; p < 6; ++p) {
    const PLANE& plane = shape.planes[p];
    n[p][0] = plane.a;
    n[p][1] = plane.b;
    n[p][2] = plane.c;
    const double radius = 0.5 * (std::fabs(static_cast<double>(plane.a)) * reach.x +
                                 std::fabs(static_cast<double>(plane.b)) * reach.y +
                                 std::fabs(static_cast<double>(plane.c)) * reach.z);
    t[p] = radius - static_cast<double>(plane.d);
    size[p] = radius + std::fabs(static_cast<double>(plane.d));
  }
  double e[3] = {0.0, 0.0, 0.0};
  e[axis] = sign;
  bool found = false;
  auto cross = [](const double* a, const double* b, double* out) {
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
  };
  auto dot = [](const double* a, const double* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; };
  auto length = [&dot](const double* a) { return std::sqrt(dot(a, a)); };
  for (int32_t i = 0; i < 6; ++i)
    for (int32_t j = i + 1; j < 6; ++j)
      for (int32_t k = j + 1; k < 6; ++k) {
        double jk[3], ki[3], ij[3];
        cross(n[j], n[k], jk);
        cross(n[k], n[i], ki);
        cross(n[i], n[j], ij);
        const double det = dot(n[i], jk);
        const double norms = length(n[i]) * length(n[j]) * length(n[k]);
        if (!(std::fabs(det) > 1e-6 * norms)) continue;
        const double li = dot(e, jk) / det, lj = dot(e, ki) / det, lk = dot(e, ij) / det;
        if (!(li >= 0.0 && lj >= 0.0 && lk >= 0.0)) continue;
        const double value = li * t[i] + lj * t[j] + lk * t[k];
        if (!std::isfinite(value)) continue;
        if (!found || value < bound) {
          bound = value;
          scale = li * size[i] + lj * size[j] + lk * size[k];
          found = true;
        }
      }
  return found;
}

// The value in single precision, rounded down or up: a bound so rounded
// holds every centre the exact one does.
float FloatBelow(double value) {
  const float f = static_cast<float>(value);
  return static_cast<double>(f) > value ? std::nextafter(f, -HUGE_VALF) : f;
}
float FloatAbove(double value) {
  const float f = static_cast<float>(value);
  return static_cast<double>(f) < value ? std::nextafter(f, HUGE_VALF) : f;
}

}  // namespace

void ZONE_PASS_GRID::WorkOutLocalBound(const ZONE& zone, const VECTOR& reach, LOCAL_BOUND& out) {
  out.shapes.assign(zone.shapes, zone.shapes + zone.shapeCount);
  out.reach = reach;
  out.bounded = false;
  for (size_t s = 0; s < zone.shapeCount; ++s) {
    const HEXAHEDRON& shape = zone.shapes[s];
    double shapeLow[3], shapeHigh[3];
    double margin = 1.0;
    for (int32_t axis = 0; axis < 3; ++axis) {
      double up = 0.0, down = 0.0, upScale = 0.0, downScale = 0.0;
      if (!ShapeReach(shape, reach, axis, 1.0, up, upScale) || !ShapeReach(shape, reach, axis, -1.0, down, downScale))
        return;
      shapeHigh[axis] = up;
      shapeLow[axis] = -down;
      margin += std::fabs(up) + std::fabs(down) + upScale + downScale;
    }
    // Far above the rounding of the single-precision test and of the
    // weights here (the position's share is added in the world).
    margin *= 1e-3;
    for (int32_t axis = 0; axis < 3; ++axis) {
      const double lo = shapeLow[axis] - margin, hi = shapeHigh[axis] + margin;
      if (s == 0 || lo < out.low[axis]) out.low[axis] = lo;
      if (s == 0 || hi > out.high[axis]) out.high[axis] = hi;
    }
  }
  out.bounded = true;
}

bool ZONE_PASS_GRID::ZoneBound(const ZONE& zone, BOUND& out) {
  if (!IsFinite(zone.position)) return false;
  if (zone.shapeCount == 0) {
    // Meets no box: a bound that holds no centre.
    out = BOUND{1.0, -1.0, 1.0, -1.0};
    return true;
  }
  LOCAL_BOUND& local = m_localBounds[zone.identity];
  const bool same = local.shapes.size() == zone.shapeCount && local.reach.x == m_reach.x &&
                    local.reach.y == m_reach.y && local.reach.z == m_reach.z &&
                    std::memcmp(local.shapes.data(), zone.shapes, zone.shapeCount * sizeof(HEXAHEDRON)) == 0;
  if (!same) WorkOutLocalBound(zone, m_reach, local);
  if (!local.bounded) return false;
  const double margin =
      1e-3 * (std::fabs(static_cast<double>(zone.position.x)) + std::fabs(static_cast<double>(zone.position.y)) +
              std::fabs(static_cast<double>(zone.position.z)));
  out = BOUND{local.low[0] + zone.position.x - margin, local.high[0] + zone.position.x + margin,
              local.low[2] + zone.position.z - margin, local.high[2] + zone.position.z + margin};
  return std::isfinite(out.minX) && std::isfinite(out.maxX) && std::isfinite(out.minZ) && std::isfinite(out.maxZ);
}

void ZONE_PASS_GRID::Clear() {
  m_built = false;
  m_everywhere.clear();
  m_cellStart.clear();
  m_cellZones.clear();
  m_bounds.clear();
  m_kinds.clear();
  m_cellsX = m_cellsZ = 0;
  m_mostGathered = 0;
}

int32_t ZONE_PASS_GRID::CellX(double x) const {
  const double t = (x - m_originX) * m_scaleX;
  if (!(t > 0.0)) return 0;
  if (t >= static_cast<double>(m_cellsX)) return m_cellsX - 1;
  return static_cast<int32_t>(t);
}

int32_t ZONE_PASS_GRID::CellZ(double z) const {
  const double t = (z - m_originZ) * m_scaleZ;
  if (!(t > 0.0)) return 0;
  if (t >= static_cast<double>(m_cellsZ)) return m_cellsZ - 1;
  return static_cast<int32_t>(t);
}

void ZONE_PASS_GRID::Build(const std::vector<ZONE>& zones, const VECTOR& reach) {
  Clear();
  m_built = true;
  m_reach = reach;
  // Bounds of zones long gone are dropped now and then.
  if (m_localBounds.size() > 2 * zones.size() + 64) m_localBounds.clear();
  std::vector<BOUND>& bounds = m_bounds;
  bounds.assign(zones.size(), BOUND{1.0, -1.0, 1.0, -1.0});
  std::vector<uint8_t>& filed = m_kinds;
  filed.assign(zones.size(), 0);
  bool any = false;
  double minX = 0.0, maxX = 0.0, minZ = 0.0, maxZ = 0.0;
  size_t boundedCount = 0;
  for (size_t i = 0; i < zones.size(); ++i) {
    if (!zones[i].present) continue;
    if (!ZoneBound(zones[i], bounds[i])) {
      m_everywhere.push_back(static_cast<uint32_t>(i));
      filed[i] = 2;
      continue;
    }
    const BOUND& b = bounds[i];
    if (b.minX > b.maxX) continue;
    filed[i] = 1;
    ++boundedCount;
    if (!any || b.minX < minX) minX = b.minX;
    if (!any || b.maxX > maxX) maxX = b.maxX;
    if (!any || b.minZ < minZ) minZ = b.minZ;
    if (!any || b.maxZ > maxZ) maxZ = b.maxZ;
    any = true;
  }
  const int32_t side = std::clamp(2 * static_cast<int32_t>(std::ceil(std::sqrt(static_cast<double>(boundedCount)))),
                                  1, kMaxCellsPerAxis);
  m_cellsX = m_cellsZ = side;
  m_originX = minX;
  m_originZ = minZ;
  m_scaleX = maxX > minX ? side / (maxX - minX) : 0.0;
  m_scaleZ = maxZ > minZ ? side / (maxZ - minZ) : 0.0;
  const size_t cellCount = static_cast<size_t>(m_cellsX) * static_cast<size_t>(m_cellsZ);
  m_cellStart.assign(cellCount + 1, 0);
  // Counted, then filled in list order, so that each cell lists its zones
  // in list order.
  for (int32_t pass = 0; pass < 2; ++pass) {
    std::vector<uint32_t> next;
    if (pass == 1) {
      for (size_t c = 0; c < cellCount; ++c) m_cellStart[c + 1] += m_cellStart[c];
      m_cellZones.assign(m_cellStart[cellCount], CELL_ENTRY{});
      next.assign(m_cellStart.begin(), m_cellStart.end() - 1);
    }
    for (size_t i = 0; i < zones.size(); ++i) {
      if (filed[i] != 1) continue;
      const BOUND& b = bounds[i];
      const CELL_ENTRY entry{FloatBelow(b.minX), FloatAbove(b.maxX), FloatBelow(b.minZ), FloatAbove(b.maxZ),
                             static_cast<uint32_t>(i)};
      const int32_t x0 = CellX(b.minX), x1 = CellX(b.maxX), z0 = CellZ(b.minZ), z1 = CellZ(b.maxZ);
      if (static_cast<int64_t>(x1 - x0 + 1) * (z1 - z0 + 1) > kMaxCellsPerZone) {
        if (pass == 0) m_everywhere.push_back(static_cast<uint32_t>(i));
        if (pass == 1) filed[i] = 2;
        continue;
      }
      for (int32_t z = z0; z <= z1; ++z)
        for (int32_t x = x0; x <= x1; ++x) {
          const size_t cell = static_cast<size_t>(z) * static_cast<size_t>(m_cellsX) + static_cast<size_t>(x);
          if (pass == 0)
            ++m_cellStart[cell + 1];
          else
            m_cellZones[next[cell]++] = entry;
        }
    }
  }
  size_t longest = 0;
  for (size_t c = 0; c < cellCount; ++c) longest = std::max<size_t>(longest, m_cellStart[c + 1] - m_cellStart[c]);
  m_mostGathered = longest + m_everywhere.size();
}

bool ZONE_PASS_GRID::MayMeet(uint32_t zone, float x, float z) const {
  if (zone >= m_kinds.size() || m_kinds[zone] == 0) return false;
  if (m_kinds[zone] == 2) return true;
  const BOUND& b = m_bounds[zone];
  return b.minX <= x && x <= b.maxX && b.minZ <= z && z <= b.maxZ;
}

size_t ZONE_PASS_GRID::Gather(float x, float z, uint32_t* out) const {
  uint32_t* write = out;
  if (m_cellsX > 0) {
    const size_t cell = static_cast<size_t>(CellZ(z)) * static_cast<size_t>(m_cellsX) + static_cast<size_t>(CellX(x));
    // A cell is wider than most bounds it lists: those that leave the
    // centre out are passed over here rather than tested.
    // Each zone is written, and kept by moving past it when its bound holds
    // the centre: no branch to guess wrong.
    const CELL_ENTRY* entry = m_cellZones.data() + m_cellStart[cell];
    const CELL_ENTRY* end = m_cellZones.data() + m_cellStart[cell + 1];
    for (; entry != end; ++entry) {
      *write = entry->zone;
      write += static_cast<int>(entry->minX <= x) & static_cast<int>(x <= entry->maxX) &
               static_cast<int>(entry->minZ <= z) & static_cast<int>(z <= entry->maxZ);
    }
  }
  for (const uint32_t zone : m_everywhere) *write++ = zone;
  return static_cast<size_t>(write - out);
}

void ZONE_PASS_GRID::Gather(float x, float z, std::vector<uint32_t>& out) const {
  const size_t first = out.size();
  out.resize(first + m_mostGathered);
  out.resize(first + Gather(x, z, out.data() + first));
}

}  // namespace VYN::SINT
