#pragma once
// KSERV::LATTICE: the spring lattice of a soft mesh, owned by the mesh. It
// owns the particles (particle i stands on point i of the mesh's point
// array), the springs of its two groups (group 0's first, then group 1's),
// the faces (triangles of particle indices, for normals) and the per-group
// settings scripts change: strength, second value, stretch and compress
// limits in percent (defaults 1, 1, 10, 10). The solver borrows particles,
// springs and faces; it never deletes them.
//
// Stream form (Read; little-endian, int32 and float32): particle count N,
// N records {value 1, kind}; for groups 0 and 1 {spring count, strength,
// second value}; spring total M and M spring records (SPRING::Read); face
// count T and T records of three particle indices. Kinds 0 and 3 are pinned
// at load; the point array's per-point table takes each particle's kind.
//
// Refused (logged, false, the lattice left empty): counts that are negative
// or that the bytes left cannot hold, more particles than the point array
// has points, group counts that together exceed the springs, and spring or
// face indices outside 0..N-1. Main thread only.

#include <cstdint>
#include <vector>

#include "KernelCore/Sources/Math/Vector.h"

namespace VYN {
struct COLOR_FLOAT;
namespace KCORE {
class IO_STREAM;
class PARTICLE_EXCHANGER;
}  // namespace KCORE
namespace KSERV {

struct LATTICE_FACE;
class PHYSIC_PARTICLE;
class SPRING;

class LATTICE {
 public:
  static constexpr int32_t GROUP_COUNT = 2;
  // The lattice item kind that makes a spring.
  static constexpr int32_t ITEM_SPRING = 2;

  LATTICE() = default;
  ~LATTICE();
  LATTICE(const LATTICE&) = delete;
  LATTICE& operator=(const LATTICE&) = delete;

  bool Read(KCORE::IO_STREAM& stream, KCORE::PARTICLE_EXCHANGER& points);

  // Null when the index is outside the table.
  PHYSIC_PARTICLE* GetParticle(int32_t index) const;
  // The spring at (counts of the groups before group) + index; null when
  // the index is not within the group's count.
  SPRING* GetSpring(int32_t group, int32_t index) const;
  int32_t GetParticleCount() const { return int32_t(m_particles.size()); }
  int32_t GetSpringCount(int32_t group) const { return IsGroup(group) ? m_springCounts[group] : 0; }
  int32_t GetSpringTotal() const { return int32_t(m_springs.size()); }
  int32_t GetFaceCount() const { return int32_t(m_faces.size()); }
  LATTICE_FACE* GetFace(int32_t i) const { return i >= 0 && i < GetFaceCount() ? m_faces[size_t(i)] : nullptr; }
  const std::vector<PHYSIC_PARTICLE*>& GetParticles() const { return m_particles; }
  const std::vector<SPRING*>& GetSprings() const { return m_springs; }
  const std::vector<LATTICE_FACE*>& GetFaces() const { return m_faces; }

  // ---- group settings: stored by the setters, applied to the group's
  // springs by the Apply operations; a group outside 0..1 does nothing.
  void SetGroupStrength(int32_t group, float value);
  void SetGroupSecondValue(int32_t group, float value);
  void SetGroupStretchLimit(int32_t group, float percent);
  void SetGroupCompressLimit(int32_t group, float percent);
  float GetGroupStrength(int32_t group) const { return IsGroup(group) ? m_strength[group] : 0.0f; }
  float GetGroupSecondValue(int32_t group) const { return IsGroup(group) ? m_secondValue[group] : 0.0f; }
  float GetGroupStretchLimit(int32_t group) const { return IsGroup(group) ? m_stretchLimit[group] : 0.0f; }
  float GetGroupCompressLimit(int32_t group) const { return IsGroup(group) ? m_compressLimit[group] : 0.0f; }
  void ApplyGroupSpringStrength(int32_t group);
  void ApplyGroupStretchLimit(int32_t group);
  void ApplyGroupCompressLimit(int32_t group);
  void ApplyGroupSecondValue(int32_t group);

  void DrawSprings(const COLOR_FLOAT& colour) const;
  // Every particle's face list emptied (storage kept).
  void ForgetFaceLists();
  // Every particle's face-list storage and own box released.
  void ReleaseParticleExtras();
  // A new particle on the vertex; null for a null position.
  PHYSIC_PARTICLE* AddParticle(VECTOR* position, VECTOR* normal);
  // A spring of default values counted in the group; null for another item
  // kind or a group outside 0..1.
  SPRING* AddSpring(int32_t itemKind, int32_t group);
  static SPRING* CreateLatticeItem(int32_t itemKind);

 private:
  static bool IsGroup(int32_t group) { return group >= 0 && group < GROUP_COUNT; }
  void Clear();
  // Position of the group's first spring in the table.
  int32_t GroupStart(int32_t group) const { return group == 0 ? 0 : m_springCounts[0]; }

  std::vector<PHYSIC_PARTICLE*> m_particles;
  std::vector<SPRING*> m_springs;
  int32_t m_springCounts[GROUP_COUNT] = {0, 0};
  std::vector<LATTICE_FACE*> m_faces;
  float m_strength[GROUP_COUNT] = {1.0f, 1.0f};
  float m_secondValue[GROUP_COUNT] = {1.0f, 1.0f};
  float m_stretchLimit[GROUP_COUNT] = {10.0f, 10.0f};
  float m_compressLimit[GROUP_COUNT] = {10.0f, 10.0f};
};

}  // namespace KSERV
}  // namespace VYN
