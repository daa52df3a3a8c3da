#pragma once
// RENDER_PIPELINE_DX: the device render pipeline. Each of its passes sets the
// render states, lights, matrices and texture stages it needs through the
// render context's caches, builds a draw record, hands it to the context
// (and through the current shader to the shader-kind renderers), and sets
// back what it changed, so that passes can run in any order.
//
// It owns what the passes share: a scratch geometry (16384 vertices and
// indices of the widest vertex format) into which geometry that is not on
// the device is converted in software, six sprite-quad geometries handed out
// in turn, the texture matrix of the shadow-map projection, and the frame's
// stencil shadow volumes with one shadow reference per light.
//
// The shadow volumes and shadow references are reached through
// SHADOW_VOLUME_SERVICES: the engine's SHADOW_VOLUME and SHADOW_REF unless
// other services are installed (tests); the services that made a pipeline's
// first volume serve it to its end. The pipeline draws the shadow
// references' quads with its immediate draw.
//
// Guarantees beyond the passes' work: geometry larger than the scratch
// geometry is not drawn (reported once per pipeline); a portal vertex whose
// ray misses the portal's plane skips the portal. Main thread only.

#include <cstdint>
#include <memory>
#include <vector>

#include "KernelCore/Sources/Display/LightSource.h"
#include "KernelCore/Sources/Display/RenderPipelineAbc.h"
#include "KernelCore/Sources/Math/MaterialColors.h"
#include "KernelCore/Sources/Math/Matrix.h"

namespace VYN {
struct DRAW_RECORD;
class RENDER_CONTEXT;
}

namespace VYN::KCORE {

class OLD_SHADER;
class SHADOW_REF;

// What the pipeline asks of the shadow volumes and their per-light shadow
// references.
class SHADOW_VOLUME_SERVICES {
 public:
  virtual ~SHADOW_VOLUME_SERVICES() = default;
  virtual SHADOW_VOLUME* CreateVolume(bool dynamic) = 0;
  virtual void DeleteVolume(SHADOW_VOLUME* volume) = 0;
  virtual void SetDynamic(SHADOW_VOLUME* volume, bool dynamic) = 0;
  // The volume is built again at its next use.
  virtual void ClearBuilt(SHADOW_VOLUME* volume) = 0;
  // Whether the volume's light, mesh and node handles and dynamic flag are
  // those given.
  virtual bool Matches(const SHADOW_VOLUME* volume, const COM_INSTANCE* light, const COM_INSTANCE* mesh,
                       const COM_INSTANCE* node, bool dynamic) = 0;
  virtual void SetReference(SHADOW_VOLUME* volume, SHADOW_REF* reference) = 0;

  virtual SHADOW_REF* CreateReference() = 0;
  virtual void DeleteReference(SHADOW_REF* reference) = 0;
  virtual bool IsReferenceOf(const SHADOW_REF* reference, const COM_INSTANCE* light) = 0;
  virtual void SetLight(SHADOW_REF* reference, const COM_INSTANCE* light, const COLOR* colour) = 0;
  virtual void AddVolume(SHADOW_REF* reference, SHADOW_VOLUME* volume) = 0;
  virtual void Render(SHADOW_REF* reference, GEOMETRY_DX* target) = 0;
  virtual void OnDisplayModeChanged(SHADOW_REF* reference) = 0;
};

class RENDER_PIPELINE_DX : public RENDER_PIPELINE_ABC {
 public:
  static constexpr int32_t SPRITE_GEOMETRIES = 6;
  static constexpr int32_t SPRITE_VERTICES = 384;
  static constexpr int32_t SPRITE_INDICES = 576;
  static constexpr int32_t SCRATCH_VERTICES = 16384;
  static constexpr int32_t SCRATCH_INDICES = 16384;
  // The shadow-map projection into texture space.
  static const MATRIX SHADOW_MAP_TEXTURE_MATRIX;

  RENDER_PIPELINE_DX();
  ~RENDER_PIPELINE_DX() override;
  RENDER_PIPELINE_DX* GetDevicePipeline() override { return this; }

