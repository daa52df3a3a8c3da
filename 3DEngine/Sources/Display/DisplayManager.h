#pragma once
// DISPLAY_MANAGER: the 3D engine's display singleton (class id 2051, global
// variable 2051 "DISPLAY_MANAGER"), created by the engine object through its
// singleton descriptor. It holds the frame's display state (display modes and
// pending settings, the viewport list and the viewport being drawn, the three
// ordered lists of 2D displayables, the culling-volume and render stacks, the
// video quad, the screen render targets, the cursor) and runs Display once
// per frame inside the scene the engine opens.
//
// Settings change in two steps: a setter records the value and raises the
// pending flag, the commit turns pending into apply, and the next Display
// re-initialises the device and the screen resources once (ApplyChanges).
// Objects the frame being drawn may still use are queued with DeferDelete
// and deleted during the display after next.
//
// It also keeps what the scene graph reads while it draws: the blend-shape
// list that node registration fills, the flag word of the current viewport
// and the render states zones put on and take off (installed by the render
// device). Main thread only, no locks.

#include <cstdint>
#include <vector>

#include "3DEngine/Sources/Display/DisplayStatistics.h"
#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCore/Sources/Display/RenderManager.h"
#include "KernelCore/Sources/Math/ColorFloat.h"

namespace VYN::KCOM {
class CLASS_DESCRIPTOR;
class SINGLETON_DESCRIPTOR;
}  // namespace VYN::KCOM

namespace VYN {

class RENDER_CONTEXT;
class RENDER_SURFACE;
class DISPLAY_PARAMETERS;
struct FRUSTRUM;
namespace M3D {
class CAMERA;
class NODE;
class SORTED_PORTAL_ZONE;
}  // namespace M3D

// The render context's cached states a zone changes. Each setter reaches the
// device only when the value differs from the cached one.
class ZONE_RENDER_STATES {
 public:
  virtual COLOR_FLOAT GetAmbient() = 0;
  virtual void SetAmbient(const COLOR_FLOAT& colour) = 0;
  virtual bool GetFogEnable() = 0;
  virtual void SetFogEnable(bool on) = 0;
  virtual float GetFogStart() = 0;
  virtual void SetFogStart(float value) = 0;
  virtual float GetFogEnd() = 0;
  virtual void SetFogEnd(float value) = 0;
  virtual uint32_t GetFogColor() = 0;
  virtual void SetFogColor(uint32_t colour) = 0;

 protected:
  ~ZONE_RENDER_STATES() = default;
};

// What the display manager asks of the render device beyond the render
// context: render targets, the off-screen copy, the hardware cursor, texture
// files, the reload and release of every device texture, the HD-texture
// switch and the sound volume a video plays at. The render device may install
// its own; the default loads files through the texture resource's loaders,
// reloads and releases through the texture layer, makes its render targets
// as the render context's render-target surfaces and does nothing for the
// cursor.
class DISPLAY_DEVICE {
 public:
  virtual ~DISPLAY_DEVICE() = default;
  // A render-target texture in an engine pixel format; null when refused.
  virtual void* CreateRenderTarget(uint32_t width, uint32_t height, int32_t engineFormat);
  virtual void DestroyRenderTarget(void* target);
  // Makes the target current, clears it to opaque black, and restores the
  // previous surfaces.
  virtual void ClearRenderTarget(void* target);
  virtual void GetRenderTargetSize(void* target, uint32_t* width, uint32_t* height);
  // Copies the target onto the back buffer over the given size.
  virtual void StretchToBackBuffer(void* target, uint32_t width, uint32_t height);
  // The render context's surface of a target, which the screen effects draw
  // into and read (null: the device has none and the effects do not run).
  virtual RENDER_SURFACE* GetSurface(void* target) { return static_cast<RENDER_SURFACE*>(target); }
  virtual void SetHardwareCursor(KCORE::TEXTURE_DX* texture, int32_t hotX, int32_t hotY) {}
  virtual void ApplyCursorVisibility() {}
  virtual void SetCursorPosition(int32_t x, int32_t y) {}
  // An image file (with dds set, name + ".dds"); null when it cannot be
  // loaded.
  virtual KCORE::TEXTURE_DX* LoadTexture(const char* path, bool dds);
  // Every texture given to the device again, reduced by the quality (0
  // high, 1, 2 low) where its flags allow.
  virtual void ReloadAllTextures(int32_t quality);
  virtual void ReleaseDeviceTextures();
  virtual bool AreHdTexturesOn();
  // The texture resources' loading mode (2 defers device textures until
  // their replacement files are read ahead).
  virtual void SetTextureStreamingMode(int32_t mode);
  // The sound's master volume times its group 2 volume (1 without sound).
  virtual float GetSoundVolumeFactor();

