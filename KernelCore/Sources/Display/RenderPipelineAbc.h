#pragma once
// RENDER_PIPELINE_ABC: the render pipeline, through which everything that
// draws 3D geometry reaches the render context. The render context makes one
// when it initialises its device states and keeps it until its device objects
// go (RENDER_CONTEXT::GetRenderPipeline).
//
// This class owns the bookkeeping of a frame that does not depend on the
// device:
// - the display-reference factory of the frame's GEOMETRY_REF records
//   (started again at the end of each viewport);
// - the display lists of skinned groups, in two families (family 0 always
//   before family 1): a pending list, and a stack of masked and a stack of
//   transparent lists of which only the top list receives groups;
// - two pools of shadow-map references, keyed and unkeyed (10 each at
//   first; they grow and never shrink);
// - the render statistics block, made the active block while the pipeline
//   lives.
// The last pipeline made is the current one (GetCurrent) until it goes.
// The 13 drawing passes are the device pipeline's (RENDER_PIPELINE_DX).
//
// Lists hold pointers only and keep their storage when emptied, so a frame
// allocates nothing once they have grown. Popping an empty stack does
// nothing. Main thread only.

#include <cstdint>
#include <vector>

#include "KernelCore/Sources/Display/DisplayReferenceFactory.h"
#include "KernelCore/Sources/Display/RenderStatistics.h"

namespace VYN {
struct MATRIX;
struct COLOR;
struct COLOR_FLOAT;
class COM_INSTANCE;
}  // namespace VYN

namespace VYN::KCORE {

class GEOMETRY_ABC;
class GEOMETRY_DX;
class GEOMETRY_REF;
class RENDER_PIPELINE_DX;
class SHADOW_MAP_REF;
class SHADOW_VOLUME;
class SKINNED_GROUP_REF;

class RENDER_PIPELINE_ABC {
 public:
  static constexpr int32_t FAMILIES = 2;
  static constexpr int32_t INITIAL_SHADOW_MAPS = 10;

  RENDER_PIPELINE_ABC();
  virtual ~RENDER_PIPELINE_ABC();
  RENDER_PIPELINE_ABC(const RENDER_PIPELINE_ABC&) = delete;
  RENDER_PIPELINE_ABC& operator=(const RENDER_PIPELINE_ABC&) = delete;

  // The pipeline as the device's own (skinned shadow receivers, bone
  // palettes), answered by the pipeline itself; null for another pipeline.
  virtual RENDER_PIPELINE_DX* GetDevicePipeline() { return nullptr; }

  // ---- the drawing passes, in slot order ----
  virtual void DrawReference(GEOMETRY_REF* ref) = 0;
  virtual void DrawGeometry(GEOMETRY_ABC* geometry, int32_t shaderOption) = 0;
  virtual void DrawGeometryImmediate(GEOMETRY_ABC* geometry, const MATRIX* world) = 0;
  virtual void DrawReferenceWithCulling(GEOMETRY_REF* ref) = 0;
  virtual void DrawShadowCaster(GEOMETRY_REF* ref, const COLOR_FLOAT* colour, bool depthTested) = 0;
  virtual void DrawShadowReceiver(GEOMETRY_REF* ref, float intensity, bool additive) = 0;
  virtual void DrawPortalStencil(GEOMETRY_DX* portal, GEOMETRY_DX* holder, const MATRIX* space, float distance,
                                 GEOMETRY_REF* ref, int32_t stencilRef) = 0;
  virtual void DrawStencilMask(GEOMETRY_REF* ref, int32_t stencilRef) = 0;
  virtual void DrawSkinnedElement(SKINNED_GROUP_REF* group, GEOMETRY_DX* geometry, GEOMETRY_DX* shaderGeometry,
                                  GEOMETRY_ABC* indexGeometry, bool lightSetA, bool lightSetB, bool alphaTest,
                                  uint8_t alphaRef) = 0;
  // The frame's volume of a caster for a light: the same volume for the
  // same light, mesh, node and kind within a frame (null only when no
  // volume can be made).
  virtual SHADOW_VOLUME* GetShadowVolume(const COM_INSTANCE* light, const COLOR* colour, const COM_INSTANCE* mesh,
                                         const COM_INSTANCE* node, bool dynamic) = 0;
  virtual void BeginFrame() = 0;
  virtual void ResetShadowReferences() = 0;
  virtual void DrawShadows() = 0;

