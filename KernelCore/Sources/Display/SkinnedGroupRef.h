#pragma once
// SKINNED_GROUP_REF: the display form of a skeleton's skinned meshes. Per
// source geometry the group keeps a system-memory copy that receives the
// skinned vertices (whose shader the element is drawn with) and a drawn copy
// with a dynamic vertex buffer; the sources keep the indices. Per element it
// keeps its light set, its masked, transparent and alpha-test flags and its
// alpha reference; for the group its matrix, fog, two ambient colours and
// light lists, and the shadow maps it is filed into this frame.
//
// Skeletons submit groups to the render pipeline every frame (Submit); the
// pipeline's group loops call back Display, DrawMasked and DrawTransparent.
// The first display of a frame does the vertex work once (blend shapes, the
// skin clusters with their matrices, exchanged vertices, then every drawn
// copy's buffer written); later displays of the frame only draw. With shadow
// maps this frame, the elements whose shader casts shadows are filed as
// display references into every map instead of being drawn at once.
// Every initialised group is on one program-wide list, so that the pipeline
// can give back all their device buffers at once. Main thread only.

#include <cstdint>
#include <vector>

#include "KernelCore/Sources/Display/LightSource.h"
#include "KernelCore/Sources/Math/Color.h"
#include "KernelCore/Sources/Math/Matrix.h"

namespace VYN::KCORE {

class GEOMETRY_ABC;
class GEOMETRY_DX;
class SHADOW_MAP_REF;
class BOUNDING_VOLUME;
class BLEND_SHAPE_DATAS;
class SHADER_ABC;
class STATIC_CLUSTER;
struct SHADOW_MAP_LINK;

// One geometry's externally driven vertices (GEOMETRY_ABC::ExchangeVertices):
// count vertex indices and, per vertex, its position, normal and weight
// slots.
struct SKINNED_VERTEX_EXCHANGE {
  int32_t count = 0;
  const int32_t* vertices = nullptr;
  VECTOR** positions = nullptr;
  VECTOR** normals = nullptr;
  float** weights = nullptr;
};

class SKINNED_GROUP_REF {
 public:
  // World space, enabled, transparent shadows on; put on the global list.
  SKINNED_GROUP_REF();
  // Release, then off the global list.
  ~SKINNED_GROUP_REF();
  SKINNED_GROUP_REF(const SKINNED_GROUP_REF&) = delete;
  SKINNED_GROUP_REF& operator=(const SKINNED_GROUP_REF&) = delete;

  // Takes count source geometries (set with SetSource before or after):
  // per element cleared flags, alpha function 5, a skinned copy and a drawn
  // copy of the source's kinds, the drawn copy with a dynamic vertex buffer
  // and no indices. A source without geometry gets empty copies.
  void Init(int32_t count, GEOMETRY_ABC* const* sources);
  // Off the global list (Init puts it back); deletes the copies and the
  // element arrays, frees the matrices and the weights; the shadow-map list
  // is given back.
  void Release();

