// The collision manager's ground work: one entity's ground step (wall
// slides on its floor mesh, gravity, the floor search over its reference
// points), and the floor-height, floor-below and point-on-mesh queries.
#include <cstdint>
#include <vector>

#include "3DEngine/Sources/Collision/CollisionEntity.h"
#include "3DEngine/Sources/Collision/CollisionManager.h"
#include "3DEngine/Sources/SceneGraph/Entities/CollisionMesh/CollisionMesh.h"
#include "3DEngine/Sources/SceneGraph/Node/Node.h"

namespace VYN::M3D {

namespace {

// The reference points of an entity copied (the node may answer a shared
// buffer), index -1 being the node's own position.
struct GR_POINTS {
  // Slot 0 holds the node's position and reference point i sits in slot i + 1, so At(-1) reads
  // slot 0.
  VECTOR points[COLLISION_ENTITY::MAX_POINTS + 1];
  int32_t first = 0;
  int32_t count = 0;
  const VECTOR& At(int32_t i) const { return points[i + 1]; }
};

// Fills the buffer once so that later calls on the entity cannot change the points under a running
// search. The node's position is stored in any case, but the search visits it only when the state
// word is non-zero, which starts the range at -1 instead of 0.
void GrTakePoints(COLLISION_ENTITY& e, GR_POINTS& out) {
  int32_t count = 0;
  const POINT3D* points = e.GetReferencePoints(count);
  out.count = count;
  out.first = e.GetStateWord() != 0 ? -1 : 0;
  out.points[0] = e.GetNodePosition();
  for (int32_t i = 0; i < count; ++i) out.points[i + 1] = points[i];
}

}  // namespace

// Slides and gravity come first because they move the node; the points are taken afterwards, so
// the floor search sees the new position. The answer tells only whether a slide moved something,
// not whether a floor was found.
bool COLLISION_MANAGER::StepGround(COLLISION_ENTITY& e) {
  // The floor contacts found are notified: an entity unlinked meanwhile is
  // told apart even when no frame's walk is in progress.
  const WALK held;
  bool moved = false;
  // The floor mesh the step starts on: nothing below sets another before
  // the search (the slides and the gravity move the node only).
  COLLISION_MESH* floor = e.GetFloorMesh();
  if (floor != nullptr) {
    bool own = e.SlideOnFloorMesh(*floor);
    bool sub = e.SlideSubEntityOnFloorMesh();
    moved = own || sub;
    // A slide of the sub-entity can call for another slide of the entity itself, so the two
    // alternate up to three more rounds. Reaching the fourth round counts as not settling and puts
    // the saved state back, whatever that round answered.
    int32_t passes = 1;
    while (sub && passes < 4) {
      own = e.SlideOnFloorMesh(*floor);
      sub = own ? e.SlideSubEntityOnFloorMesh() : false;
      moved = moved || own || sub;
      ++passes;
    }
    if (passes == 4) e.RestoreSavedState();
    e.SetZoneFromNode();
    e.ApplyGravity();
  } else {
    e.SetZoneFromNode();
  }

  GR_POINTS points;
  GrTakePoints(e, points);
  NODE* node = e.GetCachedNode();
  const float nodeHeight = node != nullptr ? node->GetGlobalPosition().y : 0.0f;
  const COLLISION_MESH* current = floor;
  // The smallest height any mesh reports for any point, whatever its class; it is gathered apart
  // from the choice of the floor.
  float lowest = 1e33f;
  float snap = -1e33f;
  bool found = false;
  const COLLISION_MESH_ENTRY* chosen = nullptr;
  const COLLISION_MESH* chosenMesh = nullptr;
  float ownHeight = 0.0f;
  // When the entity supplies its own node height, it replaces the y of every point as the measured
  // height; x and z still come from the point.
  const bool ownNode = e.GetOwnNodeHeight(ownHeight);
  for (int32_t i = points.first; i < points.count; ++i) {
    const float measured = ownNode ? ownHeight : points.At(i).y;
    int32_t candidateClass = 0;
    float candidateHeight = 0.0f;
    const COLLISION_MESH_ENTRY* candidate = nullptr;
    const COLLISION_MESH* candidateMesh = nullptr;
    ForEachValidMesh([&](COLLISION_MESH_ENTRY& entry, COLLISION_MESH& mesh) {
      float h = 1e33f;
      const int32_t c = e.FloorUnderPointAt(mesh, h, i, points.At(i), measured);
      if (h < lowest) lowest = h;
      // Class 2 beats every other class, and within a class the strictly higher floor wins, so a
      // tie keeps the mesh visited first. With -1 at 50, then 2 at 30, then 2 at 40, the choice
      // ends at 40, and a later -1 at 90 is refused.
      const bool take = (c == 2 && (candidateClass != 2 || h > candidateHeight)) ||
                        (c == -1 && (candidateClass == 0 || (candidateClass == -1 && h > candidateHeight)));
      if (take) {
        candidateClass = c;
        candidateHeight = h;
        candidate = &entry;
        candidateMesh = &mesh;
      }
    });
    if (candidateClass == 2) {
      if (i >= 0) {
        const VECTOR& p = points.At(i);
        // Keeps the point's offset from the node and puts it on the floor height: a point at 105
        // on a node at 100 over a floor at 98 gives 103. Index -1 is the node itself and has no
        // contact point to set.
        e.SetFloorContactPoint(i, POINT3D(p.x, p.y - nodeHeight + candidateHeight, p.z));
      }
      // The mesh the entity already stands on is preferred as its floor mesh even if another is
      // higher, while snap still takes the highest floor. If one point finds another mesh at 12
      // and the next finds the current one at 10, the current mesh stays and snap is 12.
      if (candidateMesh == current) {
        found = true;
        chosen = candidate;
        chosenMesh = candidateMesh;
        if (candidateHeight > snap) snap = candidateHeight;
      } else if (candidateHeight > snap) {
        snap = candidateHeight;
        found = true;
        // The null test matters when the step began without a floor mesh: current and chosenMesh
        // are then both null, and the first mesh found would otherwise be refused.
        if (chosenMesh != current || chosenMesh == nullptr) {
          chosen = candidate;
          chosenMesh = candidateMesh;
        }
      }
    } else if (candidateClass == -1) {
      // A floor that is only below the point can name the floor mesh but does not set found or
      // snap.
      if (chosen == nullptr || candidateMesh == current) {
        chosen = candidate;
        chosenMesh = candidateMesh;
      }
    }
  }
  // Stored only when it changes: the same reference stored again would
  // count and release its handle for nothing.
  if (chosen != nullptr) {
    if (!(e.GetFloorMeshReference() == chosen->mesh)) e.SetFloorMesh(chosen->mesh);
  } else if (!e.GetFloorMeshReference().IsNull()) {
    e.SetFloorMesh(COM_INSTANCE());
  }
  // Turns "nothing reported" from a height far above everything into one far below it before the
  // result is applied.
  if (lowest >= 1e33f) lowest = -1e33f;
  if (!e.ApplyGroundResult(found, snap, lowest, points.count)) return moved;
  e.ClearZone();
  return moved;
}

// Runs the same search over the points as StepGround but keeps only the highest floor of all
// points and stores no floor mesh. On false, height is left untouched.
bool COLLISION_MANAGER::GetFloorHeight(COLLISION_ENTITY& e, float& height) {
  e.SetZoneFromNode();
  GR_POINTS points;
  GrTakePoints(e, points);
  float best = -1e33f;
  bool any = false;
  float ownHeight = 0.0f;
  const bool ownNode = e.GetOwnNodeHeight(ownHeight);
  for (int32_t i = points.first; i < points.count; ++i) {
    const float measured = ownNode ? ownHeight : points.At(i).y;
    int32_t candidateClass = 0;
    float candidateHeight = 0.0f;
    ForEachValidMesh([&](COLLISION_MESH_ENTRY&, COLLISION_MESH& mesh) {
      float h = 1e33f;
      const int32_t c = e.FloorUnderPointAt(mesh, h, i, points.At(i), measured);
      if (c == 0) return;
      // A crossing class (2) ranks above a floor below the point (-1).
      const auto rank = [](int32_t k) { return k == 2 ? 2 : 1; };
      // A later mesh replaces the held one only if it is strictly higher and ranks no lower: with
      // class 2 at 30 held, a -1 at 50 is refused.
      if (candidateClass == 0 || (h > candidateHeight && rank(c) >= rank(candidateClass))) {
        candidateClass = c;
        candidateHeight = h;
      }
    });
    if (candidateClass != 0) {
      any = true;
      if (candidateHeight > best) best = candidateHeight;
    }
  }
  e.ClearZone();
  if (!any) return false;
  const float speed = e.GetVerticalSpeed();
  // The floor is raised by the vertical speed when that exceeds 0.01, otherwise by the gravity
  // increment: a floor at 10 with speed 0.5 answers 10.5.
  height = best + (speed > 0.01f ? speed : e.GetGravityIncrement());
  return true;
}

bool COLLISION_MANAGER::GetFloorHeightOfNode(const COM_INSTANCE& node, float& height) {
  COLLISION_ENTITY* e = FindEntityOfNode(node.IsNull() ? nullptr : NODE::From(node));
  return e != nullptr && GetFloorHeight(*e, height);
}

// Counts only class 2 floors strictly under the point; one at exactly p.y is passed over. Without
// any, height becomes p.y and the answer is false, so height is written in both cases.
bool COLLISION_MANAGER::GetHighestFloorBelow(const VECTOR& p, float& height) {
  bool any = false;
  float best = -1e33f;
  ForEachValidMesh([&](COLLISION_MESH_ENTRY&, COLLISION_MESH& mesh) {
    float h = 0.0f;
    if (COLLISION_ENTITY::FindFloorTriangle(mesh, p, h) == 2 && h < p.y && h > best) {
      best = h;
      any = true;
    }
  });
  height = any ? best : p.y;
  return any;
}

// Answers true at the first mesh that holds the point. Otherwise, with snap set, x and z of p move
// to the nearest edge point found over all meshes, y stays, and the answer is still false.
bool COLLISION_MANAGER::IsPointOnMeshes(VECTOR& p, bool snap) {
  bool remembered = false;
  float best = 0.0f;
  POINT2D nearest(0.0f, 0.0f);
  for (COLLISION_MESH_ENTRY* entry = m_meshes; entry != nullptr; entry = entry->next) {
    COLLISION_MESH* mesh = MeshOf(*entry);
    float floor = 0.0f;
    if (mesh == nullptr || !mesh->GetFloorHeight(p, floor)) continue;
    const float above = p.y - floor;
    // Accepts a point from 10 units under the floor to just short of 100 above it. Written as a
    // negated range so that a NaN height is skipped too.
    if (!(above >= -10.0f && above < 100.0f)) continue;
    POINT2D point(0.0f, 0.0f);
    int32_t found = 0;
    if (COLLISION_ENTITY::FindNearestEdgePoint(*mesh, point, found, p)) return true;
    if (snap && found != 0) {
      // The second coordinate of a POINT2D carries the world z here. Squared distances are enough
      // to compare.
      const float d2 = (point.x - p.x) * (point.x - p.x) + (point.y - p.z) * (point.y - p.z);
      if (!remembered || d2 < best) {
        remembered = true;
        best = d2;
        nearest = point;
      }
    }
  }
  if (snap && remembered) {
    p.x = nearest.x;
    p.z = nearest.y;
  }
  return false;
}

// True means the node already stood on a mesh. With snap, false is also the answer after the node
// has been moved, so callers cannot read it as "left in place".
bool COLLISION_MANAGER::PlaceNodeOnMeshes(NODE* node, bool snap) {
  if (node == nullptr) return false;
  VECTOR p = node->GetGlobalPosition();
  if (IsPointOnMeshes(p, snap)) return true;
  if (snap) {
    node->SetGlobalPosition(p, false);
    SnapEntityToNode(node);
  }
  return false;
}

}  // namespace VYN::M3D
