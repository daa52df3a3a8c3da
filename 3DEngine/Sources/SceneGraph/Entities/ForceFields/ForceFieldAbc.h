#pragma once
// M3D::FORCE_FIELD_ABC (class 2034): the base of the force fields that push,
// swirl or age particles. It holds the field kind the particle code reads,
// the magnitude (intensity), the direction in the field's own frame, an
// optional owned shape (a box, kind 1, or a sphere, kind 2) and, once placed
// by a node's matrix, the placed centre, direction and shape; an enabled
// flag. Concrete fields give the force at a point and on a particle of the
// particle arrays (both the same for the same position).
//
// The stream form (magnitude, direction, shape kind, shape for kinds 1 and
// 2, field kind) is read whole before anything changes: a chunk cut short
// is refused (logged) and the field keeps what it had. The stored image
// holds both shapes by owned pointer. Script methods 16 to 25 and the
// attribute "magnitude" are registered here and inherited by every field;
// they act on a disabled field too. Main thread only.

#include <cstdint>

#include "3DEngine/Sources/SceneGraph/Entities/EntityAbc.h"
#include "KernelCore/Sources/Math/Vector.h"

namespace VYN {
namespace KCORE {
class IMAGE_LAYOUT;
class IO_STREAM;
class OBB;
class PARTICLE_SPRITE_ARRAY;
class SPHERE;
}  // namespace KCORE
namespace M3D {

class FORCE_FIELD_ABC : public ENTITY_ABC {
 public:
  static constexpr int32_t CLASS_ID = 2034;
  static constexpr uint32_t IMAGE_SIZE = 112;
  enum SHAPE_KIND : int32_t { SHAPE_NONE = 0, SHAPE_BOX = 1, SHAPE_SPHERE = 2 };

  FORCE_FIELD_ABC(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle, int32_t kind);
  ~FORCE_FIELD_ABC() override;
  FORCE_FIELD_ABC(const FORCE_FIELD_ABC&) = delete;
  FORCE_FIELD_ABC& operator=(const FORCE_FIELD_ABC&) = delete;

  // After a load: the field is enabled again.
  void InstanciateReferences(int32_t value) override { m_enabled = 1; }
  // The per-frame entity update: the field is no longer placed.
  void Update() override { m_placed = 0; }
  // Marks the nodes above it (node flag 0x20000) as holding an entity that
  // takes a per-frame update.
  bool NeedsUpdate() override { return true; }
  void Display(void*) override {}

  // ---- the forces ----
  // The force on particle i of the arrays; nothing is written for an index
  // outside them.
  virtual void ForceOnParticle(const KCORE::PARTICLE_SPRITE_ARRAY& arrays, int32_t i, VECTOR& out) = 0;
  virtual void ForceAtPoint(const VECTOR& p, VECTOR& out) = 0;
  virtual void SetMagnitude(float magnitude) { m_magnitude = magnitude; }

  float GetMagnitude() const { return m_magnitude; }
  const VECTOR& GetDirection() const { return m_direction; }
  void SetDirection(const VECTOR& direction) { m_direction = direction; }
  int32_t GetFieldKind() const { return m_fieldKind; }
  void SetFieldKind(int32_t kind) { m_fieldKind = kind; }
  bool IsEnabled() const { return m_enabled != 0; }
  void SetEnabled(bool on) { m_enabled = on ? 1 : 0; }
  bool IsPlaced() const { return m_placed != 0; }
  void SetPlaced(bool on) { m_placed = on ? 1 : 0; }
  int32_t GetShapeKind() const { return m_shapeKind; }
  const KCORE::BOUNDING_VOLUME* GetShape() const { return m_shape; }
  const VECTOR& GetPlacedCenter() const { return m_center; }

  void SetSphereShape(const KCORE::SPHERE& sphere);
  void SetBoxShape(const KCORE::OBB& box);
  // Centre, placed direction and placed shape from the node's matrix.
  void Place(const MATRIX& world);
  bool ContainsPoint(const VECTOR& p) const;
  // The placed shape (null before any shape is set).
  const KCORE::BOUNDING_VOLUME* GetPlacedShape() const { return m_placedShape; }
  // ContainsPoint on particle i's position; false for an index outside the
  // live particles.
  bool ContainsParticle(const KCORE::PARTICLE_SPRITE_ARRAY& arrays, int32_t i) const;

  // Script method n (16 to 25) with its argument block; false for another
  // number.
  static constexpr int32_t FIRST_METHOD = 16;
  static constexpr int32_t LAST_METHOD = 25;
  bool CallMethod(int32_t n, const void* arguments, void* result);

  // The stream form; false (logged, nothing changed) when cut short.
  bool ReadBody(KCORE::IO_STREAM& stream);
  static void ReadChunk(KCORE::IO_STREAM* stream, void* instance);
  static void BuildImageLayout(KCORE::IMAGE_LAYOUT& layout);
  static KCOM::COMMUNICATOR_DESCRIPTOR* GetClassDescriptor();

 private:
  void FreeShapes();

  int32_t m_fieldKind = -1;
  float m_magnitude = 1.0f;
  VECTOR m_direction{1.0f, 0.0f, 0.0f};
  int32_t m_shapeKind = SHAPE_NONE;
  KCORE::BOUNDING_VOLUME* m_shape = nullptr;
  VECTOR m_center{0.0f, 0.0f, 0.0f};
  VECTOR m_placedDirection{1.0f, 0.0f, 0.0f};
  KCORE::BOUNDING_VOLUME* m_placedShape = nullptr;
  uint8_t m_placed = 0;
  uint8_t m_enabled = 1;
};

}  // namespace M3D
}  // namespace VYN
