#pragma once
// GEOMETRY_ABC: the drawable geometry of the engine: a primitive kind, a
// vertex format, per-vertex attributes, an index list and a bound material.
// The class fixes the virtual interface that every geometry answers (its
// slots, in order below), the fields they share, and the algorithms that work
// through that interface alone: triangle walking, vertical rays and ray hit
// tests, vertex-colour edits, the material binding and the common header of
// the stream form. Where an operation has no base behaviour the base answers
// nothing (null, 0, false) and changes nothing.
//
// Triangle extraction refuses (false) degenerate triangles and corners
// outside the geometry: an index at or beyond the vertex count never reaches
// the position arrays. Colour edits change nothing on a geometry without
// colours and never step past its last vertex. The header reader refuses a
// short stream and unknown kinds with a warning.
//
// The material is a counted reference of the object layer, kept here as its
// 4-byte word; counting it and offering ray hits to a query go through the
// render context's hooks, which the object layer installs at start-up
// (without them a geometry holds no material and accepts no hit).
//
// The base also lends the mathematics code direct access to the position and
// normal arrays (SetVertexArrays, GetPositions ...). Main thread only.

#include <cstdint>
#include <vector>

#include "KernelCore/Sources/Math/Color.h"
#include "KernelCore/Sources/Math/Point2D.h"
#include "KernelCore/Sources/Math/Triangle.h"
#include "KernelCore/Sources/Math/Vector.h"
#include "KernelCore/Sources/Tools/VirtualObject.h"

namespace VYN {
struct MATRIX;
struct RAY;
struct VERTICAL_RAY;
struct VERTEX_BUFFER;
class COM_INSTANCE;
class RAY_CAST_PARAMETERS;
}  // namespace VYN

namespace VYN::KCORE {

class IO_STREAM;
class PACKED_SHAPE;
class SHADER_ABC;

class GEOMETRY_ABC : public VIRTUAL_OBJECT {
 public:
  // Primitive kinds.
  enum PRIMITIVE_KIND : int32_t {
    KIND_NONE = 0,
    KIND_INDEXED_STRIP = 1,
    KIND_INDEXED_LIST = 2,
    KIND_STRIP = 3,
    KIND_LIST = 4,
  };
  // Flag bits.
  static constexpr uint32_t FLAG_ARRAY_BIT0 = 0x1;
  // The second position and normal arrays hold the current shape.
  static constexpr uint32_t FLAG_SECOND_ARRAYS = 0x2;
  static constexpr uint32_t FLAG_SECOND_ARRAYS_TOO = 0x4;
  static constexpr uint32_t FLAG_BLEND_SHAPES_APPLIED = 0x8;
  static constexpr uint32_t FLAG_VERTICES_FILLED = 0x10;
  static constexpr uint32_t FLAG_INDICES_FILLED = 0x20;
  static constexpr uint32_t FLAG_KEEP_BUFFER_RECORD = 0x40;
  // Face modes of the hit tests.
  static constexpr int32_t FACES_BOTH = 0;
  static constexpr int32_t FACES_BY_SHADER = 1;
  // Bytes of the shared fields.
  static constexpr int32_t SHARED_SIZE = 76;

  GEOMETRY_ABC() = default;
  GEOMETRY_ABC(const GEOMETRY_ABC&) = delete;
  GEOMETRY_ABC& operator=(const GEOMETRY_ABC&) = delete;

  // Formats 2, 4, 8 and 9 keep positions and normals as 16-byte VECTORs.
  static bool HasVectorPositionsAndNormals(int32_t format) {
    return format == 2 || format == 4 || format == 8 || format == 9;
  }

