/*
 * Fills, copies and applies the vertex lists of a cluster that follows one matrix. Assign replaces
 * everything but the version, Read fills the cluster from a stream, and Build replaces the vertex
 * lists alone. Transform then walks those lists, takes positions and normals from the source
 * geometries and writes the results at the same indices of the destination geometries. The
 * integers and floats are carried along but play no part in the transform. The version must be set
 * before Read, which hands it to the vertex lists.
 */
#include "KernelCore/Sources/Math/StaticCluster.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "KernelCore/Sources/Display/GeometryAbc.h"
#include "KernelCore/Sources/Display/RenderManager.h"
#include "KernelCore/Sources/Display/StaticClusterDatas.h"
#include "KernelCore/Sources/Math/Matrix.h"
#include "KernelCore/Sources/Stream/IoStream.h"
#include "KernelCore/Sources/Tools/Log.h"

namespace VYN::KCORE {

namespace {

// Whether aCount slots from a and bCount slots from b share a byte.
bool SlotsOverlap(const VECTOR* a, int32_t aCount, const VECTOR* b, int32_t bCount) {
  // Both ranges are half open, so arrays that merely touch do not overlap: two slots at 0x1000 end
  // at 0x1020, and an array starting there is apart.
  const uintptr_t aStart = reinterpret_cast<uintptr_t>(a), bStart = reinterpret_cast<uintptr_t>(b);
  return aStart < bStart + uintptr_t(bCount) * sizeof(VECTOR) && bStart < aStart + uintptr_t(aCount) * sizeof(VECTOR);
}

// The list holds count indices, each naming a vertex below limit.
bool IndicesBelow(const int32_t* list, int32_t count, int32_t limit) {
  for (int32_t j = 0; j < count; ++j) {
    if (list[j] < 0 || list[j] >= limit) return false;
  }
  return true;
}

}  // namespace

STATIC_CLUSTER::STATIC_CLUSTER(const STATIC_CLUSTER& other) { Assign(other); }

STATIC_CLUSTER::~STATIC_CLUSTER() { Release(); }

// Leaves m_version alone, since Read needs it afterwards. Every pointer becomes null, so a
// repeated call does nothing more.
void STATIC_CLUSTER::Release() {
  delete[] m_integers;
  delete[] m_floats;
  m_integers = nullptr;
  m_floats = nullptr;
  if (m_data != nullptr) {
    m_data->Clear();
    delete m_data;
    m_data = nullptr;
  }
  m_count = 0;
}

STATIC_CLUSTER& STATIC_CLUSTER::Assign(const STATIC_CLUSTER& other) {
  // Self-assignment must leave before Release, which would free the arrays about to be copied.
  if (&other == this) return *this;
  Release();
  m_count = other.m_count;
  if (m_count < 1) return *this;
  m_integers = new int32_t[static_cast<size_t>(m_count)];
  m_floats = new float[static_cast<size_t>(m_count)];
  std::memcpy(m_integers, other.m_integers, sizeof(int32_t) * static_cast<size_t>(m_count));
  std::memcpy(m_floats, other.m_floats, sizeof(float) * static_cast<size_t>(m_count));
  if (other.m_data != nullptr) {
    m_data = new STATIC_CLUSTER_DATAS();
    m_data->CopyFrom(*other.m_data);
  }
  return *this;
}

bool STATIC_CLUSTER::Read(IO_STREAM& stream) {
  Release();
  int32_t n = 0;
  stream.GetInt(n);
  const int64_t remaining = static_cast<int64_t>(stream.GetSize()) - stream.GetPos();
  // An entry takes 4 bytes of integer and 4 of float, so 10 entries need 80 bytes. The test is in
  // 64 bits, where the product cannot wrap, and precedes the allocations so that a damaged count
  // cannot request huge arrays.
  if (n < 0 || static_cast<int64_t>(n) * 8 > remaining) {
    LogWarning("STATIC_CLUSTER: %d entries do not fit in the data", n);
    return false;
  }
  m_count = n;
  if (n > 0) {
    m_integers = new int32_t[static_cast<size_t>(n)];
    m_floats = new float[static_cast<size_t>(n)];
    for (int32_t i = 0; i < n; ++i) {
      m_integers[i] = 0;
      stream.GetInt(m_integers[i]);
    }
    for (int32_t i = 0; i < n; ++i) {
      m_floats[i] = 0.0f;
      stream.GetFloat(m_floats[i]);
    }
  }
  bool hasData = false;
  stream.GetBool(hasData);
  if (!hasData) return true;
  m_data = new STATIC_CLUSTER_DATAS();
  m_data->SetVersion(m_version);
  if (!m_data->Read(stream)) {
    // Drops the integers and floats already read, so that a failure never leaves a half-filled
    // cluster.
    Release();
    return false;
  }
  return true;
}

IO_STREAM& ReadStaticClusterDatas(IO_STREAM& stream, STATIC_CLUSTER_DATAS& data) {
  data.Read(stream);
  return stream;
}

void STATIC_CLUSTER::RemapIndices(int32_t value, GEOMETRY_ABC* const* geometries, int32_t geometryCount) {
  if (m_data != nullptr) m_data->RemapIndices(value, geometries, geometryCount);
}

// Counts the entries of each geometry, then fills lists of exactly that size, keeping the input
// order. With clusterOf {1, 0, 1} and first {5, 6, 7}, there are 2 geometries with counts {1, 2}
// and first lists {6} and {5, 7}.
void STATIC_CLUSTER::Build(int32_t n, const int32_t* clusterOf, const int32_t* first, const int32_t* second) {
  if (n < 0 || (n > 0 && (clusterOf == nullptr || first == nullptr || second == nullptr))) n = 0;
  int32_t largest = -1;
  for (int32_t k = 0; k < n; ++k) {
    if (clusterOf[k] > largest) largest = clusterOf[k];
  }
  // With no entry, or only negative ones, largest stays -1 and one geometry with an empty list is
  // still built.
  const int32_t g = largest + 1 > 0 ? largest + 1 : 1;
  int32_t* counts = new int32_t[static_cast<size_t>(g)]();
  for (int32_t k = 0; k < n; ++k) {
    if (clusterOf[k] >= 0) ++counts[clusterOf[k]];
  }
  int32_t** firstLists = new int32_t*[static_cast<size_t>(g)];
  int32_t** secondLists = new int32_t*[static_cast<size_t>(g)];
  for (int32_t j = 0; j < g; ++j) {
    firstLists[j] = secondLists[j] = nullptr;
    if (counts[j] < 1) continue;
    firstLists[j] = new int32_t[static_cast<size_t>(counts[j])];
    secondLists[j] = new int32_t[static_cast<size_t>(counts[j])];
    int32_t filled = 0;
    for (int32_t k = 0; k < n; ++k) {
      if (clusterOf[k] != j) continue;
      firstLists[j][filled] = first[k];
      secondLists[j][filled] = second[k];
      ++filled;
    }
  }
  STATIC_CLUSTER_DATAS* data = new STATIC_CLUSTER_DATAS();
  // The arrays pass to data, which is why none is freed here. The total is n, so it includes the
  // entries left out for a negative geometry.
  data->Adopt(n, g, counts, firstLists, secondLists);
  if (m_data != nullptr) {
    m_data->Clear();
    delete m_data;
  }
  m_data = data;
}

RENDER_STATS* STATIC_CLUSTER::Transform(const MATRIX& m, GEOMETRY_ABC* const* source,
                                        GEOMETRY_ABC* const* destination, int32_t geometryCount) const {
  if (m_data == nullptr) return nullptr;
  RENDER_MANAGER* manager = RENDER_MANAGER::Instance();
  RENDER_CONTEXT* context = manager ? manager->GetRenderContext() : nullptr;
  if (context == nullptr) return nullptr;
  int32_t sum = 0;
  const int32_t g = m_data->GetGeometryCount();
  // The same i selects the vertex lists, the source and the destination, so the loop stops at the
  // shorter of the two counts. A geometry that fails a check is skipped without stopping the
  // others.
  for (int32_t i = 0; i < g && i < geometryCount; ++i) {
    GEOMETRY_ABC* from = source ? source[i] : nullptr;
    GEOMETRY_ABC* to = destination ? destination[i] : nullptr;
    if (from == nullptr || to == nullptr || from->GetVertexCount() == 0) continue;
    if (!GEOMETRY_ABC::HasVectorPositionsAndNormals(from->GetVertexFormat())) continue;
    // A list of consecutive vertices (what the exporter writes for a rigid
    // part) is transformed as two arrays; each vertex gets the same bits as
    // through the indexed forms.
    int32_t first = 0, count = 0;
    const bool run = m_data->GetRun(i, first, count);
    const int32_t* list = run ? nullptr : m_data->GetFirstList(i);
    if (!run) count = m_data->GetCount(i);
    if (count == 0 || (!run && list == nullptr)) continue;
    // The flag selects which source arrays are read; the results go to the destination's ordinary
    // arrays either way.
    const bool second = (from->GetFlags() & GEOMETRY_ABC::FLAG_SECOND_ARRAYS) != 0;
    const VECTOR* positions = second ? from->GetSecondPositions(0) : from->GetPositions(0);
    const VECTOR* normals = second ? from->GetSecondNormals(0) : from->GetNormals(0);
    VECTOR* outPositions = to->GetPositions(0);
    VECTOR* outNormals = to->GetNormals(0);
    if (positions == nullptr || normals == nullptr || outPositions == nullptr || outNormals == nullptr) continue;
    // One index both reads the source and writes the destination, so it must be valid in the
    // smaller of the two.
    const int32_t limit = from->GetVertexCount() < to->GetVertexCount() ? from->GetVertexCount()
                                                                         : to->GetVertexCount();
    // Subtracting avoids an overflow of first + count. With limit 100 and count 10, first 90
    // passes (vertices 90 to 99) and 91 fails; a count above the limit makes the right side
    // negative and fails too.
    if (run ? first < 0 || first > limit - count : !IndicesBelow(list, count, limit)) {
      if (!m_outsideWarned)
        LogWarning("STATIC_CLUSTER: geometry %d lists a vertex outside its %d vertices", i, limit);
      m_outsideWarned = true;
      continue;
    }
    // A run reads the source's packed copy of its shape when it keeps one
    // (12 bytes an element instead of 16) and the destination's arrays are
    // none of the source's: the same coordinates, so the same bits.
    const int32_t fromCount = from->GetVertexCount(), toCount = to->GetVertexCount();
    // Whole arrays are compared, not just the run, so this is stricter than the range actually
    // written.
    const bool apart = !SlotsOverlap(outPositions, toCount, positions, fromCount) &&
                       !SlotsOverlap(outPositions, toCount, normals, fromCount) &&
                       !SlotsOverlap(outNormals, toCount, positions, fromCount) &&
                       !SlotsOverlap(outNormals, toCount, normals, fromCount);
    const float* packed = run && apart ? from->GetPackedShape(positions, normals, fromCount) : nullptr;
    if (packed != nullptr) {
      // The packed shape holds three floats per element, all positions before all normals. With
      // fromCount 100 and first 10, positions start at float 30 and normals at float 330.
      m.TransformPackedPoints(packed + 3 * ptrdiff_t(first), outPositions + first, count);
      m.TransformPackedVectors(packed + 3 * (ptrdiff_t(fromCount) + first), outNormals + first, count);
    } else if (run) {
      m.TransformPoints(positions + first, outPositions + first, count);
      m.TransformVectors(normals + first, outNormals + first, count);
    } else {
      m.TransformPointsIndexed(positions, outPositions, list, count);
      m.TransformVectorsIndexed(normals, outNormals, list, count);
    }
    to->MarkShapeChanged();
    sum += count;
  }
  RENDER_STATS& stats = context->GetStats();
  // Counts list entries, so a vertex listed twice counts twice.
  stats.softwareTransformedVertices += sum;
  return &stats;
}

int32_t STATIC_CLUSTER::GetGeometryCount() const { return m_data ? m_data->GetGeometryCount() : 0; }
int32_t STATIC_CLUSTER::GetCountAt(int32_t i) const { return m_data ? m_data->GetCount(i) : 0; }
const int32_t* STATIC_CLUSTER::GetFirstList(int32_t i) const { return m_data ? m_data->GetFirstList(i) : nullptr; }

}  // namespace VYN::KCORE
