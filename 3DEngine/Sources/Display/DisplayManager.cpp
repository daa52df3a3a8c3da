/*
 * Drives one frame of the engine's output and keeps the lists and stacks that scene drawing
 * consults. Display first applies settings and does housekeeping on blend shapes, physical meshes
 * and deferred deletes. It then picks the surface to draw into, has the viewport list drawn
 * through installed hooks, adds video and 2D, and finally puts the earlier surfaces back. Render
 * targets pass through DISPLAY_DEVICE as untyped pointers, and its base methods turn them back
 * into RENDER_SURFACE for the render context. The hooks, the blend-shape reset and the device link
 * are file-wide, so they outlive any one DISPLAY_MANAGER instance.
 */
#include "3DEngine/Sources/Display/DisplayManager.h"

#include <algorithm>
#include <new>

#include "3DEngine/Sources/M3D/EngineLinks.h"
#include "3DEngine/Sources/SceneGraph/Entities/EntityAbc.h"
#include "3DEngine/Sources/SceneGraph/Node/Node.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/SingletonDescriptor.h"
#include "KernelCore/Sources/Display/RenderPipelineDx.h"
#include "KernelCore/Sources/Display/RenderSurface.h"
#include "KernelCore/Sources/Display/TextureDx.h"
#include "KernelCore/Sources/Tools/CompilationInfo.h"
#include "KernelCore/Sources/Tools/Log.h"
#include "KernelServ/Sources/Input/Input.h"
#include "KernelServ/Sources/Sound/SoundService.h"
#include "KernelServ/Sources/Texture/TextureFiles.h"
#include "KernelServ/Sources/Texture/TextureNew.h"

VYN_COMPILATION_INFO("3DEngine");

