#pragma once
// CONNECT_INFO: the edge connectivity of a mesh's geometry. For every edge of
// every face: the two ends (geometry index and vertex index inside it) and the
// faces on its two sides (face index + 1, 0 for none). Optional vertex splits
// coarsen or refine the edge set by a distance-dependent level.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace VYN::KCORE {

class IO_STREAM;

struct EDGE_INFO {
  int16_t version = 0;
  uint16_t geo1 = 0, geo2 = 0, vtx1 = 0, vtx2 = 0;
  uint8_t extr1 = 0, extr2 = 0;

  // "Geo 1 = g1\tGeo 2 = g2\tVtx 1 = v1\tVtx 2 = v2\tExtr 1 = e1\tExtr 2 =
  // e2\t", every value written as a number (a text stream writes them as
  // text).
  void Dump(IO_STREAM& stream) const;
};

struct EDGE_CONNECT {
  int16_t version = 0;
  uint16_t face1 = 0, face2 = 0;
};

struct CONNECT_INFO_VSPLIT {
  float threshold = 0;
  uint16_t vertexA = 0;  // set on the ends when the split is undone
  uint16_t vertexB = 0;  // set on the ends when the split is collapsed
  std::vector<uint16_t> endEdges;
  std::vector<uint8_t> endSelectors;  // 1: Vtx 1, otherwise Vtx 2
  std::vector<uint16_t> faceEdges;
  std::vector<uint16_t> undoFaces;
  std::vector<uint16_t> collapseFaces;
};

class CONNECT_INFO {
 public:
  CONNECT_INFO() = default;

  void SetVersion(int32_t version) { m_version = version; }
  int32_t GetVersion() const { return m_version; }
  // faces x edgesPerFace zeroed edges, no splits.
  void Init(int32_t faces, int32_t edgesPerFace);
  void SetEdge(int32_t edge, uint16_t geo1, uint16_t geo2, uint16_t vtx1, uint16_t vtx2, uint16_t face1,
               uint16_t face2, uint8_t extr1, uint8_t extr2);
  // The stream form of the version. False (logged; the record left empty)
  // when a count does not fit in the bytes left or a split names an edge
  // outside the edge list.
  bool Read(IO_STREAM& stream);
  void Assign(const CONNECT_INFO& other) {
    if (&other != this) *this = other;
  }
  void AllocateSplits(int32_t n);
  void Free();

  int32_t GetEdgeCount() const { return int32_t(m_edges.size()); }
  int32_t GetEdgesPerFace() const { return m_edgesPerFace; }
  const EDGE_INFO* GetEdges() const { return m_edges.data(); }
  const EDGE_CONNECT* GetEdgeFaces() const { return m_faces.data(); }
  int32_t GetActiveEdgeCount() const { return m_hasSplits ? m_activeEdges : GetEdgeCount(); }
  bool HasSplits() const { return m_hasSplits; }
  int32_t GetSplitCount() const { return int32_t(m_splits.size()); }
  CONNECT_INFO_VSPLIT* GetSplit(int32_t k) { return k >= 0 && k < GetSplitCount() ? &m_splits[size_t(k)] : nullptr; }
  int32_t GetCurrentLevel() const { return m_currentLevel; }
  int32_t GetBaseLevel() const { return m_baseLevel; }
  int32_t GetMemorySize() const { return 44 + 18 * GetEdgeCount(); }

  void CollapseSplit(int32_t level);
  void UndoSplit(int32_t level);
  // Moves the level so that the splits whose scaled threshold lies below c
  // are collapsed (s = d b b / (a a) scales the thresholds).
  void SelectLevel(float a, float b, float c, float d);
  void UndoAllSplits();
  void SetBaseLevel(int32_t level);

 private:
  void ApplySplit(int32_t level, bool collapse);
  float Threshold(int32_t k) const;

  int32_t m_version = 0;
  int32_t m_edgesPerFace = 3;
  std::vector<EDGE_INFO> m_edges;
  std::vector<EDGE_CONNECT> m_faces;
  bool m_hasSplits = false;
  int32_t m_currentLevel = 0;
  int32_t m_baseLevel = 0;
  std::vector<CONNECT_INFO_VSPLIT> m_splits;
  int32_t m_activeEdges = 0;
};

}  // namespace VYN::KCORE
