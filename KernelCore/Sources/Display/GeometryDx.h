#pragma once
// GEOMETRY_DX: the device geometry. Every vertex attribute lives in an array
// in system memory (positions and normals on a 16-byte stride, colours,
// specular colours, up to eight UV sets, the per-pixel basis, blend weights,
// 16-bit indices and the second, morphed positions and normals); the device
// vertex and index buffers are copies made from them through the render
// context, so a device re-creation rebuilds them through the geometry
// manager, with which every geometry registers from construction to
// destruction.
//
// Guarantees beyond the plain array work:
// - Element pointers are null outside the geometry or without the array;
//   blend-shape deltas and exchanged vertices outside the geometry are
//   skipped.
// - Locks that write single vertices through to a buffer never discard, so
//   the vertices they do not write keep their data; a failed lock leaves the
//   buffer as it was and the operation only changes the arrays.
// - The stream form (Read) checks every count against the bytes left and
//   every index against the vertex count; versions outside 1 to 9 and vertex
//   formats whose arrays the form does not fill are refused with a warning:
//   such a geometry has no arrays and no buffers and is never drawn.
// Main thread only.

#include <cstdint>
#include <vector>

#include "KernelCore/Sources/Display/GeometryAbc.h"

namespace VYN::KCORE {

class GEOMETRY_PS2;
class IMAGE_DECODE_CONTEXT;
class IMAGE_ENCODE_CONTEXT;
class IMAGE_LAYOUT;

// The fields of the stored image of a device geometry (pointer slots as
// their stored values): the shared header, then one slot per system-memory
// array (0 for an array the geometry does not keep) and the static flag.
// Decoded and encoded through the registered layout
// (GEOMETRY_DX::GetImageLayout).
struct GEOMETRY_DX_IMAGE {
  int32_t version = 0;
  uint32_t headerValue = 0, material = 0;
  int32_t primitiveKind = 0, vertexFormat = 0, vertexCount = 0, indexCount = 0, uvSetCount = 0, polygonCount = 0;
  uint16_t firstIndex = 0, indexRange = 0;
  uint32_t flags = 0;
  uint32_t positions = 0, normals = 0, colours = 0, speculars = 0, basis = 0;
  uint32_t uvs[8] = {};
  uint32_t indices = 0;
  uint32_t weights[3] = {};
  uint8_t isStatic = 0;
};

class GEOMETRY_DX : public GEOMETRY_ABC {
 public:
  static constexpr int32_t UV_SET_LIMIT = 8;
  static constexpr int32_t ATTRIBUTE_COUNT = 15;
  // Bytes of the fields of its own, added to the shared ones by GetMemorySize.
  static constexpr int32_t OWN_SIZE = 296;

  // Registers with the render manager's geometry manager (when one exists).
  GEOMETRY_DX();
  // Unregisters, forgets its vertex buffer and frees every array.
  ~GEOMETRY_DX() override;

  // ---- overrides of the base slots ----
  void RestoreBuffers() override;
  void ReleaseData() override;
  void Allocate(int32_t vertexCount, int32_t indexCount, int32_t uvSetCount) override;
  void BuildQuad() override;
  void BuildTriangle() override;
  void RecreateBuffers() override;
  void CreateBuffers(int32_t vertexFormat, int32_t vertexCount, int32_t indexCount, int32_t uvSetCount, bool isStatic,
                     bool option) override;
  void ReleaseBuffers() override;
  void AllocateLit(int32_t vertexCount, int32_t uvSetCount) override;
  void AllocateLitColored(int32_t vertexCount, int32_t uvSetCount) override;
  void AllocatePerPixelLit(int32_t vertexCount, int32_t uvSetCount) override;
  void SetBufferOwner(void* owner) override;
  int32_t GetPlatform() const override { return 0; }
  bool IsStatic() const override { return m_static; }
  void SetStatic(bool on) override { m_static = on; }

  COLOR* GetColorPtr(int32_t vertex) override { return At(m_colours, vertex); }
  COLOR* GetSpecularPtr(int32_t vertex) override { return At(m_speculars, vertex); }
  VECTOR* GetPerPixelBasisPtr(int32_t vertex) override { return At(m_basis, vertex); }
  VECTOR* GetPerPixelBasisPtr2(int32_t vertex) override { return At(m_basis, vertex); }
  POINT2D* GetUVPtr(int32_t set, int32_t vertex) override {
    return set >= 0 && set < UV_SET_LIMIT ? At(m_uvs[set], vertex) : nullptr;
  }