namespace VYN {

namespace {

// Every pointer stays null until SetViewportListHooks copies a set in, so each use tests its own
// pointer first.
DISPLAY_MANAGER::VIEWPORT_LIST_HOOKS s_viewportListHooks;
// Null until the animation side installs it; Display then skips the blend-shape reset.
void (*s_blendShapeFrameReset)(void* owner) = nullptr;
// Whether the input devices were last told that the display is full screen.
bool s_fullScreenInputMode = false;
// Null selects the fallback that Get builds. The pointer is only borrowed, so whoever installs a
// device keeps it alive until it is replaced.
DISPLAY_DEVICE* s_displayDevice = nullptr;

// ClearNodeDisplayFlags asks this before it requests a communicator, so unloaded nodes are passed
// over.
bool IsLoadedReference(const COM_INSTANCE& reference) {
  const COM_HANDLE* handle = reference.GetHandle();
  return handle != nullptr && handle->HasFlag(COM_HANDLE::FLAG_LOADED);
}

}  // namespace

// ---------------------------------------------------------------- device link

DISPLAY_DEVICE& DISPLAY_DEVICE::Get() {
  // Built once on the first call, even if another device is installed, and never deleted, so the
  // returned reference stays usable during program shutdown.
  static DISPLAY_DEVICE* fallback = new DISPLAY_DEVICE();
  return s_displayDevice != nullptr ? *s_displayDevice : *fallback;
}

void DISPLAY_DEVICE::Install(DISPLAY_DEVICE* device) { s_displayDevice = device; }

// Answers null when there is no context or no device yet, so callers must be ready to work without
// the target. Whoever receives the pointer gives it back through DestroyRenderTarget.
void* DISPLAY_DEVICE::CreateRenderTarget(uint32_t width, uint32_t height, int32_t engineFormat) {
  RENDER_CONTEXT* context = DISPLAY_MANAGER::GetContext();
  if (context == nullptr || context->GetDevice() == nullptr) return nullptr;
  return context->CreateRenderTargetTexture(width, height, engineFormat, false);
}

// The cast relies on the pointer having come from this class's own CreateRenderTarget; a null
// target is harmless, since deleting null does nothing.
void DISPLAY_DEVICE::DestroyRenderTarget(void* target) { delete static_cast<RENDER_SURFACE*>(target); }

void DISPLAY_DEVICE::ClearRenderTarget(void* target) {
  RENDER_CONTEXT* context = DISPLAY_MANAGER::GetContext();
  auto* surface = static_cast<RENDER_SURFACE*>(target);
  if (context == nullptr || surface == nullptr) return;
  DISPLAY_MANAGER::ClearToOpaqueBlack(context, surface);
}

// Both outputs are always written; a null target reports 0 by 0.
void DISPLAY_DEVICE::GetRenderTargetSize(void* target, uint32_t* width, uint32_t* height) {
  auto* surface = static_cast<RENDER_SURFACE*>(target);
  *width = surface != nullptr ? surface->GetWidth() : 0;
  *height = surface != nullptr ? surface->GetHeight() : 0;
}

// Does nothing unless the context, the target and the back buffer's holder all exist. The copy
// starts at the top-left corner, 0, 0.
void DISPLAY_DEVICE::StretchToBackBuffer(void* target, uint32_t width, uint32_t height) {
  RENDER_CONTEXT* context = DISPLAY_MANAGER::GetContext();
  if (context == nullptr || target == nullptr || context->GetBackBufferHolder() == nullptr) return;
  context->StretchSurface(static_cast<RENDER_SURFACE*>(target), context->GetBackBufferHolder(), 0, 0,
                          static_cast<int32_t>(width), static_cast<int32_t>(height));
}

// An out-of-range slot and an empty slot both give null. The lookup goes through the device in
// use, which can answer null to keep the screen effects from running.
RENDER_SURFACE* DISPLAY_MANAGER::GetWorkSurface(int32_t slot) const {
  void* target = slot >= 0 && slot < RENDER_TARGET_SLOTS ? m_targets[slot] : nullptr;
  return target != nullptr ? DISPLAY_DEVICE::Get().GetSurface(target) : nullptr;
}

// The current colour and depth surfaces are read before the switch, because they could not be
// recovered afterwards. The surface is bound without a depth surface, so the frame's depth
// contents are not touched by this clear.
void DISPLAY_MANAGER::ClearToOpaqueBlack(RENDER_CONTEXT* context, RENDER_SURFACE* surface) {
  RENDER_SURFACE* colour = context->GetBackBuffer();
  RENDER_SURFACE* depth = context->GetDepthSurface();
  context->SetRenderTarget(surface, nullptr);
  const COLOR black(0xFF000000u);
  context->Clear(1, &black, 1.0f, 0);
  context->SetRenderTarget(colour, depth);
}

// Both surfaces must exist and hold images alike. Any other case gives null, which makes Display
// draw into the off-screen target and copy it at the end.
RENDER_SURFACE* DISPLAY_MANAGER::GetFrameOnBackBuffer(RENDER_CONTEXT* context, RENDER_SURFACE* frameTarget) {
  RENDER_SURFACE* backBuffer = context != nullptr ? context->GetBackBufferHolder() : nullptr;
  return frameTarget != nullptr && backBuffer != nullptr && backBuffer->HoldsImagesLike(*frameTarget) ? backBuffer
                                                                                                     : nullptr;
}

KCORE::TEXTURE_DX* DISPLAY_DEVICE::LoadTexture(const char* path, bool dds) {
  return dds ? KSERV::LoadDdsTextureFile(path) : KSERV::LoadTextureFile(path);
}

// A negative quality is raised to 0 before the cast; without that, -1 would become 4294967295 as
// an unsigned value.
void DISPLAY_DEVICE::ReloadAllTextures(int32_t quality) {
  KCORE::TEXTURE_DX::ReloadAll(static_cast<uint32_t>(quality > 0 ? quality : 0));
}

void DISPLAY_DEVICE::SetTextureStreamingMode(int32_t mode) { KSERV::TEXTURE_NEW::SetTextureLoadingMode(mode); }

void DISPLAY_DEVICE::ReleaseDeviceTextures() { KCORE::TEXTURE_DX::ReleaseAllDeviceTextures(); }

bool DISPLAY_DEVICE::AreHdTexturesOn() { return KCORE::TEXTURE_DX::IsHDEnabled(); }

// The two volumes multiply: a master of 0.5 and a group volume of 0.8 give 0.4. Without a sound
// service the factor is the neutral 1.
float DISPLAY_DEVICE::GetSoundVolumeFactor() {
  const SOUND_SERVICE* sound = SOUND_SERVICE::GetInstancePointer();
  return sound != nullptr ? sound->GetMasterVolume() * sound->GetGroup2Volume() : 1.0f;
}

// ---------------------------------------------------------------- instance

KCOM::SINGLETON_DESCRIPTOR* DISPLAY_MANAGER::GetDescriptor() {
  // A function-local static, so the descriptor is built by whichever caller comes first, including
  // one running during static initialisation. It is never deleted.
  static auto* descriptor = new KCOM::SINGLETON_DESCRIPTOR(
      VYN_STRING("DISPLAY_MANAGER"), CLASS_ID, nullptr, static_cast<int32_t>(sizeof(DISPLAY_MANAGER)),
      &DISPLAY_MANAGER::InitDescriptor, VYN_STRING(), nullptr);
  return descriptor;
}

namespace {
// Calling GetDescriptor from a static initialiser creates the descriptor at start-up instead of at
// the first request for the instance.
KCOM::SINGLETON_DESCRIPTOR* const s_displayManagerRegistered = DISPLAY_MANAGER::GetDescriptor();
}

// Init runs before the instance is requested. GetInstancePointer leaves that step out and just
// passes on what the descriptor reports.
DISPLAY_MANAGER* DISPLAY_MANAGER::GetInstance() {
  KCOM::SINGLETON_DESCRIPTOR* descriptor = GetDescriptor();
  descriptor->Init();
  return static_cast<DISPLAY_MANAGER*>(descriptor->GetInstance());
}

DISPLAY_MANAGER* DISPLAY_MANAGER::GetInstancePointer() {
  return static_cast<DISPLAY_MANAGER*>(GetDescriptor()->GetInstancePointer());
}

void DISPLAY_MANAGER::Destroy() { GetDescriptor()->DeleteInstance(); }

DISPLAY_MANAGER::DISPLAY_MANAGER() { InitScreenResources(); }

DISPLAY_MANAGER::~DISPLAY_MANAGER() {
  ReleaseScreenResources();
  // The holders' textures show images of the texture cache, which keeps
  // them; the screen quads go before the deferred deletes are flushed, so
  // that the geometries they hand over are freed with them.
  M3D::IHM_ELEMENTS& elements = M3D::IHM_ELEMENTS::Get();
  for (QUAD_HOLDER& holder : m_holders) {
    // The texture is detached while the holder still refers to it; the assignment below then drops
    // the holder's references and returns its fields to their defaults, with blend at -1.
    elements.SetScreenQuadTexture(holder.texture, nullptr);
    holder = QUAD_HOLDER();
  }
  m_cursorQuad.Clear();
  m_cursorMaterial.Clear();
  m_under.clear();
  m_over.clear();
  m_overlays.clear();
  FlushDeferredDeletes();
}

RENDER_CONTEXT* DISPLAY_MANAGER::GetContext() {
  RENDER_MANAGER* manager = RENDER_MANAGER::Instance();
  return manager != nullptr ? manager->GetRenderContext() : nullptr;
}

// Both outputs are always written, with 0 by 0 when there is no context, so callers that divide by
// the height must test it.
void DISPLAY_MANAGER::GetScreenSize(int32_t* width, int32_t* height) {
  RENDER_CONTEXT* context = GetContext();
  *width = context != nullptr ? context->GetDisplayWidth() : 0;
  *height = context != nullptr ? context->GetDisplayHeight() : 0;
}

// ---------------------------------------------------------------- display

void DISPLAY_MANAGER::Display() {
  // Nothing at all happens while the display is disabled: requested settings stay waiting and
  // deferred deletes do not age.
  if (!m_displayEnabled) return;
  RENDER_CONTEXT* context = GetContext();
  // Runs before any surface is fetched below, because it may re-initialise the device and the
  // screen resources, which would leave earlier surface pointers stale.
  if (context != nullptr) ApplyChanges(context);
  // The render pipeline starts its frame: the shadow volumes go back to
  // its pool.
  if (context != nullptr && context->GetRenderPipeline() != nullptr) context->GetRenderPipeline()->BeginFrame();
  MarkPhysicalEntitiesUnseen();

  // Blend shapes start the frame without blend (a freed one has left the
  // list).
  if (s_blendShapeFrameReset != nullptr) {
    // The loop walks a copy, so a reset that adds or removes a blend shape cannot invalidate the
    // iteration.
    const std::vector<void*> owners = m_blendShapes;
    for (void* owner : owners) s_blendShapeFrameReset(owner);
  }
  ProcessDeferredDeletes();
  m_statistics.ResetCounters();

  if (context != nullptr) {
    // The input devices are told only when the mode differs from the last one recorded, not on
    // every frame.
    const bool fullScreen = context->IsFullScreen();
    if (fullScreen != s_fullScreenInputMode) {
      if (KSERV::INPUT* input = KSERV::INPUT::GetInstancePointer()) input->SetDevicesOption(fullScreen ? 1 : 0);
      s_fullScreenInputMode = fullScreen;
    }
  }

  // With the front-buffer effects' off-screen frame target, the frame is
  // drawn into it and copied onto the back buffer at the end; drawing onto
  // the back buffer instead would have the copy cover it with a stale image.
  // Where the back buffer holds images as the target does, the frame is
  // drawn straight onto it and nothing is copied: the screen effects read
  // and write whichever target is current, and the back buffer keeps the
  // last frame drawn as the target would, so every frame comes out the
  // same for a copy less.
  RENDER_SURFACE* frameTarget = context != nullptr ? GetWorkSurface(TARGET_OFFSCREEN) : nullptr;
  RENDER_SURFACE* straight = GetFrameOnBackBuffer(context, frameTarget);
  // From here frameTarget names the surface really drawn into, while straight remains the sign
  // that no copy is needed at the end.
  if (straight != nullptr) frameTarget = straight;
  // The surfaces to restore are saved before SetRenderTarget replaces them. They are fetched only
  // when there is a frame target, the same condition that guards the restore further down.
  RENDER_SURFACE* backBuffer = frameTarget != nullptr ? context->GetBackBuffer() : nullptr;
  RENDER_SURFACE* depth = frameTarget != nullptr ? context->GetDepthSurface() : nullptr;
  if (frameTarget != nullptr) context->SetRenderTarget(frameTarget, depth);

  // All three conditions are needed: a list is set, the hooks are installed and the list reports
  // itself loaded. Otherwise neither the 3D view nor the video and 2D pass runs.
  const bool listReady = !m_viewportList.IsNull() && s_viewportListHooks.isLoaded != nullptr &&
                         s_viewportListHooks.isLoaded(m_viewportList);
  if (listReady && context != nullptr) {
    // During a loading screen the viewports are not drawn, so the clear here removes the previous
    // picture. The video and 2D pass below still runs on top of it.
    if (M3D::ENGINE_MANAGERS::Get().IsLoadingScreenShown()) {
      M3D::ENGINE_MANAGERS::Get().RefreshAnimatedNodes();
      const COLOR black(0);
      context->Clear(1 | 2 | 4, &black, 1.0f, 0);
    } else {
      if (s_viewportListHooks.display != nullptr) s_viewportListHooks.display(m_viewportList);
      m_statistics.Display(*this);
    }
    bool ended = false;
    DisplayVideoAndScreen(context, &ended);
    // A video that ended this frame skips the 2D pass; the frame below is
    // still finished so that nothing stale stays on screen.
  }

  // The viewport reference is meaningful only while the list is drawn; clearing it keeps code
  // running between frames from using the last one.
  m_currentViewport.Clear();
  // The saved surfaces return before the copy, so the off-screen target is no longer being drawn
  // into when it is read.
  if (frameTarget != nullptr) context->SetRenderTarget(backBuffer, depth);
  if (void* offscreen = straight == nullptr ? m_targets[TARGET_OFFSCREEN] : nullptr) {
    uint32_t width = 0, height = 0;
    DISPLAY_DEVICE::Get().GetRenderTargetSize(offscreen, &width, &height);
    DISPLAY_DEVICE::Get().StretchToBackBuffer(offscreen, width, height);
  }
}

// Draws the video first and the 2D pass over it. Sets ended, and skips the 2D pass, only when the
// video closes during this call's update; otherwise ended is left as the caller set it.
void DISPLAY_MANAGER::DisplayVideoAndScreen(RENDER_CONTEXT* context, bool* ended) {
  RENDER_MANAGER* manager = RENDER_MANAGER::Instance();
  KCORE::VIDEO_MANAGER_ABC* player = manager != nullptr ? manager->GetVideoManager() : nullptr;
  const bool videoPlaying = player != nullptr && player->IsOpen();
  if (videoPlaying) {
    player->Update();
    // Asked a second time because Update can close the player when the video finishes, and its
    // quad must not be drawn after that.
    if (!player->IsOpen()) {
      *ended = true;
      return;
    }
    if (m_videoQuadShown && !m_videoQuad.IsNull()) M3D::IHM_ELEMENTS::Get().Display(m_videoQuad, 0);
  }

  int32_t width = 0, height = 0;
  GetScreenSize(&width, &height);
  // In a window the aspect comes from the size: 1280 by 720 gives about 1.78. The casts matter,
  // since integer division would give 1. A zero height falls back to 1.
  const float aspect = context->IsFullScreen() ? context->GetDisplayAspect()
                       : height > 0            ? static_cast<float>(width) / static_cast<float>(height)
                                               : 1.0f;
  const COLOR black(0xFF000000u);
  // The setup holds the address of black, so the colour has to stay in scope until BeginViewport
  // has used it.
  VIEWPORT_SETUP setup{0, 0, static_cast<uint32_t>(width), static_cast<uint32_t>(height), aspect, false, false,
                       &black, 1.0f};
  context->BeginViewport(setup);
  // Fog and lighting may still be on from the 3D viewports; both are switched off so that
  // interface elements keep their own colours.
  context->GetStateCache().SetFogEnable(false);
  context->SetLightingEnable(false);
  Display2D();
  context->EndViewport();
}

// ---------------------------------------------------------------- displayables

int32_t DISPLAY_MANAGER::InsertByPriority(std::vector<COM_INSTANCE>& list, const COM_INSTANCE& element) {
  // Requires a list already in descending priority and keeps it so. The search stops at the first
  // lower priority: inserting 3 into 5, 3, 3, 1 passes the first three entries and answers
  // position 3, behind its equals.
  M3D::IHM_ELEMENTS& elements = M3D::IHM_ELEMENTS::Get();
  const float priority = elements.GetPriority(element);
  size_t position = 0;
  while (position < list.size() && !(elements.GetPriority(list[position]) < priority)) ++position;
  list.insert(list.begin() + static_cast<std::ptrdiff_t>(position), element);
  return static_cast<int32_t>(position);
}

// Removing one entry is enough because the methods that add to these lists prevent duplicates.
// Answers false when the element is absent.
bool DISPLAY_MANAGER::RemoveFirst(std::vector<COM_INSTANCE>& list, const COM_INSTANCE& element) {
  auto it = std::find(list.begin(), list.end(), element);
  if (it == list.end()) return false;
  list.erase(it);
  return true;
}

// Answers -1 for a null element. The element is removed from both lists before insertion, so it
// sits in one of them at most, and adding it again moves it behind the entries of equal priority
// or across to the other list.
int32_t DISPLAY_MANAGER::AddDisplayable(const COM_INSTANCE& element, bool flagged) {
  if (element.IsNull()) return -1;
  M3D::IHM_ELEMENTS& elements = M3D::IHM_ELEMENTS::Get();
  const bool under = flagged && elements.CanGoUnderInterfaces(element);
  RemoveDisplayable(element);
  M3D::GAME_LAYER_STATE& game = M3D::GAME_LAYER_STATE::Get();
  if (game.GetAreaNumber(0) == 73 || game.GetAreaNumber(1) == 73) elements.SetDirty(element, true);
  return InsertByPriority(under ? m_under : m_over, element);
}

bool DISPLAY_MANAGER::RemoveDisplayable(const COM_INSTANCE& element) {
  return RemoveFirst(m_under, element) || RemoveFirst(m_over, element);
}

// Filters the under and over lists and keeps the order of what remains; overlays are not touched.
void DISPLAY_MANAGER::RemoveNonPersistent() {
  M3D::IHM_ELEMENTS& elements = M3D::IHM_ELEMENTS::Get();
  for (std::vector<COM_INSTANCE>* list : {&m_under, &m_over}) {
    std::vector<COM_INSTANCE> kept;
    for (const COM_INSTANCE& element : *list)
      if (elements.IsPersistent(element)) kept.push_back(element);
    // After the swap the old entries live in kept and are released at the end of the iteration,
    // when the member list is already in its final state.
    list->swap(kept);
  }
}

// Follows the same rules as AddDisplayable within the single overlay list: null gives -1, and an
// element added again is moved, not doubled.
int32_t DISPLAY_MANAGER::AddOverlay(const COM_INSTANCE& element) {
  if (element.IsNull()) return -1;
  RemoveFirst(m_overlays, element);
  return InsertByPriority(m_overlays, element);
}

bool DISPLAY_MANAGER::RemoveOverlay(const COM_INSTANCE& element) { return RemoveFirst(m_overlays, element); }

void DISPLAY_MANAGER::ClearOverlays() { m_overlays.clear(); }

void DISPLAY_MANAGER::InvalidateLayouts() {
  M3D::IHM_ELEMENTS& elements = M3D::IHM_ELEMENTS::Get();
  for (const std::vector<COM_INSTANCE>* list : {&m_under, &m_over, &m_overlays}) {
    // Each list is copied so that the loop stays valid even if marking an element dirty changes
    // the list it came from.
    const std::vector<COM_INSTANCE> copy = *list;
    for (const COM_INSTANCE& element : copy) elements.SetDirty(element, true);
  }
}

// ---------------------------------------------------------------- deferred deletes

void DISPLAY_MANAGER::DeferDelete(DEFERRED_OBJECT* object) { m_deferred.push_back({object, 0}); }

// Gives each object one full display of grace. A record queued while frame 10 is drawn has age 0;
// display 11 raises it to 1 and keeps it, and display 12 deletes the object.
void DISPLAY_MANAGER::ProcessDeferredDeletes() {
  // Deletions may queue further records: those wait for the next display.
  std::vector<DEFERRED_RECORD> records;
  records.swap(m_deferred);
  std::vector<DEFERRED_RECORD> kept;
  for (DEFERRED_RECORD& record : records) {
    if (record.age < 1) {
      ++record.age;
      kept.push_back(record);
    } else {
      delete record.object;
    }
  }
  // At this point m_deferred holds only what the destructors above queued; those records go behind
  // the older ones, still at age 0.
  kept.insert(kept.end(), m_deferred.begin(), m_deferred.end());
  m_deferred.swap(kept);
}

// Ignores ages and repeats until the queue stays empty, since a destructor may queue more objects.
// Use it only when no frame still needs them.
void DISPLAY_MANAGER::FlushDeferredDeletes() {
  while (!m_deferred.empty()) {
    std::vector<DEFERRED_RECORD> records;
    // The queue is emptied into a local first, because a destructor that calls DeferDelete would
    // otherwise grow the vector being walked.
    records.swap(m_deferred);
    for (DEFERRED_RECORD& record : records) delete record.object;
  }
}

// ---------------------------------------------------------------- lists

void DISPLAY_MANAGER::AddBlendShape(void* blendShape) {
  // Only the bare pointer is stored, so a blend shape must be removed before it is freed or the
  // frame reset would be handed a dangling one.
  if (blendShape == nullptr) return;
  if (std::find(m_blendShapes.begin(), m_blendShapes.end(), blendShape) == m_blendShapes.end())
    m_blendShapes.push_back(blendShape);
}

void DISPLAY_MANAGER::RemoveBlendShape(void* blendShape) {
  auto it = std::find(m_blendShapes.begin(), m_blendShapes.end(), blendShape);
  if (it != m_blendShapes.end()) m_blendShapes.erase(it);
}

void DISPLAY_MANAGER::SetBlendShapeFrameReset(void (*reset)(void* owner)) { s_blendShapeFrameReset = reset; }

// Null meshes and ones already listed are ignored, so each mesh is marked once per display and a
// single removal takes it out.
void DISPLAY_MANAGER::AddPhysicalEntity(const COM_INSTANCE& mesh) {
  if (!mesh.IsNull() && std::find(m_physicalEntities.begin(), m_physicalEntities.end(), mesh) ==
                            m_physicalEntities.end())
    m_physicalEntities.push_back(mesh);
}

void DISPLAY_MANAGER::RemovePhysicalEntity(const COM_INSTANCE& mesh) { RemoveFirst(m_physicalEntities, mesh); }

void DISPLAY_MANAGER::MarkPhysicalEntitiesUnseen() {
  M3D::PHYSICS_HOOKS* physics = M3D::PHYSICS_HOOKS::Get();
  if (physics == nullptr) return;
  // A copy: a release may change the list.
  const std::vector<COM_INSTANCE> meshes = m_physicalEntities;
  for (const COM_INSTANCE& mesh : meshes) {
    const COM_HANDLE* handle = mesh.GetHandle();
    // Listed meshes may be unloaded at the moment. They are skipped but stay in the list, and are
    // marked again once loaded.
    if (mesh.IsNull() || handle == nullptr || !handle->IsLoaded()) continue;
    // The cast lets through only instances that really are entities; others are passed over.
    if (auto* entity = dynamic_cast<M3D::ENTITY_ABC*>(handle->GetInstance())) physics->MarkForUpdate(*entity);
  }
}

void DISPLAY_MANAGER::AddMarkedNode(const COM_INSTANCE& node) {
  if (!node.IsNull() && std::find(m_markedNodes.begin(), m_markedNodes.end(), node) == m_markedNodes.end())
    m_markedNodes.push_back(node);
}

void DISPLAY_MANAGER::RemoveMarkedNode(const COM_INSTANCE& node) { RemoveFirst(m_markedNodes, node); }

// Only the one bit is cleared: flags 0x4003 become 0x0003. The nodes stay in the list, so the call
// can be repeated for a later pass.
void DISPLAY_MANAGER::ClearNodeDisplayFlags() {
  for (const COM_INSTANCE& reference : m_markedNodes) {
    if (!IsLoadedReference(reference)) continue;
    if (auto* node = dynamic_cast<M3D::NODE*>(reference.GetCommunicator(0)))
      node->SetFlags(node->GetFlags() & ~NODE_DISPLAYED_IN_PASS);
  }
}

// ---------------------------------------------------------------- stacks

void DISPLAY_MANAGER::PushCullingVolumes(int32_t kind) {
  // The size is read before the new list is added, so it equals that list's index: with two lists
  // on the stack, the new one is number 2. Lists below it stop counting in EveryCullingListPasses.
  if (kind == 1) m_firstActiveCulling = static_cast<int32_t>(m_cullingLists.size());
  m_cullingKinds.push_back(static_cast<uint8_t>(kind));
  m_cullingLists.emplace_back();
}

// The kind must match the one given to the push, because it alone decides whether the first active
// list is searched for again. With kinds 0, 1, 0, 1, popping kind 1 leaves 0, 1, 0, and the search
// from the top finds index 1. If no kind 1 remains, the index is 0 and the whole stack counts.
void DISPLAY_MANAGER::PopCullingVolumes(int32_t kind) {
  if (m_cullingLists.empty()) return;
  m_cullingLists.pop_back();
  m_cullingKinds.pop_back();
  if (kind != 1) return;
  m_firstActiveCulling = 0;
  // The index is unsigned, so it is tested before it is decremented; this visits index 0 and also
  // handles an empty stack.
  for (size_t i = m_cullingKinds.size(); i-- > 0;) {
    if (m_cullingKinds[i] == 1) {
      m_firstActiveCulling = static_cast<int32_t>(i);
      break;
    }
  }
}

void DISPLAY_MANAGER::ClearCullingVolumes() {
  m_cullingLists.clear();
  m_cullingKinds.clear();
  m_firstActiveCulling = 0;
}

// Adds to the topmost list and does nothing without one. The volume is not owned and must outlive
// its place on the stack.
void DISPLAY_MANAGER::AddCullingVolume(const void* volume) {
  if (m_cullingLists.empty()) return;
  m_cullingLists.back().push_back(volume);
}

void DISPLAY_MANAGER::PushRenderRecord(void* record) { m_renderStack.push_back(record); }

void DISPLAY_MANAGER::PopRenderRecord() {
  if (!m_renderStack.empty()) m_renderStack.pop_back();
}

// Null can mean an empty stack or a null record pushed on purpose; GetRenderRecordCount tells them
// apart.
void* DISPLAY_MANAGER::GetTopRenderRecord() const { return m_renderStack.empty() ? nullptr : m_renderStack.back(); }

// Builds the plane that lies the fog-start distance from the camera, against the normal, which
// must have unit length for that distance to hold. With normal (0, 0, 1), the camera at the origin
// and fog starting at 50, p is (0, 0, -50) and the fourth term is 50: the plane equation gives 50
// at the camera and 0 where fog begins.
void DISPLAY_MANAGER::SetFogStartPlane(const float normal[3], const float cameraPosition[3], float nearDistance) {
  RENDER_CONTEXT* context = GetContext();
  const float fogStart = context != nullptr ? context->GetStateCache().GetFogStart() : 0.0f;
  // A plane is needed only when fog starts beyond the near distance. Without a context the start
  // is 0, so an ordinary positive near distance turns the plane off.
  if (!(nearDistance < fogStart)) {
    // The old coefficients are left in place, so readers must check IsFogStartPlaneActive before
    // using them.
    m_fogPlaneActive = false;
    return;
  }
  float p[3];
  for (int i = 0; i < 3; ++i) p[i] = cameraPosition[i] - fogStart * normal[i];
  m_fogPlane[0] = normal[0];
  m_fogPlane[1] = normal[1];
  m_fogPlane[2] = normal[2];
  m_fogPlane[3] = -(normal[0] * p[0] + normal[1] * p[1] + normal[2] * p[2]);
  m_fogPlaneActive = true;
}

// ---------------------------------------------------------------- viewports

void DISPLAY_MANAGER::SetViewportListHooks(const VIEWPORT_LIST_HOOKS& hooks) { s_viewportListHooks = hooks; }

bool DISPLAY_MANAGER::Pick(int32_t x, int32_t y, void* result) {
  if (m_viewportList.IsNull() || s_viewportListHooks.pick == nullptr) return false;
  return s_viewportListHooks.pick(m_viewportList, x, y, result);
}

// Works without a viewport list, since the viewport is passed in directly; a null viewport or a
// missing hook gives false.
bool DISPLAY_MANAGER::PickInViewport(const COM_INSTANCE& viewport, int32_t x, int32_t y, void* result) {
  if (viewport.IsNull() || s_viewportListHooks.pickInViewport == nullptr) return false;
  return s_viewportListHooks.pickInViewport(viewport, x, y, result);
}

// Both the context's shadow mode and the current viewport's own flag must allow shadows, so the
// answer can differ between viewports of one frame.
bool DISPLAY_MANAGER::AreShadowsOn() const {
  RENDER_CONTEXT* context = GetContext();
  return context != nullptr && context->GetShadowMode() != 0 && (m_viewportFlags & VIEWPORT_SHADOWS) != 0;
}

}  // namespace VYN