  // ---- what the skeleton sets ----
  // count matrices (identity), one per skin cluster.
  void AllocateMatrices(int32_t count);
  void FreeMatrices();
  int32_t GetMatrixCount() const { return int32_t(m_matrices.size()); }
  MATRIX* GetMatrices() { return m_matrices.empty() ? nullptr : m_matrices.data(); }
  // The skin's clusters, skinned in order, cluster k with matrix k (kept,
  // not copied; null: none).
  void SetSkinClusters(const std::vector<STATIC_CLUSTER>* clusters) {
    m_clusters = clusters;
    m_clusterList.clear();
  }
  // The same from a list of clusters (the list copied, the clusters kept;
  // a null entry skins nothing).
  void SetSkinClusters(const std::vector<const STATIC_CLUSTER*>& clusters) {
    m_clusters = nullptr;
    m_clusterList = clusters;
  }
  // count blend-shape weights (count >= 1, each 0); SetWeights copies the
  // weight count values.
  void AllocateWeights(int32_t count);
  void SetWeights(const float* weights);
  void FreeWeights();
  int32_t GetWeightCount() const { return int32_t(m_weights.size()); }
  const float* GetWeights() const { return m_weights.empty() ? nullptr : m_weights.data(); }
  // Targets by geometry (kept, not copied; null: none).
  void SetBlendShapeData(const BLEND_SHAPE_DATAS* data) { m_blendShapes = data; }
  // One entry per geometry (kept, not copied; null: none).
  void SetVertexExchange(const SKINNED_VERTEX_EXCHANGE* exchange) { m_exchange = exchange; }
  // The two option bytes copied into the references' flag bits 7 and 2.
  void SetOptions(bool option7, bool option2) {
    m_option7 = option7 ? 1 : 0;
    m_option2 = option2 ? 1 : 0;
  }
  // Both copies of every element whose skinned copy has shader old (of
  // element index) take the new shader, without material.
  void ReplaceShader(SHADER_ABC* old, SHADER_ABC* shader);
  void SetElementShader(SHADER_ABC* shader, int32_t index);

  // The pipeline's queue (Part of the frame: once per skeleton display).
  void Submit(int32_t family);
  // The pending draw: prepares the vertices once a frame, then, when
  // enabled, the opaque elements (or files its references into its maps).
  void Display();
  // The frame's vertex work alone (once a frame, then the skinned mark).
  void SkinVertices() { Prepare(); }
  // For a group not drawn in this view that still casts shadows: the
  // vertex work once a frame, then, when enabled, the elements whose shader
  // casts shadows filed into the frame's maps; nothing is drawn.
  void SubmitShadowCaster();
  // When enabled, the pipeline's masked (transparent) element loop.
  void DrawMasked();
  void DrawTransparent();
  // Fog enable from the fog byte; when set, start, end and colour too.
  void ApplyFog() const;

  // Shadow maps of this frame: pushed at the head; Clear gives the chain back.
  void AddShadowMap(SHADOW_MAP_REF* map);
  void ClearShadowMaps();
  SHADOW_MAP_LINK* GetShadowMaps() const { return m_shadowMaps; }

  // ---- elements ----
  int32_t GetElementCount() const { return m_geometryCount; }
  bool HasElementGeometries() const { return !m_drawnCopies.empty(); }
  // The drawn copy, the skinned copy (the element's shader) and the source
  // (the element's indices); null outside the group.
  GEOMETRY_DX* GetElementGeometry(int32_t i) const { return Valid(i) ? m_drawnCopies[size_t(i)] : nullptr; }
  GEOMETRY_DX* GetShaderGeometry(int32_t i) const { return Valid(i) ? m_skinnedCopies[size_t(i)] : nullptr; }
  GEOMETRY_ABC* GetIndexGeometry(int32_t i) const { return Valid(i) ? m_sources[size_t(i)] : nullptr; }
  struct ELEMENT_FLAGS {
    uint8_t lightSetA = 0;
    uint8_t lightSetB = 0;
    uint8_t masked = 0;
    uint8_t transparent = 0;
    uint8_t alphaTest = 0;
    uint8_t alphaRef = 0;
    int32_t alphaFunc = 5;
  };
  // Null outside the group.
  ELEMENT_FLAGS* GetElementFlags(int32_t i) { return Valid(i) ? &m_flags[size_t(i)] : nullptr; }
  const ELEMENT_FLAGS* GetElementFlags(int32_t i) const { return Valid(i) ? &m_flags[size_t(i)] : nullptr; }

