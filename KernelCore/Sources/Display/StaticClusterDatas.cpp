/*
 * Keeps two parallel lists of vertex numbers for each geometry of a mesh, filled from a stream,
 * from another record or from arrays handed over. The methods here that change the lists finish by
 * rebuilding or dropping the record of runs, which notes the first lists that are plain
 * consecutive numbers. RemapIndices and ConvertOffsets rewrite the entries in place, so running
 * either twice would convert twice.
 */
#include "KernelCore/Sources/Display/StaticClusterDatas.h"

#include <cstring>
#include <initializer_list>

#include "KernelCore/Sources/Display/GeometryAbc.h"
#include "KernelCore/Sources/Display/GeometryPs2.h"
#include "KernelCore/Sources/Stream/IoStream.h"
#include "KernelCore/Sources/Tools/Log.h"

namespace VYN::KCORE {

namespace {

int32_t* CopyArray(const int32_t* source, int32_t count) {
  if (source == nullptr) return nullptr;
  int32_t* copy = new int32_t[static_cast<size_t>(count)];
  std::memcpy(copy, source, sizeof(int32_t) * static_cast<size_t>(count));
  return copy;
}

int64_t Remaining(IO_STREAM& stream) { return static_cast<int64_t>(stream.GetSize()) - stream.GetPos(); }

// True when the list names count vertices one after another from its
// first. The walk has no early exit, so that it runs on the vector units.
bool ListIsRun(const int32_t* list, int32_t count) {
  if (list == nullptr || count <= 0) return false;
  const uint32_t first = uint32_t(list[0]);
  uint32_t differs = 0;
  // Each entry is XORed with the value a run would have there, and a nonzero result sticks in
  // differs. For 5, 6, 7 both results are 0; for 5, 6, 8 the last gives 8 ^ 7 = 15, so the list is
  // no run. Unsigned sums wrap where signed ones would be undefined.
  for (int32_t j = 1; j < count; ++j) differs |= uint32_t(list[j]) ^ (first + uint32_t(j));
  return differs == 0;
}

}  // namespace

void STATIC_CLUSTER_DATAS::FindRuns() {
  delete[] m_runs;
  m_runs = nullptr;
  if (m_counts == nullptr || m_firstLists == nullptr || m_geometryCount <= 0) return;
  m_runs = new RUN[static_cast<size_t>(m_geometryCount)];
  for (int32_t i = 0; i < m_geometryCount; ++i) {
    const bool run = ListIsRun(m_firstLists[i], m_counts[i]);
    m_runs[i] = RUN{run ? m_firstLists[i][0] : 0, m_counts[i], run};
  }
}

void STATIC_CLUSTER_DATAS::Clear() {
  for (int32_t** lists : {m_firstLists, m_secondLists}) {
    if (lists == nullptr) continue;
    // The inner lists are counted by m_geometryCount, so it must still hold their number here and
    // is zeroed only after they are gone.
    for (int32_t i = 0; i < m_geometryCount; ++i) delete[] lists[i];
    delete[] lists;
  }
  delete[] m_counts;
  delete[] m_runs;
  m_firstLists = m_secondLists = nullptr;
  m_counts = nullptr;
  m_runs = nullptr;
  m_geometryCount = 0;
}

void STATIC_CLUSTER_DATAS::Adopt(int32_t total, int32_t geometryCount, int32_t* counts, int32_t** firstLists,
                                 int32_t** secondLists) {
  // Frees what the record held, so the arrays passed in must not be its own. They must come from
  // new[], as Clear later releases them with delete[].
  Clear();
  m_total = total;
  m_geometryCount = geometryCount;
  m_counts = counts;
  m_firstLists = firstLists;
  m_secondLists = secondLists;
  FindRuns();
}

bool STATIC_CLUSTER_DATAS::Read(IO_STREAM& stream) {
  Clear();
  int32_t type = 0, total = 0, geometryCount = 0;
  stream.GetInt(type);
  stream.GetInt(total);
  stream.GetInt(geometryCount);
  m_type = type;
  m_total = total;
  // Each count takes 4 bytes, so the data bounds geometryCount before anything is allocated; the
  // 64-bit product cannot overflow.
  if (geometryCount < 0 || static_cast<int64_t>(geometryCount) * 4 > Remaining(stream)) {
    LogWarning("STATIC_CLUSTER_DATAS: %d geometries do not fit in the data", geometryCount);
    return false;
  }
  int32_t* counts = new int32_t[static_cast<size_t>(geometryCount)];
  int64_t entries = 0;
  for (int32_t i = 0; i < geometryCount; ++i) {
    counts[i] = 0;
    stream.GetInt(counts[i]);
    if (counts[i] < 0) {
      LogWarning("STATIC_CLUSTER_DATAS: geometry %d has %d entries", i, counts[i]);
      delete[] counts;
      return false;
    }
    entries += counts[i];
  }
  // The version is not read from the stream: the caller must set it beforehand, and Clear keeps
  // it. Counts of 2, 0 and 3 make 5 entries, needing 40 bytes above version 2 and 10 bytes
  // otherwise.
  const int64_t entrySize = m_version > 2 ? 8 : 2;
  if (entries * entrySize > Remaining(stream)) {
    LogWarning("STATIC_CLUSTER_DATAS: %lld entries do not fit in the data", static_cast<long long>(entries));
    delete[] counts;
    return false;
  }
  int32_t** first = new int32_t*[static_cast<size_t>(geometryCount)];
  int32_t** second = new int32_t*[static_cast<size_t>(geometryCount)];
  for (int32_t i = 0; i < geometryCount; ++i) {
    first[i] = second[i] = nullptr;
    const int32_t n = counts[i];
    if (n == 0) continue;
    first[i] = new int32_t[static_cast<size_t>(n)];
    second[i] = new int32_t[static_cast<size_t>(n)];
    for (int32_t j = 0; j < n; ++j) {
      if (m_version > 2) {
        int32_t a = 0, b = 0;
        stream.GetInt(a);
        stream.GetInt(b);
        first[i][j] = a;
        second[i][j] = b;
      } else {
        uint16_t v = 0;
        stream.GetUShort(v);
        first[i][j] = second[i][j] = v;
      }
    }
  }
  // The members take the arrays only after the entries are read, so the refusals above have just
  // the local counts to free.
  m_geometryCount = geometryCount;
  m_counts = counts;
  m_firstLists = first;
  m_secondLists = second;
  FindRuns();
  return true;
}

void STATIC_CLUSTER_DATAS::CopyFrom(const STATIC_CLUSTER_DATAS& other) {
  // Clear would destroy the source before it was copied.
  if (&other == this) return;
  Clear();
  m_type = other.m_type;
  m_version = other.m_version;
  m_total = other.m_total;
  if (other.m_counts == nullptr || other.m_geometryCount <= 0) return;
  const int32_t g = other.m_geometryCount;
  m_counts = CopyArray(other.m_counts, g);
  m_firstLists = new int32_t*[static_cast<size_t>(g)];
  m_secondLists = new int32_t*[static_cast<size_t>(g)];
  for (int32_t i = 0; i < g; ++i) {
    m_firstLists[i] = other.m_firstLists ? CopyArray(other.m_firstLists[i], other.m_counts[i]) : nullptr;
    m_secondLists[i] = other.m_secondLists ? CopyArray(other.m_secondLists[i], other.m_counts[i]) : nullptr;
  }
  m_geometryCount = g;
  FindRuns();
}

void STATIC_CLUSTER_DATAS::RemapIndices(int32_t, GEOMETRY_ABC* const* geometries, int32_t geometryCount) {
  if (m_type != 2 || geometries == nullptr || m_counts == nullptr) return;
  for (int32_t i = 0; i < m_geometryCount && i < geometryCount; ++i) {
    const GEOMETRY_ABC* geometry = geometries[i];
    if (geometry == nullptr) continue;
    for (int32_t j = 0; j < m_counts[i]; ++j) {
      if (m_firstLists[i] != nullptr) m_firstLists[i][j] = geometry->ConvertFirstVertex(m_firstLists[i][j]);
      if (m_secondLists[i] != nullptr) m_secondLists[i][j] = geometry->ConvertLastVertex(m_secondLists[i][j]);
    }
  }
  // Conversion can break a run or make one, so the old record no longer holds.
  FindRuns();
}

bool STATIC_CLUSTER_DATAS::ConvertOffsets(GEOMETRY_PS2* const* consoles, int32_t geometryCount) {
  if (m_type != 2 || m_counts == nullptr) return true;
  for (int32_t i = 0; i < m_geometryCount; ++i) {
    if (m_counts[i] == 0) continue;
    // A missing console form gives -1 for both values and so refuses the record, but a geometry
    // without entries was skipped and needs none.
    GEOMETRY_PS2* console = consoles != nullptr && i < geometryCount ? consoles[i] : nullptr;
    for (int32_t j = 0; j < m_counts[i]; ++j) {
      const int32_t first = console ? console->PositionOffsetToVertex(m_firstLists[i][j]) : -1;
      const int32_t second = console ? console->NormalOffsetToVertex(m_secondLists[i][j]) : -1;
      if (first < 0 || second < 0) {
        LogWarning("STATIC_CLUSTER_DATAS: entry %d of geometry %d lies outside its console geometry", j, i);
        // Entries before this one may already be converted, leaving a mix of offsets and indices,
        // so the whole record is dropped.
        Clear();
        return false;
      }
      m_firstLists[i][j] = first;
      m_secondLists[i][j] = second;
    }
  }
  FindRuns();
  return true;
}

}  // namespace VYN::KCORE
