#pragma once
// SHADOW_VOLUME: the stencil shadow volume of one caster mesh for one light.
// Each frame the caster hands it its geometries, its half-edge connectivity
// and the light position in its own space; the light's SHADOW_REF then draws
// it into the stencil buffer (RenderStencil) and, for a static volume, the
// shell that softens the caster's own shadowed side (RenderShell).
//
// The volume is built on the processor: the faces that face the light are
// classified, the silhouette edges between lit and unlit faces are found
// from the connectivity, and the silhouette is extruded away from the light.
// A z-fail build (the camera may be inside the shadow) adds a front cap made
// of the lit faces and closes the far ends with a fan. A static volume is
// built once per frame (the built flag), a dynamic one at every pass.
//
// Guarantees beyond the construction itself:
// - The volume and shell buffers hold VERTEX_LIMIT vertices and INDEX_LIMIT
//   indices. A build that would pass them is dropped whole: the caster casts
//   no volume (no shell) that frame, with one warning per caster.
// - Every geometry, vertex and face index of the connectivity is checked
//   against the caster's geometries before a build; a connectivity that
//   fails is refused whole (nothing drawn, one warning per caster).
// - Per-vertex arrays allocated again for a larger caster start defined:
//   shell alphas at -1 (none yet), casts-shadow bytes from the shaders.
//
// The caster node, mesh and light are counted references of the object
// layer, kept as 4-byte words through the render context's reference hooks
// (without them the words are only compared, never counted).
// Main thread only.

#include <cstdint>
#include <vector>

#include "KernelCore/Sources/Math/ColorFloat.h"
#include "KernelCore/Sources/Math/Vector.h"

namespace VYN {
struct MATRIX;
struct HEXAHEDRON;
class COM_INSTANCE;
}  // namespace VYN

namespace VYN::KCORE {

class BOUNDING_VOLUME;
class CONNECT_INFO;
class GEOMETRY_DX;
class SHADOW_REF;

class SHADOW_VOLUME {
 public:
  static constexpr int32_t VERTEX_LIMIT = 7500;
  static constexpr int32_t INDEX_LIMIT = 15000;
  static constexpr int32_t INITIAL_SLOTS = 3;
  static constexpr int32_t INITIAL_SLOT_VERTICES = 1250;
  static constexpr int32_t INITIAL_FACES = 3750;
  static constexpr uint16_t NO_VERTEX = 0xFFFF;
  // Below this camera distance a static volume's z-fail front cap is inset
  // along the vertex normals (and the shell reuses those normals).
  static constexpr float INSET_CAMERA_DISTANCE = 150.0f;
  static constexpr float DEFAULT_EXTRUSION = 1000.0f;

  explicit SHADOW_VOLUME(bool dynamic);
  ~SHADOW_VOLUME();
  SHADOW_VOLUME(const SHADOW_VOLUME&) = delete;
  SHADOW_VOLUME& operator=(const SHADOW_VOLUME&) = delete;

  // A pooled volume handed out again: a volume turning static gets its shell
  // buffers, one turning dynamic loses them.
  void SetDynamic(bool dynamic);
  bool IsDynamic() const { return m_dynamic != 0; }

  // ---- what the caster sets each frame ----
  // A node or mesh other than the held one marks the per-geometry state for
  // reset (shell alphas, casts-shadow bytes) at the next SetGeometries.
  void SetCasterNode(const COM_INSTANCE* node);
  void SetCasterMesh(const COM_INSTANCE* mesh);
  void SetLight(const COM_INSTANCE* light);
  uint32_t GetCasterNodeWord() const { return m_node; }
  uint32_t GetCasterMeshWord() const { return m_mesh; }
  uint32_t GetLightWord() const { return m_light; }
  // Whether this is the volume of that light, mesh, node and kind.
  bool Matches(const COM_INSTANCE* light, const COM_INSTANCE* mesh, const COM_INSTANCE* node, bool dynamic) const;
  // The node's global matrix (kept, not copied; null: identity).
  void SetWorldMatrix(const MATRIX* world) { m_world = world; }
  const MATRIX* GetWorldMatrix() const { return m_world; }
  // The caster's geometries (the array is the caster's, read at each build).
  // Slots grow by 25 % for more geometries or vertices. Nothing changes
  // while the volume is built.
  void SetGeometries(int32_t count, GEOMETRY_DX** geometries);
  void SetConnectivity(const CONNECT_INFO* connectivity) { m_connectivity = connectivity; }
  // The light position in the caster's space.
  void SetLightPosition(const VECTOR& position) { m_lightPosition = position; }
  const VECTOR& GetLightPosition() const { return m_lightPosition; }
  void SetColor(const COLOR_FLOAT& colour) { m_colour = colour; }
  const COLOR_FLOAT& GetColor() const { return m_colour; }
  void SetExtrusionLength(float length) { m_extrusion = length; }
  void SetCameraDistance(float distance) { m_cameraDistance = distance; }
  // The caster's bounding volume (kept, not copied; null: never inside).
  void SetCasterVolume(const BOUNDING_VOLUME* volume) { m_casterVolume = volume; }
  // On in the caster's pass over the lights of its display context, off in
  // its single-light pass; a change clears the built flag.
  void SetShellMode(bool on);
  bool IsShellMode() const { return m_shellMode != 0; }
  void SetShadowRef(SHADOW_REF* reference) { m_reference = reference; }
  SHADOW_REF* GetShadowRef() const { return m_reference; }

