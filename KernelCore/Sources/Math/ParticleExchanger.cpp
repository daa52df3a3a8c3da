/*
 * Loads particle positions and groups of entries that refer to them, and resolves the particle
 * indices into pointers to arrays the object owns. Each Read starts by freeing the previous
 * contents. In version 2 data the first value of an entry is a vertex offset step, which is turned
 * into a vertex index through the group's geometry. That happens at the end of Read, or later
 * through OnInstanciateReferences when conversion is deferred.
 */
#include "KernelCore/Sources/Math/ParticleExchanger.h"

#include "KernelCore/Sources/Display/GeometryPs2.h"
#include "KernelCore/Sources/Stream/IoStream.h"
#include "KernelCore/Sources/Tools/Log.h"

namespace VYN::KCORE {

namespace {

// Shared by all exchangers; it is consulted at the end of Read, so a change affects only loads
// that finish afterwards.
bool g_deferConversion = false;

// Signed 64-bit, so a position beyond the end gives a negative number and the size checks fail.
int64_t Remaining(IO_STREAM& stream) { return static_cast<int64_t>(stream.GetSize()) - stream.GetPos(); }

int32_t ReadInt(IO_STREAM& stream) {
  int32_t value = 0;
  stream.GetInt(value);
  return value;
}

}  // namespace

void PARTICLE_EXCHANGER::SetDeferConversion(bool defer) { g_deferConversion = defer; }
bool PARTICLE_EXCHANGER::IsConversionDeferred() { return g_deferConversion; }

PARTICLE_EXCHANGER::~PARTICLE_EXCHANGER() { Free(); }

// Inner arrays go before the outer ones that hold their pointers. It also copes with a
// half-finished Read, because the outer arrays start zeroed and deleting null does nothing. The
// entry pointers refer into the shared arrays, so only the lists of pointers are deleted, not
// their targets.
void PARTICLE_EXCHANGER::Free() {
  for (int32_t i = 0; i < m_groupCount && m_entryCounts != nullptr; ++i) {
    delete[] m_firstValues[i];
    delete[] m_secondValues[i];
    delete[] m_positionRefs[i];
    delete[] m_secondVectorRefs[i];
    delete[] m_valueRefs[i];
  }
  delete[] m_firstValues;
  delete[] m_secondValues;
  delete[] m_positionRefs;
  delete[] m_secondVectorRefs;
  delete[] m_valueRefs;
  delete[] m_entryCounts;
  delete[] m_positions;
  delete[] m_secondVectors;
  delete[] m_values;
  m_firstValues = m_secondValues = nullptr;
  m_positionRefs = m_secondVectorRefs = nullptr;
  m_valueRefs = nullptr;
  m_entryCounts = nullptr;
  m_positions = m_secondVectors = nullptr;
  m_values = nullptr;
  m_particleCount = m_groupCount = 0;
  m_offsetsPending = false;
}

bool PARTICLE_EXCHANGER::Read(IO_STREAM& stream) {
  Free();
  m_version = ReadInt(stream);
  const int32_t n = ReadInt(stream);
  const int32_t m = ReadInt(stream);
  // Checked before allocating, so corrupt counts cannot ask for huge arrays. Each particle takes
  // 12 bytes and each group at least its 4-byte count: 10 particles and 2 groups need 128 bytes.
  // The 64-bit products cannot overflow.
  if (n < 0 || m < 0 || static_cast<int64_t>(n) * 12 + static_cast<int64_t>(m) * 4 > Remaining(stream)) {
    LogWarning("PARTICLE_EXCHANGER: %d particles and %d groups do not fit in the data", n, m);
    return false;
  }
  m_particleCount = n;
  m_positions = new VECTOR[static_cast<size_t>(n)];
  m_secondVectors = new VECTOR[static_cast<size_t>(n)];
  m_values = new float[static_cast<size_t>(n)];
  for (int32_t i = 0; i < n; ++i) {
    float xyz[3] = {0.0f, 0.0f, 0.0f};
    for (float& v : xyz) stream.GetFloat(v);
    m_positions[i].Set(xyz[0], xyz[1], xyz[2]);
    m_secondVectors[i].Set(0.0f, 0.0f, 0.0f);
  }

  m_groupCount = m;
  m_entryCounts = new int32_t[static_cast<size_t>(m)]();
  m_firstValues = new int32_t*[static_cast<size_t>(m)]();
  m_secondValues = new int32_t*[static_cast<size_t>(m)]();
  m_positionRefs = new VECTOR**[static_cast<size_t>(m)]();
  m_secondVectorRefs = new VECTOR**[static_cast<size_t>(m)]();
  m_valueRefs = new float**[static_cast<size_t>(m)]();
  for (int32_t g = 0; g < m; ++g) {
    const int32_t c = ReadInt(stream);
    // An empty group keeps a zero count and null arrays, which Free and ConvertVertexOffsets both
    // accept.
    if (c <= 0) continue;
    // An entry is four 32-bit integers, hence 16 bytes.
    if (static_cast<int64_t>(c) * 16 > Remaining(stream)) {
      LogWarning("PARTICLE_EXCHANGER: group %d announces %d entries the data does not hold", g, c);
      Free();
      return false;
    }
    m_entryCounts[g] = c;
    m_firstValues[g] = new int32_t[static_cast<size_t>(c)];
    m_secondValues[g] = new int32_t[static_cast<size_t>(c)];
    m_positionRefs[g] = new VECTOR*[static_cast<size_t>(c)];
    m_secondVectorRefs[g] = new VECTOR*[static_cast<size_t>(c)];
    m_valueRefs[g] = new float*[static_cast<size_t>(c)];
    for (int32_t j = 0; j < c; ++j) {
      // The order of these reads is the stream order. The first index selects both the position
      // and the value, the second selects the second vector.
      m_firstValues[g][j] = ReadInt(stream);
      const int32_t k = ReadInt(stream);
      m_secondValues[g][j] = ReadInt(stream);
      const int32_t k2 = ReadInt(stream);
      // Both indices are checked before they become pointers. On failure everything is freed, so
      // the caller gets an empty object rather than a partial one.
      if (k < 0 || k >= n || k2 < 0 || k2 >= n) {
        LogWarning("PARTICLE_EXCHANGER: group %d entry %d names particles %d and %d of %d", g, j, k, k2, n);
        Free();
        return false;
      }
      m_positionRefs[g][j] = &m_positions[k];
      m_valueRefs[g][j] = &m_values[k];
      m_secondVectorRefs[g][j] = &m_secondVectors[k2];
    }
  }
  m_offsetsPending = m_version == 2;
  if (m_offsetsPending && !g_deferConversion) ConvertVertexOffsets();
  return true;
}

// Clearing the flag first makes this run once per load; a second pass would take the converted
// indices for offsets. A group without geometry is logged and keeps its raw values.
void PARTICLE_EXCHANGER::ConvertVertexOffsets() {
  if (!m_offsetsPending) return;
  m_offsetsPending = false;
  for (int32_t g = 0; g < m_groupCount; ++g) {
    const int32_t c = m_entryCounts[g];
    if (c <= 0) continue;
    const GEOMETRY_PS2* geometry = g < m_geometryCount && m_geometries ? m_geometries[g] : nullptr;
    if (geometry == nullptr) {
      LogWarning("PARTICLE_EXCHANGER: group %d has no geometry to convert its vertex offsets", g);
      continue;
    }
    uint32_t offset = 0;
    for (int32_t j = 0; j < c; ++j) {
      // Stored values are steps from the previous entry, so they are summed before the lookup: 16,
      // 32, 16 stand for offsets 16, 48 and 64. Unsigned addition lets a negative step move back.
      // The sum restarts for each group.
      offset += static_cast<uint32_t>(m_firstValues[g][j]);
      m_firstValues[g][j] = geometry->GetVertexIndexAtOffset(offset);
    }
  }
}

// Mode 1 triggers the deferred conversion, so the geometries must be in place by then. If Read has
// already converted, the call does nothing.
void PARTICLE_EXCHANGER::OnInstanciateReferences(int32_t mode) {
  if (mode == 1) ConvertVertexOffsets();
}

}  // namespace VYN::KCORE
