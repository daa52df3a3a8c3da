/*
 * Supplies the base algorithms of a geometry, written against its virtual accessors so that a
 * derived class with other storage can reuse them. Element reads and writes go through the pointer
 * getters, where a null pointer means there is no such element. Triangle walks pass through one
 * corner lookup that checks the vertex range and picks the first or second position array.
 * Vertical rays and ray hit tests both run on that walk, and hits are handed to the render
 * context's hooks. Position and normal stores raise the shape's change count, which the packed
 * copy is looked up by.
 */
#include "KernelCore/Sources/Display/GeometryAbc.h"

#include "KernelCore/Sources/Display/PackedShape.h"
#include "KernelCore/Sources/Display/RenderManager.h"
#include "KernelCore/Sources/Display/ShaderAbc.h"
#include "KernelCore/Sources/Math/IntersectionRays.h"
#include "KernelCore/Sources/Math/VerticalRay.h"
#include "KernelCore/Sources/Stream/IoStream.h"
#include "KernelCore/Sources/Tools/Log.h"

namespace VYN::KCORE {

GEOMETRY_ABC::~GEOMETRY_ABC() {
  delete m_packedShape;
  const RENDER_CONTEXT_HOOKS& hooks = RENDER_CONTEXT::GetHooks();
  if (m_material != 0 && hooks.dropReference != nullptr) hooks.dropReference(&m_material);
}

// Swapping with an empty temporary gives the table's memory back, which clear() would not promise.
// The shader pointer stays as it was.
void GEOMETRY_ABC::ReleaseData() {
  ClearMaterial();
  std::vector<int32_t>().swap(m_boneIndices);
}

void GEOMETRY_ABC::SetKinds(int32_t primitiveKind, int32_t vertexFormat) {
  m_primitiveKind = primitiveKind;
  m_vertexFormat = vertexFormat;
}

void GEOMETRY_ABC::SetVertexArrays(int32_t vertexCount, VECTOR* positions, VECTOR* normals,
                                   VECTOR* secondPositions, VECTOR* secondNormals, VECTOR* third) {
  // A negative count becomes 0, so the range checks on the lent arrays refuse every element.
  m_vertexCount = vertexCount < 0 ? 0 : vertexCount;
  m_positions = positions;
  m_normals = normals;
  m_secondPositions = secondPositions;
  m_secondNormals = secondNormals;
  m_third = third;
  // New arrays may hold another shape at the same vertex count, so lending them counts as a
  // change.
  MarkShapeChanged();
}

const float* GEOMETRY_ABC::GetPackedShape(const VECTOR* positions, const VECTOR* normals, int32_t count) {
  if (count > m_vertexCount) return nullptr;
  if (m_packedShape == nullptr) m_packedShape = new PACKED_SHAPE();
  return m_packedShape->Find(m_shapeChanges, positions, normals, count);
}

// ---------------------------------------------------------------- elements

namespace {
// Copies the element when there is one.
template <typename T>
bool CopyOut(T& out, const T* element) {
  // On a missing element the caller's value is left untouched, so a default set beforehand
  // survives a false answer.
  if (element == nullptr) return false;
  out = *element;
  return true;
}
template <typename T>
bool CopyIn(T* element, const T& value) {
  if (element == nullptr) return false;
  *element = value;
  return true;
}
// Vertex numbers given unsigned reach the signed pointer slots only when
// they fit.
int32_t Slot(uint32_t vertex) { return vertex <= 0x7FFFFFFFu ? static_cast<int32_t>(vertex) : -1; }
}  // namespace

// A vertex number above 0x7FFFFFFF is turned into -1 by Slot, and the getter answers null for it;
// a plain cast would rely on how large values convert to negative ones.
bool GEOMETRY_ABC::GetPosition(VECTOR& out, uint32_t vertex) { return CopyOut(out, GetPositionPtr(Slot(vertex))); }
bool GEOMETRY_ABC::GetColor(COLOR& out, uint32_t vertex) { return CopyOut(out, GetColorPtr(Slot(vertex))); }
bool GEOMETRY_ABC::GetSpecular(COLOR& out, uint32_t vertex) { return CopyOut(out, GetSpecularPtr(Slot(vertex))); }
bool GEOMETRY_ABC::GetNormal(VECTOR& out, uint32_t vertex) { return CopyOut(out, GetNormalPtr(Slot(vertex))); }
bool GEOMETRY_ABC::GetUV(POINT2D& out, int32_t set, uint32_t vertex) {
  return CopyOut(out, GetUVPtr(set, Slot(vertex)));
}
bool GEOMETRY_ABC::SetPosition(uint32_t vertex, const VECTOR& position) {
  if (!CopyIn(GetPositionPtr(Slot(vertex)), position)) return false;
  // Only a store that took place counts as a change. Colour, specular and UV stores don't count,
  // since the packed copy holds positions and normals alone.
  MarkShapeChanged();
  return true;
}
bool GEOMETRY_ABC::SetColor(uint32_t vertex, const COLOR& colour) { return CopyIn(GetColorPtr(Slot(vertex)), colour); }
bool GEOMETRY_ABC::SetSpecular(uint32_t vertex, const COLOR& colour) {
  return CopyIn(GetSpecularPtr(Slot(vertex)), colour);
}
bool GEOMETRY_ABC::SetNormal(uint32_t vertex, const VECTOR& normal) {
  if (!CopyIn(GetNormalPtr(Slot(vertex)), normal)) return false;
  MarkShapeChanged();
  return true;
}
bool GEOMETRY_ABC::SetUV(int32_t set, uint32_t vertex, const POINT2D& uv) {
  return CopyIn(GetUVPtr(set, Slot(vertex)), uv);
}

// ---------------------------------------------------------------- colour edits

void GEOMETRY_ABC::BlendColorsToward(const COLOR* targets, int32_t amount) {
  // The targets need one entry for each vertex of the geometry; their number is not passed and so
  // cannot be checked here.
  if (targets == nullptr) return;
  const int32_t count = GetVertexCount();
  for (int32_t i = 0; i < count; ++i) {
    COLOR c;
    if (!GetColor(c, uint32_t(i))) return;  // no colours
    const COLOR t = targets[i];
    auto toward = [amount](int32_t from, int32_t to) {
      // The product is taken before the division, because amount / 255 alone would be 0 for
      // anything below 255. From 200 to 100 with amount 128: 128 * -100 / 255 = -50, giving 150.
      return static_cast<uint8_t>(from + amount * (to - from) / 255);
    };
    const COLOR blended(c.GetA(), toward(c.GetR(), t.GetR()), toward(c.GetG(), t.GetG()),
                        toward(c.GetB(), t.GetB()));
    SetColor(uint32_t(i), blended);
  }
}

void GEOMETRY_ABC::ReadColors(IO_STREAM& stream) {
  const int32_t count = GetVertexCount();
  if (count <= 0) return;
  COLOR probe;
  // Without colours the function leaves before touching the stream, so its position does not move.
  if (!GetColor(probe, 0)) return;  // no colours
  // The size is checked for the whole set first, so the colours are never half replaced. The
  // 64-bit product keeps a large count from overflowing.
  if (int64_t(count) * 4 > int64_t(stream.GetSize()) - stream.GetPos()) {
    LogWarning("GEOMETRY: %d vertex colours do not fit in the data; the colours are kept", count);
    return;
  }
  for (int32_t i = 0; i < count; ++i) {
    COLOR c;
    uint32_t value = 0;
    stream.GetULong(value);
    c.value = value;
    SetColor(uint32_t(i), c);
  }
}

// One body serves both step widths; the two public forms differ only in how large a gap a single
// entry can span.
template <typename STEP>
void GEOMETRY_ABC::ReplaceShare(const COLOR& from, const COLOR& to, int32_t count, const STEP* steps,
                                const uint8_t* weights) {
  if (steps == nullptr || weights == nullptr) return;
  const int64_t vertices = GetVertexCount();
  int64_t vertex = 0;
  for (int32_t e = 0; e < count; ++e) {
    // The step is added before the entry is used, so the first step is itself the first vertex
    // index, and a step of 0 names the same vertex again. Steps 3, 0, 2 touch vertices 3, 3 and 5.
    vertex += steps[e];
    // Steps are unsigned and the index never goes back, so once it passes the last vertex no later
    // entry can be valid.
    if (vertex >= vertices) return;
    COLOR c;
    if (!GetColor(c, uint32_t(vertex))) return;  // no colours
    const uint32_t w = weights[e];
    auto exchange = [w](uint8_t channel, uint8_t old, uint8_t now) {
      // With channel 200, old 100, now 50 and weight 128, 200 - 50 + 25 gives 175. Each product is
      // shifted down on its own and the sum wraps, so exchanging the two colours back with the
      // same weight restores the channel exactly; clamping would lose that.
      const uint8_t less = static_cast<uint8_t>(channel - ((uint32_t(old) * w) >> 8));
      return static_cast<uint8_t>(less + ((uint32_t(now) * w) >> 8));
    };
    const COLOR changed(c.GetA(), exchange(c.GetR(), from.GetR(), to.GetR()),
                        exchange(c.GetG(), from.GetG(), to.GetG()), exchange(c.GetB(), from.GetB(), to.GetB()));
    SetColor(uint32_t(vertex), changed);
  }
}

void GEOMETRY_ABC::ReplaceColorShare(const COLOR& from, const COLOR& to, int32_t count, const uint16_t* steps,
                                     const uint8_t* weights) {
  ReplaceShare(from, to, count, steps, weights);
}

void GEOMETRY_ABC::ReplaceColorShareByteSteps(const COLOR& from, const COLOR& to, int32_t count,
                                              const uint8_t* steps, const uint8_t* weights) {
  ReplaceShare(from, to, count, steps, weights);
}

// ---------------------------------------------------------------- triangles

const VECTOR* GEOMETRY_ABC::Corner(int64_t vertex) {
  // The index is 64 bits wide so that callers can add 1 or 2 to a large vertex number without
  // overflow; the narrowing below is sound only after this check.
  if (vertex < 0 || vertex >= GetVertexCount()) return nullptr;
  const int32_t v = static_cast<int32_t>(vertex);
  return UsesSecondArrays() ? GetSecondPositionPtr(v) : GetPositionPtr(v);
}

bool GEOMETRY_ABC::Corners(int64_t a, int64_t b, int64_t c, TRIANGLE& out) {
  const VECTOR* pa = Corner(a);
  const VECTOR* pb = Corner(b);
  const VECTOR* pc = Corner(c);
  // All three corners must exist before the output is written, so a refused triangle leaves it
  // unchanged.
  if (pa == nullptr || pb == nullptr || pc == nullptr) return false;
  out = TRIANGLE(*pa, *pb, *pc);
  return true;
}

bool GEOMETRY_ABC::ExtractListTriangle(const uint16_t* indices, int32_t indexCount, int32_t first, TRIANGLE& out) {
  if (indices == nullptr || first < 0 || int64_t(first) + 2 >= indexCount) return false;
  const uint16_t a = indices[first], b = indices[first + 1], c = indices[first + 2];
  // Equal indices mark a triangle without area. The test compares indices, not positions, so two
  // different vertices at the same place still pass.
  if (a == b || b == c || a == c) return false;
  return Corners(a, b, c, out);
}

bool GEOMETRY_ABC::ExtractStripTriangle(const uint16_t* indices, int32_t indexCount, int32_t i, TRIANGLE& out) {
  if (indices == nullptr || i < 0 || int64_t(i) + 2 >= indexCount) return false;
  const uint16_t a = indices[i], b = indices[i + 1], c = indices[i + 2];
  // A strip can repeat an index to join separate pieces; the triangles that span the joint are
  // dropped here.
  if (a == b || b == c || a == c) return false;
  // Odd triangles swap their last two corners to keep the strip's winding.
  return (i & 1) == 0 ? Corners(a, b, c, out) : Corners(a, c, b, out);
}

bool GEOMETRY_ABC::GetUnindexedListTriangle(int32_t firstVertex, TRIANGLE& out) {
  TRIANGLE t;
  if (firstVertex < 0 || !Corners(firstVertex, int64_t(firstVertex) + 1, int64_t(firstVertex) + 2, t)) return false;
  // With no indices to compare, the corner positions decide whether the triangle is degenerate.
  // That needs the corners loaded first, hence the local triangle that is copied out only at the
  // end.
  if (t.v0.IsEqual(t.v1) || t.v1.IsEqual(t.v2) || t.v0.IsEqual(t.v2)) return false;
  out = t;
  return true;
}

bool GEOMETRY_ABC::GetUnindexedStripTriangle(int32_t vertex, TRIANGLE& out) {
  TRIANGLE t;
  const int64_t v = vertex;
  // Odd triangles swap their last two corners to keep the winding: vertex 2 gives 2, 3, 4 and
  // vertex 3 gives 3, 5, 4.
  const bool found = (vertex & 1) == 0 ? Corners(v, v + 1, v + 2, t) : Corners(v, v + 2, v + 1, t);
  if (vertex < 0 || !found) return false;
  if (t.v0.IsEqual(t.v1) || t.v1.IsEqual(t.v2) || t.v0.IsEqual(t.v2)) return false;
  out = t;
  return true;
}

bool GEOMETRY_ABC::TestVerticalRay(VERTICAL_RAY& probe, bool* above, bool* below) {
  // The flags start from the caller's values, so findings can build up over several geometries; a
  // null flag starts at 0 and is not written back.
  uint8_t up = above != nullptr && *above ? 1 : 0;
  uint8_t down = below != nullptr && *below ? 1 : 0;
  bool result = false;
  // Each triangle overwrites the result, so it tells only about the last one visited.
  WalkTriangles([&](const TRIANGLE& t) { result = probe.IntersectTriangle(t, up, down); });
  if (above != nullptr) *above = up != 0;
  if (below != nullptr) *below = down != 0;
  return result;
}

// ---------------------------------------------------------------- hit tests

int32_t GEOMETRY_ABC::FaceTest(int32_t faceMode) const {
  if (faceMode == FACES_BOTH) return 1;
  // Without a bound shader the geometry counts as one-sided and only front faces are tested.
  if (faceMode == FACES_BY_SHADER) return m_shader != nullptr && m_shader->IsTwoSided() ? 1 : 0;
  return -1;
}

bool GEOMETRY_ABC::HitFaces(RAY_CAST_PARAMETERS& query, const RAY& ray, bool frontOnly) {
  const RENDER_CONTEXT_HOOKS& hooks = RENDER_CONTEXT::GetHooks();
  bool accepted = false;
  WalkTriangles([&](const TRIANGLE& t) {
    float distance = 0.0f;
    const bool hit = frontOnly ? IntersectRayTriangleCulled(ray, t, distance) : IntersectRayTriangle(ray, t, distance);
    // The walk does not stop at an accepted hit: every triangle is offered, and the query decides
    // about each by its distance. Without the hook nothing is accepted.
    if (hit && hooks.submitTriangleHit != nullptr && hooks.submitTriangleHit(&query, t, distance)) accepted = true;
  });
  return accepted;
}

bool GEOMETRY_ABC::HitTestFrontFaces(RAY_CAST_PARAMETERS& query, const RAY& ray) { return HitFaces(query, ray, true); }
bool GEOMETRY_ABC::HitTestBothFaces(RAY_CAST_PARAMETERS& query, const RAY& ray) { return HitFaces(query, ray, false); }

// The chosen test is called through its virtual slot, so a derived class can replace the front or
// both-faces test and keep this choice of face mode.
bool GEOMETRY_ABC::HitTest(RAY_CAST_PARAMETERS& query, const RAY& ray, int32_t faceMode) {
  const int32_t test = FaceTest(faceMode);
  return test < 0 ? false : test == 1 ? HitTestBothFaces(query, ray) : HitTestFrontFaces(query, ray);
}

bool GEOMETRY_ABC::HitTest2(RAY_CAST_PARAMETERS& query, const RAY& ray, int32_t faceMode) {
  const int32_t test = FaceTest(faceMode);
  return test < 0 ? false : test == 1 ? HitTest2BothFaces(query, ray) : HitTest2FrontFaces(query, ray);
}

bool GEOMETRY_ABC::HitTest3(RAY_CAST_PARAMETERS& query, const RAY& ray, int32_t faceMode) {
  const int32_t test = FaceTest(faceMode);
  return test < 0 ? false : test == 1 ? HitTest3BothFaces(query, ray) : HitTest3FrontFaces(query, ray);
}

bool GEOMETRY_ABC::DispatchByFormat(RAY_CAST_PARAMETERS& query, const RAY& ray, int32_t faceMode) {
  // The cases follow the vertex format, not the number in the method's name: format 1 goes to
  // HitTest2 and format 2 to HitTest. Format 9, though it holds positions and normals, answers
  // false.
  switch (m_vertexFormat) {
    case 2: return HitTest(query, ray, faceMode);
    case 1: return HitTest2(query, ray, faceMode);
    case 4: return HitTest3(query, ray, faceMode);
    default: return false;
  }
}

// ---------------------------------------------------------------- material, header, transforms

void GEOMETRY_ABC::SetMaterial(const COM_INSTANCE* material, SHADER_ABC* shader) {
  const RENDER_CONTEXT_HOOKS& hooks = RENDER_CONTEXT::GetHooks();
  // The hook is skipped only when there is neither an old nor a new material. It gets the address
  // of the word, since it has to replace the word as well as count. The shader is stored even
  // without a hook.
  if (hooks.assignReference != nullptr && (material != nullptr || m_material != 0))
    hooks.assignReference(&m_material, material);
  m_shader = shader;
}

void GEOMETRY_ABC::ClearMaterial() {
  const RENDER_CONTEXT_HOOKS& hooks = RENDER_CONTEXT::GetHooks();
  if (m_material != 0 && hooks.assignReference != nullptr) hooks.assignReference(&m_material, nullptr);
}

void GEOMETRY_ABC::RefreshBuffers() {
  UploadVertices();
  UploadIndices();
}

bool GEOMETRY_ABC::ReadHeader(IO_STREAM& stream) {
  // The header takes four 32-bit values, 16 bytes; checking them together means a short stream is
  // refused before anything is read.
  if (int64_t(stream.GetSize()) - stream.GetPos() < 16) {
    LogWarning("GEOMETRY: the header does not fit in the data; the geometry stays empty");
    return false;
  }
  int32_t kind = 0, format = 0, polygons = 0;
  uint32_t value = 0;
  stream.GetLong(kind);
  stream.GetLong(format);
  stream.GetLong(polygons);
  stream.GetULong(value);
  // The values are checked while still in locals, so a refusal leaves the geometry's fields alone,
  // though the header has by then been read from the stream.
  if (kind < KIND_NONE || kind > KIND_LIST || format < 0 || format > 10) {
    LogWarning("GEOMETRY: primitive kind %d or vertex format %d unknown; the geometry stays empty", kind, format);
    return false;
  }
  SetKinds(kind, format);
  m_polygonCount = polygons;
  m_headerValue = value;
  m_shader = nullptr;
  return true;
}

void GEOMETRY_ABC::TransformVertices(const MATRIX& matrix, int32_t count, const uint16_t* vertices) {
  // The second arrays are prepared before the format is looked at, so this step runs even for a
  // format that then transforms nothing.
  if ((m_flags & FLAG_SECOND_ARRAYS) == 0) AllocateMorphArrays();
  switch (m_vertexFormat) {
    case 1: TransformPositions(matrix, count, vertices); break;
    case 2:
    case 4:
    case 9: TransformPositionsAndNormals(matrix, count, vertices); break;
    default: break;
  }
}

}  // namespace VYN::KCORE
