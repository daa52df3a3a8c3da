#pragma once
// STATIC_CLUSTER: one rigid part of a skinned mesh, a set of vertices spread
// over several geometries that follow one bone matrix exactly. Each frame the
// skinned display transforms the cluster's vertices by its matrix, copying
// positions and normals from the source geometries into the destination
// geometries. The cluster keeps per-entry integers and floats for its owner
// and owns its per-geometry vertex lists (STATIC_CLUSTER_DATAS).

#include <cstdint>

namespace VYN {

struct MATRIX;
struct RENDER_STATS;

namespace KCORE {

class IO_STREAM;
class GEOMETRY_ABC;
class IMAGE_LAYOUT;
class STATIC_CLUSTER_DATAS;

class STATIC_CLUSTER {
 public:
  STATIC_CLUSTER() = default;
  STATIC_CLUSTER(const STATIC_CLUSTER& other);
  STATIC_CLUSTER& operator=(const STATIC_CLUSTER& other) { return Assign(other); }
  ~STATIC_CLUSTER();

  // Releases this cluster's arrays and data and takes other's count; with a
  // count of 1 or more, copies of both arrays and of other's data.
  STATIC_CLUSTER& Assign(const STATIC_CLUSTER& other);
  // The count, the integers, the floats, a boolean and, when it is true, the
  // vertex lists read at this cluster's version. False (logged) when the
  // stream cannot hold what its counts announce; the cluster is then empty.
  bool Read(IO_STREAM& stream);
  // Forwards to the vertex lists' remapping; nothing without vertex lists.
  void RemapIndices(int32_t value, GEOMETRY_ABC* const* geometries, int32_t geometryCount);
  // Builds the vertex lists from per-vertex lists: clusterOf[k] names the
  // geometry of entry k (negative values are left out), first[k] and
  // second[k] its two indices.
  void Build(int32_t n, const int32_t* clusterOf, const int32_t* first, const int32_t* second);
  // Transforms the cluster's vertices of each of the first geometryCount
  // geometries by m: positions as points into the destination positions,
  // normals by the 3x3 part. Skips geometries that are missing, have no
  // vertex, another vertex format than 2, 4, 8 or 9, lack an array, or whose
  // list names a vertex outside the source or the destination (logged once
  // per cluster).
  // A run of consecutive vertices reads the source's packed shape when it
  // keeps one (GEOMETRY_ABC::GetPackedShape) and the destination's arrays are
  // apart from the source's; every destination written counts a change of
  // its shape. Answers the render statistics, which count the transformed
  // vertices; null without vertex lists or without a render context.
  RENDER_STATS* Transform(const MATRIX& m, GEOMETRY_ABC* const* source, GEOMETRY_ABC* const* destination,
                          int32_t geometryCount) const;

  // Stored image (24 bytes): version, count, the integers and the floats
  // (relocated blocks of count values), a cleared word, the vertex lists
  // (relocated, their own image). A count or a block that does not fit in
  // the loader's data leaves the cluster empty.
  static constexpr uint32_t IMAGE_SIZE = 24;
  static const IMAGE_LAYOUT& GetImageLayout();

  int32_t GetVersion() const { return m_version; }
  void SetVersion(int32_t version) { m_version = version; }
  int32_t GetCount() const { return m_count; }
  const int32_t* GetIntegers() const { return m_integers; }
  const float* GetFloats() const { return m_floats; }
  const STATIC_CLUSTER_DATAS* GetData() const { return m_data; }
  STATIC_CLUSTER_DATAS* GetData() { return m_data; }
  // The vertex lists' values (0 or null without vertex lists).
  int32_t GetGeometryCount() const;
  int32_t GetCountAt(int32_t i) const;
  const int32_t* GetFirstList(int32_t i) const;

 private:
  void Release();

  int32_t m_version = 0;
  int32_t m_count = 0;
  int32_t* m_integers = nullptr;
  float* m_floats = nullptr;
  int32_t m_reserved = 0;
  // A list naming a vertex outside its geometry is warned of once: the
  // cluster is transformed every frame.
  mutable bool m_outsideWarned = false;
  STATIC_CLUSTER_DATAS* m_data = nullptr;
};

// Reads the vertex lists at their version (set by the caller) and returns the
// stream.
IO_STREAM& ReadStaticClusterDatas(IO_STREAM& stream, STATIC_CLUSTER_DATAS& data);

}  // namespace KCORE
}  // namespace VYN
