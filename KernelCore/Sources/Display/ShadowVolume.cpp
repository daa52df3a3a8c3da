/*
 * Builds a caster's stencil shadow volume on the CPU and draws it into the stencil buffer.
 * SetGeometries sizes the per-geometry slots and points them at the vertex arrays; a build then
 * marks the faces turned to the light, finds the edges between lit and unlit faces and extrudes
 * them away from the light. RenderStencil picks between two counting methods and sends the result
 * through a shared target geometry. Slots, face marks and vertex numbers are scratch state passed
 * from one build step to the next, so their order matters. A refused or overflowing build leaves
 * an empty volume, which draws nothing.
 */
#include "KernelCore/Sources/Display/ShadowVolume.h"

#include <algorithm>
#include <cstring>

#include "KernelCore/Sources/Display/ConnectInfo.h"
#include "KernelCore/Sources/Display/DrawRecord.h"
#include "KernelCore/Sources/Display/GeometryDx.h"
#include "KernelCore/Sources/Display/RenderManager.h"
#include "KernelCore/Sources/Display/RenderStatistics.h"
#include "KernelCore/Sources/Display/ShaderAbc.h"
#include "KernelCore/Sources/Display/ShadowRef.h"
#include "KernelCore/Sources/Display/VertexBuffer.h"
#include "KernelCore/Sources/Math/BoundingVolume.h"
#include "KernelCore/Sources/Math/Hexahedron.h"
#include "KernelCore/Sources/Math/Matrix.h"
#include "KernelCore/Sources/Tools/Log.h"