  // The device in use: this base class itself, which drives the render
  // context, unless a test installed one of its own (null gives the base
  // back). The program installs none.
  static DISPLAY_DEVICE& Get();
  static void Install(DISPLAY_DEVICE* device);
};

class DISPLAY_MANAGER {
 public:
  static constexpr int32_t CLASS_ID = 2051;
  // Bits of the current viewport's flag word read here.
  static constexpr uint32_t VIEWPORT_WIREFRAME = 1u << 1;
  static constexpr uint32_t VIEWPORT_SHADOWS = 1u << 4;
  static constexpr uint32_t VIEWPORT_FLAG5 = 1u << 5;
  static constexpr uint32_t VIEWPORT_ZONE_FOG = 1u << 9;
  static constexpr uint32_t VIEWPORT_PORTAL_VIEWS = 1u << 10;
  static constexpr uint32_t NODE_DISPLAYED_IN_PASS = 0x4000;
  static constexpr int32_t ENGINE_FORMAT_A8R8G8B8 = 3;
  static constexpr int32_t RENDER_TARGET_SLOTS = 7;
  // Render-target slots.
  enum { TARGET_GLOW_FULL, TARGET_SPARE1, TARGET_GLOW1, TARGET_GLOW2, TARGET_GLOW3, TARGET_OFFSCREEN, TARGET_SPARE2 };

  // A deferred delete: anything with a virtual destructor.
  class DEFERRED_OBJECT {
   public:
    virtual ~DEFERRED_OBJECT() = default;
  };
  struct DEFERRED_RECORD {
    DEFERRED_OBJECT* object;
    int32_t age;
  };

  // A textured quad the display shows over the 2D pass (the HD/SD banner).
  struct QUAD_HOLDER {
    COM_INSTANCE texture;
    KCORE::TEXTURE_DX* deviceTexture = nullptr;
    COM_INSTANCE material;
    const char* imageName = nullptr;
    COM_INSTANCE quad;
    // The blend mode the material was last built with (-1: not yet).
    int32_t blend = -1;
  };

  // ---- the instance ----
  static KCOM::SINGLETON_DESCRIPTOR* GetDescriptor();
  static void InitDescriptor(KCOM::CLASS_DESCRIPTOR* descriptor);
  // Created on first use through the descriptor.
  static DISPLAY_MANAGER* GetInstance();
  static DISPLAY_MANAGER* GetInstancePointer();
  static void Destroy();

  DISPLAY_MANAGER();
  ~DISPLAY_MANAGER();
  DISPLAY_MANAGER(const DISPLAY_MANAGER&) = delete;
  DISPLAY_MANAGER& operator=(const DISPLAY_MANAGER&) = delete;

  // ---- per frame ----
  void Display();
  void ApplyChanges(RENDER_CONTEXT* context);

  // ---- 2D displayables ----
  // Into the under-interface list when flagged and the element may go under
  // the interfaces, else the over-interface list; by descending priority,
  // after the entries of equal priority. Answers the list position.
  int32_t AddDisplayable(const COM_INSTANCE& element, bool flagged);
  bool RemoveDisplayable(const COM_INSTANCE& element);
  void RemoveNonPersistent();
  int32_t AddOverlay(const COM_INSTANCE& element);
  bool RemoveOverlay(const COM_INSTANCE& element);
  void ClearOverlays();
  void InvalidateLayouts();
  const std::vector<COM_INSTANCE>& GetUnderInterfaces() const { return m_under; }
  const std::vector<COM_INSTANCE>& GetOverInterfaces() const { return m_over; }
  const std::vector<COM_INSTANCE>& GetOverlays() const { return m_overlays; }