  bool IsBuilt() const { return m_built != 0; }
  // The pipeline's start of frame (and a shell-mode change).
  void ClearBuilt() { m_built = 0; }
  bool IsCameraInside() const { return m_cameraInside != 0; }

  // The 4-byte word of a reference of the object layer (0 for null), a word
  // made to hold a reference (counted through the render context's hooks
  // when installed), and its release.
  static uint32_t ReferenceWord(const COM_INSTANCE* instance);
  static void HoldReference(uint32_t* word, const COM_INSTANCE* instance);
  static void ReleaseReference(uint32_t* word);

  // True when the caster volume meets the hexahedron.
  bool TestCasterVolume(const HEXAHEDRON& hexahedron) const;

  // Builds when needed and draws the volume into the stencil buffer through
  // target (the pipeline's shared dynamic geometry): two draws, incrementing
  // and decrementing, z-pass or z-fail.
  void RenderStencil(GEOMETRY_DX* target);
  // The mask and shell passes of a static volume in shell mode; every volume
  // is marked built afterwards.
  void RenderShell(GEOMETRY_DX* target);

  // ---- the builders (internal steps, open to tests and measurements) ----
  // Sizes and fills the face lit flags; false (nothing classified) when the
  // connectivity is refused.
  bool ClassifyFaces();
  void BuildFrontCap();
  void BuildZPass();
  void BuildZFail();
  void BuildShell();
  void BuildShellFromCapNormals();
  // Writes into the locked target; false when the target cannot take them.
  bool FillStencilBuffers(GEOMETRY_DX* target);
  bool FillShellBuffers(GEOMETRY_DX* target);
  bool FillMaskBuffer(GEOMETRY_DX* target);

  // ---- results ----
  int32_t GetVertexCount() const { return m_vertexCount; }
  int32_t GetIndexCount() const { return m_indexCount; }
  int32_t GetCapVertexCount() const { return m_capVertexCount; }
  int32_t GetCapIndexCount() const { return m_capIndexCount; }
  const VECTOR* GetVertices() const { return m_vertices.data(); }
  const uint16_t* GetIndices() const { return m_indices.data(); }
  int32_t GetShellVertexCount() const { return m_shellVertexCount; }
  int32_t GetShellIndexCount() const { return m_shellIndexCount; }
  int32_t GetMaskVertexCount() const { return m_maskVertexCount; }
  bool HasShellBuffers() const { return !m_shellVertices.empty(); }
  const VECTOR* GetShellVertices() const { return m_shellVertices.data(); }
  const uint32_t* GetShellColors() const { return m_shellColours.data(); }
  const uint16_t* GetShellIndices() const { return m_shellIndices.data(); }
  const VECTOR* GetMaskVertices() const { return m_maskVertices.data(); }
  // Face f's lit flag (false outside the classified faces).
  bool IsFaceLit(int32_t face) const;
  int32_t GetFaceCapacity() const { return m_faceCapacity; }
  int32_t GetSlotCapacity() const { return int32_t(m_slots.size()); }
  int32_t GetSlotVertexCapacity(int32_t slot) const;
  // 0 outside the slots.
  uint8_t GetCastsShadow(int32_t slot) const;
  // -2 outside the slot (-1: none yet).
  float GetShellAlpha(int32_t slot, int32_t vertex) const;
  bool IsSilhouetteVertex(int32_t slot, int32_t vertex) const;