  void DrawReference(GEOMETRY_REF* ref) override;
  void DrawGeometry(GEOMETRY_ABC* geometry, int32_t shaderOption) override;
  void DrawGeometryImmediate(GEOMETRY_ABC* geometry, const MATRIX* world) override;
  void DrawReferenceWithCulling(GEOMETRY_REF* ref) override;
  void DrawShadowCaster(GEOMETRY_REF* ref, const COLOR_FLOAT* colour, bool depthTested) override;
  void DrawShadowReceiver(GEOMETRY_REF* ref, float intensity, bool additive) override;
  void DrawPortalStencil(GEOMETRY_DX* portal, GEOMETRY_DX* holder, const MATRIX* space, float distance,
                         GEOMETRY_REF* ref, int32_t stencilRef) override;
  void DrawStencilMask(GEOMETRY_REF* ref, int32_t stencilRef) override;
  void DrawSkinnedElement(SKINNED_GROUP_REF* group, GEOMETRY_DX* geometry, GEOMETRY_DX* shaderGeometry,
                          GEOMETRY_ABC* indexGeometry, bool lightSetA, bool lightSetB, bool alphaTest,
                          uint8_t alphaRef) override;
  SHADOW_VOLUME* GetShadowVolume(const COM_INSTANCE* light, const COLOR* colour, const COM_INSTANCE* mesh,
                                 const COM_INSTANCE* node, bool dynamic) override;
  void BeginFrame() override;
  void ResetShadowReferences() override;
  void DrawShadows() override;

  // The next of the six sprite-quad geometries (1 first, then 2 ... 5, 0).
  GEOMETRY_DX* GetNextSpriteGeometry();
  GEOMETRY_DX* GetSpriteGeometry(int32_t index) const {
    return index >= 0 && index < SPRITE_GEOMETRIES ? m_spriteGeometries[index] : nullptr;
  }
  GEOMETRY_DX* GetScratchGeometry() const { return m_scratch; }
  // A receiver with bones: converted into the scratch geometry first (the
  // caller has set the bone palette).
  void DrawSkinnedShadowReceiver(GEOMETRY_REF* ref);
  void CreateGeometries();
  void ReleaseGeometries();
  // Takes the device buffers of its geometries and of the live skinned
  // groups' drawn copies off the context's list (released with the
  // context's deferred releases), so that they go with the context even
  // while the render manager no longer answers it.
  void DetachBuffers(RENDER_CONTEXT* context);
  void RegisterShadowVolume(SHADOW_VOLUME* volume, const COM_INSTANCE* light, const COLOR* colour);
  const MATRIX& GetShadowMapTextureMatrix() const { return m_shadowTextureMatrix; }
  const std::vector<SHADOW_VOLUME*>& GetShadowVolumes() const { return m_volumes; }
  const std::vector<SHADOW_REF*>& GetShadowReferences() const { return m_references; }
  size_t GetUsedVolumeCount() const { return m_usedVolumes.size(); }
  size_t GetFreeVolumeCount() const { return m_freeVolumes.size(); }

  // Services for the pipelines' next volumes (null: the engine's); not owned.
  static void SetShadowVolumeServices(SHADOW_VOLUME_SERVICES* services);
  static SHADOW_VOLUME_SERVICES* GetShadowVolumeServices();

 private:
  // DrawReference, or with software true the skinned receiver's conversion.
  void DrawReferenceAs(GEOMETRY_REF* ref, bool software);
  // The shared steps of the passes.
  void ApplyBonesOrWorld(const GEOMETRY_REF* ref);
  // Fills the scratch geometry from the reference's geometry; false (nothing
  // to draw) when it does not fit or cannot be locked.
  bool FillScratch(GEOMETRY_REF* ref);
  void ReportOversized(const GEOMETRY_ABC* geometry);
  // The record of a source converted into the scratch geometry: the
  // source's primitive code and element count over the vertices written.
  void ScratchRecord(const GEOMETRY_ABC* source, DRAW_RECORD& record) const;

  int32_t m_spriteIndex = 0;
  GEOMETRY_DX* m_spriteGeometries[SPRITE_GEOMETRIES] = {};
  GEOMETRY_DX* m_scratch = nullptr;
  GEOMETRY_DX* m_spare = nullptr;
  MATRIX m_shadowTextureMatrix;
  SHADOW_VOLUME_SERVICES* Services();

  SHADOW_VOLUME_SERVICES* m_services = nullptr;
  std::vector<SHADOW_REF*> m_references;
  std::vector<SHADOW_VOLUME*> m_volumes;
  std::vector<SHADOW_VOLUME*> m_freeVolumes;
  std::vector<SHADOW_VOLUME*> m_usedVolumes;
  bool m_oversizedReported = false;
  // Records the passes hand to the context (kept while in use there).
  MATERIAL_COLORS m_casterMaterial;
  MATERIAL_COLORS m_receiverMaterial;
  LIGHT_SOURCE m_receiverLight;
  std::unique_ptr<OLD_SHADER> m_portalShader;
};

}  // namespace VYN::KCORE