  // Colour edits: the base edit, then the changed colours written into the
  // buffer's diffuse colours (lock without discard).
  void BlendColorsToward(const COLOR* targets, int32_t amount) override;
  void ReadColors(IO_STREAM& stream) override;
  void ReplaceColorShare(const COLOR& from, const COLOR& to, int32_t count, const uint16_t* steps,
                         const uint8_t* weights) override;
  void ReplaceColorShareByteSteps(const COLOR& from, const COLOR& to, int32_t count, const uint8_t* steps,
                                  const uint8_t* weights) override;

  // Copies from another device geometry; mode 1 the surface attributes, 2
  // the shape, others every array of the format. Nothing from any other
  // geometry.
  void CopyFrom(GEOMETRY_ABC& source, int32_t mode, bool allocate, bool copyIndices) override;
  void PrepareMorphArrays() override;
  void AllocateMorphArrays() override;
  void UploadVertices() override;
  void UploadIndices() override;
  // The stream form of the set version (1 to 9), PC or console.
  bool Read(IO_STREAM& stream) override;
  int32_t GetMemorySize() const override;
  void QueueBufferRelease() override;
  // deltas: count BLEND_SHAPE_DATAS::RECORD entries (offset, vertex index);
  // each listed vertex's second position grows by weight x offset. With
  // writeThrough and a buffer, the new positions go into the buffer too.
  void AddBlendTarget(float weight, int32_t count, const void* deltas, const void* second, int32_t third,
                      const void* fourth, bool writeThrough) override;
  void GatherPositions(int32_t count, const int32_t* vertices, VECTOR** out) override;
  // vertices[i] names the vertex whose slots are positions[i] and normals[i]
  // (and weights[i] when selective).
  void ExchangeVertices(int32_t count, const int32_t* vertices, const void* data, VECTOR** positions,
                        VECTOR** normals, float** weights, bool selective) override;
  VERTEX_BUFFER* GetVertexBuffer() override { return m_vertexBuffer; }
  int32_t GetAttributeSize(int32_t attribute) const override;
  bool GetListTriangle(int32_t firstIndex, TRIANGLE& out) override;
  bool GetStripTriangle(int32_t index, TRIANGLE& out) override;
  void TransformPositionsAndNormals(const MATRIX& matrix, int32_t count, const uint16_t* vertices) override;
  void TransformPositions(const MATRIX& matrix, int32_t count, const uint16_t* vertices) override;

