// Entity-versus-entity collision: two listed entities that overlap in the
// horizontal plane are pushed apart by their push ranks; fast movers are
// tested in sub-steps so that they cannot pass through each other.
#include <cmath>
#include <cstdint>
#include <optional>

#include "3DEngine/Sources/Behavior/Skeleton.h"
#include "3DEngine/Sources/Collision/CollisionEntity.h"
#include "3DEngine/Sources/SceneGraph/Entities/CollisionMesh/CollisionMesh.h"
#include "3DEngine/Sources/SceneGraph/Entities/EntityAbc.h"
#include "3DEngine/Sources/SceneGraph/Node/Node.h"
#include "KernelCore/Sources/Tools/Log.h"

namespace VYN::M3D {

namespace {

// Lifts a blocked entity above push ranks below 1048576, so that an unblocked one gives way to it.
constexpr int32_t PR_BLOCKED_WEIGHT = 1 << 20;

// An entity's volume for the pair test, in world space: of a cylinder its
// base point and radius (all the tests read), a box copied.
struct PR_VOLUME {
  // Set for every volume found, even of a kind whose data is not filled in; CollideVolumes then
  // reports that it has no test for it.
  int32_t kind = 0;  // 0 none, box or cylinder kind
  VECTOR base{0.0f, 0.0f, 0.0f};
  float radius = 0.0f;
  std::optional<KCORE::OBB> box;
};

void PrVolumeOf(COLLISION_ENTITY& e, PR_VOLUME& out) {
  out.kind = 0;
  const KCORE::BOUNDING_VOLUME* source = e.GetVolumeSource();
  NODE* placement = e.GetPlacementNode();
  NODE* node = e.GetCachedNode();
  bool world = false;
  // An entity's own volume source comes first. Otherwise the node supplies one: a skeleton's
  // cylinder, used as already in world space and so not transformed again, or a mesh's bounding
  // volume.
  if (source == nullptr && node != nullptr) {
    if (node->GetEntityType() == KIND_SKELETON) {
      source = COLLISION_ENTITY::SkeletonCylinderOf(node);
      world = true;
    } else if (node->GetEntityType() == KIND_MESH) {
      source = node->GetEntity()->GetBoundingVolume();
    }
  }
  if (source == nullptr) return;
  out.kind = source->GetKind();
  const MATRIX& matrix = placement != nullptr ? placement->GetGlobalMatrix() : MATRIX::IDENTITY;
  if (out.kind == KCORE::BOUNDING_VOLUME::KIND_CYLINDER) {
    // The base is moved as the cylinder's Transform moves it.
    const auto& cylinder = static_cast<const KCORE::CYLINDER&>(*source);
    // The radius is taken as it stands; the matrix is applied to the base point and not to the
    // radius.
    out.radius = cylinder.GetRadius();
    if (world)
      out.base = cylinder.GetBase();
    else
      matrix.TransformPoint(cylinder.GetBase(), out.base);
  } else if (out.kind == KCORE::BOUNDING_VOLUME::KIND_OBB) {
    out.box.emplace();
    out.box->Assign(*source);
    out.box->Transform(matrix);
  }
}

int32_t PrWeight(const COLLISION_ENTITY& e) { return e.IsBlocked() ? PR_BLOCKED_WEIGHT : e.GetPushRank(); }

void PrMoveBy(COLLISION_ENTITY& e, float dx, float dz) {
  const VECTOR p = e.GetNodePosition();
  e.MoveNodeTo(VECTOR(p.x + dx, p.y, p.z + dz));
}

// Cancels the entity's whole horizontal step rather than part of it.
void PrPutBack(COLLISION_ENTITY& e) { e.MoveNodeTo2D(e.GetPreviousPosition().x, e.GetPreviousPosition().y); }

}  // namespace

int32_t COLLISION_ENTITY::ClipToEdge(const POINT2D& p, const POINT2D& q, const POINT2D& x, const POINT2D& direction,
                                     POINT2D& point) {
  POINT2D i;
  // 3 means the lines do not meet and point is left unset. The other results are those of
  // ClassifyOnSegment, with point pulled back to the nearer end when it falls outside the edge.
  if (!IntersectLines(p, q, x, direction, i)) return 3;
  const int32_t where = ClassifyOnSegment(p, q, i);
  point = where == 1 ? p : (where == 2 ? q : i);
  return where;
}

bool COLLISION_ENTITY::CylinderVsCylinder(const KCORE::CYLINDER& a, const KCORE::CYLINDER& b, POINT2D& push) {
  return CylinderVsCylinder(a.GetBase(), a.GetRadius(), b.GetBase(), b.GetRadius(), push);
}

bool COLLISION_ENTITY::CylinderVsCylinder(const VECTOR& baseA, float radiusA, const VECTOR& baseB, float radiusB,
                                          POINT2D& push) {
  // Bases more than 900 apart in height are taken to be on different levels; the cylinders' own
  // heights are not consulted.
  if (std::fabs(baseA.y - baseB.y) > 900.0f) return false;
  const float dx = baseA.x - baseB.x, dz = baseA.z - baseB.z;
  const float d = std::sqrt(dx * dx + dz * dz);
  const float s = radiusA + radiusB;
  if (s <= d + 0.1f) return false;
  // The push is for a, away from b, and slightly more than the overlap so that the pair passes the
  // test above next time. Radii 30 and 20 at distance 40 give 50 - 40 + 0.11 = 10.11, a new
  // distance of 50.11.
  const float amount = s - d + 0.11f;
  // With coinciding centres there is no direction to divide out, so x is chosen.
  if (d <= 0.001f)
    push.Set(amount, 0.0f);
  else
    push.Set(dx / d * amount, dz / d * amount);
  return true;
}

bool COLLISION_ENTITY::CylinderVsBox(const KCORE::CYLINDER& cylinder, const KCORE::OBB& box, POINT2D& push) {
  return CylinderVsBox(cylinder.GetBase(), cylinder.GetRadius(), box, push);
}

bool COLLISION_ENTITY::CylinderVsBox(const VECTOR& base, float radius, const KCORE::OBB& box, POINT2D& push) {
  const POINT2D X(base.x, base.z);
  const float R = radius;
  const POINT2D c(box.GetCenter().x, box.GetCenter().z);
  const POINT2D A(box.GetAxis(0).x, box.GetAxis(0).z), B(box.GetAxis(2).x, box.GetAxis(2).z);
  const float a = box.GetExtent(0), b = box.GetExtent(2);
  // The box is reduced to its axes 0 and 2 in plan. Without extent or direction there the face
  // lines below would be degenerate.
  if (!(a > 0.0f) || !(b > 0.0f) || !(A.x * A.x + A.y * A.y > 0.0f) || !(B.x * B.x + B.y * B.y > 0.0f)) {
    LogWarning("COLLISION_ENTITY: a collision box without extent in the horizontal plane pushes nothing");
    return false;
  }
  const POINT2D Aa(A.x * a, A.y * a), Bb(B.x * b, B.y * b);
  // P1 to P2 is the face on the +A side and P2 to P3 the one on the -B side. The opposite faces
  // are reached by adding or subtracting twice the half extent.
  const POINT2D P1(c.x + Aa.x + Bb.x, c.y + Aa.y + Bb.y);
  const POINT2D P2(c.x + Aa.x - Bb.x, c.y + Aa.y - Bb.y);
  const POINT2D P3(c.x - Aa.x - Bb.x, c.y - Aa.y - Bb.y);
  auto distance = [](float x, float z) { return std::sqrt(x * x + z * z); };

  POINT2D Y;
  // The line through the centre along A meets the face's interior when the centre is level with
  // that face. For a half extent of 50 about the origin, a centre at (60,0) and R = 20, the
  // distance is 10 and the push (10,0), which brings the centre to 70.
  if (ClipToEdge(P1, P2, X, Aa, Y) == 0) {
    const float dPlus = distance(Y.x - X.x, Y.y - X.y);
    const float dMinus = distance(Y.x - 2.0f * Aa.x - X.x, Y.y - 2.0f * Aa.y - X.y);
    const bool minusFace = dMinus < dPlus;
    const float d = minusFace ? dMinus : dPlus;
    if (R > d) {
      const float sign = minusFace ? -1.0f : 1.0f;
      push.Set(sign * A.x * (R - d), sign * A.y * (R - d));
      return true;
    }
  }
  POINT2D Z;
  // Reached when the A faces gave no push. The same test is made along B, and a centre level with
  // neither pair of faces leaves Z at a corner.
  const int32_t where = ClipToEdge(P2, P3, X, Bb, Z);
  if (where == 3) {
    LogWarning("COLLISION_ENTITY: a cylinder's line across a collision box meets no face; no push");
    return false;
  }
  if (where == 0) {
    const float eMinus = distance(Z.x - X.x, Z.y - X.y);
    const float ePlus = distance(Z.x + 2.0f * Bb.x - X.x, Z.y + 2.0f * Bb.y - X.y);
    const bool plusFace = ePlus < eMinus;
    const float e = plusFace ? ePlus : eMinus;
    if (R > e) {
      const float sign = plusFace ? 1.0f : -1.0f;
      push.Set(sign * B.x * (R - e), sign * B.y * (R - e));
      return true;
    }
    return false;
  }
  const POINT2D first = Z;
  // Z is already one end of the -B face, so the nearest corner is either Z or the one straight
  // across the box.
  const POINT2D second(Z.x + 2.0f * Bb.x, Z.y + 2.0f * Bb.y);
  const float d1 = distance(first.x - X.x, first.y - X.y);
  const float d2 = distance(second.x - X.x, second.y - X.y);
  const POINT2D& corner = d2 < d1 ? second : first;
  const float e = d2 < d1 ? d2 : d1;
  // A zero distance gives no direction to push in. Otherwise the cylinder moves away from the
  // corner by what is missing: a radius of 8 at distance 5 gives 3.
  if (!(R > e) || !(e > 0.0f)) return false;
  push.Set(-(corner.x - X.x) / e * (R - e), -(corner.y - X.y) / e * (R - e));
  return true;
}

int32_t COLLISION_ENTITY::CollideVolumes(COLLISION_ENTITY& a, COLLISION_ENTITY& b) {
  PR_VOLUME va, vb;
  PrVolumeOf(a, va);
  PrVolumeOf(b, vb);
  if (va.kind == 0 || vb.kind == 0) {
    LogWarning("COLLISION_ENTITY: an entity of a pair has no collision volume");
    LogWarning("COLLISION_ENTITY: it leaves the entity and push tests");
    // Clearing the bits keeps later frames from trying the entity again and repeating the warning.
    // PAIR_NO_VOLUME is returned when a itself has none; if b alone lacks one, a can go on to its
    // other partners.
    if (va.kind == 0) a.m_testMask &= ~(TEST_ENTITIES | TEST_PUSH);
    if (vb.kind == 0) b.m_testMask &= ~(TEST_ENTITIES | TEST_PUSH);
    return va.kind == 0 ? PAIR_NO_VOLUME : PAIR_NONE;
  }
  constexpr int32_t BOX = KCORE::BOUNDING_VOLUME::KIND_OBB;
  constexpr int32_t CYLINDER = KCORE::BOUNDING_VOLUME::KIND_CYLINDER;
  POINT2D push(0.0f, 0.0f);
  COLLISION_ENTITY* pushed = &a;
  COLLISION_ENTITY* other = &b;
  bool contact = false;
  if (va.kind == BOX && vb.kind == BOX) {
    a.m_savedValid = 1;
    return PAIR_NONE;
  }
  if (va.kind == BOX && vb.kind == CYLINDER) {
    // The push computed is the cylinder's, so the cylinder becomes the pushed side whichever
    // argument it was. Between two cylinders it is a.
    contact = CylinderVsBox(vb.base, vb.radius, *va.box, push);
    pushed = &b;
    other = &a;
  } else if (va.kind == CYLINDER && vb.kind == BOX) {
    contact = CylinderVsBox(va.base, va.radius, *vb.box, push);
  } else if (va.kind == CYLINDER && vb.kind == CYLINDER) {
    contact = CylinderVsCylinder(va.base, va.radius, vb.base, vb.radius, push);
  } else {
    LogMessage("COLLISION_ENTITY: no pair test between these volume kinds");
    return PAIR_NONE;
  }
  if (!contact) return PAIR_NONE;
  // Without a's TEST_PUSH bit the contact is reported but nobody moves. b's bit is not looked at.
  if ((a.m_testMask & TEST_PUSH) == 0) return PAIR_CONTACT;
  const int32_t wp = PrWeight(*pushed), wo = PrWeight(*other);
  if (pushed->IsBlocked() && other->IsBlocked()) {
    PrPutBack(*pushed);
    PrPutBack(*other);
    return PAIR_NONE;
  }
  if (wp < wo) {
    // The other side is heavier here merely because it is blocked. With ranks 5 and 2, the latter
    // blocked, the weights are 5 and 1048576: the lower rank takes its step back instead of
    // shoving the higher one.
    if (pushed->GetPushRank() > other->GetPushRank()) {
      PrPutBack(*other);
      return PAIR_NONE;
    }
    PrMoveBy(*pushed, push.x, push.y);
    pushed->m_savedValid = 1;
    return PAIR_PUSHED;
  }
  // Equal weights share the push: one of (6,0) moves the two by (3,0) and (-3,0).
  if (wp == wo) {
    PrMoveBy(*pushed, push.x * 0.5f, push.y * 0.5f);
    PrMoveBy(*other, -push.x * 0.5f, -push.y * 0.5f);
    pushed->m_savedValid = 1;
    other->m_savedValid = 1;
    return PAIR_PUSHED;
  }
  // The mirror of the case above: the pushed side has the greater weight through its blocked state
  // alone and returns to its previous position.
  if (pushed->GetPushRank() < other->GetPushRank()) {
    PrPutBack(*pushed);
    return PAIR_NONE;
  }
  PrMoveBy(*other, -push.x, -push.y);
  other->m_savedValid = 1;
  return PAIR_PUSHED;
}

bool COLLISION_ENTITY::PairPassesFirstTests(const COLLISION_ENTITY& a, const COLLISION_ENTITY& b) {
  if (!a.IsActive() && !b.IsActive()) return false;
  // Two standing entities are left out unless a's saved flag is set; b's is not consulted, so the
  // order of the arguments matters.
  if (a.m_stepLength2 < STANDING_STEP2 && b.m_stepLength2 < STANDING_STEP2 && a.m_savedValid == 0) return false;
  NODE* aNode = a.GetCachedNode();
  NODE* bNode = b.GetCachedNode();
  return aNode != nullptr && bNode != nullptr && aNode->GetEntity() != nullptr && bNode->GetEntity() != nullptr;
}

int32_t COLLISION_ENTITY::CollideEntities(COLLISION_ENTITY& a, COLLISION_ENTITY& b) {
  if (!PairPassesFirstTests(a, b)) return PAIR_NONE;
  int32_t kA = -1, kB = -1;
  const float rA = a.GetCollisionRadius(kA);
  const float rB = b.GetCollisionRadius(kB);
  const float la = std::sqrt(a.m_stepLength2), lb = std::sqrt(b.m_stepLength2);
  // So long a step is a placement, not a walk: testing the path between would push things that
  // were never passed.
  if (lb > TELEPORT_STEP) {
    b.m_savedValid = 1;
    return PAIR_NONE;
  }
  if (la > TELEPORT_STEP) {
    a.m_savedValid = 1;
    return PAIR_NONE;
  }
  if ((a.m_testMask & TEST_GROUND) == 0) a.m_savedValid = 1;
  if ((b.m_testMask & TEST_GROUND) == 0) b.m_savedValid = 1;
  // The length that sub-steps may not exceed: the smaller radius for equal kinds, otherwise the
  // radius of the side with the higher kind number.
  const float r = kA < kB ? rB : (kA > kB ? rA : (rA < rB ? rA : rB));
  if (!(r >= SMALLEST_PAIR_RADIUS)) return PAIR_NONE;
  if (la <= r && lb <= r) return CollideVolumes(a, b);

  const int32_t fa = int32_t(la / r), fb = int32_t(lb / r);
  // One more than the whole radii in the longer step, so that each sub-step is shorter than r: a
  // step of 70 with r = 30 gives 3 sub-steps of about 23.3.
  const int32_t n = (fa > fb ? fa : fb) + 1;
  COLLISION_ENTITY* both[2] = {&a, &b};
  VECTOR remembered[2], working[2], sub[2];
  bool moving[2];
  for (int32_t k = 0; k < 2; ++k) {
    COLLISION_ENTITY& e = *both[k];
    remembered[k] = e.GetNodePosition();
    // The path is replayed from the previous position, but at the present height.
    working[k] = VECTOR(e.m_previous.x, remembered[k].y, e.m_previous.y);
    const float length = std::sqrt(e.m_stepLength2);
    moving[k] = length > 1.0f;
    sub[k] = moving[k] ? VECTOR(e.m_step.x / length * (length / float(n)), 0.0f, e.m_step.y / length * (length / float(n)))
                       : VECTOR(0.0f, 0.0f, 0.0f);
  }
  int32_t largest = 0;
  for (int32_t step = 0; step < n; ++step) {
    for (int32_t k = 0; k < 2; ++k) {
      if (!moving[k]) continue;
      working[k] = VECTOR(working[k].x + sub[k].x, working[k].y, working[k].z + sub[k].z);
      both[k]->MoveNodeTo(working[k]);
      both[k]->BeginStep();
    }
    const int32_t result = CollideVolumes(a, b);
    if (result < 0) return result;
    // A push may have driven an entity into a wall, so both slide on their floor meshes before the
    // next sub-step.
    for (COLLISION_ENTITY* e : both)
      if (COLLISION_MESH* mesh = e->GetFloorMesh()) e->SlideOnFloorMesh(*mesh);
    if (result > largest) largest = result;
    // Read back so that pushes and slides carry on into the rest of the path.
    for (int32_t k = 0; k < 2; ++k) working[k] = both[k]->GetNodePosition();
  }
  if (largest != 0) return largest;
  // No contact anywhere on the path: the movers return to where they stood before the replay, free
  // of its rounding and slides.
  for (int32_t k = 0; k < 2; ++k)
    if (moving[k]) both[k]->MoveNodeTo(remembered[k]);
  return PAIR_NONE;
}

}  // namespace VYN::M3D