 private:
  struct SLOT {
    int32_t capacity = 0;
    std::vector<uint16_t> volumeIndex;
    std::vector<VECTOR> normalScratch;
    std::vector<uint16_t> capIndex;
    std::vector<uint8_t> silhouette;
    std::vector<float> shellAlpha;
    uint8_t castsShadow = 0;
    const VECTOR* positions = nullptr;
    const VECTOR* normals = nullptr;
    int32_t vertexCount = 0;
  };
  // One corner of a face or end of an edge: its slot and vertex.
  struct CORNER {
    int32_t slot;
    int32_t vertex;
  };

  void Allocate(SLOT& slot, int32_t capacity);
  void SetShadowFlagsFromShaders();
  void SetReference(uint32_t* word, const COM_INSTANCE* instance, bool markReset);
  // The connectivity checked against the geometries (warning once).
  bool CheckConnectivity();
  int32_t EdgeCount() const;
  CORNER StartOf(int32_t edge) const;
  CORNER EndOf(int32_t edge) const;
  bool FaceCasts(const CORNER* corners) const;
  void ResetVolumeIndices();
  void ResetSilhouetteMarks();
  // Room for more vertices and indices in the volume buffers (a build that
  // passes them is marked overflowed).
  bool Room(int32_t vertices, int32_t indices);
  void EmitSilhouette(bool zFail);
  void FinishBuild();
  void BuildShellFrom(bool copyNormals);
  void WarnOnce(uint8_t* flag, const char* what);
  // Writes vertices (one colour each, or the single colour when colours is
  // null; alphas scaled by the context's vertex alpha when scaleAlpha and
  // the override is on) and indices into the target's buffers, locked from
  // their start. False, nothing left locked, when they do not fit.
  static bool FillTarget(GEOMETRY_DX* target, const VECTOR* positions, const uint32_t* colours, uint32_t colour,
                         int32_t vertexCount, const uint16_t* indices, int32_t indexCount, bool scaleAlpha);
  // One draw of the target's first elements with the current shader.
  static void DrawTarget(GEOMETRY_DX* target, int32_t primitiveCode, int32_t elements, int32_t vertices, int32_t flag);

  uint32_t m_node = 0;
  const MATRIX* m_world = nullptr;
  uint32_t m_mesh = 0;
  uint32_t m_light = 0;
  const CONNECT_INFO* m_connectivity = nullptr;
  VECTOR m_lightPosition{0.0f, 0.0f, 0.0f};
  COLOR_FLOAT m_colour{0.0f, 0.0f, 0.0f, 0.0f};
  float m_extrusion = DEFAULT_EXTRUSION;
  float m_cameraDistance = 0.0f;
  int32_t m_geometryCount = 0;
  GEOMETRY_DX** m_geometries = nullptr;
  int32_t m_faceCapacity = INITIAL_FACES;
  int32_t m_faceCount = 0;
  std::vector<uint8_t> m_faceLit;
  std::vector<SLOT> m_slots;
  uint8_t m_resetPending = 1;
  SHADOW_REF* m_reference = nullptr;
  int32_t m_vertexCount = 0;
  int32_t m_indexCount = 0;
  std::vector<VECTOR> m_vertices;
  std::vector<uint16_t> m_indices;
  int32_t m_capVertexCount = 0;
  int32_t m_capIndexCount = 0;
  std::vector<VECTOR> m_shellVertices;
  std::vector<uint32_t> m_shellColours;
  std::vector<uint16_t> m_shellIndices;
  std::vector<VECTOR> m_maskVertices;
  int32_t m_shellVertexCount = 0;
  int32_t m_shellIndexCount = 0;
  int32_t m_maskVertexCount = 0;
  uint8_t m_built = 0;
  uint8_t m_dynamic = 0;
  uint8_t m_cameraInside = 0;
  uint8_t m_shellMode = 1;
  const BOUNDING_VOLUME* m_casterVolume = nullptr;
  // Whether the last classification refused the connectivity, whether the
  // build in progress passed the buffers, and the one-time warnings.
  bool m_refused = false;
  bool m_overflow = false;
  uint8_t m_warnedConnectivity = 0;
  uint8_t m_warnedOverflow = 0;
  uint8_t m_warnedShell = 0;
};

}  // namespace VYN::KCORE
