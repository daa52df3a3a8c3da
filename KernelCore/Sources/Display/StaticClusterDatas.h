#pragma once
// STATIC_CLUSTER_DATAS: the per-geometry vertex lists of a static cluster.
// For each geometry i of a mesh, counts[i] entries in two parallel lists (the
// first and the last vertex of each entry; a geometry without entries has
// null lists). Owned and created by STATIC_CLUSTER.

#include <cstdint>

namespace VYN::KCORE {

class IO_STREAM;
class IMAGE_LAYOUT;
class GEOMETRY_ABC;
class GEOMETRY_PS2;

class STATIC_CLUSTER_DATAS {
 public:
  // Every field cleared.
  STATIC_CLUSTER_DATAS() = default;
  ~STATIC_CLUSTER_DATAS() { Clear(); }
  STATIC_CLUSTER_DATAS(const STATIC_CLUSTER_DATAS&) = delete;
  STATIC_CLUSTER_DATAS& operator=(const STATIC_CLUSTER_DATAS&) = delete;

  // Releases the lists and the counts; type, version and total stay.
  void Clear();
  // Reads type, total, the geometry count and the counts; then, for a
  // version above 2, count pairs of 32-bit values per geometry (first and
  // last), for version 2 or below count 16-bit vertices per geometry (both
  // first and last). Counts that are negative or that the stream cannot hold
  // are refused (logged): the record is left cleared and the answer is false.
  bool Read(IO_STREAM& stream);
  // Deep copy of type, version, total, the counts and both lists.
  void CopyFrom(const STATIC_CLUSTER_DATAS& other);
  // Records of type 2 only: the entries of geometry i are turned into vertex
  // indices through geometry i's two vertex conversions. Geometries beyond
  // geometryCount, or null, are left as they are. The value is carried for
  // the callers and not read.
  void RemapIndices(int32_t value, GEOMETRY_ABC* const* geometries, int32_t geometryCount);
  // Records of kind 2 only: the entries of geometry i are console byte
  // offsets, converted to vertex indices through geometry i's console form
  // (first lists as position offsets, second lists as normal offsets). An
  // offset outside its geometry refuses the record: it is cleared, the
  // answer is false (logged).
  bool ConvertOffsets(GEOMETRY_PS2* const* consoles, int32_t geometryCount);
  // Takes the lists built by the cluster (ownership of every array passes to
  // the record; the old lists are released).
  void Adopt(int32_t total, int32_t geometryCount, int32_t* counts, int32_t** firstLists, int32_t** secondLists);

  // Stored image (28 bytes): type, version, total, the geometry count, the
  // counts (a relocated block), then the first and the second lists (each a
  // relocated block of one slot per geometry, 0 for a geometry without
  // entries). Anything that does not fit in the loader's data leaves the
  // record cleared.
  static constexpr uint32_t IMAGE_SIZE = 28;
  static const IMAGE_LAYOUT& GetImageLayout();

  int32_t GetType() const { return m_type; }
  void SetType(int32_t type) { m_type = type; }
  int32_t GetVersion() const { return m_version; }
  void SetVersion(int32_t version) { m_version = version; }
  int32_t GetTotal() const { return m_total; }
  void SetTotal(int32_t total) { m_total = total; }
  int32_t GetGeometryCount() const { return m_geometryCount; }
  // 0 and null for an index outside 0..geometry count - 1.
  int32_t GetCount(int32_t i) const { return IsGeometry(i) ? m_counts[i] : 0; }
  const int32_t* GetFirstList(int32_t i) const { return IsGeometry(i) ? m_firstLists[i] : nullptr; }
  const int32_t* GetSecondList(int32_t i) const { return IsGeometry(i) ? m_secondLists[i] : nullptr; }
  // True when the first list of geometry i names its count vertices one
  // after another from its first (what the exporter writes for a rigid
  // part); worked out whenever the lists change, not on every frame.
  bool IsFirstListRun(int32_t i) const { return IsGeometry(i) && m_runs != nullptr && m_runs[i].run; }
  // For a run, its first vertex and its count, kept with the runs' record
  // so that a transform reads neither the list nor the counts; false
  // (nothing written) for a geometry whose first list is no run.
  bool GetRun(int32_t i, int32_t& first, int32_t& count) const {
    if (!IsFirstListRun(i)) return false;
    first = m_runs[i].first;
    count = m_runs[i].count;
    return true;
  }
  // Asks the caches for the runs' record, which a transform reads first
  // (for a caller about to transform many clusters whose records a frame's
  // vertex streams have pushed out).
  void PrefetchRuns() const { __builtin_prefetch(m_runs); }

 private:
  bool IsGeometry(int32_t i) const { return i >= 0 && i < m_geometryCount && m_counts != nullptr; }
  // Rebuilds the runs' record from the lists as they are.
  void FindRuns();

  int32_t m_type = 0;
  int32_t m_version = 0;
  int32_t m_total = 0;
  int32_t m_geometryCount = 0;
  int32_t* m_counts = nullptr;
  int32_t** m_firstLists = nullptr;
  int32_t** m_secondLists = nullptr;
  // Per geometry: whether its first list is a run, its first vertex and its
  // count.
  struct RUN {
    int32_t first;
    int32_t count;
    bool run;
  };
  RUN* m_runs = nullptr;
};

}  // namespace VYN::KCORE