  // ---- deferred deletes ----
  void DeferDelete(DEFERRED_OBJECT* object);
  void ProcessDeferredDeletes();
  void FlushDeferredDeletes();
  const std::vector<DEFERRED_RECORD>& GetDeferredDeletes() const { return m_deferred; }

  // ---- registered lists ----
  // The blend shapes to update this frame, each as its communicator; no
  // duplicates. A blend shape leaves the list when it is freed.
  void AddBlendShape(void* blendShape);
  void RemoveBlendShape(void* blendShape);
  const std::vector<void*>& GetBlendShapes() const { return m_blendShapes; }
  // Per-frame reset of the blend-shape owners (the animation installs it).
  static void SetBlendShapeFrameReset(void (*reset)(void* owner));
  void AddPhysicalEntity(const COM_INSTANCE& mesh);
  void RemovePhysicalEntity(const COM_INSTANCE& mesh);
  const std::vector<COM_INSTANCE>& GetPhysicalEntities() const { return m_physicalEntities; }
  // Once per display: every listed, loaded mesh's soft body is marked for
  // update (PHYSICS_HOOKS::MarkForUpdate).
  void MarkPhysicalEntitiesUnseen();
  void AddMarkedNode(const COM_INSTANCE& node);
  void RemoveMarkedNode(const COM_INSTANCE& node);
  const std::vector<COM_INSTANCE>& GetMarkedNodes() const { return m_markedNodes; }
  // Clears node flag 0x4000 on every loaded marked node.
  void ClearNodeDisplayFlags();

  // ---- culling volumes and render stacks ----
  void PushCullingVolumes(int32_t kind);
  void PopCullingVolumes(int32_t kind);
  void ClearCullingVolumes();
  void AddCullingVolume(const void* volume);
  int32_t GetCullingListCount() const { return static_cast<int32_t>(m_cullingLists.size()); }
  const std::vector<const void*>& GetCullingList(int32_t i) const { return m_cullingLists[static_cast<size_t>(i)]; }
  int32_t GetFirstActiveCullingList() const { return m_firstActiveCulling; }
  // Whether every culling-volume list from the first active one to the last
  // holds a volume that passes test(volume) (a list without volumes, or
  // with null ones only, fails); true when no list is active.
  template <class TEST>
  bool EveryCullingListPasses(TEST&& test) const {
    for (int32_t l = m_firstActiveCulling > 0 ? m_firstActiveCulling : 0; l < GetCullingListCount(); ++l)
      if (!AnyCullingVolumePasses(l, test)) return false;
    return true;
  }
  // Whether one volume of list l passes test(volume); false for a list
  // outside the stack.
  template <class TEST>
  bool AnyCullingVolumePasses(int32_t l, TEST&& test) const {
    if (l < 0 || l >= GetCullingListCount()) return false;
    for (const void* volume : m_cullingLists[static_cast<size_t>(l)])
      if (volume != nullptr && test(volume)) return true;
    return false;
  }
  void PushRenderZone(uint32_t value) { m_renderZones.push_back(value); }
  void PopRenderZone() {
    if (!m_renderZones.empty()) m_renderZones.pop_back();
  }
  void PushRenderRecord(void* record);
  void PopRenderRecord();
  void* GetTopRenderRecord() const;
  int32_t GetRenderRecordCount() const { return static_cast<int32_t>(m_renderStack.size()); }