  // ---- slots 0 to 19: life, buffers, allocation ----
  // Releases the material and the bone index table.
  ~GEOMETRY_ABC() override;
  virtual void RestoreBuffers() {}
  // Clears the material reference and frees the bone index table.
  virtual void ReleaseData();
  virtual void SetKinds(int32_t primitiveKind, int32_t vertexFormat);
  virtual void Allocate(int32_t vertexCount, int32_t indexCount, int32_t uvSetCount) {}
  virtual void SetUsage(int32_t mode) {}
  virtual void BuildQuad() {}
  virtual void BuildTriangle() {}
  virtual void RecreateBuffers() {}
  virtual void CreateBuffers(int32_t vertexFormat, int32_t vertexCount, int32_t indexCount, int32_t uvSetCount,
                             bool isStatic, bool option) {}
  virtual void ReleaseBuffers() {}
  virtual void Reserved11() {}
  virtual void AllocateLit(int32_t vertexCount, int32_t uvSetCount) {}
  virtual void AllocateLitColored(int32_t vertexCount, int32_t uvSetCount) {}
  virtual void AllocatePerPixelLit(int32_t vertexCount, int32_t uvSetCount) {}
  // Every valid triangle through VERTICAL_RAY::IntersectTriangle; the
  // findings are in the probe and the flags (set, never cleared). The
  // result carries no meaning.
  virtual bool TestVerticalRay(VERTICAL_RAY& probe, bool* above, bool* below);
  virtual void SetBufferOwner(void* owner) {}
  // 0 for the device geometry, 1 for the console one.
  virtual int32_t GetPlatform() const { return 0; }
  virtual bool IsStatic() const { return false; }
  virtual void SetStatic(bool on) {}

  // ---- slots 20 to 41: counts and elements ----
  virtual int32_t GetIndexCount() const { return m_indexCount; }
  virtual int32_t GetVertexCount() const { return m_vertexCount; }
  virtual int32_t GetUVSetCount() const { return m_uvSetCount; }
  // Pointers into the geometry's own arrays; null outside 0..count - 1 or
  // without the array. The base answers from the lent arrays.
  virtual VECTOR* GetPositionPtr(int32_t vertex) { return Element(m_positions, vertex); }
  virtual bool GetPosition(VECTOR& out, uint32_t vertex);
  virtual VECTOR* GetSecondPositionPtr(int32_t vertex) { return Element(m_secondPositions, vertex); }
  virtual COLOR* GetColorPtr(int32_t vertex) { return nullptr; }
  virtual bool GetColor(COLOR& out, uint32_t vertex);
  virtual COLOR* GetSpecularPtr(int32_t vertex) { return nullptr; }
  virtual bool GetSpecular(COLOR& out, uint32_t vertex);
  virtual VECTOR* GetNormalPtr(int32_t vertex) { return Element(m_normals, vertex); }
  virtual VECTOR* GetSecondNormalPtr(int32_t vertex) { return Element(m_secondNormals, vertex); }
  virtual bool GetNormal(VECTOR& out, uint32_t vertex);
  virtual VECTOR* GetPerPixelBasisPtr(int32_t vertex) { return nullptr; }
  virtual VECTOR* GetPerPixelBasisPtr2(int32_t vertex) { return nullptr; }
  virtual POINT2D* GetUVPtr(int32_t set, int32_t vertex) { return nullptr; }
  virtual bool GetUV(POINT2D& out, int32_t set, uint32_t vertex);
  // Stores through the element pointers; false where there is none.
  virtual bool SetPosition(uint32_t vertex, const VECTOR& position);
  virtual bool SetColor(uint32_t vertex, const COLOR& colour);
  virtual bool SetSpecular(uint32_t vertex, const COLOR& colour);
  virtual bool SetNormal(uint32_t vertex, const VECTOR& normal);
  virtual bool SetUV(int32_t set, uint32_t vertex, const POINT2D& uv);

  // ---- slots 42 to 45: colour edits ----
  // Each vertex's blue, green and red move toward the target by
  // amount / 255 (difference times amount, divided toward zero); alpha
  // stays. 0 keeps the colours, 255 reaches the targets.
  virtual void BlendColorsToward(const COLOR* targets, int32_t amount);
  // One COLOR per vertex; nothing is read (warning) when the stream does not
  // hold them all.
  virtual void ReadColors(IO_STREAM& stream);
  // A light's share of a sparse, sorted vertex list exchanged for another
  // colour: the vertex index starts at 0 and grows by each step; with the
  // entry's weight w, each of blue, green and red becomes
  // c - (from x w >> 8) + (to x w >> 8), wrapping to 8 bits; alpha stays.
  // The walk stops at the last vertex.
  virtual void ReplaceColorShare(const COLOR& from, const COLOR& to, int32_t count, const uint16_t* steps,
                                 const uint8_t* weights);
  virtual void ReplaceColorShareByteSteps(const COLOR& from, const COLOR& to, int32_t count, const uint8_t* steps,
                                          const uint8_t* weights);