namespace VYN::KCORE {

namespace {

// count x 125 / 100 in integer arithmetic, kept within the 16-bit vertex
// indices and the int range.
int32_t GrownBy25Percent(int32_t count) {
  // The 64-bit product cannot overflow for an int count. The division rounds down, so 100 becomes
  // 125 and 5 becomes 6, while 3 stays 3 and gains no reserve.
  const int64_t grown = int64_t(count) * 125 / 100;
  return int32_t(std::min<int64_t>(grown, 0x7FFFFFFF));
}

// Engine cull modes: clockwise and counter-clockwise swap, none stays none.
int32_t SwappedCull(int32_t cull) { return cull == 1 ? 2 : cull == 2 ? 1 : cull; }

constexpr float kShortDirection = 1e-6f;
// Debug colour of the volume: alpha 32, red 255.
constexpr uint32_t kVolumeDebugColour = 0x20FF0000u;

}  // namespace

SHADOW_VOLUME::SHADOW_VOLUME(bool dynamic) : m_dynamic(dynamic ? 1 : 0) {
  // One entry more than the face capacity, because face numbers in the edge data start at 1 and
  // entry 0 stands for no face.
  m_faceLit.assign(size_t(m_faceCapacity) + 1, 0);
  m_slots.resize(INITIAL_SLOTS);
  for (SLOT& slot : m_slots) Allocate(slot, INITIAL_SLOT_VERTICES);
  // The volume buffers get their full size once, so builds write by index and rely on Room to stay
  // inside them.
  m_vertices.assign(VERTEX_LIMIT, VECTOR(0.0f, 0.0f, 0.0f));
  m_indices.assign(INDEX_LIMIT, 0);
  if (!dynamic) SetDynamic(false);
}

SHADOW_VOLUME::~SHADOW_VOLUME() {
  for (uint32_t* word : {&m_node, &m_mesh, &m_light}) ReleaseReference(word);
}

void SHADOW_VOLUME::SetDynamic(bool dynamic) {
  m_dynamic = dynamic ? 1 : 0;
  if (dynamic) {
    std::vector<VECTOR>().swap(m_shellVertices);
    std::vector<uint32_t>().swap(m_shellColours);
    std::vector<uint16_t>().swap(m_shellIndices);
    std::vector<VECTOR>().swap(m_maskVertices);
    m_shellVertexCount = m_shellIndexCount = m_maskVertexCount = 0;
  } else if (!HasShellBuffers()) {
    m_shellVertices.assign(VERTEX_LIMIT, VECTOR(0.0f, 0.0f, 0.0f));
    m_shellColours.assign(VERTEX_LIMIT, 0u);
    m_shellIndices.assign(INDEX_LIMIT, 0);
    m_maskVertices.assign(VERTEX_LIMIT, VECTOR(0.0f, 0.0f, 0.0f));
  }
}

// ---------------------------------------------------------------- inputs

uint32_t SHADOW_VOLUME::ReferenceWord(const COM_INSTANCE* instance) {
  // A reference of the object layer is exactly its 4-byte word.
  uint32_t word = 0;
  if (instance != nullptr) std::memcpy(&word, instance, sizeof(word));
  return word;
}

void SHADOW_VOLUME::HoldReference(uint32_t* word, const COM_INSTANCE* instance) {
  // Both hooks are required before either is used, so a counted hold can also be dropped.
  // ReleaseReference tests the same condition, which means the hooks should not change while a
  // word is held.
  const RENDER_CONTEXT_HOOKS& hooks = RENDER_CONTEXT::GetHooks();
  if (hooks.assignReference != nullptr && hooks.dropReference != nullptr)
    hooks.assignReference(word, instance);
  else
    *word = ReferenceWord(instance);
}

void SHADOW_VOLUME::ReleaseReference(uint32_t* word) {
  const RENDER_CONTEXT_HOOKS& hooks = RENDER_CONTEXT::GetHooks();
  if (*word != 0 && hooks.assignReference != nullptr && hooks.dropReference != nullptr) hooks.dropReference(word);
  *word = 0;
}

void SHADOW_VOLUME::SetReference(uint32_t* word, const COM_INSTANCE* instance, bool markReset) {
  // Setting the same object again changes nothing. A new node or mesh arms the warnings again and
  // leaves the slot reset to the next SetGeometries that runs on an unbuilt volume; a new light
  // does neither.
  if (ReferenceWord(instance) == *word) return;
  if (markReset) {
    m_resetPending = 1;
    m_warnedConnectivity = m_warnedOverflow = m_warnedShell = 0;
  }
  HoldReference(word, instance);
}

void SHADOW_VOLUME::SetCasterNode(const COM_INSTANCE* node) { SetReference(&m_node, node, true); }
void SHADOW_VOLUME::SetCasterMesh(const COM_INSTANCE* mesh) { SetReference(&m_mesh, mesh, true); }
void SHADOW_VOLUME::SetLight(const COM_INSTANCE* light) { SetReference(&m_light, light, false); }

bool SHADOW_VOLUME::Matches(const COM_INSTANCE* light, const COM_INSTANCE* mesh, const COM_INSTANCE* node,
                            bool dynamic) const {
  return ReferenceWord(light) == m_light && ReferenceWord(mesh) == m_mesh && ReferenceWord(node) == m_node &&
         dynamic == IsDynamic();
}

void SHADOW_VOLUME::SetShellMode(bool on) {
  if (uint8_t(on ? 1 : 0) == m_shellMode) return;
  m_shellMode = on ? 1 : 0;
  // Shell mode adds a front cap in the z-fail build, so a volume made in the other mode has to be
  // built again.
  m_built = 0;
}

void SHADOW_VOLUME::Allocate(SLOT& slot, int32_t capacity) {
  slot.capacity = std::max(capacity, 0);
  const size_t n = size_t(slot.capacity);
  slot.volumeIndex.assign(n, NO_VERTEX);
  slot.normalScratch.assign(n, VECTOR(0.0f, 0.0f, 0.0f));
  slot.capIndex.assign(n, 0);
  slot.silhouette.assign(n, 0);
  slot.shellAlpha.assign(n, -1.0f);
}

void SHADOW_VOLUME::SetShadowFlagsFromShaders() {
  // A geometry that is missing or has no shader leaves the slot's earlier flag in place.
  for (int32_t i = 0; i < m_geometryCount && i < int32_t(m_slots.size()); ++i) {
    GEOMETRY_DX* geometry = m_geometries[i];
    if (geometry != nullptr && geometry->GetShader() != nullptr)
      m_slots[size_t(i)].castsShadow = (geometry->GetShader()->GetFlags() & SHADER_ABC::FLAG_SHADOWING) != 0 ? 1 : 0;
  }
}

void SHADOW_VOLUME::SetGeometries(int32_t count, GEOMETRY_DX** geometries) {
  // While built, neither the geometries nor the volume change.
  if (m_built) return;
  m_geometryCount = geometries != nullptr ? std::max(count, 0) : 0;
  // The array is kept by pointer, not copied, so it has to stay valid while the volume uses it.
  m_geometries = geometries;
  auto vertexCountOf = [this](int32_t i) {
    GEOMETRY_DX* geometry = i < m_geometryCount ? m_geometries[i] : nullptr;
    return geometry != nullptr ? std::max(geometry->GetVertexCount(), 0) : 0;
  };
  if (m_geometryCount > int32_t(m_slots.size())) {
    const int32_t previous = int32_t(m_slots.size());
    // The slot array grows by a quarter beyond the need: 40 geometries give 50 slots. All slots
    // are then allocated anew, which drops their contents: old ones keep their capacity unless
    // their geometry outgrew it, and spare new ones get the initial size.
    m_slots.resize(size_t(GrownBy25Percent(m_geometryCount)));
    for (int32_t i = 0; i < int32_t(m_slots.size()); ++i) {
      SLOT& slot = m_slots[size_t(i)];
      const int32_t vertices = vertexCountOf(i);
      int32_t capacity = INITIAL_SLOT_VERTICES;
      if (i < previous)
        capacity = vertices > slot.capacity ? GrownBy25Percent(vertices) : slot.capacity;
      else if (i < m_geometryCount)
        capacity = GrownBy25Percent(vertices);
      Allocate(slot, capacity);
      slot.castsShadow = 0;
    }
    // The new bytes start from the shaders rather than 0 until the next reset.
    SetShadowFlagsFromShaders();
  } else {
    for (int32_t i = 0; i < m_geometryCount; ++i) {
      const int32_t vertices = vertexCountOf(i);
      if (vertices > m_slots[size_t(i)].capacity) Allocate(m_slots[size_t(i)], GrownBy25Percent(vertices));
    }
  }
  if (m_resetPending) {
    for (int32_t i = 0; i < m_geometryCount; ++i)
      std::fill(m_slots[size_t(i)].shellAlpha.begin(), m_slots[size_t(i)].shellAlpha.end(), -1.0f);
    SetShadowFlagsFromShaders();
    m_resetPending = 0;
  }
  for (int32_t i = 0; i < int32_t(m_slots.size()); ++i) {
    SLOT& slot = m_slots[size_t(i)];
    GEOMETRY_DX* geometry = i < m_geometryCount ? m_geometries[i] : nullptr;
    // Slots without a geometry or positions end with a vertex count of 0, so CheckConnectivity
    // refuses a corner that names one and the builds do not read a null array.
    slot.positions = slot.normals = nullptr;
    slot.vertexCount = 0;
    if (geometry == nullptr) continue;
    const bool second = geometry->UsesSecondArrays();
    // Second arrays that were never made leave the first ones in use.
    slot.positions = second && geometry->GetSecondPositionArray() != nullptr ? geometry->GetSecondPositionArray()
                                                                             : geometry->GetPositionArray();
    slot.normals = second && geometry->GetSecondNormalArray() != nullptr ? geometry->GetSecondNormalArray()
                                                                         : geometry->GetNormalArray();
    slot.vertexCount = slot.positions != nullptr ? std::min(geometry->GetVertexCount(), slot.capacity) : 0;
  }
}

bool SHADOW_VOLUME::TestCasterVolume(const HEXAHEDRON& hexahedron) const {
  if (m_casterVolume == nullptr) return false;
  bool inside = false, crossesPlane0 = false;
  return m_casterVolume->TestHexahedron(hexahedron, inside, crossesPlane0);
}

// ---------------------------------------------------------------- connectivity

int32_t SHADOW_VOLUME::EdgeCount() const {
  if (m_connectivity == nullptr) return 0;
  // Edges come three to a face: 3f, 3f + 1 and 3f + 2 belong to face f. The active count is
  // clamped to the edges the record holds.
  return std::clamp(m_connectivity->GetActiveEdgeCount(), 0, m_connectivity->GetEdgeCount());
}

SHADOW_VOLUME::CORNER SHADOW_VOLUME::StartOf(int32_t edge) const {
  const EDGE_INFO& e = m_connectivity->GetEdges()[edge];
  return {m_geometryCount == 1 ? 0 : int32_t(e.geo1), int32_t(e.vtx1)};
}

SHADOW_VOLUME::CORNER SHADOW_VOLUME::EndOf(int32_t edge) const {
  const EDGE_INFO& e = m_connectivity->GetEdges()[edge];
  return {m_geometryCount == 1 ? 0 : int32_t(e.geo2), int32_t(e.vtx2)};
}

void SHADOW_VOLUME::WarnOnce(uint8_t* flag, const char* what) {
  // SetReference clears the flag when the caster's node or mesh changes, so a caster refused every
  // frame logs once.
  if (*flag) return;
  *flag = 1;
  LogWarning("SHADOW_VOLUME: %s (caster node word 0x%08X, mesh word 0x%08X); the caster casts no shadow volume", what,
             m_node, m_mesh);
}

bool SHADOW_VOLUME::CheckConnectivity() {
  // Set first so that every early return reports a refusal. BuildZFail reads it because
  // BuildFrontCap returns nothing.
  m_refused = true;
  if (m_connectivity == nullptr || m_geometryCount <= 0) {
    WarnOnce(&m_warnedConnectivity, "no connectivity or no geometry");
    return false;
  }
  const int32_t edges = EdgeCount();
  // Face numbers are 1-based and 0 means no neighbour, so with 36 edges the numbers 0 to 12 pass
  // and 13 is refused. The build steps index without further checks and depend on this test.
  const int32_t faces = m_connectivity->GetEdgeCount() / 3;
  const EDGE_CONNECT* sides = m_connectivity->GetEdgeFaces();
  const int32_t geometries = std::min(m_geometryCount, int32_t(m_slots.size()));
  auto valid = [this, geometries](CORNER c) {
    return c.slot < geometries && c.vertex < m_slots[size_t(c.slot)].vertexCount;
  };
  for (int32_t h = 0; h < edges; ++h) {
    if (!valid(StartOf(h)) || !valid(EndOf(h)) || sides[h].face1 > faces || sides[h].face2 > faces) {
      WarnOnce(&m_warnedConnectivity, "the connectivity names a geometry, vertex or face the caster does not have");
      return false;
    }
  }
  m_refused = false;
  return true;
}

bool SHADOW_VOLUME::FaceCasts(const CORNER* corners) const {
  if (m_geometryCount == 1) return m_slots[0].castsShadow != 0;
  return m_slots[size_t(corners[0].slot)].castsShadow != 0 && m_slots[size_t(corners[1].slot)].castsShadow != 0 &&
         m_slots[size_t(corners[2].slot)].castsShadow != 0;
}

bool SHADOW_VOLUME::ClassifyFaces() {
  m_faceCount = 0;
  if (!CheckConnectivity()) return false;
  const int32_t faces = EdgeCount() / 3;
  // Across-face numbers may name any face of the record, active or not.
  const int32_t named = std::max(faces, m_connectivity->GetEdgeCount() / 3);
  if (named > m_faceCapacity) {
    m_faceCapacity = GrownBy25Percent(named);
    m_faceLit.assign(size_t(m_faceCapacity) + 1, 0);
  }
  // Entry 0 stays unlit, so a lit face's edge without a neighbour counts as silhouette and open
  // meshes get side walls along their border.
  m_faceLit[0] = 0;
  // The light has to be in the same space as the slot positions. A face is lit when its normal
  // points towards the light: corners (0,0,0), (1,0,0), (0,1,0) give the normal (0,0,1), so a
  // light at (0,0,5) yields -5 and lit, one at (0,0,-5) yields 5 and unlit. A product of exactly
  // 0, as for a face with no area, is unlit.
  const VECTOR& light = m_lightPosition;
  for (int32_t f = 0; f < faces; ++f) {
    const CORNER corners[3] = {StartOf(3 * f), EndOf(3 * f), EndOf(3 * f + 1)};
    const VECTOR& a = m_slots[size_t(corners[0].slot)].positions[corners[0].vertex];
    const VECTOR& b = m_slots[size_t(corners[1].slot)].positions[corners[1].vertex];
    const VECTOR& c = m_slots[size_t(corners[2].slot)].positions[corners[2].vertex];
    VECTOR normal;
    normal.Cross(b - a, c - b);
    m_faceLit[size_t(f) + 1] = normal.Dot(b - light) < 0.0f && FaceCasts(corners) ? 1 : 0;
  }
  // An active edge may name an inactive face, so marks left there by an earlier build are cleared.
  std::fill(m_faceLit.begin() + faces + 1, m_faceLit.begin() + named + 1, uint8_t(0));
  m_faceCount = faces;
  return true;
}

bool SHADOW_VOLUME::IsFaceLit(int32_t face) const {
  return face >= 0 && face < m_faceCount && m_faceLit[size_t(face) + 1] != 0;
}

// ---------------------------------------------------------------- builds

void SHADOW_VOLUME::ResetVolumeIndices() {
  for (int32_t i = 0; i < m_geometryCount && i < int32_t(m_slots.size()); ++i) {
    SLOT& slot = m_slots[size_t(i)];
    std::fill_n(slot.volumeIndex.begin(), slot.vertexCount, NO_VERTEX);
  }
}

void SHADOW_VOLUME::ResetSilhouetteMarks() {
  for (int32_t i = 0; i < m_geometryCount && i < int32_t(m_slots.size()); ++i) {
    SLOT& slot = m_slots[size_t(i)];
    std::fill_n(slot.silhouette.begin(), slot.vertexCount, uint8_t(0));
  }
}

bool SHADOW_VOLUME::Room(int32_t vertices, int32_t indices) {
  // Overflow is sticky: after one refusal smaller requests fail too, and FinishBuild then throws
  // the volume away. A count that lands exactly on a limit still fits.
  if (m_overflow) return false;
  if (m_vertexCount + vertices > VERTEX_LIMIT || m_indexCount + indices > INDEX_LIMIT) m_overflow = true;
  return !m_overflow;
}

void SHADOW_VOLUME::BuildFrontCap() {
  if (!ClassifyFaces()) return;
  ResetVolumeIndices();
  const bool inset = m_cameraDistance < INSET_CAMERA_DISTANCE && m_slots[0].normals != nullptr && !m_dynamic;
  const EDGE_INFO* info = m_connectivity->GetEdges();
  // The normals are copied because they are scaled in place below and the geometry's own array
  // must stay as it is. A slot without normals gets zero vectors.
  if (inset) {
    for (int32_t f = 0; f < m_faceCount; ++f) {
      const CORNER corners[3] = {StartOf(3 * f), EndOf(3 * f), EndOf(3 * f + 1)};
      for (const CORNER& c : corners) {
        SLOT& slot = m_slots[size_t(c.slot)];
        slot.normalScratch[size_t(c.vertex)] =
            slot.normals != nullptr ? slot.normals[c.vertex] : VECTOR(0.0f, 0.0f, 0.0f);
      }
    }
  }
  for (int32_t f = 0; f < m_faceCount; ++f) {
    if (!m_faceLit[size_t(f) + 1]) continue;
    // Room is asked for three new vertices even if some are shared, so a face near the limit can
    // be refused although it would fit.
    if (!Room(3, 3)) break;
    const CORNER corners[3] = {StartOf(3 * f), EndOf(3 * f), EndOf(3 * f + 1)};
    const uint8_t insets[3] = {info[3 * f].extr1, info[3 * f].extr2, info[3 * f + 1].extr2};
    for (int32_t k = 0; k < 3; ++k) {
      SLOT& slot = m_slots[size_t(corners[k].slot)];
      const size_t v = size_t(corners[k].vertex);
      // The first lit face that reaches a vertex creates it, and that face's inset byte decides
      // the shift; later faces reuse the number and their own byte is ignored. A byte of 0 leaves
      // the vertex in place.
      if (slot.volumeIndex[v] == NO_VERTEX) {
        VECTOR position = slot.positions[v];
        if (inset) {
          VECTOR& normal = slot.normalScratch[v];
          normal.Normalize(0.1f);
          position -= normal * float(insets[k]);
        }
        const uint16_t index = uint16_t(m_vertexCount++);
        m_vertices[index] = position;
        slot.volumeIndex[v] = slot.capIndex[v] = index;
      }
      m_indices[size_t(m_indexCount++)] = slot.volumeIndex[v];
    }
  }
  m_capVertexCount = m_vertexCount;
  m_capIndexCount = m_indexCount;
}

void SHADOW_VOLUME::EmitSilhouette(bool zFail) {
  const EDGE_CONNECT* sides = m_connectivity->GetEdgeFaces();
  const int32_t edges = EdgeCount();
  // The far point of the first silhouette vertex to be added is the centre of the fan that closes
  // the far end. With 8 cap vertices its near point gets number 8 and its far point 9, which is
  // m_vertexCount + 1. This holds only if the vertex numbers were reset beforehand.
  const uint16_t fanCentre = uint16_t(m_vertexCount + 1);
  const bool moveCapBack = zFail && m_shellMode;
  const VECTOR& light = m_lightPosition;
  const float extrusion = m_extrusion;
  for (int32_t h = 0; h < edges; ++h) {
    // Only the entry whose first face is the lit one is used, so an edge recorded once from each
    // of its two faces yields one wall.
    if (!m_faceLit[sides[h].face1] || m_faceLit[sides[h].face2]) continue;
    const CORNER ends[2] = {StartOf(h), EndOf(h)};
    for (const CORNER& c : ends) {
      SLOT& slot = m_slots[size_t(c.slot)];
      const size_t v = size_t(c.vertex);
      const VECTOR& position = slot.positions[v];
      slot.silhouette[v] = 1;
      // An inset cap meets the side quads at the plain positions.
      if (moveCapBack && slot.capIndex[v] < m_capVertexCount) m_vertices[slot.capIndex[v]] = position;
      if (slot.volumeIndex[v] != NO_VERTEX) continue;
      if (!Room(2, 0)) return;
      // The far point lies m_extrusion beyond the vertex, not beyond the light: with the light at
      // the origin, a vertex at (3, 4, 0) and an extrusion of 100, the length is 5 and the far
      // point (63, 84, 0). A direction shorter than kShortDirection is not divided by its length.
      const VECTOR direction = position - light;
      const float length = direction.GetLength();
      VECTOR far;
      if (zFail)
        far = position + (length < kShortDirection ? direction : direction * (1.0f / length)) * extrusion;
      else
        far = length < kShortDirection ? position + direction : position + direction * (extrusion / length);
      const uint16_t near = uint16_t(m_vertexCount);
      m_vertices[near] = position;
      m_vertices[size_t(near) + 1] = far;
      m_vertexCount += 2;
      slot.volumeIndex[v] = near;
    }
    if (!Room(0, zFail ? 9 : 6)) return;
    const uint16_t a = m_slots[size_t(ends[0].slot)].volumeIndex[size_t(ends[0].vertex)];
    const uint16_t b = m_slots[size_t(ends[1].slot)].volumeIndex[size_t(ends[1].vertex)];
    uint16_t* out = &m_indices[size_t(m_indexCount)];
    // A far point directly follows its near point, so a + 1 and b + 1 are the far ends of a and b.
    // Two triangles make the wall, and z-fail adds one of the fan.
    out[0] = a, out[1] = uint16_t(a + 1), out[2] = b;
    out[3] = b, out[4] = uint16_t(a + 1), out[5] = uint16_t(b + 1);
    if (zFail) out[6] = fanCentre, out[7] = uint16_t(b + 1), out[8] = uint16_t(a + 1);
    m_indexCount += zFail ? 9 : 6;
  }
}

void SHADOW_VOLUME::FinishBuild() {
  // A partly built volume would leave unbalanced stencil counts, so it is emptied, and
  // RenderStencil skips it for having no indices.
  if (!m_overflow) return;
  m_vertexCount = m_indexCount = m_capVertexCount = m_capIndexCount = 0;
  WarnOnce(&m_warnedOverflow, "the volume passes its buffers (7500 vertices, 15000 indices)");
}

void SHADOW_VOLUME::BuildZPass() {
  m_vertexCount = m_indexCount = m_capVertexCount = m_capIndexCount = 0;
  m_overflow = false;
  if (!ClassifyFaces()) return;
  ResetVolumeIndices();
  ResetSilhouetteMarks();
  EmitSilhouette(false);
  FinishBuild();
}

void SHADOW_VOLUME::BuildZFail() {
  m_vertexCount = m_indexCount = m_capVertexCount = m_capIndexCount = 0;
  m_overflow = false;
  if (m_shellMode)
    BuildFrontCap();
  else
    ClassifyFaces();
  if (m_refused) return;
  // The cap's vertices have no far partner at the next number, so the walls need numbers of their
  // own. capIndex still remembers the cap's.
  ResetVolumeIndices();
  ResetSilhouetteMarks();
  EmitSilhouette(true);
  FinishBuild();
}

// ---------------------------------------------------------------- drawing

bool SHADOW_VOLUME::FillTarget(GEOMETRY_DX* target, const VECTOR* positions, const uint32_t* colours,
                               uint32_t colour, int32_t vertexCount, const uint16_t* indices, int32_t indexCount,
                               bool scaleAlpha) {
  RENDER_CONTEXT* context = RENDER_MANAGER::CurrentContext();
  VERTEX_BUFFER* buffer = target != nullptr ? target->GetVertexBuffer() : nullptr;
  if (context == nullptr || buffer == nullptr || vertexCount <= 0) return false;
  if (uint32_t(vertexCount) > buffer->vertexCapacity || uint32_t(indexCount) > buffer->indexCapacity) return false;
  // The batch is drawn from the buffers' start: a lock elsewhere is refused.
  const int32_t first = context->LockVertexBuffer(buffer, uint32_t(vertexCount), true);
  auto* out = reinterpret_cast<uint8_t*>(RENDER_CONTEXT::GetPositionPointer(buffer));
  auto* diffuse = reinterpret_cast<uint8_t*>(RENDER_CONTEXT::GetDiffusePointer(buffer));
  // A lock that succeeded at another offset is released before refusing; a negative result means
  // there is nothing to unlock.
  if (first != 0 || out == nullptr) {
    if (first >= 0) context->UnlockVertexBuffer(buffer);
    return false;
  }
  const int32_t stride = RENDER_CONTEXT::GetVertexStride(buffer);
  const bool scale = scaleAlpha && (context->GetDisplayOptionBits() & 0x02) != 0;
  const uint32_t alpha = context->GetVertexAlpha();
  for (int32_t i = 0; i < vertexCount; ++i, out += stride) {
    RENDER_CONTEXT::SetVector(reinterpret_cast<float*>(out), positions[i].x, positions[i].y, positions[i].z);
    if (diffuse == nullptr) continue;
    uint32_t c = colours != nullptr ? colours[i] : colour;
    // With vertex alpha 128 the colour 0x20FF0000 becomes 0x10FF0000, as 128 * 32 / 255 is 16.
    if (scale) c = (c & 0x00FFFFFFu) | ((alpha * (c >> 24) / 255u) << 24);
    std::memcpy(diffuse, &c, sizeof(c));
    diffuse += stride;
  }
  context->UnlockVertexBuffer(buffer);
  if (indexCount <= 0) return true;
  if (context->LockIndexBuffer(buffer, uint32_t(indexCount), true) != 0) return false;
  uint16_t* locked = RENDER_CONTEXT::GetLockedIndices(buffer);
  if (locked != nullptr) std::memcpy(locked, indices, size_t(indexCount) * sizeof(uint16_t));
  context->UnlockIndexBuffer(buffer);
  return locked != nullptr;
}

void SHADOW_VOLUME::DrawTarget(GEOMETRY_DX* target, int32_t primitiveCode, int32_t elements, int32_t vertices,
                               int32_t flag) {
  RENDER_CONTEXT* context = RENDER_MANAGER::CurrentContext();
  if (context == nullptr || elements <= 0) return;
  DRAW_RECORD record;
  record.geometry = target;
  record.primitiveCode = primitiveCode;
  record.start = 0;
  record.count = uint32_t(elements);
  record.minVertexIndex = 0;
  record.vertexCount = uint16_t(vertices);
  context->DrawWithCurrentShader(&record, flag);
}

bool SHADOW_VOLUME::FillStencilBuffers(GEOMETRY_DX* target) {
  return FillTarget(target, m_vertices.data(), nullptr, kVolumeDebugColour, m_vertexCount, m_indices.data(),
                    m_indexCount, true);
}

void SHADOW_VOLUME::RenderStencil(GEOMETRY_DX* target) {
  // While m_built is set the earlier volume and its counting method are kept. Otherwise a caster
  // volume that meets the pyramid from the light to the near rectangle selects z-fail, since the
  // near plane could cut away walls that z-pass has to count. Without a reference z-pass is used.
  if (!m_built) {
    m_cameraInside = m_reference != nullptr && TestCasterVolume(m_reference->GetNearClipVolume()) ? 1 : 0;
    if (m_cameraInside)
      BuildZFail();
    else
      BuildZPass();
  }
  RENDER_CONTEXT* context = RENDER_MANAGER::CurrentContext();
  if (context == nullptr || m_indexCount <= 0) return;
  context->SetWorldMatrix(m_world != nullptr ? m_world : &MATRIX::IDENTITY);
  context->SetSourceBlendByMode(0);
  context->SetDestBlendByMode(1);
  context->GetStateCache().EnableColorWrite(false);
  context->SetShader(nullptr);
  // The two draws need cull mode 1 or 2. Mode 0 has no opposite, so both would cover the same
  // faces and cancel out.
  const int32_t cull = context->GetCullMode();
  const int32_t depth = context->GetZFunc();
  context->SetStencilFunc(RENDER_CONTEXT::COMPARE_ALWAYS);
  // Cull mode and depth compare are still untouched, so leaving here needs no restoring. Colour
  // writing is off on every way out from here, and SHADOW_REF::Render turns it on again.
  if (!FillStencilBuffers(target)) return;
  auto draw = [this, target] {
    DrawTarget(target, DRAW_INDEXED_TRIANGLE_LIST, m_indexCount, m_vertexCount, 0);
  };
  if (m_cameraInside) {
    // Z-fail counts the faces at or behind the scene's surface. Those the current cull mode hides
    // are drawn first and add, the others then subtract, so that a count need not pass below 0 on
    // the way.
    context->SetZFunc(RENDER_CONTEXT::COMPARE_GREATER_EQUAL);
    context->SetCullMode(SwappedCull(cull));
    context->SetStencilPass(RENDER_CONTEXT::STENCIL_INCREMENT);
    draw();
    context->SetCullMode(cull);
    context->SetStencilPass(RENDER_CONTEXT::STENCIL_DECREMENT);
    draw();
    context->SetZFunc(depth);
  } else {
    // Z-pass counts the faces in front of the surface: a surface inside the volume keeps the +1 of
    // the near wall, while one behind the volume gets +1 and -1 and ends at 0.
    context->SetStencilPass(RENDER_CONTEXT::STENCIL_INCREMENT);
    draw();
    context->SetCullMode(SwappedCull(cull));
    context->SetStencilPass(RENDER_CONTEXT::STENCIL_DECREMENT);
    draw();
    context->SetCullMode(cull);
  }
  // Both counting draws are included: 300 indices are 100 triangles and add 200.
  RENDER_STATISTICS::Active().polygonsDrawn += 2u * uint32_t(m_indexCount / 3);
  if ((context->GetDisplayOptionBits() & 0x01) != 0) {
    // Stencil is off for this visible draw so that it leaves the counts alone, and the states used
    // for counting are put back afterwards.
    context->SetStencilEnable(false);
    context->SetSourceBlendByMode(6);
    context->SetDestBlendByMode(7);
    context->GetStateCache().EnableColorWrite(true);
    draw();
    context->SetStencilEnable(true);
    context->SetSourceBlendByMode(0);
    context->SetDestBlendByMode(1);
    context->GetStateCache().EnableColorWrite(false);
  }
}

// ---------------------------------------------------------------- state reads

int32_t SHADOW_VOLUME::GetSlotVertexCapacity(int32_t slot) const {
  return slot >= 0 && slot < int32_t(m_slots.size()) ? m_slots[size_t(slot)].capacity : 0;
}

uint8_t SHADOW_VOLUME::GetCastsShadow(int32_t slot) const {
  return slot >= 0 && slot < int32_t(m_slots.size()) ? m_slots[size_t(slot)].castsShadow : 0;
}

float SHADOW_VOLUME::GetShellAlpha(int32_t slot, int32_t vertex) const {
  // The value -2 marks a slot or vertex out of range, distinct from the -1 that a reset slot
  // holds.
  if (slot < 0 || slot >= int32_t(m_slots.size())) return -2.0f;
  const SLOT& s = m_slots[size_t(slot)];
  return vertex >= 0 && vertex < s.capacity ? s.shellAlpha[size_t(vertex)] : -2.0f;
}

bool SHADOW_VOLUME::IsSilhouetteVertex(int32_t slot, int32_t vertex) const {
  if (slot < 0 || slot >= int32_t(m_slots.size())) return false;
  const SLOT& s = m_slots[size_t(slot)];
  return vertex >= 0 && vertex < s.capacity && s.silhouette[size_t(vertex)] != 0;
}

}  // namespace VYN::KCORE
