// The collision manager's swept test of a point moving in the horizontal
// plane: the straight move is checked against the walls of the collision
// meshes and against obstacle volumes (the listed entities' cylinders and
// boxes, and boxes the caller gives), inflated by 20 units, and two
// redirected targets are produced, one passing each side.
#include <cmath>
#include <cstdint>

#include "3DEngine/Sources/Collision/CollisionEntity.h"
#include "3DEngine/Sources/Collision/CollisionManager.h"
#include "3DEngine/Sources/SceneGraph/Entities/CollisionMesh/CollisionMesh.h"
#include "KernelCore/Sources/Math/Cylinder.h"
#include "KernelCore/Sources/Math/Obb.h"
#include "KernelCore/Sources/Tools/Log.h"

namespace VYN::M3D {

namespace {

constexpr float SW_MARGIN = 20.0f;
// Calls of ResolveMove in one series: each answers an edge at most once,
// so a series ends by itself; this only bounds a mesh of many edges.
constexpr int32_t SW_MAX_RESOLVES = 256;
// Counts how deep SweepVolume and SweepFromInsideBox are calling each other. It is shared by all
// sweeps, so each increment must be undone before returning, and sweeps must not run on several
// threads at once.
int32_t s_sweepDepth = 0;

struct SW_V {
  float x, z;
};
inline SW_V SwOf(const VECTOR& v) { return {v.x, v.z}; }
// Positive when b lies on the side of a that +z is of +x; the corner codes and the choice of side
// in SweepVolume rest on this sign.
inline float SwCross(SW_V a, SW_V b) { return a.x * b.z - a.z * b.x; }
inline float SwDot(SW_V a, SW_V b) { return a.x * b.x + a.z * b.z; }
inline float SwLength(SW_V a) { return std::sqrt(SwDot(a, a)); }

// Which corner a code of the four corner signs names (1 to 4), for the
// entry edge's first and second ends and the near-corner stop; 0 for the
// codes that have no entry edge.
struct SW_EDGE {
  // The entry edge runs from corner p to corner q; stop is the corner whose closeness to the
  // target ends the test.
  int32_t p, q, stop;
};
// Bit i - 1 of the code is set when corner i has a negative cross product with the move. Moving
// along +x at a box aligned with the axes, corners 1 and 2 are negative, the code is 3, and the
// entry edge is 4 to 1, the face at the smaller x. Codes 5 and 10 set two opposite corners and
// name no edge.
SW_EDGE SwEdgeOfCode(int32_t code) {
  switch (code) {
    case 1: case 3: case 7: return {4, 1, 4};
    case 2: case 6: case 14: return {1, 2, 1};
    case 4: case 12: case 13: return {2, 3, 3};
    case 8: case 9: case 11: return {3, 4, 4};
    default: return {0, 0, 0};
  }
}

}  // namespace

// Separating axis test in the horizontal plane, on the midpoint of the move and half its length.
// With a half extent of 30 around 0, a move from -100 to -40 has its midpoint 70 away, more than
// 30 + 30, so it misses. Touching counts as overlap. The box axes are taken as unit vectors.
bool COLLISION_MANAGER::SegmentOverlapsBox(const VECTOR& start, float mx, float mz, float a, float b, float ax,
                                           float az, float bx, float bz, float cx, float cz) {
  const SW_V h{mx * 0.5f, mz * 0.5f};
  const SW_V d{start.x + h.x - cx, start.z + h.z - cz};
  const SW_V A{ax, az}, B{bx, bz};
  if (std::fabs(SwDot(A, d)) > a + std::fabs(SwDot(A, h))) return false;
  if (std::fabs(SwDot(B, d)) > b + std::fabs(SwDot(B, h))) return false;
  // The move has no width along its own normal, so only the box's extents are added here. The
  // normal needs no unit length, since both sides scale with it.
  const SW_V n{-h.z, h.x};
  if (std::fabs(SwDot(n, d)) > a * std::fabs(SwDot(n, A)) + b * std::fabs(SwDot(n, B))) return false;
  return true;
}

// Turns the move toward a corner, k being the corner seen from the start and e the direction of
// the edge leaving it. A corner nearer than the move's length is aimed at directly and the length
// kept: k (3, 4) with length 10 gives an offset of (6, 8).
void COLLISION_MANAGER::SlideAlongEdge(float kx, float kz, float ex, float ez, float k2, float length, float length2,
                                       const VECTOR& start, VECTOR& target) {
  if (!(k2 > 0.0f)) return;  // the start on the corner: no direction to turn to
  if (k2 < length2) {
    const float f = length / std::sqrt(k2);
    target.x = start.x + f * kx;
    target.z = start.z + f * kz;
    return;
  }
  // The corner is out of reach, so the target goes on the edge's line at the move's length from
  // the start. With k (3, 12), e (0, 1) and length 5, the line is 3 away, along is 4 and the
  // offset is (3, 4). The clamp covers a line farther away than the length.
  const float a = kz * ex - ez * kx;
  const float along = std::sqrt(length2 - a * a > 0.0f ? length2 - a * a : 0.0f);
  target.x = start.x + a * -ez + along * ex;
  target.z = start.z + a * ex + along * ez;
}

// Handles a start that lies within the inflated box by sweeping against a smaller copy that leaves
// the start just outside. Answers 0 if the start is not inside at all.
int32_t COLLISION_MANAGER::SweepFromInsideBox(const KCORE::OBB& box, const VECTOR& start, VECTOR& target, float side) {
  const SW_V A{box.GetAxis(0).x, box.GetAxis(0).z}, B{box.GetAxis(2).x, box.GetAxis(2).z};
  const SW_V sc{start.x - box.GetCenter().x, start.z - box.GetCenter().z};
  const float pA = std::fabs(SwDot(A, sc)), pB = std::fabs(SwDot(B, sc));
  const float ea = box.GetExtent(0) + SW_MARGIN, eb = box.GetExtent(2) + SW_MARGIN;
  if (!(pA <= ea && pB <= eb)) return 0;
  float e0 = box.GetExtent(0), e2 = box.GetExtent(2);
  // Shrinks the axis along which the start is farther from the centre. The margin is taken off
  // because SweepVolume adds it again: at 30 from the centre the extent becomes 9, the inflated
  // face lies at 29, and the start is one unit outside it.
  if (pA < pB)
    e2 = pB - 1.0f - SW_MARGIN;
  else
    e0 = pA - 1.0f - SW_MARGIN;
  KCORE::OBB copy;
  copy.Set(box.GetCenter(), box.GetAxis(0), box.GetAxis(1), box.GetAxis(2), e0, box.GetExtent(1), e2);
  return SweepVolume(nullptr, start, target, side, &copy, 1e33f, false);
}

// Tests one volume against the move from S to T and, when it blocks, answers 1 with T changed to a
// stop or a redirected point. A positive side passes it one way, any other value the opposite way;
// d is the distance travelled. A given volume is used in place of the entity's own, but the entity
// must still be sweep testable.
int32_t COLLISION_MANAGER::SweepVolume(COLLISION_ENTITY* entity, const VECTOR& S, VECTOR& T, float side,
                                       const KCORE::BOUNDING_VOLUME* volume, float d, bool firstContact) {
  if (entity != nullptr && !entity->IsSweepTestable()) return 0;
  if (volume == nullptr && entity != nullptr) volume = entity->GetVolume();
  if (volume == nullptr) return 0;
  const SW_V st{T.x - S.x, T.z - S.z};
  const float L = SwLength(st);
  if (!(L > 0.0f)) return 0;  // no move: nothing to block
  const SW_V u{st.x / L, st.z / L};

  if (volume->GetKind() == KCORE::BOUNDING_VOLUME::KIND_CYLINDER) {
    const auto* cylinder = static_cast<const KCORE::CYLINDER*>(volume);
    const SW_V C = SwOf(cylinder->GetBase());
    const float R = cylinder->GetRadius() + SW_MARGIN;
    const SW_V v{C.x - S.x, C.z - S.z};
    const float D = SwLength(v);
    // A start already inside the inflated circle is not blocked, so the mover can leave it.
    if (D < R) return 0;
    const float t = SwDot(u, v);
    if (t < 0.0f) return 0;
    // The point of the move nearest the centre: the foot of the perpendicular, or the target when
    // the move ends before it.
    const SW_V closest = t <= L ? SW_V{C.x - (S.x + u.x * t), C.z - (S.z + u.z * t)} : SW_V{C.x - T.x, C.z - T.z};
    const float R2 = R * R;
    // The slack of 0.5 in squared units lets a target that only grazes the circle pass, as one
    // redirected along a tangent does; without it rounding could block it again on the next sweep.
    if (SwDot(closest, closest) >= R2 - 0.5f) return 0;
    const float e2 = D * D - t * t;
    const float h = std::sqrt(R2 - e2 > 0.0f ? R2 - e2 : 0.0f);
    // t - h is the distance at which the move enters the circle. With the centre 100 straight
    // ahead and a radius of 30 it is 70: a travel of 50 ends short of it and T is set to the entry
    // point, while a travel of 90 must go round.
    if (d <= t - h) {
      T.x = S.x + u.x * (t - h);
      T.z = S.z + u.z * (t - h);
      return 1;
    }
    // Finds where a circle around the start meets the inflated one; its radius is the tangent
    // length or L, whichever is shorter. For D 50, R 30 and L 60, w is 1600, k is 32 and the
    // sideways offset 24, which is the tangent point 40 units away. The division by D is there
    // because v is not a unit vector.
    const float w = L * L < D * D - R2 ? L * L : D * D - R2;
    const float k = (w - R2 + D * D) / (2.0f * D);
    const SW_V n{v.x / D, v.z / D};
    const float across = std::sqrt(w - k * k > 0.0f ? w - k * k : 0.0f) / D;
    const float sign = side > 0.0f ? 1.0f : -1.0f;
    const SW_V point{S.x + n.x * k + sign * across * v.z, S.z + n.z * k - sign * across * v.x};
    const SW_V to{point.x - S.x, point.z - S.z};
    const float length = SwLength(to);
    if (!(length > 0.0f)) return 0;
    T.x = S.x + d * to.x / length;
    T.z = S.z + d * to.z / length;
    return 1;
  }
  if (volume->GetKind() != KCORE::BOUNDING_VOLUME::KIND_OBB) return 0;

  const auto* box = static_cast<const KCORE::OBB*>(volume);
  const SW_V c = SwOf(box->GetCenter());
  const SW_V A = SwOf(box->GetAxis(0)), B = SwOf(box->GetAxis(2));
  const float ea = box->GetExtent(0) + SW_MARGIN, eb = box->GetExtent(2) + SW_MARGIN;
  if (!SegmentOverlapsBox(S, st.x, st.z, ea, eb, A.x, A.z, B.x, B.z, c.x, c.z)) return 0;
  // Slots 1 to 4 go round the box, so neighbouring numbers share a side, 4 and 1 included. The
  // edge table and the modulo steps below depend on this order; slot 0 is unused.
  SW_V corner[5];
  corner[1] = {c.x - A.x * ea - B.x * eb, c.z - A.z * ea - B.z * eb};
  corner[2] = {c.x + A.x * ea - B.x * eb, c.z + A.z * ea - B.z * eb};
  corner[3] = {c.x + A.x * ea + B.x * eb, c.z + A.z * ea + B.z * eb};
  corner[4] = {c.x - A.x * ea + B.x * eb, c.z - A.z * ea + B.z * eb};
  SW_V K[5];
  float cross[5];
  int32_t code = 0;
  for (int32_t i = 1; i <= 4; ++i) {
    K[i] = {corner[i].x - S.x, corner[i].z - S.z};
    cross[i] = SwCross(u, K[i]);
    if (cross[i] < 0.0f) code |= 1 << (i - 1);
  }
  // All corners on one side of the move's line: it passes the box by.
  if (code == 0 || code == 15) return 0;
  const SW_EDGE edge = SwEdgeOfCode(code);
  if (firstContact && edge.p != 0) {
    POINT2D H(0.0f, 0.0f);
    const bool met = COLLISION_ENTITY::IntersectLines(POINT2D(corner[edge.p].x, corner[edge.p].z),
                                                      POINT2D(corner[edge.q].x, corner[edge.q].z), POINT2D(S.x, S.z),
                                                      POINT2D(u.x, u.z), H);
    // A refused intersection slides (it has no entry point to stop at).
    const SW_V hs{H.x - S.x, H.y - S.z};
    // An entry point ahead and beyond the travel distance becomes the target. If the travel
    // reaches it, the move is cut or extended to d and tested again without this stop, so that it
    // slides.
    if (met && SwDot(u, hs) > 0.0f) {
      if (d < SwLength(hs)) {
        T.x = H.x;
        T.z = H.y;
        return 1;
      }
      T.x = S.x + u.x * d;
      T.z = S.z + u.z * d;
      return SweepVolume(nullptr, S, T, side, volume, d, false);
    }
  } else if (firstContact) {
    return 0;
  }
  if (edge.p == 0) {
    LogMessage("COLLISION_MANAGER: a swept move runs along a box's diagonal");
    return 0;
  }
  const SW_V stop{T.x - corner[edge.stop].x, T.z - corner[edge.stop].z};
  // A target within one unit of this corner counts as already led round it; otherwise the repeated
  // sweeps would keep turning it.
  if (SwDot(stop, stop) < 1.0f) return 0;
  const SW_V P = corner[edge.p], Q = corner[edge.q];
  const SW_V pq{Q.x - P.x, Q.z - P.z};
  const float pqLength = SwLength(pq);
  if (!(pqLength > 0.0f)) return 0;
  const SW_V E{pq.x / pqLength, pq.z / pqLength};
  // A negative sign puts the start on the inner side of the entry edge, where no slide along that
  // edge can begin, so the shrunken box is tried. The depth limit ends a series of such retries.
  if (SwCross(E, SW_V{P.x - S.x, P.z - S.z}) < 0.0f) {
    if (s_sweepDepth > 4) return 0;
    ++s_sweepDepth;
    const int32_t answer = SweepFromInsideBox(*box, S, T, side);
    --s_sweepDepth;
    return answer;
  }
  int32_t chosen = 0;
  SW_V direction{0.0f, 0.0f};
  // Gives the sine of the angle between the move and a corner, carried on past a right angle so
  // that values still rank by angle. A corner at 150 degrees has sine 0.5 but measures 1.5, and
  // one at -150 degrees measures -1.5.
  auto measure = [&](int32_t i, bool positive) {
    const float k = SwLength(K[i]);
    if (!(k > 0.0f)) return 0.0f;  // the start on the corner: too close to pass
    float m = cross[i] / k;
    if (SwDot(u, K[i]) < 0.0f) m = positive ? 2.0f - m : -2.0f - m;
    return m;
  };
  if (side > 0.0f) {
    // A positive side goes round the q end, where the cross products are negative. If the next
    // corner round the box is on that side too, the one at the wider angle is chosen, since aiming
    // at the nearer angle would cut through the box.
    const int32_t after = edge.q % 4 + 1;
    const bool two = cross[after] < 0.0f;
    chosen = edge.q;
    if (two) {
      const float mq = measure(edge.q, false), ma = measure(after, false);
      chosen = ma < mq ? after : edge.q;
      // The outermost corner is almost in line with the move, so the box is hardly touched and
      // counts as free.
      if (std::fabs(ma < mq ? ma : mq) < 0.01f) return 0;
    } else if (std::fabs(cross[edge.q]) < 0.01f) {
      return 0;
    }
    if (chosen == edge.q) {
      direction = E;
    } else {
      const SW_V dq{corner[after].x - Q.x, corner[after].z - Q.z};
      const float l = SwLength(dq);
      direction = {dq.x / l, dq.z / l};
    }
  } else {
    // The same choice mirrored for the p end: the corner before p, with positive values, so the
    // larger one is wider. For p 4 this gives 3, for p 1 it gives 4.
    const int32_t before = (edge.p + 2) % 4 + 1;
    const bool two = cross[before] >= 0.0f;
    chosen = edge.p;
    if (two) {
      const float mp = measure(edge.p, true), mb = measure(before, true);
      chosen = mb > mp ? before : edge.p;
      if (std::fabs(mb > mp ? mb : mp) < 0.01f) return 0;
    } else if (std::fabs(cross[edge.p]) < 0.01f) {
      return 0;
    }
    if (chosen == edge.p) {
      direction = {-E.x, -E.z};
    } else {
      const SW_V dp{corner[before].x - P.x, corner[before].z - P.z};
      const float l = SwLength(dp);
      direction = {dp.x / l, dp.z / l};
    }
  }
  SlideAlongEdge(K[chosen].x, K[chosen].z, direction.x, direction.z, SwDot(K[chosen], K[chosen]), L, L * L, S, T);
  return 1;
}

// Sweeps both targets against one mesh, the one whose floor lies closest beneath p; a mesh with
// its floor above p is ignored. Without such a mesh the answer is false and the targets stay.
bool COLLISION_MANAGER::SweepMeshes(const VECTOR& p, VECTOR& first, VECTOR& second, int32_t& hitState,
                                    float travel) {
  COLLISION_MESH* chosen = nullptr;
  float smallest = 0.0f;
  for (COLLISION_MESH_ENTRY* entry = m_meshes; entry != nullptr; entry = entry->next) {
    COLLISION_MESH* mesh = MeshOf(*entry);
    float floor = 0.0f;
    if (mesh == nullptr || !mesh->GetFloorHeight(p, floor)) continue;
    const float below = p.y - floor;
    if (below >= 0.0f && (chosen == nullptr || below < smallest)) {
      chosen = mesh;
      smallest = below;
    }
  }
  if (chosen == nullptr) return false;
  const auto distance = [&p](const VECTOR& t) {
    return std::sqrt((t.x - p.x) * (t.x - p.x) + (t.y - p.y) * (t.y - p.y) + (t.z - p.z) * (t.z - p.z));
  };
  chosen->ResetEdgeFlags(p, distance(first));
  bool hitFirst = false;
  for (int32_t n = 0; n < SW_MAX_RESOLVES; ++n) {
    const int32_t r = chosen->ResolveMove(p, first, 1.0f, hitState, travel);
    if (r == COLLISION_MESH::MOVE_REDIRECTED) {
      hitState = 0;
      hitFirst = true;
      continue;
    }
    if (r == COLLISION_MESH::MOVE_FINAL) {
      hitState = 0;
      hitFirst = true;
      break;
    }
    // The first target is free. If nothing has blocked it so far in the whole test, hitState is
    // still 1 and the second needs no test; if a volume did earlier, the second must still be
    // checked.
    if (r == COLLISION_MESH::MOVE_FREE) {
      if (hitState == 0) break;
      return false;
    }
  }
  // The flags are cleared again so that edges which already answered for the first target can
  // answer for the second.
  chosen->ResetEdgeFlags(p, distance(first));
  bool hitSecond = false;
  for (int32_t n = 0; n < SW_MAX_RESOLVES; ++n) {
    const int32_t r = chosen->ResolveMove(p, second, -1.0f, hitState, travel);
    if (r == COLLISION_MESH::MOVE_FINAL) return true;
    if (r == COLLISION_MESH::MOVE_REDIRECTED) {
      hitSecond = true;
      continue;
    }
    break;
  }
  return hitFirst || hitSecond;
}

bool COLLISION_MANAGER::SweepVolumes(const VECTOR& p, VECTOR& first, VECTOR& second, int32_t& hitState,
                                     const KCORE::OBB* volumes, int32_t count, int32_t mask, float travel) {
  bool answer = false;
  // Going round one volume can lead a target into another, so the list is swept again until a full
  // sweep blocks nothing, ten times at most.
  for (int32_t sweep = 0; sweep < 10; ++sweep) {
    bool blocked = false;
    if ((mask & SWEEP_ENTITIES) != 0) {
      for (COLLISION_ENTITY* e = m_entities; e != nullptr; e = e->GetNext()) {
        if (!e->IsActive()) continue;
        const bool tested = (e->GetTestMask() & COLLISION_ENTITY::TEST_ENTITIES) != 0;
        int32_t r1 = 0;
        if (tested) {
          r1 = SweepVolume(e, p, first, 1.0f, nullptr, travel, true);
          if (r1 != 0) {
            hitState = 0;
            blocked = answer = true;
          }
        }
        // While hitState is 1 the first target is still the straight move, so the second is left
        // alone; after the first block it is tested even against volumes that did not block the
        // first.
        if (r1 == 0 && hitState == 1) continue;
        if (tested && SweepVolume(e, p, second, -1.0f, nullptr, travel, true) != 0) blocked = answer = true;
      }
    }
    if ((mask & SWEEP_EXTRA) != 0 && volumes != nullptr) {
      for (int32_t i = 0; i < count; ++i) {
        const int32_t r1 = SweepVolume(nullptr, p, first, 1.0f, &volumes[i], travel, true);
        if (r1 != 0) {
          hitState = 0;
          blocked = answer = true;
        }
        if (r1 == 0 && hitState == 1) continue;
        if (SweepVolume(nullptr, p, second, -1.0f, &volumes[i], travel, true) != 0) blocked = answer = true;
      }
    }
    if (!blocked) break;
  }
  return answer;
}

// Answers true when the straight move is blocked, with first and second holding the ways round on
// either side. hitState links the two sweeps: it starts at 1 and falls to 0 once the first target
// is blocked.
bool COLLISION_MANAGER::TestSegment(const VECTOR& start, const VECTOR& end, VECTOR& first, VECTOR& second,
                                    const KCORE::OBB* volumes, int32_t count, float limit, int32_t mask) {
  const SW_V m{start.x - end.x, start.z - end.z};
  const float m2 = SwDot(m, m);
  // Moves shorter than about 0.32 units in the plane are refused before first and second are
  // written.
  if (!(m2 >= 0.1f)) return false;
  const float length = std::sqrt(m2);
  // Backs the start off by one unit, away from the end: from x 10 toward x 0, the sweep starts at
  // 11.
  const VECTOR p(start.x + m.x / length, start.y, start.z + m.z / length);
  first = end;
  second = end;
  int32_t hitState = 1;
  const float travel = length < limit ? length : limit;
  // Walls can push a target into a volume and volumes into a wall, so the two sweeps are repeated
  // as long as both report a block.
  for (int32_t pass = 1; pass <= 10; ++pass) {
    const bool a = (mask & SWEEP_MESHES) != 0 && SweepMeshes(p, first, second, hitState, travel);
    const bool v = SweepVolumes(p, first, second, hitState, volumes, count, mask, travel);
    if (pass == 10) {
      LogWarning("COLLISION_MANAGER: a swept segment is still blocked after ten passes");
      break;
    }
    if (!(a && v)) break;
  }
  return hitState == 0;
}

// Tests the move from q to p, not from p to q, with both ends raised by 10 units. The results are
// lowered by the same 10 and written only when blocked; either pointer may be null.
bool COLLISION_MANAGER::TestScriptSegment(const VECTOR& p, const VECTOR& q, VECTOR* first, VECTOR* second,
                                          int32_t mask) {
  const VECTOR raisedP(p.x, p.y + 10.0f, p.z);
  const VECTOR raisedQ(q.x, q.y + 10.0f, q.z);
  VECTOR a = raisedP, b = raisedP;
  if (!TestSegment(raisedQ, raisedP, a, b, nullptr, 0, 1e33f, mask)) return false;
  if (first != nullptr) *first = VECTOR(a.x, a.y - 10.0f, a.z);
  if (second != nullptr) *second = VECTOR(b.x, b.y - 10.0f, b.z);
  return true;
}

}  // namespace VYN::M3D