  // ---- slots 46 to 63: copies, morphs, stream form, buffers ----
  virtual void CopyFrom(GEOMETRY_ABC& source, int32_t mode, bool allocate, bool copyIndices) {}
  virtual void PrepareMorphArrays() {}
  virtual void AllocateMorphArrays() {}
  virtual void UploadVertices() {}
  virtual void UploadIndices() {}
  // The stream form (the owner sets the version first).
  virtual bool Read(IO_STREAM& stream) { return false; }
  virtual int32_t GetMemorySize() const { return SHARED_SIZE; }
  virtual void QueueBufferRelease() {}
  virtual void AddBlendTarget(float weight, int32_t count, const void* deltas, const void* second, int32_t third,
                              const void* fourth, bool writeThrough) {}
  virtual void EndMorph() {}
  virtual void Reserved56() {}
  virtual void Reserved57() {}
  virtual void GatherPositions(int32_t count, const int32_t* vertices, VECTOR** out) {}
  virtual void ExchangeVertices(int32_t count, const int32_t* vertices, const void* data, VECTOR** positions,
                                VECTOR** normals, float** weights, bool selective) {}
  // The device buffer the geometry draws from; null when it has none.
  virtual VERTEX_BUFFER* GetVertexBuffer() { return nullptr; }
  virtual void MarkAttributeModified(int32_t attribute) {}
  virtual bool IsAttributeModified(int32_t attribute) { return false; }
  // Bytes per vertex of an attribute.
  virtual int32_t GetAttributeSize(int32_t attribute) const { return 0; }

  // ---- slots 64 to 70: reserved ----
  virtual void Reserved64(int32_t) {}
  virtual void Reserved65() {}
  virtual bool Reserved66() { return false; }
  virtual void Reserved67(int32_t, int32_t, int32_t, int32_t) {}
  virtual void Reserved68(int32_t) {}
  virtual void Reserved69(int32_t) {}
  virtual void Reserved70(int32_t) {}

  // ---- slots 71 to 79: ray hit tests ----
  // Face mode 0 tests both faces; 1 both faces when the bound shader is
  // two-sided, else front faces only; any other mode answers false. Each
  // hit is offered to the query; true when at least one was accepted.
  virtual bool HitTest(RAY_CAST_PARAMETERS& query, const RAY& ray, int32_t faceMode);
  virtual bool HitTest2(RAY_CAST_PARAMETERS& query, const RAY& ray, int32_t faceMode);
  virtual bool HitTest3(RAY_CAST_PARAMETERS& query, const RAY& ray, int32_t faceMode);
  virtual bool HitTestFrontFaces(RAY_CAST_PARAMETERS& query, const RAY& ray);
  virtual bool HitTestBothFaces(RAY_CAST_PARAMETERS& query, const RAY& ray);
  virtual bool HitTest2FrontFaces(RAY_CAST_PARAMETERS& query, const RAY& ray) { return HitTestFrontFaces(query, ray); }
  virtual bool HitTest2BothFaces(RAY_CAST_PARAMETERS& query, const RAY& ray) { return HitTestBothFaces(query, ray); }
  virtual bool HitTest3FrontFaces(RAY_CAST_PARAMETERS& query, const RAY& ray) { return HitTestFrontFaces(query, ray); }
  virtual bool HitTest3BothFaces(RAY_CAST_PARAMETERS& query, const RAY& ray) { return HitTestBothFaces(query, ray); }

  // ---- slots 80 to 85: triangles and transforms ----
  // Corners of one triangle; false, with nothing written, for a degenerate
  // triangle or one outside the geometry. The indexed forms need the index
  // list, which the base does not have (false).
  virtual bool GetListTriangle(int32_t firstIndex, TRIANGLE& out) { return false; }
  virtual bool GetStripTriangle(int32_t index, TRIANGLE& out) { return false; }
  virtual bool GetUnindexedListTriangle(int32_t firstVertex, TRIANGLE& out);
  virtual bool GetUnindexedStripTriangle(int32_t vertex, TRIANGLE& out);
  virtual void TransformPositionsAndNormals(const MATRIX& matrix, int32_t count, const uint16_t* vertices) {}
  virtual void TransformPositions(const MATRIX& matrix, int32_t count, const uint16_t* vertices) {}