  // ---- the view being drawn through the sorted portal zones ----
  // The portal frustum stack: one entry (null allowed) per portal record
  // being worked on; the top is null when the stack is empty.
  void PushPortalFrustum(FRUSTRUM* frustum) { m_portalFrustums.push_back(frustum); }
  void PopPortalFrustum() {
    if (!m_portalFrustums.empty()) m_portalFrustums.pop_back();
  }
  FRUSTRUM* GetTopPortalFrustum() const { return m_portalFrustums.empty() ? nullptr : m_portalFrustums.back(); }
  int32_t GetPortalFrustumCount() const { return static_cast<int32_t>(m_portalFrustums.size()); }
  // The record whose zone is being traversed or displayed, where the zone's
  // content deposits its deferred draws.
  M3D::SORTED_PORTAL_ZONE* GetCurrentRecord() const { return m_currentRecord; }
  void SetCurrentRecord(M3D::SORTED_PORTAL_ZONE* record) { m_currentRecord = record; }
  // The camera entity and its node of the viewport being drawn, and the
  // display parameters in use.
  M3D::CAMERA* GetCurrentCamera() const { return m_currentCamera; }
  void SetCurrentCamera(M3D::CAMERA* camera) { m_currentCamera = camera; }
  M3D::NODE* GetCurrentCameraNode() const { return m_currentCameraNode; }
  void SetCurrentCameraNode(M3D::NODE* node) { m_currentCameraNode = node; }
  DISPLAY_PARAMETERS* GetCurrentDisplayParameters() const { return m_currentParameters; }
  void SetCurrentDisplayParameters(DISPLAY_PARAMETERS* parameters) { m_currentParameters = parameters; }
  // The portal-pass flags: a flagged mirror's reflection is being drawn; the
  // camera's zone has flagged mirrors (its mirrors draw their surfaces with
  // the zone); and whether the glow pass drew anything this viewport.
  bool IsInFlaggedMirror() const { return m_inFlaggedMirror; }
  void SetInFlaggedMirror(bool on) { m_inFlaggedMirror = on; }
  bool HasFlaggedMirrors() const { return m_hasFlaggedMirrors; }
  void SetHasFlaggedMirrors(bool on) { m_hasFlaggedMirrors = on; }
  bool IsGlowDrawn() const { return m_glowDrawn; }
  void SetGlowDrawn(bool on) { m_glowDrawn = on; }
  // While set, mesh-group elements culled with a single culling list (mode
  // 1) are not visible.
  bool IsVisibilitySuspended() const { return m_visibilitySuspended; }
  void SetVisibilitySuspended(bool on) { m_visibilitySuspended = on; }

  // ---- fog-start plane ----
  // The camera position and the near distance of the view being drawn.
  void SetFogStartPlane(const float normal[3], const float cameraPosition[3], float nearDistance);
  void ClearFogStartPlane() { m_fogPlaneActive = false; }
  bool IsFogStartPlaneActive() const { return m_fogPlaneActive; }
  const float* GetFogStartPlane() const { return m_fogPlane; }

  // ---- viewports ----
  // The viewport list's display and pick (filled by the viewport list's
  // subsystem; until then no list is drawn).
  struct VIEWPORT_LIST_HOOKS {
    bool (*isLoaded)(const COM_INSTANCE& list) = nullptr;
    void (*display)(const COM_INSTANCE& list) = nullptr;
    bool (*pick)(const COM_INSTANCE& list, int32_t x, int32_t y, void* result) = nullptr;
    bool (*pickInViewport)(const COM_INSTANCE& viewport, int32_t x, int32_t y, void* result) = nullptr;
  };
  static void SetViewportListHooks(const VIEWPORT_LIST_HOOKS& hooks);
  void SetViewportList(const COM_INSTANCE& list) { m_viewportList = list; }
  const COM_INSTANCE& GetViewportList() const { return m_viewportList; }
  void SetCurrentViewport(const COM_INSTANCE& viewport) { m_currentViewport = viewport; }
  const COM_INSTANCE& GetCurrentViewport() const { return m_currentViewport; }
  // False with no list: the record is left unchanged.
  bool Pick(int32_t x, int32_t y, void* result);
  // Through that viewport only: when the point lies in it, its pick ray is
  // copied into the record and, with a camera, cast into the zone or scene
  // above the camera. The window layer gives points in client coordinates,
  // so none is shifted. False when the point is outside or no viewport.
  bool PickInViewport(const COM_INSTANCE& viewport, int32_t x, int32_t y, void* result);
  uint32_t GetCurrentViewportFlags() const { return m_viewportFlags; }
  void SetCurrentViewportFlags(uint32_t flags) { m_viewportFlags = flags; }
  bool AreShadowsOn() const;
  bool IsWireframe() const { return (m_viewportFlags & VIEWPORT_WIREFRAME) != 0 || m_wireframe; }
  bool GetCurrentViewportFlag5() const { return (m_viewportFlags & VIEWPORT_FLAG5) != 0; }
  bool GetCurrentViewportFlag9() const { return (m_viewportFlags & VIEWPORT_ZONE_FOG) != 0; }
  bool GetCurrentViewportFlag10() const { return (m_viewportFlags & VIEWPORT_PORTAL_VIEWS) != 0; }
  // The node the camera being applied published (null when it has none).
  void SetCameraReferenceNode(const COM_INSTANCE& node) { m_cameraReferenceNode = node; }
  const COM_INSTANCE& GetCameraReferenceNode() const { return m_cameraReferenceNode; }
  // Full-screen effects need their work surfaces; the glow persistence
  // surface is cleared before its next use once marked not valid.
  bool AreScreenEffectsAvailable() const { return m_targets[TARGET_GLOW_FULL] != nullptr; }
  bool IsPersistenceSurfaceValid() const { return m_persistenceValid; }
  void SetPersistenceSurfaceValid(bool valid) { m_persistenceValid = valid; }

