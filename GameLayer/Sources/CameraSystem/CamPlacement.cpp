// Where a camera system puts its camera and whether the view is acceptable:
// the base placement and view check, and the measures the zone, plane and
// shot systems take (target position, framing rotation, angle from straight
// down, screen coverage of the target).
#include <cmath>

#include "3DEngine/Sources/Behavior/Skeleton.h"
#include "3DEngine/Sources/SceneGraph/Node/Node.h"
#include "GameLayer/Sources/Camera/ScriptCamera.h"
#include "GameLayer/Sources/CameraSystem/CamSystemAbc.h"
#include "GameLayer/Sources/ScriptEntity/ScriptEntityAbc.h"
#include "KernelCom/Sources/ComBasis/ClassTest.h"
#include "KernelCore/Sources/Math/Aabb.h"
#include "KernelCore/Sources/Math/Matrix.h"
#include "KernelCore/Sources/Math/Scalar.h"

namespace VYN::SINT {

// Aims the work node from the eye at the look-at point and copies the resulting rotation to the
// camera's node. Without a work node or a camera node it returns early and m_changed stays set, so
// the cut is still due at the next call that gets through.
void CAM_SYSTEM_ABC::ApplyToCamera() {
  SCRIPT_CAMERA* camera = GetCamera();
  M3D::NODE* work = GetWorkNode();
  M3D::NODE* cameraNode = camera != nullptr ? camera->GetNode() : nullptr;
  if (work == nullptr || cameraNode == nullptr) return;
  work->SetGlobalPosition(m_eye, false);
  work->LookAt(m_lookAt);
  work->GetGlobalMatrix();
  const QUATERNION q = work->GetGlobalRotation();
  // An uncut call keeps 0.93 of the previous orientation and takes 0.07 of the new one, so the
  // view turns gradually. The eye position is not smoothed in either case.
  if (!m_changed)
    m_currentOrientation.Slerp(PLACEMENT_SMOOTHING, q, m_previousOrientation);
  else
    m_currentOrientation = q;
  cameraNode->SetGlobalRotationMatrix(m_currentOrientation);
  camera->SetGlobalPosition(m_eye);
  m_previousOrientation = m_currentOrientation;
  m_changed = false;
}

void CAM_SYSTEM_ABC::CheckView() {
  SCRIPT_ENTITY_ABC* target = GetTarget();
  if (target == nullptr) return;
  const POINT3D t = target->GetGlobalPosition();
  const float dx = m_eye.x - t.x, dz = m_eye.z - t.z;
  const float d = std::sqrt(dx * dx + dz * dz);
  // The nearer the eye, the higher the aim. With heights 100 and 180 and d = 400, r is 0.2 and y
  // is 0.8 * 100 + 0.2 * 170 = 114; at d = 40, r is 2 and y = 240 is cut to 170. A distance of
  // about zero takes r = 0, hence the low height, instead of dividing by zero.
  const float r = d < 0.00001f ? 0.0f : std::fabs(m_highHeight - m_lowHeight) / d;
  const float y = (1.0f - r) * m_lowHeight + r * (m_highHeight - 10.0f);
  float h = y;
  if (y > m_highHeight - 10.0f) h = m_highHeight - 10.0f;
  if (y < m_lowHeight) h = m_lowHeight;
  m_lookAt = POINT3D(t.x, t.y + h, t.z);

  SCRIPT_CAMERA* camera = GetCamera();
  // The same k scales all three distances, so with a camera the test is whether d lies between the
  // minimum and maximum distance. Without a camera all three are 0 and the view is accepted.
  const float k = (camera != nullptr ? camera->GetFocalAngle() : 0.0f) / 1.0471975803375244f;
  const float u = k * d, v = k * m_minDistance, w = k * m_maxDistance;
  if (v - 0.001f > u || u > w + 0.001f) {
    // Update is virtual and may lead back here, so the count is raised before that call to bound
    // the recursion. Four forward turns bring a mode of 0 to 3 back to its start, after which the
    // view is kept as it is.
    if (m_viewCheckCount >= MAX_VIEW_CHECKS) return;
    ++m_viewCheckCount;
    TurnModeForward();
    m_changed = true;
    Update();
  } else {
    m_viewCheckCount = 0;
  }
}

void CAM_SYSTEM_ABC::GetTargetPosition(POINT3D& out) {
  if (!IsTargetReady()) {
    out = POINT3D(0.0f, 0.0f, 0.0f);
    return;
  }
  SCRIPT_ENTITY_ABC* target = GetTarget();
  if (target->IsInStandAttitude()) {
    out = m_cachedTargetPosition;
    return;
  }
  out = target->GetGlobalPosition();
  m_cachedTargetPosition = out;
}

void CAM_SYSTEM_ABC::GetFramingRotation(float a, float b, QUATERNION& out) {
  out = QUATERNION();
  SCRIPT_CAMERA* camera = GetCamera();
  M3D::NODE* node = camera != nullptr ? camera->GetNode() : nullptr;
  if (node == nullptr) return;
  const float nearDistance = camera->GetNearClippingDistance();
  const float aspect = camera->GetAspectRatio();
  // The focal angle spans the width; the height follows from the aspect ratio. At a focal angle of
  // pi/2 the width is twice the near distance, so a = 0.5 and b = 0 give a point 45 degrees off
  // the view axis.
  const float width = 2.0f * std::tan(camera->GetFocalAngle() * 0.5f) * nearDistance;
  const float height = aspect != 0.0f ? width / aspect : 0.0f;
  VECTOR p(width * a, height * b, -nearDistance);
  node->GetGlobalMatrix().TransformVector(p, p);
  p.Normalize(1.0f);
  VECTOR e = m_lookAt - m_eye;
  e.Normalize(1.0f);
  out.SetRotationArc(p, e);
}

float CAM_SYSTEM_ABC::GetViewAngleFromDown() const {
  VECTOR direction = m_lookAt - m_eye;
  // An eye on the look-at point has no direction: it counts as horizontal.
  if (direction.Normalize(1.0f) == 0.0f) return 1.5707964f;
  return ClampedACos(direction.Dot(VECTOR(0.0f, -1.0f, 0.0f)));
}

float CAM_SYSTEM_ABC::GetTargetScreenCoverage() {
  SCRIPT_CAMERA* camera = GetCamera();
  SCRIPT_ENTITY_ABC* target = GetTarget();
  M3D::NODE* cameraNode = camera != nullptr ? camera->GetNode() : nullptr;
  M3D::NODE* targetNode = target != nullptr ? target->GetNode() : nullptr;
  if (cameraNode == nullptr || targetNode == nullptr) return 0.0f;
  auto* skeleton = KCOM::OfClass<M3D::SKELETON>(targetNode->GetEntity());
  if (skeleton == nullptr) return 0.0f;
  KCORE::AABB box;
  skeleton->ComputeBoundingBox(box, targetNode);
  const VECTOR& lo = box.GetMinimum();
  const VECTOR& hi = box.GetMaximum();
  if (m_eye.x > lo.x && m_eye.x < hi.x && m_eye.y > lo.y && m_eye.y < hi.y && m_eye.z > lo.z && m_eye.z < hi.z)
    return 100.0f;

  MATRIX view;
  view.SetInverseAffine(cameraNode->GetGlobalMatrix());
  MATRIX projection;
  projection.SetPerspective(camera->GetFocalAngle(), camera->GetNearClippingDistance(),
                            camera->GetFarClippingDistance(), camera->GetAspectRatio());
  float maxX = -1.0f, maxY = -1.0f, minX = 1.0f, minY = 1.0f;
  int32_t behind = 0;
  for (int32_t corner = 0; corner < 8; ++corner) {
    // Bits 0, 1 and 2 of the corner number pick the high x, y and z: corner 5 is (hi.x, lo.y,
    // hi.z).
    const float in[4] = {(corner & 1) != 0 ? hi.x : lo.x, (corner & 2) != 0 ? hi.y : lo.y,
                         (corner & 4) != 0 ? hi.z : lo.z, 1.0f};
    float seen[4];
    float out[4];
    view.Transform4(in, seen);
    projection.Transform4(seen, out);
    // Such a corner counts as behind the camera and is left out of the bounds, since dividing by
    // this value would mirror it or fail at zero.
    if (out[3] >= 0.0f) {
      ++behind;
      continue;
    }
    const float x = out[0] / out[3], y = out[1] / out[3];
    if (x > maxX) maxX = x;
    if (x < minX) minX = x;
    if (y > maxY) maxY = y;
    if (y < minY) minY = y;
  }
  maxX = ClampFloat(maxX, -1.0f, 1.0f);
  minX = ClampFloat(minX, -1.0f, 1.0f);
  maxY = ClampFloat(maxY, -1.0f, 1.0f);
  minY = ClampFloat(minY, -1.0f, 1.0f);
  if (behind >= 6) return 100.0f;
  // The full screen spans 2 by 2, and 4 * 100 * 0.25 is 100. A box from -0.5 to 0.5 across and
  // -0.5 to 1.5 up is clamped to 1 by 1.5 and gives 37.5.
  return (maxX - minX) * (maxY - minY) * 100.0f * 0.25f;
}

void CAM_SYSTEM_ABC::GetNodeRotation(M3D::NODE* node, QUATERNION& out) {
  if (node == nullptr) {
    out = QUATERNION();
    return;
  }
  node->GetGlobalMatrix();
  out = node->GetGlobalRotation();
}

float CAM_SYSTEM_ABC::GetPointDistance(const POINT3D& a, const POINT3D& b) { return (b - a).GetLength(); }

float CAM_SYSTEM_ABC::ClampFloat(float value, float low, float high) {
  if (value < low) return low;
  if (value > high) return high;
  return value;
}

}  // namespace VYN::SINT