  // ---- slots 86 to 136 ----
  virtual VECTOR* GetPositionAt(int32_t i) { return At(m_positions, i); }
  virtual const VECTOR* GetPositionArray() const { return Data(m_positions); }
  virtual VECTOR* GetPositionArray() { return Data(m_positions); }
  virtual VECTOR* GetSecondPositionAt(int32_t i) { return At(m_secondPositions, i); }
  virtual const VECTOR* GetSecondPositionArray() const { return Data(m_secondPositions); }
  virtual VECTOR* GetSecondPositionArray() { return Data(m_secondPositions); }
  virtual COLOR* GetColorAt(int32_t i) { return At(m_colours, i); }
  virtual const COLOR* GetColorArray() const { return Data(m_colours); }
  virtual COLOR* GetColorArray() { return Data(m_colours); }
  virtual const uint32_t* GetAuxiliaryAt(int32_t i) const { return At(m_auxiliary[0], i); }
  virtual uint32_t* GetAuxiliaryAt(int32_t i) { return At(m_auxiliary[0], i); }
  virtual const uint32_t* GetAuxiliaryArray() const { return Data(m_auxiliary[0]); }
  virtual uint32_t* GetAuxiliaryArray() { return Data(m_auxiliary[0]); }
  virtual COLOR* GetSpecularAt(int32_t i) { return At(m_speculars, i); }
  virtual const COLOR* GetSpecularArray() const { return Data(m_speculars); }
  virtual COLOR* GetSpecularArray() { return Data(m_speculars); }
  virtual const uint32_t* GetSecondAuxiliaryAt(int32_t i) const { return At(m_auxiliary[1], i); }
  virtual uint32_t* GetSecondAuxiliaryAt(int32_t i) { return At(m_auxiliary[1], i); }
  virtual const uint32_t* GetSecondAuxiliaryArray() const { return Data(m_auxiliary[1]); }
  virtual uint32_t* GetSecondAuxiliaryArray() { return Data(m_auxiliary[1]); }
  virtual VECTOR* GetNormalAt(int32_t i) { return At(m_normals, i); }
  virtual const VECTOR* GetNormalArray() const { return Data(m_normals); }
  virtual VECTOR* GetNormalArray() { return Data(m_normals); }
  virtual VECTOR* GetSecondNormalAt(int32_t i) { return At(m_secondNormals, i); }
  virtual const VECTOR* GetSecondNormalArray() const { return Data(m_secondNormals); }
  virtual VECTOR* GetSecondNormalArray() { return Data(m_secondNormals); }
  virtual VECTOR* GetBasisAt(int32_t i) { return At(m_basis, i); }
  // False (out unchanged) outside the geometry or without the array.
  virtual bool CopyBasisAt(int32_t i, VECTOR& out);
  virtual const VECTOR* GetBasisArray() const { return Data(m_basis); }
  virtual VECTOR* GetBasisArray() { return Data(m_basis); }
  virtual POINT2D* GetUVAt(int32_t set, int32_t i) { return GetUVPtr(set, i); }
  virtual const POINT2D* GetUVArray(int32_t set) const { return set >= 0 && set < UV_SET_LIMIT ? Data(m_uvs[set]) : nullptr; }
  virtual POINT2D* GetUVArray(int32_t set) { return set >= 0 && set < UV_SET_LIMIT ? Data(m_uvs[set]) : nullptr; }
  virtual const POINT2D* GetAuxiliaryUVAt(int32_t set, int32_t i) const;
  virtual POINT2D* GetAuxiliaryUVAt(int32_t set, int32_t i);
  virtual const POINT2D* GetAuxiliaryUVArray(int32_t set) const;
  virtual POINT2D* GetAuxiliaryUVArray(int32_t set);
  virtual const float* GetWeightArray(int32_t k) const { return k >= 0 && k < 3 ? Data(m_weights[k]) : nullptr; }
  virtual float* GetWeightArray(int32_t k) { return k >= 0 && k < 3 ? Data(m_weights[k]) : nullptr; }
  // 0 outside the geometry or without the array.
  virtual float GetWeight0(int32_t i) const { return Weight(0, i); }
  virtual float GetWeight1(int32_t i) const { return Weight(1, i); }
  virtual float GetWeight2(int32_t i) const { return Weight(2, i); }
  virtual const uint16_t* GetIndexArray() const { return Data(m_indices); }
  virtual uint16_t* GetIndexArray() { return Data(m_indices); }
  // Fill at the cursor: attributes first, then the position, which moves on.
  // Writes past the last vertex or index are dropped.
  virtual void AppendPosition(const VECTOR& position);
  virtual void SetColorAtCursor(const COLOR& colour);
  virtual void SetSpecularAtCursor(const COLOR& colour);
  virtual void SetNormalAtCursor(const VECTOR& normal);
  virtual void SetUVAtCursor(int32_t set, const POINT2D& uv);
  virtual void AppendIndex(int32_t index);
  // Draws through the render context's current shader, counting the
  // triangles in the render statistics.
  virtual void Draw();

  // ---- not virtual ----
  // Fills this geometry from a console geometry that has been read, taking
  // ownership of it. False (warning, geometry left without arrays and
  // buffers) for a format without a conversion.
  bool BuildFromPS2Geometry(GEOMETRY_PS2* console);
  GEOMETRY_PS2* GetConsoleGeometry() const { return m_console; }
  void* GetBufferOwner() const { return m_bufferOwner; }
  // The draw range the render pipeline sets before a draw.
  void SetDrawFirstIndex(int32_t value) { m_drawFirstIndex = value; }
  void SetDrawElementCount(uint32_t value) { m_drawElementCount = value; }
  void SetDrawFirstVertex(int32_t value) { m_drawFirstVertex = value; }
  void SetDrawVertexCount(int32_t value) { m_drawVertexCount = value; }
  int32_t GetDrawFirstIndex() const { return m_drawFirstIndex; }
  uint32_t GetDrawElementCount() const { return m_drawElementCount; }
  int32_t GetDrawFirstVertex() const { return m_drawFirstVertex; }
  int32_t GetDrawVertexCount() const { return m_drawVertexCount; }
  // The draw range of the whole geometry: every index of the indexed kinds
  // (over every vertex), every vertex of the others. Geometry read from its
  // stream form, converted or restored from an image starts with it, so
  // that a plain Draw shows all of it; other kinds keep their range.
  void SetWholeDrawRange();
  int32_t GetVertexCursor() const { return m_vertexCursor; }
  int32_t GetIndexCursor() const { return m_indexCursor; }
  void ResetCursors() { m_vertexCursor = m_indexCursor = 0; }
  // The owner gives the auxiliary arrays (no operation here allocates them).
  void AllocateAuxiliaryArrays(bool sixteenByte, bool fourByte, int32_t auxiliaryUVSets);
  // The triangle count that Draw adds to the statistics, and its primitive
  // code (0 when the kind has none).
  void ComputeDrawCounts(int32_t* code, uint32_t* triangles) const;
  // True when Read refused the geometry (never drawn).
  bool IsRefused() const { return m_refused; }