  // Null until the render device installs its states.
  ZONE_RENDER_STATES* GetRenderStates() const { return m_states; }
  void SetRenderStates(ZONE_RENDER_STATES* states) { m_states = states; }

  // ---- settings (ApplyChanges runs them at the next display) ----
  void SelectResolution(int32_t mode);
  void SetShadowsSetting(bool on);
  // 0 always; 1 with texture-coordinate generation; 2 with cube maps.
  bool SetEnvironmentMapMode(int32_t mode);
  void SetTextureQuality(int32_t quality);
  // True (stored, pending) when the device can filter so.
  bool SetTextureFilter(int32_t filter);
  bool IsTextureFilterSupported(int32_t filter) const;
  bool IsEnvironmentMapSupported(int32_t mode) const;
  bool SetBumpEnvironmentMap(bool on);
  void SetAntialiasingMode(int32_t mode);
  void CommitChanges();
  void RequestWindowSize(int32_t width, int32_t height);
  void SetFullScreenRequest(bool on) {
    m_fullScreenRequest = on;
    m_windowedRequest = !on;
  }
  bool IsFullScreen() const { return m_fullScreen; }
  void SetFullScreenState(bool on) { m_fullScreen = on; }
  int32_t GetSelectedMode() const { return m_selectedMode; }
  int32_t GetModeCount() const { return static_cast<int32_t>(m_modes.size()); }
  const DISPLAY_MODE& GetMode(int32_t i) const { return m_modes[static_cast<size_t>(i)]; }
  int32_t GetRequestedWidth() const { return m_requestedWidth; }
  int32_t GetRequestedHeight() const { return m_requestedHeight; }
  bool IsWindowSizeChangeRequested() const { return m_windowSizeRequested; }
  bool GetDynamicShadows() const { return m_dynamicShadows; }
  void SetDynamicShadows(bool on);
  bool GetWireframe() const { return m_wireframe; }
  void SetWireframe(bool on) { m_wireframe = on; }
  int32_t GetTextureFilter() const { return m_textureFilter; }
  int32_t GetEnvironmentMap() const { return m_environmentMap; }
  int32_t GetTextureQuality() const { return m_textureQuality; }
  int32_t GetLightingQuality() const { return m_lightingQuality; }
  void SetLightingQuality(int32_t quality) { m_lightingQuality = quality; }
  bool GetDetailMap() const { return m_detailMap; }
  void SetDetailMap(bool on);
  bool GetBumpEnvironmentMap() const { return m_bumpEnvironmentMap; }
  bool GetFrontBufferEffects() const { return m_frontBufferEffects; }
  void SetFrontBufferEffects(bool on);
  bool IsDisplayEnabled() const { return m_displayEnabled; }
  void SetDisplayEnabled(bool on) { m_displayEnabled = on; }
  bool IsShadowVolumeSupported() const { return m_shadowVolumeSupport; }
  float GetScriptFloat(int32_t i) const { return m_scriptFloats[i]; }
  void SetScriptFloat(int32_t i, float value) { m_scriptFloats[i] = value; }
  bool GetFixedFrameLength() const { return m_fixedFrameLength; }
  void SetFixedFrameLength(bool on);
  static bool IsChangePending();
  static bool IsApplyRequested();
  static bool IsDeviceResetNeeded();
  static void ResetRequestFlags();
  static void RaisePending();

