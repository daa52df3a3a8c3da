#pragma once
// M3D::PARTICLE_EMITTER (class 2019, entity kind 11): the scene entity that
// makes smoke, dust, sparks and rain. On its node, while it is visible, it
// spawns particles at a steady rate from an emission shape placed by the
// node's global matrix, each with a random start velocity inside a cone of
// angles (every draw from the engine's rand), ages them, moves them under
// the force fields its field nodes carry (and, when asked, the life fields
// of its zone) and draws them as one sprite batch. What the particles look
// like, how long they live and how heavy they are comes from its particle
// shape (a PARTICLE_SHAPE_SPRITE).
//
// Particles live in a PARTICLE_SPRITE_ARRAY made once at load for
// (int)(life span x spawn rate) + 1 particles, clamped to 1..16,384 (what
// the sprite batch draws; warned), and the emitter allocates nothing while
// it runs: a full array drops the frame's further emissions. Forces are
// evaluated at most every 0.15 s of a particle's time; only fields of field
// kinds 1 and 2 make particles take 1/30 s sub-steps. An emitter that is
// not visible (its culling, or the point 150 units below its node outside
// its zone node's zone) is neither updated nor drawn.
//
// The zone's particle draw calls DisplayParticles with the view being drawn
// (its first word the emitter's node). Read from "PARTICLE" versions 0 and 1:
// a chunk cut short, with an emission kind outside 0 to 7 or more field
// references than bytes left is refused (logged) and the emitter keeps what
// it had. Its stored image holds the emission record by owned pointer and
// comes back without arrays or batch, which the binding of its references
// makes. Main thread only: the force-field table is shared by all emitters.

#include <cstdint>
#include <vector>

#include "3DEngine/Sources/SceneGraph/Entities/EntityAbc.h"
#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCore/Sources/Math/Aabb.h"
#include "KernelCore/Sources/Math/Matrix.h"
#include "KernelCore/Sources/Math/Obb.h"
#include "KernelCore/Sources/Math/Point2D.h"
#include "KernelCore/Sources/Math/Vector.h"

namespace VYN {
namespace KCORE {
class IMAGE_LAYOUT;
class IO_STREAM;
class PARTICLE_SHAPE_SPRITE_DATA;
class PARTICLE_SPRITE_ARRAY;
class SPHERE;
class SPRITE_TABLE_ABC;
}  // namespace KCORE
namespace M3D {

class FORCE_FIELD_ABC;
class PARTICLE_SHAPE;

class PARTICLE_EMITTER : public ENTITY_ABC, public EMITTER_ENTITY {
 public:
  static constexpr int32_t CLASS_ID = CLASS_ID_PARTICLE_EMITTER;
  static constexpr uint32_t IMAGE_SIZE = 320;
  static constexpr int32_t FIRST_METHOD = 16;
  static constexpr int32_t LAST_METHOD = 54;
  // The force-field table: fields considered per update or emission.
  static constexpr int32_t MAX_FIELDS = 8;
  // Seconds between two force evaluations of a particle.
  static constexpr float FORCE_INTERVAL = 0.15f;
  // The capacity's bounds (the sprite batch's 16-bit indices).
  static constexpr int32_t MIN_CAPACITY = 1;
  static constexpr int32_t MAX_CAPACITY = 16384;
  // How far below its node the emitter looks for its zone.
  static constexpr float ZONE_PROBE_DROP = 150.0f;

  enum EMISSION_KIND : int32_t {
    EMIT_ORIGIN = 0,
    EMIT_POINT = 1,
    EMIT_SEGMENT = 2,
    EMIT_TRIANGLE = 3,
    EMIT_BOX = 4,
    EMIT_SPHERE = 5,
    EMIT_CIRCLE = 6,
    EMIT_DISC = 7,
  };
  // The emission record of the kinds that are not volumes: point (a), the
  // segment (a to b), the triangle (a, b, c), the circle (centre2D, radius)
  // and the disc (centre a, radius, normal b).
  struct EMISSION_RECORD {
    VECTOR a, b, c;
    POINT2D centre2D;
    float radius = 0.0f;
  };