  // ---- not virtual ----
  // The material reference (the new one counted, the old one released;
  // null: no material) and its shader (borrowed).
  void SetMaterial(const COM_INSTANCE* material, SHADER_ABC* shader);
  // Drops the material reference and keeps the shader.
  void ClearMaterial();
  SHADER_ABC* GetShader() const { return m_shader; }
  // The material's 4-byte reference word (0: none).
  uint32_t GetMaterialWord() const { return m_material; }
  void RefreshBuffers();
  // By vertex format: 2 HitTest, 1 HitTest2, 4 HitTest3; false otherwise.
  bool DispatchByFormat(RAY_CAST_PARAMETERS& query, const RAY& ray, int32_t faceMode);
  // The common header of the stream form: primitive kind, vertex format,
  // polygon count and header value, 32 bits each. The kinds are stored and
  // the shader cleared. False (warning, nothing changed) for a stream too
  // short or kinds outside 0..4 and 0..10.
  bool ReadHeader(IO_STREAM& stream);
  // The transform of the listed vertices into the second arrays (allocated
  // first unless they already hold the shape): format 1 positions, formats
  // 2, 4 and 9 positions and normals, others nothing.
  void TransformVertices(const MATRIX& matrix, int32_t count, const uint16_t* vertices);
  // Clears flag bits 0 to 2.
  void ClearArrayFlags() { m_flags &= ~(FLAG_ARRAY_BIT0 | FLAG_SECOND_ARRAYS | FLAG_SECOND_ARRAYS_TOO); }
  // Calls the visitor with every valid triangle, in the order of the
  // primitive kind; another kind visits nothing.
  template <typename VISITOR>
  void WalkTriangles(VISITOR&& visit);

  // ---- shared fields ----
  int32_t GetVersion() const { return m_version; }
  void SetVersion(int32_t version) { m_version = version; }
  uint32_t GetHeaderValue() const { return m_headerValue; }
  void SetHeaderValue(uint32_t value) { m_headerValue = value; }
  // 3 strip, 4 list (1 and 2 indexed).
  virtual int32_t GetPrimitiveKind() const { return m_primitiveKind; }
  int32_t GetVertexFormat() const { return m_vertexFormat; }
  void SetVertexFormat(int32_t format) { m_vertexFormat = format; }
  int32_t GetPolygonCount() const { return m_polygonCount; }
  void SetPolygonCount(int32_t count) { m_polygonCount = count; }
  uint16_t GetFirstIndex() const { return m_firstIndex; }
  uint16_t GetIndexRange() const { return m_indexRange; }
  void SetIndexRange(uint16_t first, uint16_t range) {
    m_firstIndex = first;
    m_indexRange = range;
  }
  std::vector<int32_t>& GetBoneIndexTable() { return m_boneIndices; }
  uint32_t GetFlags() const { return m_flags; }
  void SetFlags(uint32_t flags) { m_flags = flags; }
  bool IsDirty() const { return m_dirty != 0; }
  void SetDirty(bool on) { m_dirty = on ? 1 : 0; }
  bool IsEnabled() const { return m_enabled != 0; }
  void SetEnabled(bool on) { m_enabled = on ? 1 : 0; }
  // Whether triangles and transforms read the second arrays.
  bool UsesSecondArrays() const { return (m_flags & (FLAG_SECOND_ARRAYS | FLAG_SECOND_ARRAYS_TOO)) != 0; }

  // ---- arrays lent by their owner (the mathematics code's view) ----
  // vertexCount entries each, any of them null; the count becomes the
  // geometry's vertex count.
  void SetVertexArrays(int32_t vertexCount, VECTOR* positions, VECTOR* normals, VECTOR* secondPositions,
                       VECTOR* secondNormals, VECTOR* third);
  // Each array from a vertex index; null when the geometry has no such array
  // or the index lies outside 0..vertex count.
  VECTOR* GetPositions(int32_t from) const { return At(m_positions, from); }
  VECTOR* GetNormals(int32_t from) const { return At(m_normals, from); }
  VECTOR* GetSecondPositions(int32_t from) const { return At(m_secondPositions, from); }
  VECTOR* GetSecondNormals(int32_t from) const { return At(m_secondNormals, from); }
  VECTOR* GetThirdArray(int32_t from) const { return At(m_third, from); }

  // ---- the shape's count of changes and its packed copy ----
  // Whoever writes positions or normals through the pointers above calls it
  // after (the geometry's own writers, the stores by element and lending new
  // arrays do), so that the packed copy is made again before it is read
  // again. Arrays lent to two geometries count their changes in both.
  void MarkShapeChanged() { ++m_shapeChanges; }
  uint32_t GetShapeChanges() const { return m_shapeChanges; }
  // The first count positions and normals of positions and normals (arrays
  // of this geometry) packed 12 bytes an element for the skinning
  // transforms: count positions, then count normals (PACKED_SHAPE); null
  // until a still shape has been asked for twice, for a shape that changes
  // before every read, and for a count beyond the lent arrays'.
  const float* GetPackedShape(const VECTOR* positions, const VECTOR* normals, int32_t count);