  // ---- screen resources, cursor, 2D pass, video ----
  void InitScreenResources();
  void ReleaseScreenResources();
  void Display2D();
  void SetCursorTexture(const COM_INSTANCE& texture, int32_t hotX, int32_t hotY);
  const COM_INSTANCE& GetCursorTexture() const { return m_cursorTexture; }
  // The pointer's x in screen pixels for a mouse x on a W x H screen: outside
  // aspects 1.3 to 1.4 the mouse position is spread over the full width from
  // the centred 4:3 area, which this takes back.
  static int32_t MapCursorX(int32_t x, int32_t width, int32_t height);
  // The software cursor of the last 2D pass (full screen with a visible
  // cursor): left, top, right, bottom in percent of the screen.
  bool IsSoftwareCursorShown() const { return m_softwareCursorShown; }
  const float* GetSoftwareCursorRect() const { return m_softwareCursorRect; }
  void PlaceSoftwareCursor(int32_t mouseX, int32_t mouseY, int32_t width, int32_t height);
  // The cached device texture of an image name (searched once, misses kept);
  // null for a null name, a refused name or an image found nowhere.
  KCORE::TEXTURE_DX* FindOrLoadTexture(const char* name);
  static void ClearTextureCache();
  static size_t GetTextureCacheSize();
  // The banner's next alpha from the previous one and the frame time.
  struct BANNER_STATE {
    float remainingMs = 0.0f;
    int32_t alpha = 0;
    int32_t previousArea = 0;
  };
  static BANNER_STATE& Banner();
  void UpdateBanner(float frameMs, int32_t width, int32_t height);
  // The textured-quad holders: texture, material and quad made when
  // missing; an image by name (looked up when the name's address differs
  // from the one shown) and blend mode; shown with four vertex colours and
  // points (percent, top-left, top-right, bottom-left, bottom-right).
  void PrepareTexturedQuad(QUAD_HOLDER& holder);
  void SetHolderImage(QUAD_HOLDER& holder, const char* name, int32_t blend);
  void ShowHolderImage(QUAD_HOLDER& holder, const char* name, const uint32_t colours[4], const float points[4][2],
                       int32_t blend);
  const COM_INSTANCE& GetCursorQuad() const { return m_cursorQuad; }
  const COM_INSTANCE& GetCursorMaterial() const { return m_cursorMaterial; }
  // 0 opened, -1 not found, -3 no player.
  int32_t PlayVideo(bool loop, const char* name);
  // The video quad's layout: texture coordinates (u, v per corner) and
  // points (x, y per corner in percent), corners top-left, top-right,
  // bottom-left, bottom-right. False (nothing laid out) for a zero size.
  struct VIDEO_LAYOUT {
    float uv[4][2];
    float points[4][2];
  };
  static bool ComputeVideoLayout(int32_t textureWidth, int32_t textureHeight, int32_t videoWidth,
                                 int32_t videoHeight, float screenAspect, bool crop, VIDEO_LAYOUT* out);
  const VIDEO_LAYOUT& GetVideoLayout() const { return m_videoLayout; }
  void SetVideoQuadShown(bool on) { m_videoQuadShown = on; }
  bool IsVideoQuadShown() const { return m_videoQuadShown; }
  void SetVideoCrop(bool on) { m_videoCrop = on; }
  bool GetVideoCrop() const { return m_videoCrop; }
  void* GetRenderTarget(int32_t slot) const { return m_targets[slot]; }
  // The surface of a render-target slot (null when it has none).
  RENDER_SURFACE* GetWorkSurface(int32_t slot) const;
  // The back buffer's holder when the frame is drawn straight onto it while
  // the off-screen frame target exists (the back buffer holds images as the
  // target does), so that there is nothing to copy; null otherwise.
  static RENDER_SURFACE* GetFrameOnBackBuffer(RENDER_CONTEXT* context, RENDER_SURFACE* frameTarget);
  // Makes the surface current, clears it to opaque black, and restores the
  // previous surfaces.
  static void ClearToOpaqueBlack(RENDER_CONTEXT* context, RENDER_SURFACE* surface);
  // The texture the viewports' overlay effect draws (not owned).
  KCORE::TEXTURE_DX* GetOverlayTexture() const { return m_overlayTexture; }
  void SetOverlayTexture(KCORE::TEXTURE_DX* texture) { m_overlayTexture = texture; }
  QUAD_HOLDER& GetHolder(int32_t i) { return m_holders[i]; }
  const COM_INSTANCE& GetVideoQuad() const { return m_videoQuad; }
  const COM_INSTANCE& GetVideoMaterial() const { return m_videoMaterial; }