  PARTICLE_EMITTER(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle);
  ~PARTICLE_EMITTER() override;
  EMITTER_ENTITY* GetEmitterEntity() override { return this; }
  COM_INSTANCE* HeldNode() override { return &m_zoneNode; }
  PARTICLE_EMITTER(const PARTICLE_EMITTER&) = delete;
  PARTICLE_EMITTER& operator=(const PARTICLE_EMITTER&) = delete;

  // ---- entity and communicator operations ----
  bool IsVisible(void* context) override;
  // Visibility, the pending update, the draw (context: the view being
  // drawn, its first word the emitter's node).
  void Display(void* context) override;
  void InstanciateReferences(int32_t value) override;
  void ReleaseReferences() override;
  using ENTITY_ABC::Update;
  // Nothing when the spawn rate is 0 or less or dt is 0; otherwise the
  // particles' update, then, while active, the emission.
  void Update(float dt, NODE* node) override;

  // ---- EMITTER_ENTITY ----
  const KCORE::AABB* GetEmitterBox() const override;
  void SetUpdateByte(uint8_t value) override { m_updateDue = value != 0; }
  void SetSpawnFlag(uint8_t value) override { m_active = value != 0; }
  void SetSelfUpdate(uint8_t value) override { m_updateDue = value != 0; }
  bool HasOrientedSprites() const override;
  void SetDefaultSpriteAxes(const VECTOR& right, const VECTOR& up) override;
  void EmitOne(const MATRIX* placement) override;
  void DisplayParticles(void* context, int32_t flag) override { Display(context); }

  // ---- the steps ----
  void UpdateParticles(float dt, NODE* node);
  void EmitParticles(float dt, NODE* node);
  VECTOR GetEmissionPoint() const;
  VECTOR GetEmissionVelocity() const;
  void CopyParameters(const PARTICLE_EMITTER& source, bool withShape);
  // The arrays for the shape's life span and the spawn rate, clamped.
  void CreateParticleArrays();
  // The sprite batch over the arrays (none without arrays, a sprite shape
  // or a batch from the particle system).
  void CreateBatch();

  // ---- the shared force-field table ----
  static int32_t GetFieldTableCount();
  static FORCE_FIELD_ABC* GetFieldTableEntry(int32_t i);

  // ---- fields ----
  const COM_INSTANCE& GetShapeReference() const { return m_shape; }
  void SetShape(const COM_INSTANCE& shape);
  KCORE::PARTICLE_SHAPE_SPRITE_DATA* GetSpriteData() const;
  KCORE::PARTICLE_SPRITE_ARRAY* GetParticles() const { return m_arrays; }
  KCORE::SPRITE_TABLE_ABC* GetBatch() const { return m_batch; }
  int32_t GetCapacity() const { return m_capacity; }
  float GetSpawnRate() const { return m_spawnRate; }
  void SetSpawnRate(float rate) { m_spawnRate = rate; }
  float GetSpawnRemainder() const { return m_spawnRemainder; }
  float GetSpeed() const { return m_speed; }
  void SetSpeed(float speed) { m_speed = speed; }
  float GetSpinAngle() const { return m_spinAngle; }
  float GetSpinSpeed() const { return m_spinSpeed; }
  void SetSpinSpeed(float speed) { m_spinSpeed = speed; }
  const VECTOR& GetMinimumAngles() const { return m_minAngles; }
  const VECTOR& GetMaximumAngles() const { return m_maxAngles; }
  void SetAngles(const VECTOR& minimum, const VECTOR& maximum) {
    m_minAngles = minimum;
    m_maxAngles = maximum;
  }
  float GetViewDistance() const { return m_viewDistance; }
  void SetViewDistance(float distance) { m_viewDistance = distance; }
  bool IsActive() const { return m_active; }
  void SetActive(bool on) { m_active = on; }
  bool IsUpdateDue() const { return m_updateDue; }
  int32_t GetEmissionKind() const { return m_emissionKind; }
  const EMISSION_RECORD& GetEmissionRecord() const { return m_record; }
  const KCORE::BOUNDING_VOLUME* GetEmissionVolume() const { return m_volume; }
  void SetEmissionPoint(const VECTOR& p);
  void SetEmissionSegment(const VECTOR& start, const VECTOR& end);
  void SetEmissionTriangle(const VECTOR& p0, const VECTOR& p1, const VECTOR& p2);
  void SetEmissionBox(const KCORE::OBB& box);
  void SetEmissionSphere(const KCORE::SPHERE& sphere);
  void SetEmissionCircle(const POINT2D& centre, float radius);
  void SetEmissionDisc(const VECTOR& centre, float radius, const VECTOR& normal);
  const KCORE::OBB& GetBox() const { return m_box; }
  void SetBox(const KCORE::OBB& box) { m_box = box; }
  const std::vector<COM_INSTANCE>& GetFieldNodes() const { return m_fieldNodes; }
  void AddFieldNode(const COM_INSTANCE& node);
  void SetZoneNode(const COM_INSTANCE& node) { m_zoneNode = node; }
  void SetZoneLifeFields(bool on) { m_zoneLifeFields = on; }