  // ---- Stored image (IMAGE_SIZE bytes, then the arrays elsewhere)
  static constexpr uint32_t IMAGE_SIZE = 136;
  static constexpr int32_t IMAGE_KEY = 3;
  static const IMAGE_LAYOUT& GetImageLayout();
  // The header fields (slots left 0).
  void FillImage(GEOMETRY_DX_IMAGE& image) const;
  // Writes the arrays and then the object through the context; answers the
  // slot value of the object's first byte.
  uint32_t EncodeImage(IMAGE_ENCODE_CONTEXT& context) const;
  // Builds the geometry from an image: the fields through the layout, each
  // array through the loader's blocks, every count and index checked; then
  // the device buffers as RestoreBuffers makes them. False (warning,
  // geometry left without arrays and buffers) for a broken image.
  bool RestoreFromImage(const uint8_t* image, uint32_t available, IMAGE_DECODE_CONTEXT& context);

 private:
  template <typename T>
  static void Resize(std::vector<T>& array, int32_t count, const T& value) {
    std::vector<T>().swap(array);
    if (count > 0) array.assign(size_t(count), value);
  }
  template <typename T>
  static void Free(std::vector<T>& array) {
    std::vector<T>().swap(array);
  }
  template <typename T>
  static T* Data(std::vector<T>& a) {
    return a.empty() ? nullptr : a.data();
  }
  template <typename T>
  static const T* Data(const std::vector<T>& a) {
    return a.empty() ? nullptr : a.data();
  }
  template <typename T>
  T* At(std::vector<T>& a, int32_t i) const {
    return i >= 0 && i < GetVertexCount() && size_t(i) < a.size() ? &a[size_t(i)] : nullptr;
  }
  template <typename T>
  const T* At(const std::vector<T>& a, int32_t i) const {
    return i >= 0 && i < GetVertexCount() && size_t(i) < a.size() ? &a[size_t(i)] : nullptr;
  }
  float Weight(int32_t k, int32_t i) const {
    const float* w = At(m_weights[k], i);
    return w != nullptr ? *w : 0.0f;
  }
  // Lends positions, normals and the second arrays to the base's view.
  void Lend();
  void FreeAllocated();
  void AllocateUVSets(int32_t vertexCount, int32_t uvSetCount);
  bool HasVertex(int64_t vertex) const { return vertex >= 0 && vertex < GetVertexCount(); }
  // Writes the diffuse colours of the given vertices (all when list is null)
  // into the buffer.
  void WriteColoursThrough(const std::vector<int32_t>* list);
  // The stream form's parts.
  bool ReadConsole(IO_STREAM& stream);
  bool ReadVertices(IO_STREAM& stream, int32_t format, int32_t version, int32_t count, int32_t uvSets);
  bool ReadIndexData(IO_STREAM& stream, int32_t version);
  void ComputeIndexRange();
  void Refuse(const char* why);

  int32_t m_vertexCursor = 0;
  int32_t m_indexCursor = 0;
  VERTEX_BUFFER* m_vertexBuffer = nullptr;
  int32_t m_drawFirstIndex = 0;
  uint32_t m_drawElementCount = 0;
  int32_t m_drawFirstVertex = 0;
  int32_t m_drawVertexCount = 0;
  bool m_static = false;
  bool m_refused = false;
  std::vector<VECTOR> m_positions;
  std::vector<VECTOR> m_normals;
  std::vector<COLOR> m_colours;
  std::vector<COLOR> m_speculars;
  std::vector<POINT2D> m_uvs[UV_SET_LIMIT];
  std::vector<VECTOR> m_basis;
  std::vector<uint16_t> m_indices;
  std::vector<float> m_weights[3];
  std::vector<VECTOR> m_secondPositions;
  std::vector<VECTOR> m_secondNormals;
  std::vector<VECTOR> m_auxiliary16;
  std::vector<uint32_t> m_auxiliary[2];
  std::vector<POINT2D> m_auxiliaryUVs[UV_SET_LIMIT];
  GEOMETRY_PS2* m_console = nullptr;
  void* m_bufferOwner = nullptr;
  int32_t m_attributeSizes[ATTRIBUTE_COUNT] = {16, 4, 4, 16, 8, 8, 4, 4, 4, 8, 8, 8, 8, 8, 8};
};

}  // namespace VYN::KCORE
