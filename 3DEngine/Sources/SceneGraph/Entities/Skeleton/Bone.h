#pragma once
// BONE: the debug shape of one bone of a skeleton built on a plain node,
// between a father bone node and a child bone node (neither counted). It is
// drawn as ten lines in the father's space: the joint, the tip (the child's
// local translation) and a small triangular base turned onto the bone's
// direction, whose size follows the bone's height. A bone shorter than 0.01
// is not drawn. Main thread only.

#include <cstdint>

#include "KernelCore/Sources/Math/ColorFloat.h"
#include "KernelCore/Sources/Math/Matrix.h"
#include "KernelCore/Sources/Math/Vector.h"

namespace VYN {
class RENDER_CONTEXT;
namespace M3D {

class NODE;

class BONE {
 public:
  static constexpr uint32_t PACKED_COLOUR = 0xFFF000F0u;
  static constexpr int32_t SEGMENT_COUNT = 10;
  // Below this length a bone has no direction and draws nothing.
  static constexpr float MIN_LENGTH = 0.01f;

  // Takes the father's global matrix (refreshed first when stale) and the
  // child's local matrix.
  BONE(NODE* father, NODE* child);

  NODE* GetFather() const { return m_father; }
  NODE* GetChild() const { return m_child; }
  float GetBaseSize() const { return m_baseSize; }
  const COLOR_FLOAT& GetColour() const { return m_colour; }
  const MATRIX& GetFatherMatrix() const { return m_fatherGlobal; }

  // Takes the child's local matrix again and fills the ten segments (pairs
  // of points in the father's space). False, writing nothing, for a bone of
  // no direction.
  bool BuildSegments(VECTOR (&segments)[2 * SEGMENT_COUNT]);
  // The segments as debug lines, through the father's current global matrix
  // as world transform.
  void Draw(RENDER_CONTEXT& context);

 private:
  NODE* m_father;
  NODE* m_child;
  float m_baseSize = 0.0f;
  MATRIX m_fatherGlobal;
  MATRIX m_childLocal;
  MATRIX m_shape = MATRIX::IDENTITY;
  VECTOR m_reference = VECTOR(0.0f, 0.0f, -1.0f);
  VECTOR m_direction = VECTOR(0.0f, 0.0f, 0.0f);
  [[maybe_unused]] uint32_t m_packedColour = PACKED_COLOUR;
  COLOR_FLOAT m_colour = COLOR_FLOAT(1.0f, 240.0f / 255.0f, 0.0f, 240.0f / 255.0f);
  VECTOR m_tip = VECTOR(0.0f, 0.0f, 0.0f);
  VECTOR m_vector = VECTOR(0.0f, 0.0f, 0.0f);
  VECTOR m_base[3] = {VECTOR(0.0f, 0.0f, 1.0f), VECTOR(0.866f, 0.0f, -0.5f), VECTOR(-0.866f, 0.0f, -0.5f)};
  VECTOR m_scaledBase[3] = {};
};

}  // namespace M3D
}  // namespace VYN