  // Script method n (16 to 54) with its argument block; false for another
  // number.
  bool CallMethod(int32_t n, const void* arguments, void* result);

  // ---- loading ----
  // The "PARTICLE" chunk of version 0 or 1; false (logged, nothing changed)
  // when it is refused. Arrays and batch are made again on success.
  bool ReadBody(KCORE::IO_STREAM& stream, int32_t version);
  // The stream form of version 1 (tests, export).
  void WriteBody(KCORE::IO_STREAM& stream) const;
  static void BuildImageLayout(KCORE::IMAGE_LAYOUT& layout);
  static KCOM::COMMUNICATOR_DESCRIPTOR* GetClassDescriptor();

 private:
  struct IMAGE;

  void FreeEmission();
  void FreeBatch();
  // The force-field table, then each field's pass over the particles.
  void CollectFields(NODE* node, bool forSpawn);
  void CollectFieldTable(NODE* node, bool forSpawn);
  void EvaluateForces(int32_t j, float h);
  // EvaluateForces of a particle whose force timer has run out.
  void EvaluateFieldForces(int32_t j);
  void UpdateLifeFieldOnly(int32_t j, float h);
  void IntegrateOne(int32_t j, float h);
  // Sub-steps of h while t < span, then the rest: forces and integration.
  void StepParticle(int32_t j, float span, float h, bool subSteps);
  // Emits particle data into a new slot; -1 when none was taken.
  int32_t NewParticle(const MATRIX& m, bool rotate);

  KCORE::OBB m_box;
  VECTOR m_minAngles{0.0f, 0.0f, 0.0f};
  VECTOR m_maxAngles{0.0f, 0.0f, 0.0f};
  VECTOR m_vectorA{0.0f, 0.0f, 1.0f};
  VECTOR m_vectorB{0.0f, 0.0f, 0.0f};
  COM_INSTANCE m_shape;
  std::vector<COM_INSTANCE> m_fieldNodes;
  float m_speed = 0.0f;
  float m_spinAngle = 0.0f;
  float m_spinSpeed = 0.0f;
  float m_viewDistance = -1.0f;
  float m_spawnRemainder = 0.0f;
  float m_spawnRate = 10.0f;
  int32_t m_fieldCount = 0;
  int32_t m_capacity = 0;
  KCORE::SPRITE_TABLE_ABC* m_batch = nullptr;
  KCORE::PARTICLE_SPRITE_ARRAY* m_arrays = nullptr;
  int32_t m_emissionKind = EMIT_ORIGIN;
  EMISSION_RECORD m_record;
  KCORE::BOUNDING_VOLUME* m_volume = nullptr;
  bool m_active = true;
  bool m_updateDue = true;
  COM_INSTANCE m_zoneNode;
  bool m_zoneLifeFields = false;
  // The box's axis-aligned bounds for the node's queries.
  mutable KCORE::AABB m_boxBounds;
  // The references hold packed ids (decoded from an image) until bound.
  bool m_packed = false;
};

}  // namespace M3D
}  // namespace VYN
