/*
 * Rebuilds a bone's debug lines at every draw, so they follow the nodes as they move. Draw first
 * lets BuildSegments read the child's local matrix and place the points in the father's space,
 * then sets the father's global matrix as world transform and sends the pairs.
 */
#include "3DEngine/Sources/SceneGraph/Entities/Skeleton/Bone.h"

#include <cmath>

#include "3DEngine/Sources/SceneGraph/Node/Node.h"
#include "KernelCore/Sources/Display/RenderManager.h"
#include "KernelCore/Sources/Tools/CompilationInfo.h"

VYN_COMPILATION_INFO("3DEngine");

namespace VYN::M3D {

BONE::BONE(NODE* father, NODE* child) : m_father(father), m_child(child) {
  m_fatherGlobal = father != nullptr ? father->GetGlobalMatrix() : MATRIX::IDENTITY;
  m_childLocal = child != nullptr ? child->GetLocalMatrix() : MATRIX::IDENTITY;
}

bool BONE::BuildSegments(VECTOR (&segments)[2 * SEGMENT_COUNT]) {
  if (m_child != nullptr) m_childLocal = m_child->GetLocalMatrix();
  m_vector = VECTOR(m_childLocal.m[3][0], m_childLocal.m[3][1], m_childLocal.m[3][2]);
  m_tip = m_vector;
  if (m_vector.GetLength() < MIN_LENGTH) return false;
  m_direction = m_vector;
  m_direction.SetUnitLength();
  m_shape.SetRotationBetweenDirections(m_reference, m_direction, 0.0f);
  // Only y counts: 1.5 gives -0.5, 9 gives -3 and is held at -1, and 0.3 gives -0.1 and becomes
  // -0.2, so a level bone keeps a base.
  float size = -std::fabs(m_vector.y / 3.0f);
  if (size < -1.0f) size = -1.0f;
  if (size > -0.2f) size = -0.2f;
  m_baseSize = size;
  for (int i = 0; i < 3; ++i) {
    VECTOR scaled = m_base[i];
    scaled *= size;
    m_shape.TransformVector(scaled, m_scaledBase[i]);
  }
  const VECTOR joint(0.0f, 0.0f, 0.0f);
  int32_t n = 0;
  const auto add = [&](const VECTOR& a, const VECTOR& b) {
    segments[n++] = a;
    segments[n++] = b;
  };
  // 1 + 3 + 3 + 3 = 10 segments fill the array exactly; another line needs a larger SEGMENT_COUNT.
  add(joint, m_tip);
  for (int i = 0; i < 3; ++i) add(joint, m_scaledBase[i]);
  for (int i = 0; i < 3; ++i) add(m_tip, m_scaledBase[i]);
  for (int i = 0; i < 3; ++i) add(m_scaledBase[i], m_scaledBase[(i + 1) % 3]);
  return true;
}

void BONE::Draw(RENDER_CONTEXT& context) {
  VECTOR segments[2 * SEGMENT_COUNT];
  if (!BuildSegments(segments)) return;
  // The father may have moved since the shape was built.
  if (m_father != nullptr) m_fatherGlobal = m_father->GetGlobalMatrix();
  context.SetWorldMatrix(&m_fatherGlobal);
  for (int32_t i = 0; i < SEGMENT_COUNT; ++i) context.DrawLine(&segments[2 * i], m_colour);
}

}  // namespace VYN::M3D