  DISPLAY_STATISTICS& GetStatistics() { return m_statistics; }

  // The screen size: the full-screen mode in full screen, else the window.
  static void GetScreenSize(int32_t* width, int32_t* height);
  static RENDER_CONTEXT* GetContext();

 private:
  static int32_t InsertByPriority(std::vector<COM_INSTANCE>& list, const COM_INSTANCE& element);
  static bool RemoveFirst(std::vector<COM_INSTANCE>& list, const COM_INSTANCE& element);
  void DisplayVideoAndScreen(RENDER_CONTEXT* context, bool* ended);
  void CommonTail(RENDER_CONTEXT* context);
  void EndSceneIfOpen(RENDER_CONTEXT* context);
  void CreateRenderTargets(RENDER_CONTEXT* context);

  std::vector<DISPLAY_MODE> m_modes;
  int32_t m_selectedMode = -1;
  bool m_windowSizeRequested = false;
  int32_t m_requestedWidth = 0;
  int32_t m_requestedHeight = 0;
  bool m_fullScreenRequest = false;
  bool m_windowedRequest = false;
  bool m_fullScreen = false;
  COM_INSTANCE m_currentViewport;
  COM_INSTANCE m_viewportList;
  std::vector<COM_INSTANCE> m_under;
  std::vector<COM_INSTANCE> m_over;
  std::vector<COM_INSTANCE> m_overlays;
  COM_INSTANCE m_videoTexture;
  COM_INSTANCE m_videoMaterial;
  COM_INSTANCE m_videoQuad;
  DISPLAY_STATISTICS m_statistics;
  std::vector<std::vector<const void*>> m_cullingLists;
  std::vector<uint32_t> m_renderZones;
  std::vector<uint8_t> m_cullingKinds;
  int32_t m_firstActiveCulling = 0;
  std::vector<COM_INSTANCE> m_physicalEntities;
  std::vector<void*> m_blendShapes;
  std::vector<DEFERRED_RECORD> m_deferred;
  std::vector<COM_INSTANCE> m_markedNodes;
  bool m_shadowVolumeSupport = false;
  float m_scriptFloats[6] = {10.0f, 1.0f, 0.0f, 0.0f, 1.0f, 0.0f};
  bool m_dynamicShadows = true;
  bool m_wireframe = false;
  int32_t m_textureFilter = 2;
  int32_t m_environmentMap = 2;
  int32_t m_textureQuality = 0;
  int32_t m_lightingQuality = 0;
  bool m_detailMap = true;
  bool m_bumpEnvironmentMap = true;
  bool m_fogPlaneActive = false;
  float m_fogPlane[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  std::vector<void*> m_renderStack;
  std::vector<FRUSTRUM*> m_portalFrustums;
  M3D::SORTED_PORTAL_ZONE* m_currentRecord = nullptr;
  M3D::CAMERA* m_currentCamera = nullptr;
  M3D::NODE* m_currentCameraNode = nullptr;
  DISPLAY_PARAMETERS* m_currentParameters = nullptr;
  bool m_inFlaggedMirror = false;
  bool m_hasFlaggedMirrors = false;
  bool m_glowDrawn = false;
  bool m_visibilitySuspended = false;
  void* m_targets[RENDER_TARGET_SLOTS] = {};
  bool m_frontBufferEffects = true;
  bool m_displayEnabled = true;
  bool m_videoQuadShown = true;
  bool m_videoCrop = false;
  bool m_fixedFrameLength = false;
  COM_INSTANCE m_cursorTexture;
  COM_INSTANCE m_cursorQuad;
  COM_INSTANCE m_cursorMaterial;
  int32_t m_cursorHotX = 0;
  int32_t m_cursorHotY = 0;
  bool m_softwareCursorShown = false;
  float m_softwareCursorRect[4] = {};
  QUAD_HOLDER m_holders[2];
  VIDEO_LAYOUT m_videoLayout{};
  uint32_t m_viewportFlags = 0;
  bool m_persistenceValid = false;
  COM_INSTANCE m_cameraReferenceNode;
  ZONE_RENDER_STATES* m_states = nullptr;
  KCORE::TEXTURE_DX* m_overlayTexture = nullptr;
};

}  // namespace VYN
