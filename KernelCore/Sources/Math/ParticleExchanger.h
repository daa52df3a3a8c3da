#pragma once
// PARTICLE_EXCHANGER: the soft body of a mesh (cloth, hair, flexible parts):
// its particles, and for each geometry of the mesh the entries that tie
// geometry vertices to particles, so that the simulation moves vertices and
// the vertices feed the simulation. The simulation keeps pointers into the
// arrays, which stay in place from Read until destruction.
//
// Stream form (32-bit integers and floats): version, particle count N, group
// count M, N positions (x, y, z), then per group its entry count C and C
// entries (first value, particle index k, second value, particle index k').
// Version-2 data stores the first values as differences of byte offsets into
// the console-form vertex data of the group's geometry; they are turned into
// vertex indices once (at once, or later when the conversion is deferred).

#include <cstdint>

#include "KernelCore/Sources/Math/Vector.h"

namespace VYN::KCORE {

class IO_STREAM;
class GEOMETRY_PS2;

class PARTICLE_EXCHANGER {
 public:
  PARTICLE_EXCHANGER() = default;
  ~PARTICLE_EXCHANGER();
  PARTICLE_EXCHANGER(const PARTICLE_EXCHANGER&) = delete;
  PARTICLE_EXCHANGER& operator=(const PARTICLE_EXCHANGER&) = delete;

  // The owning mesh's geometries, one per group in the mesh's order (not
  // owned, not read).
  void SetGeometryList(GEOMETRY_PS2* const* geometries, int32_t count) {
    m_geometries = geometries;
    m_geometryCount = count;
  }

  // Reads the stream form (replacing what the exchanger held). Counts that
  // are negative or that the stream cannot hold, and particle indices outside
  // 0..N-1, are refused (logged): the exchanger is left empty and the answer
  // is false. Version-2 offsets are converted at once unless the conversion
  // is deferred.
  bool Read(IO_STREAM& stream);
  // Turns version-2 offsets into vertex indices through each group's
  // geometry. Does nothing for other versions or once done; a group without
  // a geometry keeps its values (logged).
  void ConvertVertexOffsets();
  // The owning mesh's after-loading step: mode 1 converts deferred offsets.
  void OnInstanciateReferences(int32_t mode);

  static void SetDeferConversion(bool defer);
  static bool IsConversionDeferred();

  int32_t GetVersion() const { return m_version; }
  int32_t GetParticleCount() const { return m_particleCount; }
  VECTOR* GetPositions() const { return m_positions; }
  VECTOR* GetSecondVectors() const { return m_secondVectors; }
  float* GetParticleValues() const { return m_values; }
  int32_t GetGroupCount() const { return m_groupCount; }
  // 0 and null for a group outside 0..M-1 or without entries.
  int32_t GetEntryCount(int32_t group) const { return IsGroup(group) ? m_entryCounts[group] : 0; }
  const int32_t* GetFirstValues(int32_t group) const { return IsGroup(group) ? m_firstValues[group] : nullptr; }
  const int32_t* GetSecondValues(int32_t group) const { return IsGroup(group) ? m_secondValues[group] : nullptr; }
  VECTOR* const* GetPositionRefs(int32_t group) const { return IsGroup(group) ? m_positionRefs[group] : nullptr; }
  VECTOR* const* GetSecondVectorRefs(int32_t group) const {
    return IsGroup(group) ? m_secondVectorRefs[group] : nullptr;
  }
  float* const* GetValueRefs(int32_t group) const { return IsGroup(group) ? m_valueRefs[group] : nullptr; }

 private:
  bool IsGroup(int32_t group) const { return group >= 0 && group < m_groupCount && m_entryCounts != nullptr; }
  void Free();

  int32_t m_version = 0;
  int32_t m_particleCount = 0;
  VECTOR* m_positions = nullptr;
  VECTOR* m_secondVectors = nullptr;
  float* m_values = nullptr;
  int32_t m_groupCount = 0;
  int32_t* m_entryCounts = nullptr;
  int32_t** m_firstValues = nullptr;
  int32_t** m_secondValues = nullptr;
  VECTOR*** m_positionRefs = nullptr;
  VECTOR*** m_secondVectorRefs = nullptr;
  float*** m_valueRefs = nullptr;
  bool m_offsetsPending = false;
  GEOMETRY_PS2* const* m_geometries = nullptr;
  int32_t m_geometryCount = 0;
};

}  // namespace VYN::KCORE
