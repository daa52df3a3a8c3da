/*
 * Keeps the edges of a mesh with the faces on either side, and changes them step by step between
 * levels of detail. Edge records and their face pairs lie in two parallel lists sharing one index.
 * Splits form an ordered list in which the current level counts how many are collapsed, so levels
 * are entered by collapsing upwards and left by undoing downwards. Reading checks counts and edge
 * numbers against the data, and a failure drops edges and splits together.
 */
#include "KernelCore/Sources/Display/ConnectInfo.h"

#include "KernelCore/Sources/Stream/IoStream.h"
#include "KernelCore/Sources/Tools/Log.h"

namespace VYN::KCORE {

namespace {

int64_t ConnectBytesLeft(IO_STREAM& stream) { return int64_t(stream.GetSize()) - stream.GetPos(); }

}  // namespace

// Writes the fields as tab-separated text without a line end, which is left to the caller.
void EDGE_INFO::Dump(IO_STREAM& stream) const {
  stream.PutString("Geo 1 = ").PutUShort(geo1).PutString("\t");
  stream.PutString("Geo 2 = ").PutUShort(geo2).PutString("\t");
  stream.PutString("Vtx 1 = ").PutUShort(vtx1).PutString("\t");
  stream.PutString("Vtx 2 = ").PutUShort(vtx2).PutString("\t");
  stream.PutString("Extr 1 = ").PutUShort(extr1).PutString("\t");
  stream.PutString("Extr 2 = ").PutUShort(extr2).PutString("\t");
}

void CONNECT_INFO::Init(int32_t faces, int32_t edgesPerFace) {
  Free();
  m_splits.clear();
  m_hasSplits = false;
  m_currentLevel = m_baseLevel = 0;
  m_edgesPerFace = edgesPerFace;
  // Computed in 64 bits so that large arguments do not overflow. 10 faces with 3 edges give 30
  // entries, and a zero or negative product gives empty lists.
  const int64_t count = int64_t(faces) * edgesPerFace;
  m_edges.assign(count > 0 ? size_t(count) : 0, EDGE_INFO{});
  m_faces.assign(m_edges.size(), EDGE_CONNECT{});
  m_activeEdges = 0;
}

void CONNECT_INFO::SetEdge(int32_t edge, uint16_t geo1, uint16_t geo2, uint16_t vtx1, uint16_t vtx2, uint16_t face1,
                           uint16_t face2, uint8_t extr1, uint8_t extr2) {
  // An edge outside the list is ignored silently.
  if (edge < 0 || edge >= GetEdgeCount()) return;
  EDGE_INFO& e = m_edges[size_t(edge)];
  e.geo1 = geo1, e.geo2 = geo2, e.vtx1 = vtx1, e.vtx2 = vtx2, e.extr1 = extr1, e.extr2 = extr2;
  // Face numbers are stored as given, without the shift by one that Read applies to versions 1 to
  // 3.
  m_faces[size_t(edge)].face1 = face1;
  m_faces[size_t(edge)].face2 = face2;
}

void CONNECT_INFO::AllocateSplits(int32_t n) { m_splits.assign(n > 0 ? size_t(n) : 0, CONNECT_INFO_VSPLIT{}); }

// Splits and levels are left alone, so Init and Read clear them separately.
void CONNECT_INFO::Free() {
  m_edges.clear();
  m_faces.clear();
}

bool CONNECT_INFO::Read(IO_STREAM& stream) {
  Free();
  m_splits.clear();
  m_hasSplits = false;
  m_currentLevel = 0;
  int32_t count = 0, perFace = 0;
  stream.GetInt(count);
  stream.GetInt(perFace);
  m_edgesPerFace = perFace;
  // Versions without edge records still bound the count by the bytes left.
  const int64_t edgeBytes = m_version >= 1 && m_version <= 3 ? 24 : m_version == 4 ? 12 : 1;
  auto fail = [this](const char* what) {
    LogWarning("CONNECT_INFO: %s; the connectivity is dropped", what);
    Free();
    m_splits.clear();
    m_hasSplits = false;
    m_activeEdges = 0;
    return false;
  };
  if (count < 0 || int64_t(count) * edgeBytes > ConnectBytesLeft(stream)) return fail("the edge count does not fit");
  m_edges.assign(size_t(count), EDGE_INFO{});
  m_faces.assign(size_t(count), EDGE_CONNECT{});
  m_activeEdges = count;
  for (int32_t i = 0; i < count; ++i) {
    EDGE_INFO& e = m_edges[size_t(i)];
    EDGE_CONNECT& f = m_faces[size_t(i)];
    e.version = f.version = int16_t(m_version);
    if (m_version >= 1 && m_version <= 3) {
      // These versions store six 32-bit integers, 24 bytes an edge, and the values are cut to the
      // 16-bit fields.
      int32_t v[6] = {0, 0, 0, 0, 0, 0};
      for (int32_t& x : v) stream.GetInt(x);
      e.geo1 = uint16_t(v[0]), e.geo2 = uint16_t(v[1]), e.vtx1 = uint16_t(v[2]), e.vtx2 = uint16_t(v[3]);
      // Faces count from 1 in memory; -1 (none) becomes 0. Wrapped like the
      // 16-bit fields they land in.
      f.face1 = uint16_t(uint32_t(v[4]) + 1u);
      f.face2 = uint16_t(uint32_t(v[5]) + 1u);
    } else if (m_version == 4) {
      stream.GetUShort(e.geo1);
      stream.GetUShort(e.geo2);
      stream.GetUShort(e.vtx1);
      stream.GetUShort(e.vtx2);
      stream.GetUChar(e.extr1);
      stream.GetUChar(e.extr2);
      stream.GetUShort(f.face1);
      stream.GetUShort(f.face2);
    }
  }
  // Version 1 ends after the edges. From version 2 on, a flag tells whether splits follow.
  if (m_version < 2) return true;
  bool splits = false;
  stream.GetBool(splits);
  if (!splits) return true;
  int32_t splitCount = 0;
  stream.GetInt(splitCount);
  // 12 bytes is the fixed part of a split: a 4-byte threshold and four 16-bit values. Its lists
  // are checked separately once their lengths are known.
  if (splitCount < 0 || int64_t(splitCount) * 12 > ConnectBytesLeft(stream)) return fail("the split count does not fit");
  m_splits.assign(size_t(splitCount), CONNECT_INFO_VSPLIT{});
  for (CONNECT_INFO_VSPLIT& s : m_splits) {
    uint16_t ends = 0, faces = 0;
    stream.GetFloat(s.threshold);
    stream.GetUShort(s.vertexA);
    stream.GetUShort(s.vertexB);
    stream.GetUShort(ends);
    stream.GetUShort(faces);
    // An end takes 3 bytes and a face entry 6, so 2 ends and 4 face entries need 30 bytes.
    if (int64_t(ends) * 3 + int64_t(faces) * 6 > ConnectBytesLeft(stream)) return fail("a split does not fit");
    s.endEdges.resize(ends);
    s.endSelectors.resize(ends);
    for (uint16_t k = 0; k < ends; ++k) {
      stream.GetUShort(s.endEdges[k]);
      stream.GetUChar(s.endSelectors[k]);
      // ApplySplit uses these numbers as indices into the edge list, so a bad one fails the read
      // here.
      if (s.endEdges[k] >= count) return fail("a split names an edge outside the list");
    }
    s.faceEdges.resize(faces);
    s.undoFaces.resize(faces);
    s.collapseFaces.resize(faces);
    for (uint16_t k = 0; k < faces; ++k) {
      stream.GetUShort(s.faceEdges[k]);
      stream.GetUShort(s.undoFaces[k]);
      stream.GetUShort(s.collapseFaces[k]);
      if (s.faceEdges[k] >= count) return fail("a split names an edge outside the list");
    }
  }
  // Set after the last split has passed its checks; a failure on the way leaves it false.
  m_hasSplits = true;
  return true;
}

// Does one split in either direction and leaves m_currentLevel to the caller. Both directions walk
// the same lists and differ in the vertex, the face values and the sign of the edge count change.
void CONNECT_INFO::ApplySplit(int32_t level, bool collapse) {
  const CONNECT_INFO_VSPLIT* s = GetSplit(level);
  if (s == nullptr) return;
  // Every two face entries stand for three edges: 4 entries change the active count by 6. An odd
  // entry is rounded away.
  const int32_t change = int32_t(s->faceEdges.size() / 2) * 3;
  m_activeEdges += collapse ? -change : change;
  const uint16_t vertex = collapse ? s->vertexB : s->vertexA;
  for (size_t k = 0; k < s->endEdges.size(); ++k) {
    // Checked again at use, since Init can replace the edge list and AllocateSplits creates splits
    // without going through Read.
    if (s->endEdges[k] >= m_edges.size()) continue;
    EDGE_INFO& e = m_edges[s->endEdges[k]];
    (s->endSelectors[k] == 1 ? e.vtx1 : e.vtx2) = vertex;
  }
  for (size_t k = 0; k < s->faceEdges.size(); ++k) {
    if (s->faceEdges[k] >= m_faces.size()) continue;
    m_faces[s->faceEdges[k]].face2 = collapse ? s->collapseFaces[k] : s->undoFaces[k];
  }
}

void CONNECT_INFO::CollapseSplit(int32_t level) { ApplySplit(level, true); }
void CONNECT_INFO::UndoSplit(int32_t level) { ApplySplit(level, false); }

// k must be a valid split index. The result is relative to the base level's threshold: 5 with a
// base threshold of 2 gives 3. A base outside the split list subtracts nothing.
float CONNECT_INFO::Threshold(int32_t k) const {
  float t = m_splits[size_t(k)].threshold;
  if (m_baseLevel >= 0 && m_baseLevel < GetSplitCount()) t -= m_splits[size_t(m_baseLevel)].threshold;
  return t;
}

// Scales the thresholds by d * b² / a² and moves until c lies between two of them. With stored
// thresholds 1, 2 and 4, base level 0 and scale 4, they become 0, 4 and 12: c = 10 collapses two
// splits, and a later c = 3 undoes one. The loops stop at the first threshold that does not
// qualify, so the list must be in rising order.
void CONNECT_INFO::SelectLevel(float a, float b, float c, float d) {
  const int32_t n = GetSplitCount();
  // A zero a would divide by zero below, so the level is left unchanged.
  if (n == 0 || a == 0) return;
  const float s = d * b * b / (a * a);
  if (m_currentLevel < n && c > Threshold(m_currentLevel) * s) {
    while (m_currentLevel < n && Threshold(m_currentLevel) * s < c) CollapseSplit(m_currentLevel++);
  } else if (m_currentLevel > 0 && m_currentLevel <= n && c < Threshold(m_currentLevel - 1) * s) {
    while (m_currentLevel > 0 && c < Threshold(m_currentLevel - 1) * s) UndoSplit(--m_currentLevel);
  }
}

// Undoes the latest collapse first, because splits may touch the same edges and an earlier one
// must restore its values last.
void CONNECT_INFO::UndoAllSplits() {
  while (m_currentLevel > 0) UndoSplit(--m_currentLevel);
}

void CONNECT_INFO::SetBaseLevel(int32_t level) {
  UndoAllSplits();
  for (int32_t k = 0; k < level && k < GetSplitCount(); ++k) CollapseSplit(k);
  // The current level is clamped but the base level is kept as given. Level 5 with 3 splits
  // collapses 3, and Threshold then subtracts nothing because 5 is out of range.
  m_currentLevel = level < 0 ? 0 : level > GetSplitCount() ? GetSplitCount() : level;
  m_baseLevel = level;
}

}  // namespace VYN::KCORE
