#include "3DEngine/Sources/Collision/CollisionPairSearch.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "3DEngine/Sources/Behavior/Skeleton.h"
#include "3DEngine/Sources/Collision/CollisionEntity.h"
#include "3DEngine/Sources/Collision/CollisionManager.h"
#include "3DEngine/Sources/SceneGraph/Entities/EntityAbc.h"
#include "3DEngine/Sources/SceneGraph/Node/Node.h"
#include "KernelCom/Sources/ComBasis/ClassTest.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/Database/DatabaseService.h"
#include "KernelCore/Sources/Math/Cylinder.h"
#include "KernelCore/Sources/Math/Matrix.h"
#include "KernelCore/Sources/Math/Obb.h"

namespace VYN::M3D {

namespace {

enum : uint8_t { PS_OUT = 0, PS_REGULAR = 1, PS_IRREGULAR = 2 };
enum : uint8_t { PS_NO_CALL = 0, PS_TESTED_CALL = 1, PS_PASSED_CALL = 2 };

constexpr uint64_t PS_EMPTY_CELL = ~uint64_t(0);
// Coordinates beyond this are left to the tests of every pair.
constexpr float PS_FAR = 1.0e7f;
// A box whose faces the pair test finds with a larger error factor than
// this is left to the tests of every pair.
constexpr float PS_WORST_BOX = 100.0f;
// How much larger than the bounds it is chosen for a grid cell is made, so
// that bounds that grow a little from pass to pass still fit one.
constexpr float PS_CELL_ROOM = 1.25f;

float PsSlope(float dx, float dz) { return std::fabs(dx) < 0.1f ? 0.0f : std::fabs(dz / dx); }

// A box the pair test reads without warnings (extents and axes in the
// horizontal plane, its faces met by the lines it draws), with the slack
// of its face intersections.
bool PsBoxPreview(const KCORE::OBB& box, PS_PREVIEW& out) {
  const POINT2D c(box.GetCenter().x, box.GetCenter().z);
  const POINT2D A(box.GetAxis(0).x, box.GetAxis(0).z), B(box.GetAxis(2).x, box.GetAxis(2).z);
  const float a = box.GetExtent(0), b = box.GetExtent(2);
  if (!(a > 0.0f) || !(b > 0.0f) || !(A.x * A.x + A.y * A.y > 0.0f) || !(B.x * B.x + B.y * B.y > 0.0f)) return false;
  const POINT2D Aa(A.x * a, A.y * a), Bb(B.x * b, B.y * b);
  const POINT2D P1(c.x + Aa.x + Bb.x, c.y + Aa.y + Bb.y);
  const POINT2D P2(c.x + Aa.x - Bb.x, c.y + Aa.y - Bb.y);
  const POINT2D P3(c.x - Aa.x - Bb.x, c.y - Aa.y - Bb.y);
  POINT2D unused;
  if (!COLLISION_ENTITY::IntersectLines(P2, P3, c, Bb, unused)) return false;
  // The faces are found through slopes: the error grows with the steepest
  // slope and with lines close to parallel.
  const float s12 = PsSlope(P2.x - P1.x, P2.y - P1.y), s23 = PsSlope(P3.x - P2.x, P3.y - P2.y);
  const float sA = PsSlope(Aa.x, Aa.y), sB = PsSlope(Bb.x, Bb.y);
  const float steepest = std::max(std::max(s12, s23), std::max(sA, sB));
  float gap = 1.0f;
  if (std::fabs(P2.x - P1.x) >= 0.1f && std::fabs(Aa.x) >= 0.1f)
    gap = std::min(gap, std::fabs((P2.y - P1.y) / (P2.x - P1.x) - Aa.y / Aa.x));
  if (std::fabs(P3.x - P2.x) >= 0.1f && std::fabs(Bb.x) >= 0.1f)
    gap = std::min(gap, std::fabs((P3.y - P2.y) / (P3.x - P2.x) - Bb.y / Bb.x));
  const float factor = (1.0f + steepest) / std::max(gap, 0.01f);
  if (!(factor <= PS_WORST_BOX)) return false;
  out.x = c.x;
  out.z = c.y;
  out.reach = std::sqrt(A.x * A.x + A.y * A.y) * a + std::sqrt(B.x * B.x + B.y * B.y) * b;
  out.margin = 4.0f + 1.0e-4f * factor * (std::fabs(c.x) + std::fabs(c.y) + out.reach);
  return true;
}

// The source is the entity's volume source (GetVolumeSource).
bool PsPreview(const KCORE::BOUNDING_VOLUME* source, NODE* node, PS_PREVIEW& out) {
  out = PS_PREVIEW();
  if (source == nullptr) {
    if (node->GetEntityType() != KIND_SKELETON) return false;
    const auto* skeleton = KCOM::OfClass<SKELETON>(node->GetEntity());
    if (skeleton == nullptr || skeleton->GetMadeBoundingCylinder() == nullptr || skeleton->GetSpecialBone(1) == nullptr) return false;
    const VECTOR p = node->GetGlobalPosition();
    out.x = p.x;
    out.z = p.z;
    out.reach = SKELETON::BOUNDING_CYLINDER_RADIUS;
    out.radius = SKELETON::BOUNDING_CYLINDER_RADIUS / 1.1f;
    out.skeleton = true;
  } else {
    const MATRIX& matrix = node->GetGlobalMatrix();
    if (source->GetKind() == KCORE::BOUNDING_VOLUME::KIND_CYLINDER) {
      // Only the placed base and the radius are read: the base is moved
      // alone, as the cylinder's Transform moves it, and the radius stays.
      VECTOR base;
      matrix.TransformPoint(static_cast<const KCORE::CYLINDER*>(source)->GetBase(), base);
      out.x = base.x;
      out.z = base.z;
      const float radius = static_cast<const KCORE::CYLINDER*>(source)->GetRadius();
      out.reach = radius;
      out.radius = radius / 1.1f;
    } else if (source->GetKind() == KCORE::BOUNDING_VOLUME::KIND_OBB) {
      KCORE::OBB box;
      box.Assign(*source);
      box.Transform(matrix);
      if (!PsBoxPreview(box, out)) return false;
      out.box = true;
      const auto* local = static_cast<const KCORE::OBB*>(source);
      const float a = local->GetExtent(0), b = local->GetExtent(2);
      out.radius = (a < b ? a : b) / 1.1f;
      return std::isfinite(out.margin) && std::fabs(out.x) + out.reach < PS_FAR && std::fabs(out.z) + out.reach < PS_FAR;
    } else {
      return false;
    }
  }
  out.margin = 1.0f + 1.0e-4f * (std::fabs(out.x) + std::fabs(out.z) + out.reach);
  return std::isfinite(out.margin) && out.reach >= 0.0f && std::fabs(out.x) + out.reach < PS_FAR &&
         std::fabs(out.z) + out.reach < PS_FAR;
}

bool PsBoxesMeet(const float* a, const float* b) {
  return a[0] <= b[2] && b[0] <= a[2] && a[1] <= b[3] && b[1] <= a[3];
}

}  // namespace

// ---------------------------------------------------------------- counts and stamps

void COLLISION_PAIR_SEARCH::CountAdd(std::vector<int32_t>& tree, int32_t i, int32_t v) {
  if (!m_skeletons) return;
  for (size_t k = size_t(i) + 1; k < tree.size(); k += k & (~k + 1)) tree[k] += v;
}

int32_t COLLISION_PAIR_SEARCH::CountBelow(const std::vector<int32_t>& tree, int32_t i) const {
  int32_t sum = 0;
  for (size_t k = size_t(i); k > 0; k &= k - 1) sum += tree[k];
  return sum;
}

void COLLISION_PAIR_SEARCH::Stamp(std::vector<int32_t>& tags, int32_t lo, int32_t hi, int32_t turn) {
  for (size_t l = size_t(lo) + m_stampSize, r = size_t(hi) + m_stampSize; l < r; l >>= 1, r >>= 1) {
    if ((l & 1) != 0) {
      tags[l] = std::max(tags[l], turn);
      ++l;
    }
    if ((r & 1) != 0) {
      --r;
      tags[r] = std::max(tags[r], turn);
    }
  }
}

int32_t COLLISION_PAIR_SEARCH::StampAt(const std::vector<int32_t>& tags, int32_t i) const {
  int32_t latest = -1;
  for (size_t k = size_t(i) + m_stampSize; k > 0; k >>= 1) latest = std::max(latest, tags[k]);
  return latest;
}

// ---------------------------------------------------------------- grid

int32_t COLLISION_PAIR_SEARCH::CellOf(float v) const {
  // The floor, in line: the grid's coordinates lie well within an int32_t
  // (PS_FAR) and are never NaN.
  const float t = v * m_cellInverse;
  const int32_t c = int32_t(t);
  return float(c) > t ? c - 1 : c;
}

size_t COLLISION_PAIR_SEARCH::MarkOf(int32_t cx, int32_t cz) {
  return (size_t(uint32_t(cx) & 63u) << 6) | size_t(uint32_t(cz) & 63u);
}

bool COLLISION_PAIR_SEARCH::MayHoldCell(int32_t cx, int32_t cz) const {
  const size_t mark = MarkOf(cx, cz);
  return (m_cellMarks[mark >> 6] >> (mark & 63u) & 1u) != 0;
}

void COLLISION_PAIR_SEARCH::CellFilled(int32_t cx, int32_t cz) {
  const size_t mark = MarkOf(cx, cz);
  if (m_markCells[mark]++ == 0) m_cellMarks[mark >> 6] |= uint64_t(1) << (mark & 63u);
  ++m_cellsHolding;
}

void COLLISION_PAIR_SEARCH::CellEmptied(int32_t cx, int32_t cz) {
  const size_t mark = MarkOf(cx, cz);
  if (--m_markCells[mark] == 0) m_cellMarks[mark >> 6] &= ~(uint64_t(1) << (mark & 63u));
  --m_cellsHolding;
}

int32_t COLLISION_PAIR_SEARCH::FindCell(int32_t cx, int32_t cz, bool create) {
  // Biased so that no cell of the coordinates kept in the grid has the
  // empty key.
  const uint64_t key = (uint64_t(uint32_t(cx) ^ 0x80000000u) << 32) | (uint32_t(cz) ^ 0x80000000u);
  const size_t mask = m_cellKeys.size() - 1;
  // The top bits of the product mix both coordinates.
  for (size_t k = size_t((key * 0x9E3779B97F4A7C15ull) >> m_cellShift) & mask;; k = (k + 1) & mask) {
    if (m_cellKeys[k] == key) return int32_t(k);
    if (m_cellKeys[k] == PS_EMPTY_CELL) {
      if (!create) return -1;
      m_cellKeys[k] = key;
      m_cellHeads[k] = -1;
      ++m_cellsUsed;
      return int32_t(k);
    }
  }
}

void COLLISION_PAIR_SEARCH::GridInsert(int32_t i) {
  const SLOT& s = m_slots[size_t(i)];
  FILING& f = m_filing[size_t(i)];
  if (2.0f * s.half >= m_cellSize) {
    f.big = true;
    m_big.insert(std::lower_bound(m_big.begin(), m_big.end(), i), i);
    return;
  }
  // The emptied cells stay in the table, at most as many as it can hold
  // and still find a cell in a few probes.
  if (size_t(m_cellsUsed + 1) * 2 > m_cellKeys.size()) GridRebuild();
  f.cx = CellOf(s.box[0]);
  f.cz = CellOf(s.box[1]);
  const int32_t cell = FindCell(f.cx, f.cz, true);
  f.cell = cell;
  f.next = m_cellHeads[size_t(cell)];
  if (f.next < 0) CellFilled(f.cx, f.cz);
  m_cellHeads[size_t(cell)] = i;
}

void COLLISION_PAIR_SEARCH::GridRemove(int32_t i) {
  FILING& f = m_filing[size_t(i)];
  if (f.big) {
    f.big = false;
    m_big.erase(std::lower_bound(m_big.begin(), m_big.end(), i));
    return;
  }
  if (f.cell < 0) return;
  int32_t* link = &m_cellHeads[size_t(f.cell)];
  while (*link != i) link = &m_filing[size_t(*link)].next;
  *link = f.next;
  if (m_cellHeads[size_t(f.cell)] < 0) CellEmptied(f.cx, f.cz);
  f.cell = -1;
  f.next = -1;
}

void COLLISION_PAIR_SEARCH::GridFile(int32_t i) {
  const SLOT& s = m_slots[size_t(i)];
  const FILING& f = m_filing[size_t(i)];
  if (2.0f * s.half >= m_cellSize) {
    if (f.big) return;
  } else if (f.cell >= 0 && f.cx == CellOf(s.box[0]) && f.cz == CellOf(s.box[1])) {
    return;
  }
  GridRemove(i);
  GridInsert(i);
}

void COLLISION_PAIR_SEARCH::GridRebuild() {
  // Cells left empty stay in the table until it is made again: each filed
  // slot goes back under the cell it was filed under.
  size_t capacity = 64;
  while (capacity < m_filing.size() * 4) capacity <<= 1;
  m_cellKeys.assign(capacity, PS_EMPTY_CELL);
  m_cellHeads.assign(capacity, -1);
  std::fill(std::begin(m_cellMarks), std::end(m_cellMarks), uint64_t(0));
  std::fill(std::begin(m_markCells), std::end(m_markCells), uint32_t(0));
  m_cellsUsed = 0;
  m_cellsHolding = 0;
  m_cellShift = 64;
  for (size_t c = capacity; c > 1; c >>= 1) --m_cellShift;
  for (size_t i = 0; i < m_filing.size(); ++i) {
    FILING& f = m_filing[i];
    if (f.cell < 0) continue;
    const int32_t cell = FindCell(f.cx, f.cz, true);
    f.cell = cell;
    f.next = m_cellHeads[size_t(cell)];
    if (f.next < 0) CellFilled(f.cx, f.cz);
    m_cellHeads[size_t(cell)] = int32_t(i);
  }
}

void COLLISION_PAIR_SEARCH::GridReset(std::vector<float>& halves) {
  // Cells twice the size of most bounds, with room for them to grow a
  // little before they outgrow a cell; larger bounds are scanned.
  float cellHalf = 1.0f;
  if (!halves.empty()) {
    std::nth_element(halves.begin(), halves.begin() + ptrdiff_t(halves.size() / 2), halves.end());
    const float median = halves[halves.size() / 2];
    for (float h : halves)
      if (h <= 4.0f * median) cellHalf = std::max(cellHalf, h);
  }
  m_cellSize = PS_CELL_ROOM * 2.02f * cellHalf + 1.0f;
  m_cellInverse = 1.0f / m_cellSize;
  m_bigAtReset = 0;
  for (float h : halves)
    if (2.0f * h >= m_cellSize) ++m_bigAtReset;
  m_filing.assign(m_slots.size(), FILING());
  m_big.clear();
  GridRebuild();
}

// ---------------------------------------------------------------- the pass

bool COLLISION_PAIR_SEARCH::Evaluate(int32_t i, bool asTurn, const PS_PREVIEW* known) {
  SLOT& s = m_slots[size_t(i)];
  COLLISION_ENTITY& e = *s.entity;
  // Only a pass with losses has an entity gone from the walk (asked first:
  // a gone entity's record may be freed).
  if (m_exact && COLLISION_MANAGER::IsGoneFromWalk(&e)) return false;
  if (!s.inZone || !e.IsActive() || (e.GetTestMask() & COLLISION_ENTITY::TEST_ENTITIES) == 0) return false;
  const bool follows = (e.GetTestMask() & COLLISION_ENTITY::TEST_GROUND) != 0;
  if (!follows && !e.IsSavedStateValid()) return false;
  if (s.box2 && !e.IsSavedStateValid()) return false;
  // Given a preview, the entity is a candidate of the kept roles: its node
  // is its placement.
  const float step2 = asTurn ? e.GetSquaredStepLength()
                             : e.GetPendingSquaredStepLength(known != nullptr ? m_roles[size_t(i)].node : nullptr);
  if (!(step2 <= m_longestStep2)) return false;
  s.moving = !(step2 < COLLISION_ENTITY::STANDING_STEP2);
  // Untouched by a test since its bounds were worked out: they still hold.
  if (known == nullptr && !s.touched) return true;
  PS_PREVIEW preview;
  if (known != nullptr) {
    preview = *known;
  } else if (!PsPreview(e.GetVolumeSource(), e.GetCachedNode(), preview)) {
    return false;
  }
  s.touched = false;
  const float half = preview.reach + preview.margin;
  s.box[0] = preview.x - half;
  s.box[1] = preview.z - half;
  s.box[2] = preview.x + half;
  s.box[3] = preview.z + half;
  s.half = half;
  return true;
}

namespace {

// The counts that move when what the roles read of nodes and handles may
// have changed, and whether the databank is on (a father's presence
// depends on it).
uint64_t PsRoleEpoch() {
  const uint64_t changes = COM_HANDLE::GetInstanceEpoch() + NODE::GetLinkEpoch() + NODE::GetMadeNodeCount();
  return changes * 2 + (DATABASE_SERVICE::IsDatabankEnabled() ? 1u : 0u);
}

PS_ROLE_FIELDS PsRoleFields(const COLLISION_ENTITY& e) {
  PS_ROLE_FIELDS f;
  f.entity = &e;
  f.nodeHandle = e.GetNodeReference().IsNull() ? nullptr : e.GetNodeReference().GetHandle();
  f.cachedNode = e.GetCachedNode();
  f.testMask = e.GetTestMask();
  f.subEntity = e.GetSubEntity();
  f.active = e.IsActive();
  f.referenced = !e.GetReferenceNode().IsNull();
  f.isSub = e.IsSubEntity();
  return f;
}

enum : uint8_t { PS_ROLE_OUT = 0, PS_ROLE_IRREGULAR = 1, PS_ROLE_CANDIDATE = 2 };

}  // namespace

bool COLLISION_PAIR_SEARCH::RolesHold(const std::vector<COLLISION_ENTITY*>& walk) const {
  if (!m_rolesKept || m_roles.size() != walk.size() || m_roleEpoch != PsRoleEpoch()) return false;
  for (size_t i = 0; i < walk.size(); ++i)
    if (!(PsRoleFields(*walk[i]) == m_roles[i].fields)) return false;
  return true;
}

void COLLISION_PAIR_SEARCH::BuildRoles(const std::vector<COLLISION_ENTITY*>& walk, bool losses) {
  const size_t n = walk.size();
  const uint64_t epoch = PsRoleEpoch();
  m_roles.assign(n, PS_ROLE());
  // The nodes that a pair test may move: no regular entity hangs below one
  // of them.
  std::vector<const NODE*>& moved = m_movedNodes;
  moved.clear();
  for (size_t i = 0; i < n; ++i) {
    COLLISION_ENTITY* e = walk[i];
    m_roles[i].fields = PsRoleFields(*e);
    if ((!losses || !COLLISION_MANAGER::IsGoneFromWalk(e)) && e->IsNodeLoaded())
      if (NODE* node = NODE::From(e->GetNodeReference())) {
        moved.push_back(node);
        m_roles[i].node = node;
      }
  }
  std::sort(moved.begin(), moved.end());

  const NODE* lastFather = nullptr;
  bool zone = false, below = false;  // of lastFather
  for (size_t i = 0; i < n; ++i) {
    PS_ROLE& role = m_roles[i];
    COLLISION_ENTITY& e = *walk[i];
    role.verdict = PS_ROLE_OUT;
    if ((losses && COLLISION_MANAGER::IsGoneFromWalk(&e)) || !e.IsActive() ||
        (e.GetTestMask() & COLLISION_ENTITY::TEST_ENTITIES) == 0)
      continue;
    role.verdict = PS_ROLE_IRREGULAR;
    NODE* node = e.GetCachedNode();
    if (node == nullptr || role.node != node) continue;
    if (!e.GetReferenceNode().IsNull() || e.GetSubEntity() != nullptr || e.IsSubEntity()) continue;
    // A zone (or scene) above the node, and no moved node: the fathers'
    // answer is the same for the entities of one father, walked once.
    const NODE* father = node->GetFatherNode();
    if (father != lastFather) {
      lastFather = father;
      zone = false;
      below = false;
      for (const NODE* f = father; f != nullptr && !below; f = f->GetFatherNode()) {
        below = std::binary_search(moved.begin(), moved.end(), f);
        if (!zone) {
          const int32_t id = f->GetEntityClassId();
          zone = id == CLASS_ID_ZONE || id == CLASS_ID_SCENE_GRAPH;
        }
      }
    }
    if (!zone || below) continue;
    role.verdict = PS_ROLE_CANDIDATE;
  }
  // Kept while nothing they read changes: a walk with losses (looked up
  // in this pass only), or a count that moved while they were read, is
  // worked out again next time.
  m_rolesKept = !losses && PsRoleEpoch() == epoch;
  m_roleEpoch = epoch;
}

void COLLISION_PAIR_SEARCH::Prepare(const std::vector<COLLISION_ENTITY*>& walk) {
  const size_t n = walk.size();
  // Filled from a slot kept in static data: a slot made on the stack at
  // each step is read back in wider pieces than it was written, which the
  // processor cannot forward.
  static const SLOT s_emptySlot;
  m_slots.assign(n, s_emptySlot);
  m_previews.resize(n);
  m_irregular.clear();
  // Nothing is unlinked while the pass prepares: the walk's losses so far
  // hold for all of it.
  const bool losses = COLLISION_MANAGER::HasWalkLosses();
  m_exact = losses;
  if (losses || !RolesHold(walk)) BuildRoles(walk, losses);

  float smallest = 1.0e30f;
  std::vector<float>& halves = m_halves;
  halves.clear();
  m_skeletons = false;
  for (size_t i = 0; i < n; ++i) {
    SLOT& s = m_slots[i];
    s.entity = walk[i];
    const uint8_t verdict = m_roles[i].verdict;
    if (verdict == PS_ROLE_OUT) continue;
    s.state = PS_IRREGULAR;
    if (verdict != PS_ROLE_CANDIDATE) continue;
    // A candidate has no reference node: its volume source is its node's
    // entity's volume, the entity looked up once while the roles hold (a
    // node's entity, a handle's object and copy mode count in their
    // epoch), and again each time in copy mode.
    PS_ROLE& role = m_roles[i];
    if (!role.entityKnown) {
      role.entity = role.node->GetEntity();
      role.entityKnown = !IsCopyMode();
    }
    PS_PREVIEW& preview = m_previews[i];
    if (!PsPreview(role.entity != nullptr ? role.entity->GetBoundingVolume() : nullptr, role.node, preview)) continue;
    s.inZone = true;
    s.skeleton = preview.skeleton;
    m_skeletons = m_skeletons || preview.skeleton;
    s.box2 = preview.box;
    smallest = std::min(smallest, preview.radius);
    halves.push_back(preview.reach + preview.margin);
  }
  // The account of the cylinders that passed pairs refresh: kept when a
  // skeleton's cylinder may be one of them.
  if (m_skeletons) {
    m_regularCount.assign(n + 1, 0);
    m_movingCount.assign(n + 1, 0);
    m_stampSize = 1;
    while (m_stampSize < n) m_stampSize <<= 1;
    m_callStamps.assign(2 * m_stampSize, -1);
    m_reachStamps.assign(2 * m_stampSize, -1);
  }
  // No pair of two regular entities is sub-stepped: their test radius is
  // one of their radii.
  const float longest = std::max(COLLISION_ENTITY::SMALLEST_PAIR_RADIUS, smallest);
  m_longestStep2 = 0.99f * longest * longest;

  // The grid of the last pass is kept: each slot is filed again below
  // under the cell of its bounds. The cell size is chosen again, and the
  // grid emptied, for a walk of another length, for bounds that outgrew
  // their cells, or for cells more than twice the size the bounds need.
  bool reset = m_filing.size() != n;
  if (!reset) {
    int32_t big = 0;
    float fit = 0.0f;
    for (float h : halves) {
      if (2.0f * h >= m_cellSize)
        ++big;
      else
        fit = std::max(fit, h);
    }
    reset = big > m_bigAtReset || (fit > 0.0f && 2.0f * (PS_CELL_ROOM * 2.02f * fit + 1.0f) < m_cellSize);
  }
  if (reset) GridReset(halves);

  for (size_t i = 0; i < n; ++i) {
    SLOT& s = m_slots[i];
    if (s.state == PS_OUT) {
      GridRemove(int32_t(i));
      continue;
    }
    if (!s.inZone || !Evaluate(int32_t(i), false, &m_previews[i])) {
      s.state = PS_IRREGULAR;
      s.skeleton = false;
      m_irregular.push_back(int32_t(i));
      GridRemove(int32_t(i));
      continue;
    }
    s.state = PS_REGULAR;
    GridFile(int32_t(i));
    CountAdd(m_regularCount, int32_t(i), 1);
    if (s.moving) CountAdd(m_movingCount, int32_t(i), 1);
  }
}

void COLLISION_PAIR_SEARCH::Leave(int32_t i) {
  // It stays filed in the grid for the next pass: the turns after it look
  // only at the slots after their own.
  SLOT& s = m_slots[size_t(i)];
  if (s.state != PS_REGULAR) return;
  CountAdd(m_regularCount, i, -1);
  if (s.moving) CountAdd(m_movingCount, i, -1);
}

void COLLISION_PAIR_SEARCH::MakeIrregular(int32_t j) {
  SLOT& s = m_slots[size_t(j)];
  if (s.state != PS_REGULAR) return;
  GridRemove(j);
  CountAdd(m_regularCount, j, -1);
  if (s.moving) CountAdd(m_movingCount, j, -1);
  s.state = PS_IRREGULAR;
  // The passed pairs so far are all in the stamps; the entity stood or
  // moved as it did before the test that changed it.
  if (m_skeletons)
    s.pendingWhenIrregular = (s.moving ? StampAt(m_reachStamps, j) : StampAt(m_callStamps, j)) > s.lastCallTurn;
  s.callTurnWhenIrregular = s.lastCallTurn;
  m_irregular.insert(std::lower_bound(m_irregular.begin(), m_irregular.end(), j), j);
}

void COLLISION_PAIR_SEARCH::AfterTest(int32_t j) {
  SLOT& s = m_slots[size_t(j)];
  if (s.state != PS_REGULAR) return;
  const bool wasMoving = s.moving;
  if (!Evaluate(j, false, nullptr)) {
    s.moving = wasMoving;
    MakeIrregular(j);
    return;
  }
  if (s.moving != wasMoving) CountAdd(m_movingCount, j, s.moving ? 1 : -1);
  GridFile(j);
}

void COLLISION_PAIR_SEARCH::Gather(int32_t i, int32_t after) {
  const SLOT& a = m_slots[size_t(i)];
  const int32_t c0 = CellOf(a.box[0] - m_cellSize), c1 = CellOf(a.box[2]);
  const int32_t r0 = CellOf(a.box[1] - m_cellSize), r1 = CellOf(a.box[3]);
  const size_t first = m_candidates.size();
  auto take = [&](int32_t j) {
    SLOT& b = m_slots[size_t(j)];
    if (j <= after || b.seen == m_turnStamp || !PsBoxesMeet(a.box, b.box)) return;
    b.seen = m_turnStamp;
    m_candidates.push_back(j);
  };
  if (int64_t(c1 - c0 + 1) * int64_t(r1 - r0 + 1) <= int64_t(m_cellsHolding)) {
    for (int32_t cx = c0; cx <= c1; ++cx)
      for (int32_t cz = r0; cz <= r1; ++cz) {
        if (!MayHoldCell(cx, cz)) continue;
        const int32_t cell = FindCell(cx, cz, false);
        if (cell >= 0)
          for (int32_t j = m_cellHeads[size_t(cell)]; j >= 0; j = m_filing[size_t(j)].next) take(j);
      }
  } else {
    // Bounds over more cells than are in use: every gridded slot is looked at.
    for (size_t j = size_t(after) + 1; j < m_slots.size(); ++j)
      if (m_filing[j].cell >= 0) take(int32_t(j));
  }
  for (int32_t j : m_big) take(j);
  std::sort(m_candidates.begin() + ptrdiff_t(first), m_candidates.end());
}

void COLLISION_PAIR_SEARCH::PassOver(int32_t i, int32_t lo, int32_t hi) {
  if (lo >= hi || !m_skeletons) return;
  SLOT& a = m_slots[size_t(i)];
  const COLLISION_ENTITY& e = *a.entity;
  // A passed pair refreshes the volumes unless both stand and A's saved
  // state is invalid (the pair test's first answer).
  const bool refreshes = e.IsSavedStateValid() || !(e.GetSquaredStepLength() < COLLISION_ENTITY::STANDING_STEP2);
  Stamp(m_reachStamps, lo, hi, i);
  if (refreshes) Stamp(m_callStamps, lo, hi, i);
  if (!a.skeleton) return;
  const std::vector<int32_t>& counts = refreshes ? m_regularCount : m_movingCount;
  if (CountBelow(counts, hi) - CountBelow(counts, lo) > 0) a.lastEvent = PS_PASSED_CALL;
}

bool COLLISION_PAIR_SEARCH::TestPair(COLLISION_MANAGER& manager, int32_t i, int32_t j) {
  COLLISION_ENTITY& a = *m_slots[size_t(i)].entity;
  COLLISION_ENTITY& b = *m_slots[size_t(j)].entity;
  if (!COLLISION_MANAGER::IsPairCandidate(a, b)) return true;
  b.BeginStep();
  if (COLLISION_ENTITY::PairPassesFirstTests(a, b)) {
    m_slots[size_t(i)].lastEvent = PS_TESTED_CALL;
    m_slots[size_t(j)].lastCallTurn = i;
  }
  m_slots[size_t(i)].touched = true;
  m_slots[size_t(j)].touched = true;
  const uint32_t calls = COLLISION_ENTITY::GetNotifierCallCount();
  const bool goOn = manager.RunPairAttempts(a, b);
  // A notifier called by the test's ground steps (a script) may have moved,
  // turned off, unlinked or freed any entity, or changed what the grid and
  // the roles were worked out from: every pair left is tested.
  if (calls != COLLISION_ENTITY::GetNotifierCallCount() || COLLISION_MANAGER::HasWalkLosses()) m_exact = true;
  AfterTest(j);
  return goOn;
}

void COLLISION_PAIR_SEARCH::Turn(COLLISION_MANAGER& manager, int32_t i) {
  const int32_t n = int32_t(m_slots.size());
  int32_t done = i;
  if (!m_exact && m_slots[size_t(i)].state == PS_REGULAR && Evaluate(i, true, nullptr)) {
    ++m_turnStamp;
    m_candidates.clear();
    Gather(i, i);
    for (auto it = std::upper_bound(m_irregular.begin(), m_irregular.end(), i); it != m_irregular.end(); ++it) {
      m_slots[size_t(*it)].seen = m_turnStamp;
      m_candidates.push_back(*it);
    }
    std::sort(m_candidates.begin(), m_candidates.end());
    bool broad = true;
    for (size_t k = 0; k < m_candidates.size(); ++k) {
      const int32_t j = m_candidates[k];
      PassOver(i, done + 1, j);
      if (!TestPair(manager, i, j)) return;
      done = j;
      const float before[4] = {m_slots[size_t(i)].box[0], m_slots[size_t(i)].box[1], m_slots[size_t(i)].box[2],
                               m_slots[size_t(i)].box[3]};
      if (m_exact || !Evaluate(i, true, nullptr)) {
        broad = false;
        break;
      }
      const float* box = m_slots[size_t(i)].box;
      if (before[0] != box[0] || before[1] != box[1] || before[2] != box[2] || before[3] != box[3]) {
        // A moved: the entities after this one that its new bounds meet.
        const size_t tail = m_candidates.size();
        Gather(i, j);
        // Merged through a store kept from frame to frame: a merge in place
        // would take a buffer of its own each time.
        const auto rest = m_candidates.begin() + ptrdiff_t(k) + 1, found = m_candidates.begin() + ptrdiff_t(tail);
        m_merged.clear();
        std::merge(rest, found, found, m_candidates.end(), std::back_inserter(m_merged));
        std::copy(m_merged.begin(), m_merged.end(), rest);
      }
    }
    if (broad) {
      PassOver(i, done + 1, n);
      return;
    }
  }
  for (int32_t j = done + 1; j < n; ++j)
    if (!TestPair(manager, i, j)) return;
}

void COLLISION_PAIR_SEARCH::Finish() {
  if (!m_skeletons) return;
  for (size_t i = 0; i < m_slots.size(); ++i) {
    SLOT& s = m_slots[i];
    if (!s.skeleton || COLLISION_MANAGER::IsGoneFromWalk(s.entity)) continue;
    bool pending = s.lastEvent == PS_PASSED_CALL;
    if (s.lastEvent == PS_NO_CALL) {
      if (s.state == PS_REGULAR) {
        const std::vector<int32_t>& stamps = s.movingAtTurn ? m_reachStamps : m_callStamps;
        pending = StampAt(stamps, int32_t(i)) > s.lastCallTurn;
      } else {
        pending = s.pendingWhenIrregular && s.lastCallTurn == s.callTurnWhenIrregular;
      }
    }
    // The cylinder where the last passed pair left it: the entity has not
    // moved since.
    if (pending) COLLISION_ENTITY::SkeletonCylinderOf(s.entity->GetCachedNode());
  }
}

void COLLISION_PAIR_SEARCH::Run(COLLISION_MANAGER& manager, const std::vector<COLLISION_ENTITY*>& walk) {
  Prepare(walk);
  const int32_t n = int32_t(walk.size());
  for (int32_t i = 0; i < n; ++i) {
    Leave(i);
    COLLISION_ENTITY* a = walk[size_t(i)];
    if ((m_exact && COLLISION_MANAGER::IsGoneFromWalk(a)) || !a->IsActive() ||
        (a->GetTestMask() & COLLISION_ENTITY::TEST_ENTITIES) == 0)
      continue;
    a->BeginStep();
    m_slots[size_t(i)].movingAtTurn = !(a->GetSquaredStepLength() < COLLISION_ENTITY::STANDING_STEP2);
    NODE* aNode = a->GetCachedNode();
    if (aNode == nullptr) continue;
    // A zone above the node. No counted copy holds it for the turn: the
    // entity holds its node and each node its father, and nothing a pair
    // test runs sets a father link.
    if (aNode->FindZoneFather().IsNull()) continue;
    Turn(manager, i);
  }
  Finish();
}

}  // namespace VYN::M3D
