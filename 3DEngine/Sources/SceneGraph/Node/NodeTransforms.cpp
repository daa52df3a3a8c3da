// Node transforms: the lazy global matrix G = C x L x A, its inverse step,
// the setters with their common tail, orbits, component removal and the
// bounds-dirty marks.
#include <cmath>
#include <cstring>
#include <vector>

#include "3DEngine/Sources/SceneGraph/Entities/EntityAbc.h"
#include "3DEngine/Sources/SceneGraph/Node/Node.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCore/Sources/Math/Angle3D.h"
#include "KernelCore/Sources/Math/Point3D.h"
#include "KernelCore/Sources/Math/Quaternion.h"
#include "KernelCore/Sources/Tools/CompilationInfo.h"

VYN_COMPILATION_INFO("3DEngine");

namespace VYN::M3D {

namespace {

bool FatherHandleLoaded(const COM_INSTANCE& father) {
  COM_HANDLE* handle = father.IsNull() ? nullptr : father.GetHandle();
  return handle != nullptr && handle->IsLoaded();
}

bool SamePosition(const VECTOR& a, const VECTOR& b, float e) {
  return std::fabs(a.x - b.x) < e && std::fabs(a.y - b.y) < e && std::fabs(a.z - b.z) < e;
}

constexpr float ORBIT_DEGREES_TO_RADIANS = 3.1415927f / 180.0f;

// The last attach matrix inverted and its inverse: the nodes of one father
// moved one after another (characters in a zone) invert the same matrix.
// The inverse reads the upper 4 x 3 part only; a part with the same bits
// has the same inverse. The rows are compared where they lie, with no copy
// of them made first.
struct NT_INVERSE_MEMO {
  float source[4][3];
  MATRIX inverse;
  bool filled = false;
};
thread_local NT_INVERSE_MEMO t_attachInverse;

const MATRIX& InverseAffineRemembered(const MATRIX& source) {
  NT_INVERSE_MEMO& memo = t_attachInverse;
  bool same = memo.filled;
  for (int row = 0; row < 4; ++row)
    same = same && std::memcmp(source.m[row], memo.source[row], sizeof(memo.source[row])) == 0;
  if (same) return memo.inverse;
  memo.inverse.SetInverseAffine(source);
  for (int row = 0; row < 4; ++row) std::memcpy(memo.source[row], source.m[row], sizeof(memo.source[row]));
  memo.filled = true;
  return memo.inverse;
}

}  // namespace

MATRIX NODE::GetAttachMatrix() {
  NODE* father = From(m_father);
  if (father == nullptr) return MATRIX::IDENTITY;
  if (m_boneIndex < 0) return father->GetGlobalMatrix();
  return *father->GetGlobalMatrixPtr(m_boneIndex);
}

const MATRIX& NODE::UpdateGlobalMatrix() { return ComputeGlobalMatrix(LoadedFather()); }

const MATRIX& NODE::RefreshGlobalMatrix() {
  // What GetGlobalMatrix does not answer in line: a father pointer to prove
  // again through its handle, a bone, a container, a father not up to date
  // this tick or whose own bit is clear.
  NODE* father = CurrentFather();
  const uint64_t clock = s_validityClock;
  if (father == nullptr || father->m_validAt != clock) [[unlikely]]
    return RefreshGlobalMatrixAnyFather();
  if (m_validAt != clock) TakeFatherStamp(father);
  if ((m_flags & FLAG_GLOBAL_VALID) != 0) return m_globalMatrix;
  return ComputeGlobalMatrix(father);
}

const MATRIX& NODE::RefreshGlobalMatrixAnyFather() {
  NODE* father = LoadedFather();
  if (m_validAt != s_validityClock) {
    if (father == nullptr || father->m_validAt == s_validityClock)
      TakeFatherStamp(father);
    else
      RefreshValidBitFromFathers();
  }
  if ((m_flags & FLAG_GLOBAL_VALID) != 0) return m_globalMatrix;
  return ComputeGlobalMatrix(father);
}

const MATRIX& NODE::ComputeGlobalMatrix(NODE* father) {
  // A watching cache is told of a recomputation of a valid matrix only (an
  // UpdateGlobalMatrix): an invalid one was cleared since it was read, and
  // the clearing told it.
  if ((m_watch & WATCHED) != 0 && HasFlag(FLAG_GLOBAL_VALID)) NotePlacementChange();
  if (father != nullptr) {
    // A = the father's global matrix (refreshed first) or its bone matrix.
    const MATRIX& a = m_boneIndex < 0 ? father->GetGlobalMatrix() : *father->GetGlobalMatrixPtr(m_boneIndex);
    if (m_container != nullptr) {
      MATRIX la;
      la.SetMul(m_localMatrix, a);
      m_globalMatrix.SetMul(m_container->RefreshRootMotion(), la);
    } else {
      m_globalMatrix.SetMul(m_localMatrix, a);
    }
  } else if (m_container != nullptr) {
    m_globalMatrix.SetMul(m_container->RefreshRootMotion(), m_localMatrix);
  } else {
    m_globalMatrix = m_localMatrix;
  }
  SyncValidBit();
  m_flags |= FLAG_GLOBAL_VALID;
  m_flags &= ~FLAG_REFRESHED;
  return m_globalMatrix;
}

VECTOR NODE::GetLocalPosition() const {
  return VECTOR(m_localMatrix.m[3][0], m_localMatrix.m[3][1], m_localMatrix.m[3][2]);
}

void NODE::UpdateDescendantGlobalMatrices() {
  for (const COM_INSTANCE& child : m_children) {
    if (NODE* c = From(child)) {
      c->UpdateGlobalMatrix();
      c->UpdateDescendantGlobalMatrices();
    }
  }
}

QUATERNION NODE::GetGlobalRotation() const {
  QUATERNION q;
  m_globalMatrix.GetQuaternion(q);
  return q;
}

void NODE::DecomposeGlobalMatrix(QUATERNION& pitch, QUATERNION& heading, QUATERNION& rest) const {
  m_globalMatrix.DecomposeHeadingPitchRoll(pitch, heading, rest);
}

float NODE::GetGlobalHeadingAngle() const {
  // The heading of DecomposeGlobalMatrix, without the pitch and the rest.
  QUATERNION heading;
  VECTOR flat;
  m_globalMatrix.GetHeadingQuaternion(heading, flat);
  VECTOR axis;
  float angle = 0.0f;
  heading.GetAxisAngle(axis, angle);
  return angle;
}

float NODE::GetGlobalHeadingAngle(NODE_HEADING_MEMO& memo) const {
  // Compared bit for bit: a zero of either sign or a NaN is a value of its own.
  uint32_t zx, zz;
  std::memcpy(&zx, &m_globalMatrix.m[2][0], sizeof zx);
  std::memcpy(&zz, &m_globalMatrix.m[2][2], sizeof zz);
  if (!memo.known || memo.zx != zx || memo.zz != zz) {
    memo.heading = GetGlobalHeadingAngle();
    memo.zx = zx;
    memo.zz = zz;
    memo.known = true;
  }
  return memo.heading;
}

VECTOR NODE::GetGlobalRotationAngles() const {
  QUATERNION parts[3];
  DecomposeGlobalMatrix(parts[0], parts[1], parts[2]);
  float angles[3];
  for (int i = 0; i < 3; ++i) {
    VECTOR axis;
    angles[i] = 0.0f;
    parts[i].GetAxisAngle(axis, angles[i]);
  }
  return VECTOR(angles[0], angles[1], angles[2]);
}

void NODE::RotateVectorToGlobal(VECTOR& v) {
  const MATRIX& g = GetGlobalMatrix();
  VECTOR out;
  g.TransformVector(v, out);
  v = out;
}

void NODE::GetEntityCenterInGlobal(POINT3D& out) {
  ENTITY_ABC* entity = GetEntity();
  if (entity == nullptr) {
    out = POINT3D(0.0f, 0.0f, 0.0f);
    return;
  }
  POINT3D centre;
  entity->GetCenter(&centre);
  VECTOR world;
  GetGlobalMatrix().TransformPoint(centre, world);
  out = POINT3D(world);
}

// ---- the validity stamps ----

void NODE::InvalidateSubtree() { ClearSubtreeStamp(); }

void NODE::ClearSubtreeStamp() const {
  // A stamp newer than any other: every node below takes it on its next
  // refresh, since it is newer than the link each one hangs by.
  m_clearedAt = ++s_validityClock;
  m_validAt = s_validityClock;
  m_flags &= ~FLAG_GLOBAL_VALID;
  NoteSubtreeChange();
}

void NODE::TakeFatherStamp(const NODE* father) const {
  // The flags are written whole: a narrower write read back at once as a
  // whole word (the refresh reads them next) stalls the load.
  m_flags = StampFromFather(father, m_flags);
}

void NODE::RefreshValidBitFromFathers() const {
  // The fathers not up to date are gathered nearest first and refreshed from
  // the top down. An explicit stack keeps a deep tree from the data off the
  // machine stack; the base index lets a refresh run inside another (an
  // object made while a father is looked up).
  const NODE* father = LoadedFather();
  if (father == nullptr || father->m_validAt == s_validityClock) {
    TakeFatherStamp(father);
    return;
  }
  // Two levels (a node of a zone of the scene) need no stack.
  const NODE* grandfather = father->LoadedFather();
  if (grandfather == nullptr || grandfather->m_validAt == s_validityClock) {
    father->TakeFatherStamp(grandfather);
    TakeFatherStamp(LoadedFather());
    return;
  }
  static std::vector<const NODE*> s_pending;
  const size_t base = s_pending.size();
  const NODE* node = this;
  for (int32_t steps = 0; node != nullptr && steps < (1 << 24); ++steps) {
    s_pending.push_back(node);
    node = node->LoadedFather();
    if (node != nullptr && node->m_validAt == s_validityClock) break;
  }
  while (s_pending.size() > base) {
    const NODE* pending = s_pending.back();
    s_pending.pop_back();
    pending->TakeFatherStamp(pending->LoadedFather());
  }
}

// ---- the inverse step and the marks ----

void NODE::UpdateLocalFromGlobal() {
  // The father's matrix is read where it lies (GetAttachMatrix answers a
  // copy). A father pointer proven current is the object its loaded handle
  // holds: the handle is read only when it is not.
  const MATRIX* ai = &MATRIX::IDENTITY;
  NODE* loadedFather = CurrentFather();
  if (loadedFather == nullptr && FatherHandleLoaded(m_father)) loadedFather = From(m_father);
  if (loadedFather != nullptr)
    ai = &InverseAffineRemembered(m_boneIndex < 0 ? loadedFather->GetGlobalMatrix()
                                                  : *loadedFather->GetGlobalMatrixPtr(m_boneIndex));
  MATRIX ga;
  ga.SetMul(m_globalMatrix, *ai);
  if (m_container != nullptr) {
    MATRIX ci;
    ci.SetInverseAffine(m_container->GetRootMotion());
    m_localMatrix.SetMul(ci, ga);
  } else {
    m_localMatrix = ga;
  }
  // The global matrix may have been written by the caller.
  NotePlacementChange();
  SyncValidBit();
  m_flags |= FLAG_GLOBAL_VALID;
  // A loaded father found above is the one GetFatherNode answers.
  if (NODE* father = loadedFather != nullptr ? loadedFather : GetFatherNode()) father->ClearBoundsDirtyUpward();
}

void NODE::MarkBoundsDirtyUpward() {
  NODE* node = this;
  for (int32_t steps = 0; node != nullptr && steps < (1 << 24); ++steps) {
    node->m_flags |= FLAG_BOUNDS_DIRTY;
    NODE* father = node->CurrentFather();
    if (father == nullptr) {
      if (!FatherHandleLoaded(node->m_father)) break;
      father = From(node->m_father);
    }
    if (father == nullptr || father->HasFlag(FLAG_BOUNDS_DIRTY)) break;
    node = father;
  }
}

void NODE::ClearBoundsDirtyUpward() {
  for (NODE* node = this; node != nullptr; node = node->GetFatherNode()) {
    for (const COM_INSTANCE& child : node->m_children) {
      NODE* c = From(child);
      if (c != nullptr && (!c->HasFlag(FLAG_GLOBAL_VALID) || c->HasFlag(FLAG_BOUNDS_DIRTY))) return;
    }
    node->m_flags &= ~FLAG_BOUNDS_DIRTY;
  }
}

void NODE::MarkFathers() {
  m_flags |= FLAG_BOUNDS_DIRTY;
  if (!FatherHandleLoaded(m_father)) return;
  NODE* father = From(m_father);
  if (father != nullptr && !father->HasFlag(FLAG_BOUNDS_DIRTY)) father->MarkBoundsDirtyUpward();
}

void NODE::FullTail(uint32_t setFlags) {
  UpdateLocalFromGlobal();
  if (m_children.empty()) {
    // Nothing hangs below to clear (a father's clearings reach the children
    // its list holds, and a child listed later is linked after now): the
    // clock stays, so the other nodes' stamps stay current; this node's own
    // bit and stamp are brought up to date.
    SyncValidBit();
    NoteSubtreeChange();
  } else {
    InvalidateSubtree();
  }
  m_flags |= setFlags;
  MarkBoundsDirtyUpward();
}

// ---- setters ----

void NODE::SetGlobalMatrix(const MATRIX& m) {
  m_globalMatrix = m;
  FullTail(FLAG_GLOBAL_VALID);
}

void NODE::SetGlobalPosition(const VECTOR& p, bool followByPortals) {
  VECTOR o = GetGlobalPosition();
  if (SamePosition(p, o, 1e-6f)) return;
  if (followByPortals && GetEntityClassId() == CLASS_ID_SKELETON) {
    const MATRIX* bone = GetGlobalMatrixPtr(0);
    o = VECTOR(bone->m[3][0], bone->m[3][1], bone->m[3][2]);
  }
  if (!HasFlag(FLAG_GLOBAL_VALID)) UpdateGlobalMatrix();
  m_globalMatrix.SetTranslation(p);
  FullTail(FLAG_GLOBAL_VALID);
  if (followByPortals)
    CrossPortals(o);
  else
    ReparentByPosition(p);
}

void NODE::SetGlobalAngles(float x, float y, float z) {
  if (!HasFlag(FLAG_GLOBAL_VALID)) UpdateGlobalMatrix();
  m_globalMatrix.SetRotationXYZ(x, y, z);
  FullTail(FLAG_GLOBAL_VALID | FLAG_BOUNDS_DIRTY);
}

void NODE::SetGlobalRotationMatrix(const QUATERNION& q) {
  m_globalMatrix.SetRotation(q);
  FullTail(FLAG_GLOBAL_VALID | FLAG_BOUNDS_DIRTY);
}

void NODE::LookAt(const VECTOR& target) {
  m_globalMatrix.LookAt(target, false);
  FullTail(FLAG_GLOBAL_VALID | FLAG_BOUNDS_DIRTY);
}

void NODE::SetLocalMatrix(const MATRIX& m) {
  m_localMatrix = m;
  InvalidateSubtree();
  MarkFathers();
}

void NODE::SetLocalPosition(const VECTOR& p) {
  m_localMatrix.SetTranslation(p);
  InvalidateSubtree();
  MarkFathers();
}

void NODE::SetLocalAngles(float x, float y, float z) {
  m_localMatrix.SetRotationXYZ(x, y, z);
  InvalidateSubtree();
  MarkFathers();
}

void NODE::RotateAbout(int axis, float angle) {
  if (!HasFlag(FLAG_GLOBAL_VALID)) UpdateGlobalMatrix();
  MATRIX r = MATRIX::IDENTITY;
  if (axis == 0)
    r.SetRotationX(angle);
  else if (axis == 1)
    r.SetRotationY(angle);
  else
    r.SetRotationZ(angle);
  const VECTOR t(m_globalMatrix.m[3][0], m_globalMatrix.m[3][1], m_globalMatrix.m[3][2]);
  MATRIX turned;
  turned.SetMul(r, m_globalMatrix);
  turned.SetTranslation(t);
  m_globalMatrix = turned;
  FullTail(FLAG_GLOBAL_VALID | FLAG_BOUNDS_DIRTY);
}

void NODE::MoveAlong(const VECTOR& axis, float distance) {
  if (distance == 0.0f) return;
  if (!HasFlag(FLAG_GLOBAL_VALID)) UpdateGlobalMatrix();
  VECTOR step;
  m_globalMatrix.TransformVector(axis * distance, step);
  m_globalMatrix.m[3][0] += step.x;
  m_globalMatrix.m[3][1] += step.y;
  m_globalMatrix.m[3][2] += step.z;
  FullTail(FLAG_GLOBAL_VALID);
}

void NODE::MoveFromPoint(const VECTOR& q, float d) {
  if (d == 0.0f) return;
  const VECTOR t(m_globalMatrix.m[3][0], m_globalMatrix.m[3][1], m_globalMatrix.m[3][2]);
  const VECTOR away = t - q;
  const float length = std::sqrt(away.Dot(away));
  // At the point itself there is no direction to move in.
  if (!(length > 0.0f)) return;
  m_globalMatrix.SetTranslation(t + away * (d / length));
  FullTail(FLAG_GLOBAL_VALID | FLAG_BOUNDS_DIRTY);
}

void NODE::MoveTowardsPoint(const VECTOR& q, float d) {
  if (d == 0.0f) return;
  const VECTOR t(m_globalMatrix.m[3][0], m_globalMatrix.m[3][1], m_globalMatrix.m[3][2]);
  const VECTOR towards = q - t;
  const float length = std::sqrt(towards.Dot(towards));
  if (!(length > 0.0f)) return;
  const float f = std::min(d / length, 1.0f);
  m_globalMatrix.SetTranslation(t + towards * f);
  FullTail(FLAG_GLOBAL_VALID | FLAG_BOUNDS_DIRTY);
}

void NODE::Orbit(const VECTOR& pivot, float degrees, bool vertical, bool localAxis) {
  const float angle = degrees * ORBIT_DEGREES_TO_RADIANS;
  if (!HasFlag(FLAG_GLOBAL_VALID)) UpdateGlobalMatrix();
  QUATERNION q;
  m_globalMatrix.GetQuaternion(q);
  const VECTOR t(m_globalMatrix.m[3][0], m_globalMatrix.m[3][1], m_globalMatrix.m[3][2]);
  const VECTOR relative = t - pivot;
  VECTOR direction = relative;
  const float length = std::sqrt(direction.Dot(direction));
  if (length > 0.0f) direction = direction * (1.0f / length);
  VECTOR axis(0.0f, 1.0f, 0.0f);
  if (vertical || localAxis) {
    VECTOR turned;
    q.TransformVector(turned, vertical ? VECTOR(0.0f, 1.0f, 0.0f) : VECTOR(1.0f, 0.0f, 0.0f));
    axis.Cross(turned, direction);
  }
  if (std::fabs(axis.x) < 0.01f && std::fabs(axis.y) < 0.01f && std::fabs(axis.z) < 0.01f)
    axis = VECTOR(0.0f, 1.0f, 0.0f);
  else
    axis.SetUnitLength();
  QUATERNION r;
  r.SetAxisAngle(axis, angle);
  QUATERNION rotation;
  rotation.SetMul(r, q);
  rotation.Normalize();
  VECTOR moved;
  r.TransformVector(moved, relative);
  m_globalMatrix.SetRotation(rotation);
  m_globalMatrix.SetTranslation(moved + pivot);
  FullTail(FLAG_GLOBAL_VALID | FLAG_BOUNDS_DIRTY);
}

void NODE::RemoveRotationComponent(int which) {
  if (!HasFlag(FLAG_GLOBAL_VALID)) UpdateGlobalMatrix();
  QUATERNION parts[3];
  m_globalMatrix.DecomposeHeadingPitchRoll(parts[0], parts[1], parts[2]);
  parts[which].SetIdentity();
  QUATERNION hp;
  hp.SetMul(parts[1], parts[0]);
  QUATERNION rotation;
  rotation.SetMul(parts[2], hp);
  m_globalMatrix.SetRotation(rotation);
  UpdateLocalFromGlobal();
}

}  // namespace VYN::M3D