  // ---- group settings ----
  const MATRIX* GetWorldMatrix() const { return m_worldMatrix; }
  void SetWorldMatrix(const MATRIX* matrix) { m_worldMatrix = matrix; }
  bool IsWorldSpace() const { return m_worldSpace != 0; }
  void SetWorldSpace(bool on) { m_worldSpace = on ? 1 : 0; }
  bool IsEnabled() const { return m_enabled != 0; }
  void SetEnabled(bool on) { m_enabled = on ? 1 : 0; }
  bool IsTwoSided() const { return m_twoSided != 0; }
  void SetTwoSided(bool on) { m_twoSided = on ? 1 : 0; }
  bool GetShaderOption() const { return m_shaderOption != 0; }
  void SetShaderOption(bool on) { m_shaderOption = on ? 1 : 0; }
  COLOR GetAmbientA() const { return m_ambientA; }
  COLOR GetAmbientB() const { return m_ambientB; }
  void SetAmbients(COLOR a, COLOR b) {
    m_ambientA = a;
    m_ambientB = b;
  }
  std::vector<LIGHT_SOURCE>& GetLightsA() { return m_lightsA; }
  std::vector<LIGHT_SOURCE>& GetLightsB() { return m_lightsB; }
  void SetFog(bool on, float start, float end, COLOR colour) {
    m_fog = on ? 1 : 0;
    m_fogStart = start;
    m_fogEnd = end;
    m_fogColor = colour;
  }
  // The group's volume, given to its display references (kept, not copied).
  const BOUNDING_VOLUME* GetBoundingVolume() const { return m_boundingVolume; }
  void SetBoundingVolume(const BOUNDING_VOLUME* volume) { m_boundingVolume = volume; }
  // Whether transparent elements take part in the shadow pass.
  bool HasTransparentShadows() const { return m_transparentShadows != 0; }
  void SetTransparentShadows(bool on) { m_transparentShadows = on ? 1 : 0; }
  bool IsPrepared() const { return m_prepared != 0; }
  void SetPrepared(bool on) { m_prepared = on ? 1 : 0; }

  // The program-wide list of live groups.
  static const std::vector<SKINNED_GROUP_REF*>& GetLiveGroups();

 private:
  bool Valid(int32_t i) const { return i >= 0 && i < m_geometryCount; }
  // The frame's vertex work (skinning, blend shapes, exchanges), once.
  void Prepare();
  // Files the elements into the frame's shadow maps instead of drawing them.
  // castersOnly: the elements that cast no shadow are left undrawn.
  void FileReferences(bool castersOnly = false);
  // Element i's drawn copy written from its skinned copy and its source.
  void FillDrawnCopy(int32_t i);

  const MATRIX* m_worldMatrix = nullptr;
  std::vector<MATRIX> m_matrices;
  int32_t m_geometryCount = 0;
  std::vector<GEOMETRY_ABC*> m_sources;
  std::vector<ELEMENT_FLAGS> m_flags;
  std::vector<LIGHT_SOURCE> m_lightsA;
  std::vector<LIGHT_SOURCE> m_lightsB;
  const BOUNDING_VOLUME* m_boundingVolume = nullptr;
  std::vector<GEOMETRY_DX*> m_skinnedCopies;  // owned
  std::vector<GEOMETRY_DX*> m_drawnCopies;    // owned
  const std::vector<STATIC_CLUSTER>* m_clusters = nullptr;
  std::vector<const STATIC_CLUSTER*> m_clusterList;
  std::vector<float> m_weights;
  const BLEND_SHAPE_DATAS* m_blendShapes = nullptr;
  const SKINNED_VERTEX_EXCHANGE* m_exchange = nullptr;
  uint8_t m_worldSpace = 1;
  COLOR m_ambientB{0u};
  COLOR m_ambientA{0u};
  uint8_t m_fog = 0;
  float m_fogStart = 0.0f;
  float m_fogEnd = 0.0f;
  COLOR m_fogColor{0u};
  uint8_t m_prepared = 0;
  uint8_t m_twoSided = 0;
  uint8_t m_shaderOption = 0;
  uint8_t m_option7 = 0;
  uint8_t m_option2 = 0;
  uint8_t m_enabled = 1;
  uint8_t m_transparentShadows = 1;
  SHADOW_MAP_LINK* m_shadowMaps = nullptr;
};

// Gives back the device buffers of every live group's drawn copies.
void ReleaseAllSkinnedGroupBuffers();

}  // namespace VYN::KCORE
