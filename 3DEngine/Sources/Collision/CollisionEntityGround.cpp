// Ground following and wall sliding of a collision entity: the wall slide
// of one frame's step on its floor mesh, the floor under a reference point,
// the result applied to the node, and the planar line tools they use.
#include <cmath>
#include <cstdint>

#include "3DEngine/Sources/Collision/CollisionEntity.h"
#include "3DEngine/Sources/Collision/CollisionManager.h"
#include "3DEngine/Sources/Collision/CollisionNotifier.h"
#include "3DEngine/Sources/SceneGraph/Entities/CollisionMesh/CollisionMesh.h"
#include "3DEngine/Sources/SceneGraph/Node/Node.h"

namespace VYN::M3D {

namespace {

// In this code a POINT2D holds world x in x and world z in y, so the planar tools work on the
// ground plane and height plays no part.
inline float GrDot(float ax, float az, float bx, float bz) { return ax * bx + az * bz; }

// The foot of p on the line through a along the edge a-b (the edge has a
// length).
POINT2D GrFootOnLine(const POINT2D& p, const POINT2D& a, const POINT2D& b) {
  // t is not clamped, so the foot may lie beyond either end: with a (0,0), b (10,0) and p (12,3),
  // t is 120/100 = 1.2 and the foot is (12,0). The caller rejects a zero-length edge first,
  // because e2 is the divisor.
  const float ex = b.x - a.x, ez = b.y - a.y;
  const float e2 = ex * ex + ez * ez;
  const float t = GrDot(p.x - a.x, p.y - a.y, ex, ez) / e2;
  return POINT2D(a.x + t * ex, a.y + t * ez);
}

// Whether x lies within margin of the segment p-q on the segment's
// dominant axis.
bool GrWithin(const POINT2D& p, const POINT2D& q, const POINT2D& x, float margin) {
  // Just one coordinate is compared, the one along which the segment is longer. That is enough for
  // a point already known to lie on the segment's line, and says nothing about a point off it.
  const bool onX = std::fabs(q.x - p.x) >= std::fabs(q.y - p.y);
  const float a = onX ? p.x : p.y, b = onX ? q.x : q.y, v = onX ? x.x : x.y;
  const float lo = a < b ? a : b, hi = a < b ? b : a;
  return v >= lo - margin && v <= hi + margin;
}

}  // namespace

// ---------------------------------------------------------------- line tools

bool COLLISION_ENTITY::IntersectLines(const POINT2D& p, const POINT2D& q, const POINT2D& x, const POINT2D& direction,
                                      POINT2D& out) {
  // Both lines are treated as infinite and solved in slope form, so a nearly vertical one is
  // handled apart to keep its x difference out of a division. Example: p (0,0), q (10,10), x
  // (4,0), direction (-1,1) give s1 = 1, b1 = 0, s2 = -1, b2 = 4, hence ix = 4/2 = 2 and the point
  // (2,2).
  const bool firstVertical = std::fabs(p.x - q.x) < 0.1f;
  const bool secondVertical = std::fabs(direction.x) < 0.1f;
  if (firstVertical) {
    if (secondVertical) return false;
    const float slope = direction.y / direction.x;
    out.Set(p.x, x.y + slope * (p.x - x.x));
    return true;
  }
  const float s1 = (q.y - p.y) / (q.x - p.x);
  const float b1 = p.y - s1 * p.x;
  if (secondVertical) {
    out.Set(x.x, s1 * x.x + b1);
    return true;
  }
  const float s2 = direction.y / direction.x;
  // Nearly equal slopes count as parallel, since their difference divides below. On a false result
  // out keeps its former value, so callers must test the result before reading it.
  if (std::fabs(s1 - s2) < 0.01f) return false;
  const float b2 = x.y - s2 * x.x;
  const float ix = (b2 - b1) / (s1 - s2);
  out.Set(ix, s1 * ix + b1);
  return true;
}

int32_t COLLISION_ENTITY::ClassifyOnSegment(const POINT2D& p, const POINT2D& q, const POINT2D& x) {
  // Gives 1 at or beyond p, 2 at or beyond q and 0 strictly between, with 0.01 of slack counted to
  // the ends. The order of the ends is respected: with p at 10 and q at 0, a value of 12 gives 1.
  // If p and q coincide, the answer is 1 or 2, not 0.
  const bool onX = std::fabs(q.x - p.x) >= std::fabs(q.y - p.y);
  const float a = onX ? p.x : p.y, b = onX ? q.x : q.y, v = onX ? x.x : x.y;
  if (a <= b) {
    if (v <= a + 0.01f) return 1;
    if (v >= b - 0.01f) return 2;
  } else {
    if (v >= a - 0.01f) return 1;
    if (v <= b + 0.01f) return 2;
  }
  return 0;
}

int32_t COLLISION_ENTITY::IntersectMovementWithEdge(const CM_MOVE_LINE& line, const POINT2D& a, const POINT2D& b,
                                                    const POINT2D& normal, POINT2D& point) {
  const POINT2D& s = line.previous;
  const POINT2D& e = line.current;
  const float mx = e.x - s.x, mz = e.y - s.y;
  const float ex = b.x - a.x, ez = b.y - a.y;
  const float m2 = mx * mx + mz * mz, e2 = ex * ex + ez * ez;
  // Written as negated comparisons so that a NaN length is refused too. Both lengths divide
  // further down.
  if (!(m2 > 0.0f) || !(e2 > 0.0f)) return 0;  // no movement, or a wall of no length
  const float cross = mx * ez - mz * ex;
  POINT2D x;
  // Comparing squares scaled by both lengths makes this a test of the angle alone: the lines count
  // as crossing when the sine of the angle between them exceeds 0.001.
  if (cross * cross > 1e-6f * m2 * e2) {
    // s + t m on the edge's line.
    const float t = ((a.x - s.x) * ez - (a.y - s.y) * ex) / cross;
    x.Set(s.x + t * mx, s.y + t * mz);
  } else {
    // For a movement nearly parallel to the wall the cross product is too small to divide by. The
    // feet of both ends on the wall's line are compared instead: with both ends on the same side
    // of the wall there is no hit, otherwise the hit is placed between the feet in proportion to
    // the distances. With ds = 1 and de = 3, f is 0.25.
    const POINT2D fs = GrFootOnLine(s, a, b);
    const POINT2D fe = GrFootOnLine(e, a, b);
    const float os = GrDot(fs.x - s.x, fs.y - s.y, normal.x, normal.y);
    const float oe = GrDot(fe.x - e.x, fe.y - e.y, normal.x, normal.y);
    if ((os > 0.0f && oe > 0.0f) || (os < 0.0f && oe < 0.0f)) return 0;
    const float ds = std::sqrt((fs.x - s.x) * (fs.x - s.x) + (fs.y - s.y) * (fs.y - s.y));
    const float de = std::sqrt((fe.x - e.x) * (fe.x - e.x) + (fe.y - e.y) * (fe.y - e.y));
    const float f = ds + de > 0.0f ? ds / (ds + de) : 0.0f;
    x.Set(fs.x + f * (fe.x - fs.x), fs.y + f * (fe.y - fs.y));
  }
  // The result grades the hit: 2 lies within both segments, 1 is up to half a unit past an end, 0
  // is a miss. The half unit keeps a movement from slipping through where two walls meet; point is
  // written for 1 and 2 alone.
  if (!GrWithin(s, e, x, 0.5f) || !GrWithin(a, b, x, 0.5f)) return 0;
  point = x;
  return GrWithin(s, e, x, 0.0f) && GrWithin(a, b, x, 0.0f) ? 2 : 1;
}

// ---------------------------------------------------------------- walls

int32_t COLLISION_ENTITY::SlideRoundCorner(COLLISION_MESH& mesh, CM_EDGE& edge, const POINT2D& normal,
                                           const POINT2D& corner, int32_t end) {
  (void)mesh;
  const int32_t flag = end == 0 ? edge.endFlagA : edge.endFlagB;
  // The slide stops dead at the corner if the end's flag is 1, if the step runs almost straight
  // into the wall (with unit vectors, within about 6 degrees), or if this is not the first pass.
  // m_step must already be normalised, which SlideOnFloorMesh does before it gets here.
  if (flag == 1 || GrDot(m_step.x, m_step.y, normal.x, normal.y) < -0.995f || m_slideIteration != 0) {
    MoveNodeTo2D(corner.x, corner.y);
    m_blocked = 1;
    return 0;
  }
  POINT2D q;
  // q is where the movement line meets the line through the corner along the normal. Shifting the
  // node by corner - q moves the path sideways so that it passes through the corner; a shift under
  // 0.01 is dropped as noise.
  if (IntersectLines(m_previous, m_current, corner, normal, q)) {
    const float dx = corner.x - q.x, dz = corner.y - q.y;
    if (dx * dx + dz * dz >= 0.0001f) {
      const VECTOR p = GetNodePosition();
      MoveNodeTo2D(p.x + dx, p.z + dz);
    }
  }
  // The next pass starts from the corner, and the used mark keeps it from hitting this same edge
  // again. Returning 1 asks SlideOnFloorMesh for that pass.
  m_previous = corner;
  edge.used = 1;
  return 1;
}

int32_t COLLISION_ENTITY::ResolveWallHit(COLLISION_MESH& mesh, const CM_WALL_HIT& hit) {
  if (hit.edge < 0) return 0;
  m_wallContact = 1;
  CM_EDGE& edge = mesh.GetEdges()[size_t(hit.edge)];
  const POINT2D& a = mesh.GetVertices()[size_t(edge.vertexA)];
  const POINT2D& b = mesh.GetVertices()[size_t(edge.vertexB)];
  const POINT2D& n = mesh.GetNormals()[size_t(hit.edge)];
  POINT2D p;
  // The target is projected onto the wall along its normal, which removes the part of the step
  // going into the wall and keeps the part along it. For a wall from (0,0) to (10,0) with normal
  // (0,1), a target of (6,-2) becomes (6,0).
  if (!IntersectLines(a, b, m_current, n, p)) return 0;
  const int32_t where = ClassifyOnSegment(a, b, p);
  if (where == 0) {
    MoveNodeTo2D(p.x, p.y);
    return 0;
  }
  const POINT2D& corner = where == 1 ? a : b;
  POINT2D previousFoot;
  // If the start projects past the same end as the target, the step did not travel along the wall
  // towards that end, so the entity is held at the corner instead of being led round it.
  if (IntersectLines(a, b, m_previous, n, previousFoot) && ClassifyOnSegment(a, b, previousFoot) == where) {
    MoveNodeTo2D(corner.x, corner.y);
    m_blocked = 1;
    return 0;
  }
  return SlideRoundCorner(mesh, edge, n, corner, where == 1 ? 0 : 1);
}

bool COLLISION_ENTITY::SlideOnFloorMesh(COLLISION_MESH& mesh) {
  // The passes overwrite m_previous with backed-up starts and corners, so the frame's real start
  // is kept here and restored on both ways out.
  const POINT2D previous = m_previous;
  bool moved = false;
  m_slideIteration = 0;
  m_blocked = 0;
  BeginStep();
  if (!mesh.HasGrid() || mesh.GetEdges().empty()) {
    m_previous = previous;
    return false;
  }
  std::vector<CM_EDGE>& edges = mesh.GetEdges();
  int32_t range[4] = {0, 0, -1, -1};  // previous column and row range
  bool shortStep = true;
  // Steps shorter than about 0.22 units (squared length 0.05) are not tested. The loop makes two
  // passes at most, because SlideRoundCorner returns 1 only while m_slideIteration is 0 and any
  // other outcome ends it.
  while (m_stepLength2 >= 0.05f) {
    m_savedValid = 1;
    const float length = std::sqrt(m_stepLength2);
    m_step.Set(m_step.x / length, m_step.y / length);
    // The start is drawn back 4 units along the step so that a wall the entity already touches, or
    // has slightly passed, is still crossed by the line. Distances to hits are measured from this
    // point.
    m_previous.Set(m_previous.x - 4.0f * m_step.x, m_previous.y - 4.0f * m_step.y);
    ComputeStepBox();
    if (!StepBoxOverlapsMesh(mesh)) {
      shortStep = false;
      break;
    }
    const int32_t c0 = mesh.ColumnOf(m_stepBox[0]), c1 = mesh.ColumnOf(m_stepBox[2]);
    const int32_t r0 = mesh.RowOf(m_stepBox[1]), r1 = mesh.RowOf(m_stepBox[3]);
    if (m_slideIteration > 0) {
      // Used flags are cleared only on the sectors newly covered.
      for (int32_t row = r0; row <= r1; ++row)
        for (int32_t column = c0; column <= c1; ++column) {
          // Sectors covered by the pass before keep their marks, so the edge just rounded stays
          // skipped. Newly covered ones may hold marks left by an earlier slide, as the marks live
          // in the shared mesh.
          const bool before = column >= range[0] && column <= range[2] && row >= range[1] && row <= range[3];
          if (before) continue;
          for (const CM_CELL_WALL& wall : mesh.GetCellWalls(column, row)) edges[size_t(wall.edge)].used = 0;
        }
    }
    range[0] = c0, range[1] = r0, range[2] = c1, range[3] = r1;

    const CM_MOVE_LINE line{m_current, m_previous};
    CM_WALL_HIT nearest;
    for (int32_t row = r0; row <= r1; ++row)
      for (int32_t column = c0; column <= c1; ++column)
        for (const CM_CELL_WALL& wall : mesh.GetCellWalls(column, row)) {
          CM_EDGE& edge = edges[size_t(wall.edge)];
          if (m_slideIteration == 0)
            edge.used = 0;
          else if (edge.used != 0)
            continue;
          // A wall whose normal points along the step, or at right angles to it, is being left or
          // followed rather than run into.
          if (GrDot(m_step.x, m_step.y, wall.normal.x, wall.normal.y) >= 0.0f) continue;
          POINT2D x;
          const int32_t k = IntersectMovementWithEdge(line, wall.a, wall.b, wall.normal, x);
          if (k == 0) continue;
          const int32_t kind = k == 2 ? 0 : 1;
          const float d2 = (x.x - m_previous.x) * (x.x - m_previous.x) + (x.y - m_previous.y) * (x.y - m_previous.y);
          // A later wall wins when it is nearer and its hit is not of a poorer kind: an exact
          // crossing at squared distance 9 is not displaced by a near miss (kind 1) at 4.
          if (nearest.edge < 0 || (d2 < nearest.distance2 && kind <= nearest.kind)) {
            nearest.point = x;
            nearest.edge = wall.edge;
            nearest.kind = kind;
            nearest.distance2 = d2;
          }
        }
    if (nearest.edge >= 0) moved = true;
    const int32_t r = ResolveWallHit(mesh, nearest);
    if (r != 0) {
      moved = true;
      BeginStep();
    }
    ++m_slideIteration;
    if (r == 0) {
      shortStep = false;
      break;
    }
  }
  // shortStep survives when the loop ended on its length condition, whether at once or after a
  // corner; the flag then marks the entity as standing. PairPassesFirstTests reads it to leave out
  // pairs at rest.
  if (shortStep) m_savedValid = 0;
  m_previous = previous;
  return moved;
}

bool COLLISION_ENTITY::SlideSubEntityOnFloorMesh() {
  if (m_subEntity == nullptr) return false;
  COLLISION_MESH* mesh = GetFloorMesh();
  // The sub-entity slides with its own step and state but on this entity's floor mesh.
  return mesh != nullptr && m_subEntity->SlideOnFloorMesh(*mesh);
}

// ---------------------------------------------------------------- floors

bool COLLISION_ENTITY::TriangleHeight(const COLLISION_MESH& mesh, int32_t triangle, const VECTOR& p, float& height) {
  return mesh.TriangleHeight(triangle, p, height);
}

int32_t COLLISION_ENTITY::FindFloorTriangle(const COLLISION_MESH& mesh, const VECTOR& p, float& height) {
  if (mesh.GetFloorMode() != COLLISION_MESH::FLOOR_TRIANGLES) return 0;
  return mesh.GetFloorHeight(p, height) ? 2 : 0;
}

bool COLLISION_ENTITY::GetOwnNodeHeight(float& y) const {
  NODE* node = m_node.IsNull() ? nullptr : NODE::From(m_node);
  if (node == nullptr) return false;
  y = node->GetGlobalPosition().y;
  return true;
}

int32_t COLLISION_ENTITY::FloorUnderPointAt(COLLISION_MESH& mesh, float& height, int32_t i, const VECTOR& p) {
  // Preset to the point's own height: GetOwnNodeHeight leaves its argument alone when there is no
  // node, and the offset y - n is then zero.
  float n = p.y;
  GetOwnNodeHeight(n);
  return FloorUnderPointAt(mesh, height, i, p, n);
}

int32_t COLLISION_ENTITY::FloorUnderPointAt(COLLISION_MESH& mesh, float& height, int32_t i, const VECTOR& p,
                                            float n) {
  const float y = p.y;
  // An index outside the table, such as the -1 used for the node itself, still gets a floor but
  // touches no contact state.
  const bool counted = i >= 0 && i < MAX_POINTS;
  // With the state word set, contact is counted from the point's offset to the node; with it zero,
  // from the floor distance less the vertical speed, further down. State 1 is not raised again, so
  // repeated queries before ApplyGroundResult leave a new contact at 1.
  if (m_stateWord != 0 && counted && -170.0f < y - n && y - n <= 5.0f && m_floorStates[i] != 1) ++m_floorStates[i];
  float floor = 0.0f;
  if (FindFloorTriangle(mesh, p, floor) == 0) {
    height = 1e33f;
    return 0;
  }
  const float d = y - floor;
  if (m_stateWord == 0 && counted && -170.0f < d - m_verticalSpeed && d - m_verticalSpeed <= 0.5f &&
      m_floorStates[i] != 1)
    ++m_floorStates[i];
  // The result tells how the point lies: -1 above the floor, 2 on it or up to 170 below it, 0 for
  // no floor or one more than 170 overhead. In that last case height still receives the floor,
  // unlike the 1e33 for none.
  if (d > 0.0f) {
    height = floor;
    return -1;
  }
  if (d < -170.0f) {
    height = floor;
    return 0;
  }
  // For a reference point the height returned is the node's, not the point's: node at 100, point
  // at 90 and floor at 95 give 95 + 10 = 105, which lifts the point exactly onto the floor.
  height = i == -1 ? floor : floor - (y - n);
  return 2;
}

int32_t COLLISION_ENTITY::FloorUnderPoint(COLLISION_MESH& mesh, float& height, int32_t i) {
  VECTOR p = GetNodePosition();
  if (i >= 0) {
    int32_t count = 0;
    const POINT3D* points = GetReferencePoints(count);
    if (i >= count) {
      height = 1e33f;
      return 0;
    }
    p = points[i];
  }
  return FloorUnderPointAt(mesh, height, i, p);
}

bool COLLISION_ENTITY::ApplyGroundResult(bool found, float snapHeight, float lowestFloor, int32_t count) {
  // False is returned in one case, when a notifier removed the entity; the caller must then not
  // touch it again.
  if (m_gravityFlag == 0) return true;
  for (int32_t i = 0; i < count && i < MAX_POINTS; ++i) {
    // The states make a lasting contact report once. A new contact goes 0 to 1, is notified here
    // and becomes 2; while it lasts, the floor query raises it to 3 and this loop brings it back
    // to 2. Without a fresh count 2 falls to 0, ready for the next landing.
    if (m_floorStates[i] == 1) {
      if (m_notifier != nullptr) {
        CountNotifierCall();
        m_notifier->OnFloorContact(m_node, i, m_floorPoints[i].y);
        // The notifier (a script) may have unlinked and freed the entity.
        if (COLLISION_MANAGER::IsGoneFromWalk(this)) return false;
      }
      m_floorStates[i] = 2;
    } else if (m_floorStates[i] == 2) {
      m_floorStates[i] = 0;
    } else if (m_floorStates[i] != 0) {
      m_floorStates[i] = 2;
    }
  }
  NODE* node = m_node.IsNull() ? nullptr : NODE::From(m_node);
  if (node == nullptr) return true;
  if (found) {
    m_verticalSpeed = 0.0f;
    const VECTOR p = node->GetGlobalPosition();
    MoveNodeTo(VECTOR(p.x, snapHeight, p.z));
  }
  // Read again because the snap above may have moved the node. One more than 50 below the lowest
  // floor is put onto it with its fall ended, x and z unchanged.
  const VECTOR p = node->GetGlobalPosition();
  if (p.y < lowestFloor - 50.0f) {
    m_verticalSpeed = 0.0f;
    MoveNodeTo(VECTOR(p.x, lowestFloor, p.z));
  }
  return true;
}

// ---------------------------------------------------------------- nearest wall

bool COLLISION_ENTITY::FindNearestEdgePoint(const COLLISION_MESH& mesh, POINT2D& point, int32_t& found,
                                            const VECTOR& p) {
  found = 0;
  if (!mesh.IsInside(p) || !mesh.HasGrid()) return false;
  const int32_t column = mesh.ColumnOf(p.x), row = mesh.RowOf(p.z);
  const int32_t width = mesh.GetGridWidth(), height = mesh.GetGridHeight();
  // The search goes outward in square rings of sectors, half the longer grid side plus one: a grid
  // of 10 by 6 gives 6 rings, 0 to 5.
  const int32_t maxRings = (width > height ? width : height) / 2 + 1;
  const std::vector<CM_EDGE>& edges = mesh.GetEdges();
  const std::vector<POINT2D>& vertices = mesh.GetVertices();
  float best = 1e20f;
  int32_t bestEdge = -1;
  POINT2D bestPoint(0.0f, 0.0f);
  int32_t firstRing = -1;
  for (int32_t ring = 0; ring < maxRings; ++ring) {
    // One more ring is searched after the first that gave an edge, because a point close to its
    // sector's border can have a nearer edge next door.
    if (firstRing >= 0 && ring > firstRing + 1) break;
    for (int32_t r = row - ring; r <= row + ring; ++r) {
      if (r < 0 || r >= height) continue;
      for (int32_t c = column - ring; c <= column + ring; ++c) {
        if (c < 0 || c >= width) continue;
        // Skips the inside of the square, which earlier rings have covered.
        if (r != row - ring && r != row + ring && c != column - ring && c != column + ring) continue;
        const CM_SECTOR* sector = mesh.GetSector(c, r);
        if (sector == nullptr) continue;
        for (int32_t index : sector->edges) {
          const CM_EDGE& edge = edges[size_t(index)];
          const POINT2D& a = vertices[size_t(edge.vertexA)];
          const POINT2D& b = vertices[size_t(edge.vertexB)];
          const float ex = b.x - a.x, ez = b.y - a.y;
          const float length = std::sqrt(ex * ex + ez * ez);
          if (!(length > 0.0f)) continue;
          const float t = GrDot(p.x - a.x, p.z - a.y, ex, ez) / (length * length);
          POINT2D candidate(a.x + t * ex, a.y + t * ez);
          // A foot beyond an end is replaced by a point half a unit inside the edge, so the result
          // does not sit on the corner itself. For a length of 10 that is t = 0.05.
          const float inside = 0.5f / length;
          if (t < 0.0f) candidate.Set(a.x + inside * ex, a.y + inside * ez);
          if (t > 1.0f) candidate.Set(b.x - inside * ex, b.y - inside * ez);
          const float d2 = (candidate.x - p.x) * (candidate.x - p.x) + (candidate.y - p.z) * (candidate.y - p.z);
          if (d2 < best) {
            best = d2;
            bestEdge = index;
            bestPoint = candidate;
            if (firstRing < 0) firstRing = ring;
          }
        }
      }
    }
  }
  if (bestEdge < 0) return false;
  found = 1;
  point = bestPoint;
  const POINT2D& n = mesh.GetNormals()[size_t(bestEdge)];
  // True means p lies on the side the edge's normal points to, or on its line. False with found at
  // 1 means the other side; found at 0 means no edge, and point is then unchanged.
  return GrDot(p.x - point.x, p.z - point.y, n.x, n.y) >= 0.0f;
}

bool COLLISION_ENTITY::FindNearestEdgePointOfNode(const COLLISION_MESH& mesh, POINT2D& point, int32_t& found) {
  return FindNearestEdgePoint(mesh, point, found, GetNodePosition());
}

}  // namespace VYN::M3D