  // The index of the vertex that a stored vertex position designates, for the
  // first and for the last vertex of a range. The base keeps positions as
  // they are.
  virtual int32_t ConvertFirstVertex(int32_t position) const { return position; }
  virtual int32_t ConvertLastVertex(int32_t position) const { return position; }
  // Keeps the colours of vertices repeated at packet seams in step.
  virtual void SyncRepeatedColours() {}

 protected:
  // The indexed extractions on an index list of the given length, with the
  // checks of the walkers (for the geometries that keep the indices).
  bool ExtractListTriangle(const uint16_t* indices, int32_t indexCount, int32_t first, TRIANGLE& out);
  bool ExtractStripTriangle(const uint16_t* indices, int32_t indexCount, int32_t i, TRIANGLE& out);
  void SetCounts(int32_t vertexCount, int32_t indexCount, int32_t uvSetCount) {
    m_vertexCount = vertexCount;
    m_indexCount = indexCount;
    m_uvSetCount = uvSetCount;
  }

 private:
  VECTOR* At(VECTOR* array, int32_t from) const {
    return array != nullptr && from >= 0 && from <= m_vertexCount ? array + from : nullptr;
  }
  VECTOR* Element(VECTOR* array, int32_t vertex) const {
    return array != nullptr && vertex >= 0 && vertex < m_vertexCount ? array + vertex : nullptr;
  }
  // The corner position the triangles use (second arrays when they hold the
  // shape); null outside the geometry.
  const VECTOR* Corner(int64_t vertex);
  bool Corners(int64_t a, int64_t b, int64_t c, TRIANGLE& out);
  template <typename STEP>
  void ReplaceShare(const COLOR& from, const COLOR& to, int32_t count, const STEP* steps, const uint8_t* weights);
  bool HitFaces(RAY_CAST_PARAMETERS& query, const RAY& ray, bool frontOnly);
  // Which of the two tests a face mode asks for: 0 front, 1 both, -1 none.
  int32_t FaceTest(int32_t faceMode) const;

  int32_t m_version = 0;
  uint32_t m_headerValue = 0;
  uint32_t m_material = 0;  // the material's reference word
  SHADER_ABC* m_shader = nullptr;
  int32_t m_primitiveKind = 0;
  int32_t m_vertexFormat = 0;
  int32_t m_vertexCount = 0;
  int32_t m_indexCount = 0;
  int32_t m_uvSetCount = 0;
  int32_t m_polygonCount = 0;
  uint16_t m_firstIndex = 0;
  uint16_t m_indexRange = 0;
  std::vector<int32_t> m_boneIndices;
  uint32_t m_flags = 0;
  uint32_t m_spare = 0;
  uint8_t m_dirty = 0;
  uint8_t m_enabled = 1;

  VECTOR* m_positions = nullptr;
  VECTOR* m_normals = nullptr;
  VECTOR* m_secondPositions = nullptr;
  VECTOR* m_secondNormals = nullptr;
  VECTOR* m_third = nullptr;
  uint32_t m_shapeChanges = 0;
  PACKED_SHAPE* m_packedShape = nullptr;  // owned, made at the first ask
};

template <typename VISITOR>
void GEOMETRY_ABC::WalkTriangles(VISITOR&& visit) {
  TRIANGLE triangle;
  const int32_t indices = GetIndexCount(), vertices = GetVertexCount();
  switch (GetPrimitiveKind()) {
    case KIND_INDEXED_STRIP:
      for (int32_t i = 0; i + 2 < indices; ++i)
        if (GetStripTriangle(i, triangle)) visit(triangle);
      break;
    case KIND_INDEXED_LIST:
      for (int32_t t = 0; t < indices / 3; ++t)
        if (GetListTriangle(3 * t, triangle)) visit(triangle);
      break;
    case KIND_STRIP:
      for (int32_t i = 0; i + 2 < vertices; ++i)
        if (GetUnindexedStripTriangle(i, triangle)) visit(triangle);
      break;
    case KIND_LIST:
      for (int32_t t = 0; t < vertices / 3; ++t)
        if (GetUnindexedListTriangle(3 * t, triangle)) visit(triangle);
      break;
    default: break;
  }
}

}  // namespace VYN::KCORE