  // ---- skinned-group display lists ----
  // Appends the group to its family's pending list and to the top masked
  // and transparent lists (when the stacks have one). Family 1 for any
  // value other than 0.
  void AddSkinnedGroup(SKINNED_GROUP_REF* group, int32_t family);
  // Each pending group's display, in order; then the list is emptied.
  void DrawPendingGroups(int32_t family);
  // Family 0 then 1: each group of the top list drawn (enabled groups only,
  // the group decides), then the top list emptied; it stays on the stack.
  void DrawMaskedGroups();
  void DrawTransparentGroups();
  // One empty list onto both families' stacks.
  void PushMaskedLists();
  void PushTransparentLists();
  // The top list of both families emptied and removed (nothing on empty
  // stacks).
  void PopMaskedLists();
  void PopTransparentLists();
  // Clears the transparent-drawn flag and empties the top transparent lists
  // without drawing them.
  void DiscardTransparentLists();
  bool WasTransparentDrawn() const { return m_transparentDrawn != 0; }

  // ---- element loops (the group's elements, in index order) ----
  // Neither masked nor transparent.
  void DrawGroupOpaqueElements(SKINNED_GROUP_REF* group);
  // Masked and not transparent.
  void DrawGroupMaskedElements(SKINNED_GROUP_REF* group);
  // Transparent (the group must have its element geometries); sets the
  // transparent-drawn flag before each element.
  void DrawGroupTransparentElements(SKINNED_GROUP_REF* group);

  // ---- shadow-map pools ----
  // Unless forceNew, the first reference of the key (shared in a frame);
  // else the first free one, given the key; else a new one appended. The
  // reference returned is not free.
  SHADOW_MAP_REF* GetKeyedShadowMapReference(const COM_INSTANCE* key, bool forceNew);
  SHADOW_MAP_REF* GetUnkeyedShadowMapReference(const COM_INSTANCE* key, bool forceNew);
  const std::vector<SHADOW_MAP_REF*>& GetKeyedShadowMaps() const { return m_keyedMaps; }
  const std::vector<SHADOW_MAP_REF*>& GetUnkeyedShadowMaps() const { return m_unkeyedMaps; }

  // The pipeline the skinned groups and shadow maps call back: the last one
  // made that still lives (the render context's; null without one).
  static RENDER_PIPELINE_ABC* GetCurrent();

  // ---- references and statistics ----
  DISPLAY_REFERENCE_FACTORY& GetReferenceFactory() { return m_factory; }
  // The next viewport takes its records from the first again.
  void ResetDisplayReferences() { m_factory.Reset(); }
  RENDER_STATISTICS& GetStatistics() { return m_statistics; }

  // Depths of the stacks and sizes of the lists (for the zone code's checks
  // and for tests).
  size_t GetMaskedDepth() const { return m_families[0].maskedDepth; }
  size_t GetTransparentDepth() const { return m_families[0].transparentDepth; }
  size_t GetPendingCount(int32_t family) const { return m_families[Family(family)].pending.size(); }

 protected:
  using GROUP_LIST = std::vector<SKINNED_GROUP_REF*>;
  struct FAMILY_LISTS {
    GROUP_LIST pending;
    // The stacks: lists [0, depth) are in use; those above keep the storage
    // of popped lists for the next push.
    std::vector<GROUP_LIST> masked;
    std::vector<GROUP_LIST> transparent;
    size_t maskedDepth = 0;
    size_t transparentDepth = 0;
  };
  static int32_t Family(int32_t family) { return family == 0 ? 0 : 1; }
  enum class ELEMENT_LOOP { OPAQUE, MASKED, TRANSPARENT };
  void DrawElements(SKINNED_GROUP_REF* group, ELEMENT_LOOP loop);
  // Each group of the top list of a stack of both families drawn, then the
  // list emptied.
  void DrawTopLists(std::vector<GROUP_LIST> FAMILY_LISTS::*stack, size_t FAMILY_LISTS::*depth,
                    void (SKINNED_GROUP_REF::*draw)());
  static SHADOW_MAP_REF* TakeShadowMapReference(std::vector<SHADOW_MAP_REF*>& pool, const COM_INSTANCE* key,
                                               bool forceNew);

  DISPLAY_REFERENCE_FACTORY m_factory;
  FAMILY_LISTS m_families[FAMILIES];
  uint8_t m_transparentDrawn = 0;
  std::vector<SHADOW_MAP_REF*> m_unkeyedMaps;
  std::vector<SHADOW_MAP_REF*> m_keyedMaps;
  RENDER_STATISTICS m_statistics;
};

}  // namespace VYN::KCORE
